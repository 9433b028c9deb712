#include "velqa-books/sqlite_file.hpp"

#include <bit>
#include <cstring>

#include "velqa-base/utf8.hpp"

namespace velqa::books {
namespace {

constexpr std::uint8_t kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0};
constexpr std::uint8_t kInteriorTable = 5;
constexpr std::uint8_t kLeafTable = 13;
constexpr std::uint32_t kMaxDepth = 64;

std::unexpected<std::string> sqlite_fail(const char* message) { return std::unexpected(std::string(message)); }

ByteView page_bytes(const SqliteFile& f, std::uint64_t page) {
    return f.bytes.subspan(static_cast<std::size_t>((page - 1) * f.page_size), f.page_size);
}

// Big-endian two's complement of 1 to 8 bytes.
std::int64_t read_signed(ByteView b) {
    std::uint64_t v = (b[0] & 0x80) ? ~std::uint64_t{0} : 0;
    for (std::uint8_t x : b) v = (v << 8) | x;
    return static_cast<std::int64_t>(v);
}

struct Walk {
    const SqliteFile& file;
    const RowHandler& handler;
    std::vector<std::uint8_t> visited;

    SqlResult<void> enter(std::uint64_t p, std::uint32_t depth) {
        if (depth > kMaxDepth) return sqlite_fail("SQLite b-tree too deep");
        if (p == 0 || p > file.page_count) return sqlite_fail("SQLite page out of range");
        if (visited[p]) return sqlite_fail("SQLite b-tree revisits a page");
        visited[p] = 1;
        const ByteView page = page_bytes(file, p);
        const std::size_t h = p == 1 ? 100 : 0;
        if (h + 5 > page.size()) return sqlite_fail("SQLite truncated");
        const std::uint8_t type = page[h];
        auto count = read_be_u16(page, h + 3);
        if (!count) return std::unexpected(count.error());
        if (type == kLeafTable) {
            for (std::size_t i = 0; i < *count; ++i) {
                auto at = read_be_u16(page, h + 8 + 2 * i);
                if (!at) return std::unexpected(at.error());
                if (*at >= file.usable_size) return sqlite_fail("SQLite cell pointer");
                auto cell = read_table_leaf_cell(file, p, *at);
                if (!cell) return std::unexpected(cell.error());
                if (auto ok = handler(cell->rowid, std::move(cell->values)); !ok) return ok;
            }
            return {};
        }
        if (type == kInteriorTable) {
            for (std::size_t i = 0; i < *count; ++i) {
                auto at = read_be_u16(page, h + 12 + 2 * i);
                if (!at) return std::unexpected(at.error());
                if (*at >= file.usable_size) return sqlite_fail("SQLite cell pointer");
                if (static_cast<std::size_t>(*at) + 4 > page.size()) return sqlite_fail("SQLite truncated");
                auto child = read_be_u32(page, *at);
                if (!child) return std::unexpected(child.error());
                if (auto ok = enter(*child, depth + 1); !ok) return ok;
            }
            auto right = read_be_u32(page, h + 8);
            if (!right) return std::unexpected(right.error());
            return enter(*right, depth + 1);
        }
        return sqlite_fail("SQLite page is not a table b-tree");
    }
};

}  // namespace

SqlResult<std::uint16_t> read_be_u16(ByteView bytes, std::size_t position) {
    if (position > bytes.size() || bytes.size() - position < 2) return sqlite_fail("SQLite truncated");
    return static_cast<std::uint16_t>((bytes[position] << 8) | bytes[position + 1]);
}

SqlResult<std::uint32_t> read_be_u32(ByteView bytes, std::size_t position) {
    if (position > bytes.size() || bytes.size() - position < 4) return sqlite_fail("SQLite truncated");
    return (std::uint32_t{bytes[position]} << 24) | (std::uint32_t{bytes[position + 1]} << 16) |
           (std::uint32_t{bytes[position + 2]} << 8) | std::uint32_t{bytes[position + 3]};
}

SqlResult<Varint> read_sqlite_varint(ByteView bytes, std::size_t position) {
    Varint v;
    for (std::size_t i = 0; i < 9; ++i) {
        if (position + i >= bytes.size()) return sqlite_fail("SQLite truncated varint");
        const std::uint8_t b = bytes[position + i];
        if (i == 8) {
            v.value = (v.value << 8) | b;
            v.length = 9;
            return v;
        }
        v.value = (v.value << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            v.length = i + 1;
            return v;
        }
    }
    return v;  // not reached
}

SqlResult<SqliteFile> open_sqlite_file(ByteView bytes) {
    if (bytes.size() < 512 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return sqlite_fail("Not a SQLite book");
    const std::uint32_t raw = (std::uint32_t{bytes[16]} << 8) | bytes[17];
    std::uint32_t page_size = raw == 1 ? 65536 : raw;
    if (raw != 1 && (raw < 512 || raw > 32768 || !std::has_single_bit(raw))) return sqlite_fail("SQLite page size");
    if (page_size - bytes[20] < 480 || bytes[20] > page_size) return sqlite_fail("SQLite reserved space");
    const std::uint32_t encoding = (std::uint32_t{bytes[56]} << 24) | (std::uint32_t{bytes[57]} << 16) |
                                   (std::uint32_t{bytes[58]} << 8) | bytes[59];
    if (encoding > 1) return sqlite_fail("SQLite text encoding other than UTF-8 is unsupported");
    if (page_size > bytes.size()) return sqlite_fail("SQLite truncated");
    SqliteFile f;
    f.bytes = bytes;
    f.length = bytes.size();
    f.page_size = page_size;
    f.usable_size = page_size - bytes[20];
    f.page_count = bytes.size() / page_size;
    return f;
}

SqlResult<LeafCell> read_table_leaf_cell(const SqliteFile& file, std::uint64_t page_no, std::size_t offset) {
    const ByteView page = page_bytes(file, page_no);
    auto payload_size = read_sqlite_varint(page, offset);
    if (!payload_size) return std::unexpected(payload_size.error());
    auto rowid = read_sqlite_varint(page, offset + payload_size->length);
    if (!rowid) return std::unexpected(rowid.error());
    const std::uint64_t P = payload_size->value;
    if (P > file.length) return sqlite_fail("SQLite payload larger than file");
    const std::size_t local_at = offset + payload_size->length + rowid->length;
    const std::uint64_t U = file.usable_size;
    const std::uint64_t X = U - 35;
    LeafCell out;
    out.rowid = static_cast<std::int64_t>(rowid->value);
    if (P <= X) {
        if (local_at + P > page.size()) return sqlite_fail("SQLite truncated cell");
        auto values = decode_sqlite_record(page.subspan(local_at, static_cast<std::size_t>(P)));
        if (!values) return std::unexpected(values.error());
        out.values = std::move(*values);
        return out;
    }
    const std::uint64_t M = ((U - 12) * 32 / 255) - 23;
    const std::uint64_t K = M + ((P - M) % (U - 4));
    const std::uint64_t local = K <= X ? K : M;
    if (local_at + local > page.size()) return sqlite_fail("SQLite truncated cell");
    auto next = read_be_u32(page, static_cast<std::size_t>(local_at + local));
    if (!next) return std::unexpected(next.error());
    std::vector<std::uint8_t> payload;
    payload.reserve(static_cast<std::size_t>(P));
    payload.insert(payload.end(), page.begin() + static_cast<std::ptrdiff_t>(local_at),
                   page.begin() + static_cast<std::ptrdiff_t>(local_at + local));
    std::uint64_t link = *next;
    for (std::uint64_t read = 1; payload.size() < P; ++read) {
        if (link == 0 || read > file.page_count) return sqlite_fail("SQLite overflow chain");
        if (link > file.page_count) return sqlite_fail("SQLite page out of range");
        const ByteView over = page_bytes(file, link);
        const std::uint64_t n = std::min<std::uint64_t>(U - 4, P - payload.size());
        if (n + 4 > over.size()) return sqlite_fail("SQLite overflow page");
        payload.insert(payload.end(), over.begin() + 4, over.begin() + 4 + static_cast<std::ptrdiff_t>(n));
        link = (std::uint32_t{over[0]} << 24) | (std::uint32_t{over[1]} << 16) | (std::uint32_t{over[2]} << 8) |
               over[3];
    }
    auto values = decode_sqlite_record(payload);
    if (!values) return std::unexpected(values.error());
    out.values = std::move(*values);
    return out;
}

SqlResult<std::vector<Cell>> decode_sqlite_record(ByteView payload) {
    auto header = read_sqlite_varint(payload, 0);
    if (!header) return std::unexpected(header.error());
    const std::uint64_t H = header->value;
    if (H == 0 || H > payload.size()) return sqlite_fail("SQLite record header");
    std::vector<std::uint64_t> types;
    std::size_t pos = header->length;
    while (pos < H) {
        auto t = read_sqlite_varint(payload, pos);
        if (!t) return std::unexpected(t.error());
        types.push_back(t->value);
        pos += t->length;
    }
    if (pos != H) return sqlite_fail("SQLite record header");
    std::vector<Cell> values;
    values.reserve(types.size());
    std::size_t body = static_cast<std::size_t>(H);
    for (std::uint64_t t : types) {
        if (t == 10 || t == 11) return sqlite_fail("SQLite reserved serial type");
        std::uint64_t len = 0;
        if (t >= 1 && t <= 4)
            len = t;
        else if (t == 5)
            len = 6;
        else if (t == 6 || t == 7)
            len = 8;
        else if (t >= 12)
            len = (t - 12) / 2;
        if (len > payload.size() - body) return sqlite_fail("SQLite record body");
        const ByteView b = payload.subspan(body, static_cast<std::size_t>(len));
        body += static_cast<std::size_t>(len);
        if (t == 0) {
            values.emplace_back(CellNull{});
        } else if (t <= 6) {
            values.emplace_back(CellInteger{std::to_string(read_signed(b))});
        } else if (t == 7) {
            std::uint64_t bits = 0;
            for (std::uint8_t x : b) bits = (bits << 8) | x;
            values.emplace_back(CellReal{std::bit_cast<double>(bits)});
        } else if (t == 8 || t == 9) {
            values.emplace_back(CellInteger{t == 8 ? "0" : "1"});
        } else if (t % 2 == 0) {
            values.emplace_back(CellBlob{std::vector<std::uint8_t>(b.begin(), b.end())});
        } else {
            std::string text(reinterpret_cast<const char*>(b.data()), b.size());
            if (auto ok = base::validate_utf8(text); !ok) return std::unexpected(ok.error().message());
            values.emplace_back(CellText{std::move(text)});
        }
    }
    return values;
}

SqlResult<void> walk_table_rows(const SqliteFile& file, std::uint32_t root_page, const RowHandler& handler) {
    Walk walk{file, handler, std::vector<std::uint8_t>(static_cast<std::size_t>(file.page_count) + 1, 0)};
    return walk.enter(root_page, 0);
}

}  // namespace velqa::books
