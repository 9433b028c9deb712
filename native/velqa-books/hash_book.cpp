/*
 * Opens binary hash books held in memory, computes the position key of each format and finds and
 * decodes the records stored under it. open_hash_book comes first: it checks signature, lengths,
 * rows and key order, and the later lookups read records relying on that. A FEN becomes a
 * HashBoard of 90 piece codes, a key function XORs table entries for those pieces, and
 * find_hash_records turns the key into byte offsets. The DAT and Intella keys include the side to
 * move; the BitStronger and XOB keys do not, so there the lookup applies it.
 */
#include "velqa-books/hash_book.hpp"

#include <fmt/format.h>

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

namespace velqa::books {
namespace {

std::unexpected<std::string> hash_fail(const char* message) { return std::unexpected(std::string(message)); }

// Red gets 1-7 and black 8-14 in the same kind order, so (code - 1) % 7 is the kind and code <= 7
// means red; the key functions rely on both. E and H are taken as B and N. Zero means no piece.
std::uint8_t piece_code(char c) {
    switch (c) {
        case 'K': return 1;
        case 'A': return 2;
        case 'B':
        case 'E': return 3;
        case 'N':
        case 'H': return 4;
        case 'R': return 5;
        case 'C': return 6;
        case 'P': return 7;
        case 'k': return 8;
        case 'a': return 9;
        case 'b':
        case 'e': return 10;
        case 'n':
        case 'h': return 11;
        case 'r': return 12;
        case 'c': return 13;
        case 'p': return 14;
        default: return 0;
    }
}

std::vector<std::string_view> split_white(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        const std::size_t at = i;
        if (base::is_white_space(base::next_char(s, i))) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

// lock1 of every DAT triple: [0] the side to move, [1 + 256 (code - 1) + square] a piece.
const std::vector<std::uint32_t>& dat_locks() {
    static const std::vector<std::uint32_t> locks = [] {
        std::array<std::uint8_t, 256> S{};
        for (int i = 0; i < 256; ++i) S[i] = static_cast<std::uint8_t>(i);
        std::uint8_t j = 0;
        for (int i = 0; i < 256; ++i) {
            // RC4 key schedule with no key byte added to j, so the table comes out the same on
            // every run.
            j = static_cast<std::uint8_t>(j + S[i]);
            std::swap(S[i], S[j]);
        }
        std::uint8_t a = 0, b = 0;
        auto byte = [&] {
            a = static_cast<std::uint8_t>(a + 1);
            b = static_cast<std::uint8_t>(b + S[a]);
            std::swap(S[a], S[b]);
            return S[static_cast<std::uint8_t>(S[a] + S[b])];
        };
        auto word = [&] {
            std::uint32_t w = byte();
            w |= std::uint32_t{byte()} << 8;
            w |= std::uint32_t{byte()} << 16;
            w |= std::uint32_t{byte()} << 24;
            return w;
        };
        std::vector<std::uint32_t> out(1 + 14 * 256);
        for (auto& lock1 : out) {
            // Each entry uses up three words of the stream. The first two must be drawn although
            // they are dropped, or the locks would be read from the wrong places.
            word();  // key
            word();  // lock0
            lock1 = word();
        }
        return out;
    }();
    return locks;
}

std::size_t record_size(BookKind kind) {
    switch (kind) {
        case BookKind::Dat: return 8;
        case BookKind::IntellaBin: return 28;
        case BookKind::BitstrongerBin: return 13;
        default: return 10;
    }
}

// A mailbox square holds the row in its high four bits and the column in its low four. Mirroring
// sends 0x33 to 0x3b, rotating sends it to 0xcb. Squares off the board map to 0, itself off the
// board, so decode_mailbox_move refuses them afterwards.
std::array<std::uint8_t, 256> square_map(bool rotate) {
    std::array<std::uint8_t, 256> t{};
    for (int row = 3; row <= 12; ++row)
        for (int col = 3; col <= 11; ++col)
            t[row * 16 + col] = static_cast<std::uint8_t>((rotate ? 15 - row : row) * 16 + (14 - col));
    return t;
}

// Lower bound of the key over n records of `size` bytes from `base`, then the run of equal keys.
template <bool Wide>
std::vector<std::uint64_t> search(ByteView bytes, std::uint64_t base, std::uint64_t n, std::size_t size,
                                  std::uint64_t key) {
    auto key_at = [&](std::uint64_t i) -> std::uint64_t {
        const std::uint64_t at = base + i * size;
        if constexpr (Wide)
            return *read_le_u64(bytes, at);
        else
            return *read_le_u32(bytes, at);
    };
    // With keys 3, 5, 5, 9 and key 5, lo and hi meet at index 1 and the run yields records 1 and
    // 2. An absent key gives an empty list.
    std::uint64_t lo = 0, hi = n;
    while (lo < hi) {
        const std::uint64_t mid = (lo + hi) / 2;
        if (key_at(mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = lo; i < n && key_at(i) == key; ++i) out.push_back(base + i * size);
    return out;
}

}  // namespace

const std::array<std::uint8_t, 256> MIRROR_SQUARES = square_map(false);
const std::array<std::uint8_t, 256> ROTATE_SQUARES = square_map(true);

// The offset is compared with the size first, because b.size() - at would wrap around for an
// offset past the end.
SqlResult<std::uint16_t> read_le_u16(ByteView b, std::uint64_t at) {
    if (at > b.size() || b.size() - at < 2) return hash_fail("Truncated u16");
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

SqlResult<std::uint32_t> read_le_u32(ByteView b, std::uint64_t at) {
    if (at > b.size() || b.size() - at < 4) return hash_fail("Truncated u32");
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

SqlResult<std::uint64_t> read_le_u64(ByteView b, std::uint64_t at) {
    if (at > b.size() || b.size() - at < 8) return hash_fail("Truncated u64");
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

std::string hex_lower(ByteView bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (auto x : bytes) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

std::string hex64(std::uint64_t key) { return fmt::format("{:016x}", key); }

// Reads the first two FEN fields and ignores the rest. Both w and r mean red, side 0. Square 0 is
// the left end of the first FEN rank.
SqlResult<HashBoard> parse_hash_board(std::string_view fen) {
    const auto tokens = split_white(fen);
    if (tokens.size() < 2 || (tokens[1] != "w" && tokens[1] != "r" && tokens[1] != "b"))
        return hash_fail("Missing FEN side");
    HashBoard board;
    board.side = tokens[1] == "b" ? 1 : 0;
    std::vector<std::string_view> ranks;
    std::size_t start = 0;
    for (std::size_t at; (at = tokens[0].find('/', start)) != std::string_view::npos; start = at + 1)
        ranks.push_back(tokens[0].substr(start, at - start));
    ranks.push_back(tokens[0].substr(start));
    if (ranks.size() != 10) return hash_fail("FEN rank count");
    for (std::size_t r = 0; r < 10; ++r) {
        std::size_t column = 0;
        for (char c : ranks[r]) {
            if (c >= '1' && c <= '9') {
                column += static_cast<std::size_t>(c - '0');
            } else if (const std::uint8_t code = piece_code(c)) {
                // Must precede the store: a tenth column would land on the next rank, or past the
                // board on the last one. A digit that overshoots is caught here or at the rank's
                // end.
                if (column > 8) return hash_fail("FEN width");
                board.squares[9 * r + column] = code;
                ++column;
            } else {
                return hash_fail("Unknown FEN piece");
            }
        }
        if (column != 9) return hash_fail("FEN width");
    }
    return board;
}

HashBoard mirror_hash_board(const HashBoard& board) {
    HashBoard m;
    m.side = board.side;
    for (int r = 0; r < 10; ++r)
        for (int f = 0; f < 9; ++f) m.squares[9 * r + f] = board.squares[9 * r + (8 - f)];
    return m;
}

// One lock is XORed in per piece, plus locks[0] when black is to move. A red general on square 85
// has mailbox square 0xc7, or 199, and uses locks[200].
std::uint32_t dat_position_key(const HashBoard& board) {
    const auto& locks = dat_locks();
    std::uint32_t key = board.side ? locks[0] : 0;
    for (int s = 0; s < 90; ++s)
        if (const std::uint8_t c = board.squares[s]) key ^= locks[1 + 256 * (c - 1) + (3 + s / 9) * 16 + (3 + s % 9)];
    return key;
}

// Builds three keys in one pass. primary has its own table and counts rows from the last FEN rank;
// plain and mirrored share the other table, mirrored being the plain key of the left-right
// mirrored board.
SqlResult<IntellaKeys> intella_position_keys(const HashBoard& board) {
    // Slots per colour and kind: general 1, advisor 2, elephant 2, horse 2, rook 2, cannon 2, soldier 5.
    static constexpr int kSlots[7] = {1, 2, 2, 2, 2, 2, 5};
    int used[14] = {};
    const bool red = board.side == 0;
    IntellaKeys k;
    k.primary = red ? 0x46e7caf48515e855ull : 0;
    k.mirrored = k.plain = red ? 0xa0ce2af90c452f58ull : 0;
    for (int s = 0; s < 90; ++s) {
        const std::uint8_t c = board.squares[s];
        if (!c) continue;
        // A third rook or a sixth soldier of one colour fails the whole position instead of giving
        // a key.
        if (++used[c - 1] > kSlots[(c - 1) % 7]) return hash_fail("Intella piece identity overflow");
        const int t = c - 1, r = s / 9, f = s % 9;
        k.primary ^= INTELLA_KEYS_64[t * 256 + (12 - r) * 16 + (3 + f)];
        k.mirrored ^= SQUARE_KEYS_64[t * 256 + (3 + r) * 16 + (11 - f)];
        k.plain ^= SQUARE_KEYS_64[t * 256 + (3 + r) * 16 + (3 + f)];
    }
    return k;
}

std::uint64_t bitstronger_position_key(const HashBoard& board) {
    std::uint64_t key = 0;
    for (int s = 0; s < 90; ++s) {
        const int c = board.squares[s];
        if (!c) continue;
        // Red codes 1-7 become 0-6, while black runs backwards: the general, code 8, becomes 13
        // and the soldier, code 14, becomes 7.
        const int p = c <= 7 ? c - 1 : 21 - c;
        key ^= BITSTRONGER_KEYS_64[14 * s + p];
    }
    return key;
}

std::uint64_t xob_position_key(const HashBoard& board) {
    // Slot by kind (general, advisor, elephant, horse, rook, cannon, soldier).
    static constexpr int kSlot[7] = {0, 1, 2, 5, 3, 4, 6};
    std::uint64_t key = 0;
    for (int s = 0; s < 90; ++s) {
        const int c = board.squares[s];
        if (!c) continue;
        // Black fills the first 630 entries, 7 kinds of 90 squares, and red follows. A red horse
        // on square 82 uses entry 630 + 90 * 5 + 82 = 1162.
        const int base = c <= 7 ? 630 : 0;
        key ^= XOB_KEYS_64[base + 90 * kSlot[(c - 1) % 7] + s];
    }
    return key;
}

// The book keeps a view of bytes, so the caller's buffer has to outlive it. An empty buffer opens
// as a book without records, except for XOB, which needs its header.
SqlResult<HashBook> open_hash_book(BookKind kind, ByteView bytes) {
    if (kind != BookKind::Dat && kind != BookKind::IntellaBin && kind != BookKind::BitstrongerBin &&
        kind != BookKind::Xob)
        return hash_fail("Not a binary hash book");
    HashBook book;
    book.kind = kind;
    book.bytes = bytes;
    std::uint64_t header = 0;
    if (kind == BookKind::Xob) {
        if (bytes.size() < 128 || *read_le_u16(bytes, 0) != 13579) return hash_fail("Invalid XOB signature");
        book.count0 = *read_le_u64(bytes, 8);
        book.count1 = *read_le_u64(bytes, 16);
        const std::uint64_t total = book.count0 + book.count1;
        // The first test catches a sum that wrapped around; the second keeps 128 + 10 * total
        // within 64 bits, so the length comparison below is exact.
        if (total < book.count0 || total > (UINT64_MAX - 128) / 10) return hash_fail("XOB count overflow");
        if (bytes.size() != 128 + 10 * total) return hash_fail("XOB declared length");
        header = 128;
    }
    const std::size_t size = record_size(kind);
    const std::uint64_t body = bytes.size() - header;
    if (body % size != 0) return hash_fail("Book record boundary");
    const std::uint64_t n = body / size;
    if (n == 0) return book;
    switch (kind) {
        // Equal neighbours are accepted here and for Intella, since one key may have several
        // records.
        case BookKind::Dat:
            for (std::uint64_t i = 1; i < n; ++i)
                if (*read_le_u32(bytes, i * 8) < *read_le_u32(bytes, (i - 1) * 8))
                    return hash_fail("Unsorted book keys");
            break;
        case BookKind::IntellaBin:
            for (std::uint64_t i = 1; i < n; ++i)
                if (*read_le_u64(bytes, i * 28) < *read_le_u64(bytes, (i - 1) * 28))
                    return hash_fail("Unsorted book keys");
            break;
        case BookKind::Xob: {
            // The first section serves side 0, the second the other side. Each is sorted on its
            // own with strictly rising keys, so a key has at most one record per side.
            const std::uint64_t sections[2][2] = {{128, book.count0}, {128 + 10 * book.count0, book.count1}};
            for (const auto& [base, count] : sections)
                for (std::uint64_t i = 1; i < count; ++i)
                    if (*read_le_u64(bytes, base + i * 10) <= *read_le_u64(bytes, base + (i - 1) * 10))
                        return hash_fail("Unsorted book keys");
            break;
        }
        default:
            for (std::uint64_t i = 0; i < n; ++i) {
                const ByteView row = bytes.subspan(i * 13, 13);
                const bool ok = row[8] <= 1 && row[9] >= 'a' && row[9] <= 'i' && row[10] >= '0' && row[10] <= '9' &&
                                row[11] >= 'a' && row[11] <= 'i' && row[12] >= '0' && row[12] <= '9';
                if (!ok) return hash_fail("Invalid BitStronger row");
            }
    }
    return book;
}

// Returns byte offsets from the start of the buffer, not row numbers. An unmatched key gives an
// empty list, not an error.
SqlResult<std::vector<std::uint64_t>> find_hash_records(const HashBook& book, std::uint64_t key, std::uint8_t side) {
    const ByteView b = book.bytes;
    switch (book.kind) {
        case BookKind::Dat:
            if (key > UINT32_MAX) return std::vector<std::uint64_t>{};
            return search<false>(b, 0, b.size() / 8, 8, key);
        case BookKind::IntellaBin: return search<true>(b, 0, b.size() / 28, 28, key);
        case BookKind::Xob:
            return side == 0 ? search<true>(b, 128, book.count0, 10, key)
                             : search<true>(b, 128 + 10 * book.count0, book.count1, 10, key);
        case BookKind::BitstrongerBin: {
            // No order to search by: every row is compared, so the loop reads the key in place.
            std::vector<std::uint64_t> out;
            const auto first = static_cast<std::uint8_t>(key);
            for (std::uint64_t at = 0; at + 13 <= b.size(); at += 13) {
                if (b[at] != first || b[at + 8] != side) continue;
                std::uint64_t k = 0;
                for (int i = 7; i >= 0; --i) k = (k << 8) | b[at + i];
                if (k == key) out.push_back(at);
            }
            return out;
        }
        default: return hash_fail("Wrong book type");
    }
}

// digits_from_red says which end row 3 is: digit 0 when set, digit 9 when clear. With the origin
// in the high byte, b2e2 is 0x5457 in the first case and 0xa4a7 in the second.
SqlResult<std::string> decode_mailbox_move(std::uint16_t move, bool digits_from_red, bool from_in_high_byte) {
    const std::uint8_t hi = static_cast<std::uint8_t>(move >> 8), lo = static_cast<std::uint8_t>(move);
    std::string text;
    for (std::uint8_t sq : {from_in_high_byte ? hi : lo, from_in_high_byte ? lo : hi}) {
        const int column = sq & 15, row = sq >> 4;
        if (column < 3 || column > 11) return hash_fail("Mailbox column");
        if (row < 3 || row > 12) return hash_fail("Mailbox rank");
        text += static_cast<char>('a' + column - 3);
        text += static_cast<char>('0' + (digits_from_red ? row - 3 : 12 - row));
    }
    return text;
}

// Transform 1 rotates; 2 mirrors and then rotates, which keeps the file and flips the rows: 0x34
// goes to 0x3a, then 0xc4. Other values leave the move unchanged.
std::uint16_t transform_intella_move(std::uint16_t move, int transform) {
    auto map = [&](std::uint8_t sq) -> std::uint8_t {
        if (transform == 1) return ROTATE_SQUARES[sq];
        if (transform == 2) return ROTATE_SQUARES[MIRROR_SQUARES[sq]];
        return sq;
    };
    return static_cast<std::uint16_t>((map(static_cast<std::uint8_t>(move >> 8)) << 8) |
                                      map(static_cast<std::uint8_t>(move)));
}

SqlResult<std::string> read_intella_move(ByteView bytes, std::uint64_t record_offset, int transform) {
    auto move = read_le_u16(bytes, record_offset + 8);
    if (!move) return std::unexpected(move.error());
    return decode_mailbox_move(transform_intella_move(*move, transform), true, true);
}

// window starts at record first_index, while base_offset is where record 0 lies. With 28-byte
// records, first_index 10 and base_offset 0, the rows get offsets 280, 308 and so on. A partial
// last record is left out; record_size must be above zero.
base::Json rows_to_indexed_json(ByteView window, std::size_t record_size, std::uint64_t first_index,
                                std::uint64_t base_offset) {
    base::Json::Array rows;
    for (std::size_t i = 0; (i + 1) * record_size <= window.size(); ++i) {
        base::Json::Object o;
        o.emplace("index", std::to_string(first_index + i));
        o.emplace("offset", std::to_string(base_offset + record_size * (first_index + i)));
        o.emplace("hex", hex_lower(window.subspan(i * record_size, record_size)));
        rows.emplace_back(std::move(o));
    }
    return base::Json(std::move(rows));
}

}  // namespace velqa::books
