/*
 * Reads version-1 libraries: it decodes the META, GAMES and POSIDX frame payloads and builds a
 * V1Library from them. Opening goes through the manifest's segments, loads the library info,
 * folders, dictionary and rows, then checks the rows and indexes their ids. Games are not decoded
 * at that point; read_v1_games_frame resolves an id to an ordinal, then to a GAMES frame, which a
 * small cache keeps decoded. Errors are returned as values, and the first one ends the decoding or
 * the opening.
 */
#include "velqa-tsb/v1_library.hpp"

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/frame_format.hpp"
#include "velqa-tsb/grec.hpp"
#include "velqa-tsb/text.hpp"
#include "velqa-tsb/v1_format.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace velqa::tsb {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Leaves the enclosing function with the error, or declares `var` with the value. It expands to
// several statements, so it needs a braced block, and each name can be used once per scope because
// `var_r` is declared as well.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

// Varints can carry 64 bits; a value such as 4294967296 is refused here instead of wrapping to 0.
TsbResult<std::uint32_t> read_meta_u32(ByteReader& r) {
    auto v = r.read_varint_u64();
    if (!v) return std::unexpected(v.error());
    if (*v > kU32Max) return std::unexpected(TsbError::bad_schema("giá trị META tràn u32"));
    return static_cast<std::uint32_t>(*v);
}

// Fills an array whose length comes from its type, so hashes and ids need no length in the row.
template <std::size_t N>
TsbStatus read_fixed(ByteReader& r, std::array<std::uint8_t, N>& out) {
    auto b = r.read_bytes_exact(N);
    if (!b) return std::unexpected(b.error());
    std::copy(b->begin(), b->end(), out.begin());
    return {};
}

TsbStatus read_u32_list(ByteReader& r, std::vector<std::uint32_t>& out) {
    // The argument is the least number of bytes an element can take: one for a varint.
    TRY_ASSIGN(n, r.read_count(1));
    out.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
        TRY_ASSIGN(v, read_meta_u32(r));
        out.push_back(v);
    }
    return {};
}

// Fields have no tags, so reading order is the format. It must stay in step with
// encode_legacy_row; one field moved or skipped would shift everything after it.
TsbResult<V1MetaRow> read_meta_row(ByteReader& r) {
    V1MetaRow row;
    TRY_ASSIGN(ord, read_meta_u32(r));
    row.game_ord = ord;
    TRY_ASSIGN(flags, r.read_u8());
    // Only the three low bits may be set: 7 passes, 8 is refused.
    if (flags > v1_format::kMaxRowFlags) return std::unexpected(TsbError::bad_schema("cờ dòng META dự trữ"));
    row.row_flags = flags;
    if (auto s = read_fixed(r, row.game_id); !s) return std::unexpected(s.error());
    TRY_ASSIGN(frame, r.read_varint_u64());
    row.games_frame = frame;
    TRY_ASSIGN(revision, read_meta_u32(r));
    row.revision = revision;
    TRY_ASSIGN(created, r.read_zigzag_i64());
    row.created_at = created;
    TRY_ASSIGN(modified, r.read_zigzag_i64());
    row.modified_at = modified;
    if (auto s = read_fixed(r, row.content_hash); !s) return std::unexpected(s.error());
    if (auto s = read_fixed(r, row.record_hash); !s) return std::unexpected(s.error());
    if (auto s = read_fixed(r, row.mainline_hash); !s) return std::unexpected(s.error());
    for (std::uint8_t* b : {&row.byte1, &row.byte2, &row.byte3}) {
        TRY_ASSIGN(v, r.read_u8());
        *b = v;
    }
    TRY_ASSIGN(n1, read_meta_u32(r));
    row.number1 = n1;
    TRY_ASSIGN(n2, r.read_u16_le());
    row.number2 = n2;
    TRY_ASSIGN(n3, read_meta_u32(r));
    row.number3 = n3;
    TRY_ASSIGN(n4, read_meta_u32(r));
    row.number4 = n4;
    TRY_ASSIGN(text, r.read_string());
    // The key must be made before the next line moves the text away. It is derived, not stored in
    // the frame.
    row.row_text_key = fold_search_key(text);
    row.row_text = std::move(text);
    for (auto& n : row.numbers5_to_12) {
        TRY_ASSIGN(v, read_meta_u32(r));
        n = v;
    }
    if (auto s = read_u32_list(r, row.folders); !s) return std::unexpected(s.error());
    if (auto s = read_u32_list(r, row.list2); !s) return std::unexpected(s.error());
    TRY_ASSIGN(b4, r.read_u8());
    row.byte4 = b4;
    // A pair takes at least two bytes, a length for the key and one for the value.
    TRY_ASSIGN(extras, r.read_count(2));
    for (std::uint64_t i = 0; i < extras; ++i) {
        TRY_ASSIGN(key, r.read_string());
        TRY_ASSIGN(value, r.read_bytes_prefixed());
        // If a key occurs twice, the later value wins.
        row.row_extras.insert_or_assign(std::move(key), std::string(value.begin(), value.end()));
    }
    return row;
}

}  // namespace

// Writes the fields in the order read_meta_row takes them. row_text_key is left out because
// reading derives it from row_text again.
void encode_legacy_row(const V1MetaRow& row, Bytes& out) {
    write_varint_u64(out, row.game_ord);
    write_u8(out, row.row_flags);
    out.insert(out.end(), row.game_id.begin(), row.game_id.end());
    write_varint_u64(out, row.games_frame);
    write_varint_u64(out, row.revision);
    write_zigzag_i64(out, row.created_at);
    write_zigzag_i64(out, row.modified_at);
    out.insert(out.end(), row.content_hash.begin(), row.content_hash.end());
    out.insert(out.end(), row.record_hash.begin(), row.record_hash.end());
    out.insert(out.end(), row.mainline_hash.begin(), row.mainline_hash.end());
    write_u8(out, row.byte1);
    write_u8(out, row.byte2);
    write_u8(out, row.byte3);
    write_varint_u64(out, row.number1);
    write_u16_le(out, row.number2);
    write_varint_u64(out, row.number3);
    write_varint_u64(out, row.number4);
    write_nfc_string(out, row.row_text);
    for (auto n : row.numbers5_to_12) write_varint_u64(out, n);
    // The list's length goes before its items, as read_u32_list expects; an empty list is a single
    // 0.
    write_varint_u64(out, row.folders.size());
    for (auto f : row.folders) write_varint_u64(out, f);
    write_varint_u64(out, row.list2.size());
    for (auto v : row.list2) write_varint_u64(out, v);
    write_u8(out, row.byte4);
    write_varint_u64(out, row.row_extras.size());
    for (const auto& [k, v] : row.row_extras) {
        write_nfc_string(out, k);
        write_bytes_prefixed(out, ByteView(reinterpret_cast<const std::uint8_t*>(v.data()), v.size()));
    }
}

// One bad row fails the whole frame, and so do bytes left over after the last row. No partial list
// is returned.
TsbResult<std::vector<V1MetaRow>> decode_v1_meta_frame(ByteView payload) {
    ByteReader r(payload);
    TRY_ASSIGN(n, r.read_count(v1_format::kMetaRowMinBytes));
    std::vector<V1MetaRow> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
        TRY_ASSIGN(row, read_meta_row(r));
        rows.push_back(std::move(row));
    }
    if (auto end = r.expect_end(); !end) return std::unexpected(end.error());
    return rows;
}

// Notes where each record lies without decoding or copying it. Offsets count from the start of the
// payload, which the index holds on to, so they stay valid as long as the index lives.
TsbResult<GamesIndex> decode_v1_games_frame(std::shared_ptr<const Bytes> payload) {
    if (!payload) return std::unexpected(truncated_error());
    ByteReader r(*payload);
    GamesIndex index;
    TRY_ASSIGN(n, r.read_count(v1_format::kGamesEntryMinBytes));
    std::optional<std::uint64_t> previous;
    for (std::uint64_t i = 0; i < n; ++i) {
        TRY_ASSIGN(ord, r.read_varint_u64());
        if (ord > kU32Max) return std::unexpected(TsbError::bad_schema("game_ord tràn"));
        // Ordinals must rise strictly: after 5, another 5 is refused as well as a 4. No record can
        // therefore hide another in the map.
        if (previous && ord <= *previous) return std::unexpected(TsbError::bad_schema("GAMES không sắp theo game_ord"));
        previous = ord;
        TRY_ASSIGN(len, r.read_varint_u64());
        if (len > v1_format::kMaxGrecBytes) return std::unexpected(TsbError::limit("GREC > 8 MiB"));
        // Taken after the length has been read, so it points at the record's first byte.
        const std::size_t offset = r.position();
        // The bytes are read only to move past them and to make sure that they are all there; a
        // length running past the payload fails here and not at a later lookup.
        if (auto rec = r.read_bytes_exact(static_cast<std::size_t>(len)); !rec) return std::unexpected(rec.error());
        index.records.emplace(static_cast<std::uint32_t>(ord), std::pair{offset, static_cast<std::size_t>(len)});
    }
    if (auto end = r.expect_end(); !end) return std::unexpected(end.error());
    index.payload = std::move(payload);
    return index;
}

// Reads one run: its fixed fields, then the blocks, then a list of plain numbers. Nothing may
// follow the list.
TsbResult<PosidxRun> decode_v1_posidx_run(ByteView payload) {
    ByteReader r(payload);
    PosidxRun run;
    TRY_ASSIGN(id, r.read_varint_u64());
    run.run_id = id;
    TRY_ASSIGN(sign, r.read_u8());
    // Accepts 0, 1 and 2.
    if (sign > v1_format::kMaxRunSign) return std::unexpected(TsbError::bad_schema("sign của run lạ"));
    run.sign = sign;
    TRY_ASSIGN(b1, r.read_u8());
    run.byte1 = b1;
    TRY_ASSIGN(flag, r.read_u8());
    run.flag = flag == 1;
    TRY_ASSIGN(n1, r.read_varint_u64());
    run.number1 = static_cast<std::uint32_t>(n1);
    TRY_ASSIGN(n2, r.read_varint_u64());
    run.number2 = static_cast<std::uint32_t>(n2);
    TRY_ASSIGN(blocks, r.read_count(v1_format::kPosidxBlockMinBytes));
    run.blocks.reserve(static_cast<std::size_t>(blocks));
    for (std::uint64_t i = 0; i < blocks; ++i) {
        PosidxBlock b;
        TRY_ASSIGN(key, r.read_u64_le());
        TRY_ASSIGN(tail, r.read_u16_le());
        TRY_ASSIGN(part3, r.read_u16_le());
        TRY_ASSIGN(bn1, r.read_varint_u64());
        TRY_ASSIGN(bn2, r.read_varint_u64());
        b = PosidxBlock{key, tail, part3, bn1, static_cast<std::uint32_t>(bn2)};
        if (!run.blocks.empty()) {
            const PosidxBlock& p = run.blocks.back();
            // Compares key first, then tail, then part3. After (5, 0, 9) the block (5, 1, 0) is
            // accepted, but a second (5, 0, 9) is not, so blocks are both sorted and unique.
            if (std::tie(p.key, p.key_tail, p.key_part3) >= std::tie(b.key, b.key_tail, b.key_part3)) {
                return std::unexpected(TsbError::bad_schema("block POSIDX không tăng"));
            }
        }
        run.blocks.push_back(b);
    }
    TRY_ASSIGN(list, r.read_count(1));
    run.list.reserve(static_cast<std::size_t>(list));
    for (std::uint64_t i = 0; i < list; ++i) {
        TRY_ASSIGN(v, r.read_varint_u64());
        run.list.push_back(v);
    }
    if (auto end = r.expect_end(); !end) return std::unexpected(end.error());
    return run;
}

// Rebuilds ordinals from distances, the first counted from 0: 3, 0, 4 gives the sums 3, 3, 7 and
// the result 3, 7.
TsbResult<std::vector<std::uint32_t>> decode_posidx_pending(ByteView value) {
    ByteReader r(value);
    TRY_ASSIGN(n, r.read_count(1));
    std::vector<std::uint32_t> ords;
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        TRY_ASSIGN(delta, r.read_varint_u64());
        // Written as a subtraction so the test itself cannot overflow; sum never exceeds kU32Max,
        // so the later cast loses nothing.
        if (delta > kU32Max - sum) return std::unexpected(TsbError::bad_schema("ord tràn"));
        sum += delta;
        // Distances are not negative, so the sums never fall and a repeat can only stand next to
        // its twin; checking the last entry is enough.
        if (ords.empty() || ords.back() != sum) ords.push_back(static_cast<std::uint32_t>(sum));
    }
    return ords;
}

// A row replaces an earlier one with the same ordinal, so frames have to be added from oldest to
// newest. The per-frame list still names the ordinal under both frames.
void add_v1_meta_rows(V1Rows& rows, std::uint64_t meta_seg_id, std::vector<V1MetaRow> decoded) {
    // Creates the entry even when the frame has no rows, so an empty frame is known too.
    auto& ords = rows.ords_by_meta_frame[meta_seg_id];
    for (auto& row : decoded) {
        ords.push_back(row.game_ord);
        // Copied out so that the map key does not depend on a row that is being moved from.
        const std::uint32_t ord = row.game_ord;
        rows.by_ord.insert_or_assign(ord, std::move(row));
    }
}

// Run this once all META frames are in, since a later row may replace one that would fail. An
// ordinal must lie below next_game_ord: with a next ordinal of 10, 9 is the highest allowed.
TsbStatus check_v1_rows(const V1Rows& rows, std::uint64_t next_game_ord,
                        const std::map<std::uint64_t, SegEntry>& segments) {
    for (const auto& [ord, row] : rows.by_ord) {
        if (ord >= next_game_ord) return std::unexpected(TsbError::bad_schema("game_ord vượt next_game_ord"));
        // A purged row's frame reference is not followed, so the frame may be gone.
        if (row.purged()) continue;
        const auto it = segments.find(row.games_frame);
        if (it == segments.end() || it->second.kind != static_cast<std::uint8_t>(FrameKind::Games)) {
            return std::unexpected(TsbError::bad_schema("META trỏ tới frame GAMES không tồn tại"));
        }
    }
    return {};
}

// Returns the decoded frame, loading it on a miss. The result is shared, so a caller can go on
// using it after the cache has dropped it. A failed load or decode stores nothing, and the next
// call tries again.
TsbResult<std::shared_ptr<const GamesIndex>> V1GamesCache::get(std::uint64_t seg_id, const Loader& load) {
    if (borrowed_) std::abort();  // nested use: a programming error, not a file fault
    // A hit does not change the order, so frames leave in the order they were loaded, however
    // often they are used.
    if (auto it = by_seg_.find(seg_id); it != by_seg_.end()) return it->second;
    borrowed_ = true;
    // Clears the flag on each way out, including the early returns hidden in TRY_ASSIGN. Left set,
    // it would make the next call abort.
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{borrowed_};
    TRY_ASSIGN(payload, load(seg_id));
    TRY_ASSIGN(index, decode_v1_games_frame(std::make_shared<const Bytes>(std::move(payload))));
    auto shared = std::make_shared<const GamesIndex>(std::move(index));
    by_seg_.emplace(seg_id, shared);
    order_.push_back(seg_id);
    // Loading a 97th frame drops the oldest one; the frame just added is at the back and stays.
    while (order_.size() > v1_format::kGamesCacheFrames) {
        by_seg_.erase(order_.front());
        order_.pop_front();
    }
    return shared;
}

// Finds the record's range in the frame and decodes a copy of those bytes. A frame that lacks the
// ordinal is reported as a schema error, because a row promised that it would be there.
TsbResult<record::CanonicalRecord> read_v1_game_from_frame(V1GamesCache& cache, std::uint64_t seg_id,
                                                           std::uint32_t game_ord, const V1GamesCache::Loader& load) {
    TRY_ASSIGN(index, cache.get(seg_id, load));
    const auto it = index->records.find(game_ord);
    if (it == index->records.end()) return std::unexpected(TsbError::bad_schema("ván không có trong frame GAMES"));
    const auto [offset, length] = it->second;
    const Bytes grec(index->payload->begin() + static_cast<std::ptrdiff_t>(offset),
                     index->payload->begin() + static_cast<std::ptrdiff_t>(offset + length));
    return decode_grec_record(grec);
}

namespace {

bool is_kind(const SegEntry& e, FrameKind k) { return e.kind == static_cast<std::uint8_t>(k); }

// The last segment of a kind is the current one. The pointer leads into the given vector and is
// valid only while that vector is unchanged; null means there is none.
const SegEntry* last_of_kind(const std::vector<SegEntry>& segments, FrameKind k) {
    const SegEntry* found = nullptr;
    for (const auto& e : segments)
        if (is_kind(e, k)) found = &e;
    return found;
}

TsbResult<Bytes> read_payload(TsbContainer& c, const SegEntry& e) {
    auto frame = read_frame_at(c, e);
    if (!frame) return std::unexpected(frame.error());
    return std::move(frame->payload);
}

}  // namespace

// Builds the library in steps that depend on each other: container, info and folders, dictionary
// and rows, then the checks and the id index, which need all rows in place. Any failure drops
// everything read so far.
TsbResult<V1Library> open_v1_library(std::unique_ptr<ContainerStorage> storage, const OpenCredentials& creds,
                                     std::unique_ptr<EntropySource> entropy) {
    TRY_ASSIGN(container, open_container(std::move(storage), creds, OpenMode::Read, std::move(entropy)));
    V1Library lib;
    lib.container = std::move(container);
    // Refers into lib.container, so the container has to be moved into the library first.
    const CommitManifest& m = lib.container.manifest;
    // Tested before the version, so an opening book gets its own message whatever its version is.
    if (std::find(m.features.begin(), m.features.end(), v1_format::kBookFeature) != m.features.end())
        return std::unexpected(TsbError::bad_schema("đây là book khai cuộc .tbk, không phải thư viện kỳ phổ"));
    if (lib.container.header.version != 1)
        return std::unexpected(TsbError::bad_schema("TSB v2 requires the paged library API"));
    for (const auto& e : m.segments) lib.segments.emplace(e.seg_id, e);
    // Checked before the cast, which would otherwise cut the value without notice.
    if (m.next_game_ord > kU32Max) return std::unexpected(TsbError::bad_schema("next_game_ord tràn"));
    lib.next_game_ord = static_cast<std::uint32_t>(m.next_game_ord);

    const SegEntry* libinfo = last_of_kind(m.segments, FrameKind::LibInfo);
    if (libinfo == nullptr) return std::unexpected(TsbError::bad_schema("thiếu LIBINFO"));
    TRY_ASSIGN(libinfo_bytes, read_payload(lib.container, *libinfo));
    TRY_ASSIGN(info, decode_libinfo_frame(libinfo_bytes));
    lib.info = std::move(info);

    const SegEntry* folders = last_of_kind(m.segments, FrameKind::Folders);
    if (folders == nullptr) return std::unexpected(TsbError::bad_schema("thiếu FOLDERS"));
    TRY_ASSIGN(folder_bytes, read_payload(lib.container, *folders));
    TRY_ASSIGN(folder_set, decode_v1_folders_frame(folder_bytes));
    lib.folders = std::move(folder_set);
    if (m.next_folder_id > kU32Max) return std::unexpected(TsbError::limit("legacy folder allocator exhausted"));
    // The frame and the manifest each give a next id, and the larger one wins: with 4 and 7, the
    // next folder gets 7. The smaller could hand out an id already in use.
    lib.folders.next_id = std::max(lib.folders.next_id, static_cast<std::uint32_t>(m.next_folder_id));

    // Goes in manifest order, which decides which of two rows for the same ordinal is kept. Each
    // DICT frame adds to the same table.
    for (const auto& e : m.segments) {
        if (is_kind(e, FrameKind::Dict)) {
            TRY_ASSIGN(dict_bytes, read_payload(lib.container, e));
            if (auto s = decode_dict_table(dict_bytes, lib.dict); !s) return std::unexpected(s.error());
        } else if (is_kind(e, FrameKind::Meta)) {
            TRY_ASSIGN(meta_bytes, read_payload(lib.container, e));
            TRY_ASSIGN(rows, decode_v1_meta_frame(meta_bytes));
            add_v1_meta_rows(lib.rows, e.seg_id, std::move(rows));
        }
    }
    if (m.next_dict_id > kU32Max) return std::unexpected(TsbError::limit("legacy dictionary allocator exhausted"));
    // Done after the loop, once every DICT frame has had its say in next_id.
    lib.dict.next_id = std::max(lib.dict.next_id, static_cast<std::uint32_t>(m.next_dict_id));

    if (auto s = check_v1_rows(lib.rows, m.next_game_ord, lib.segments); !s) return std::unexpected(s.error());
    // Runs after the row check and hands over the complete row map, so ids are compared on final
    // rows and not on replaced ones.
    for (const auto& [ord, row] : lib.rows.by_ord)
        if (auto s = index_v1_record_identity(lib.identity, lib.rows.by_ord, ord); !s)
            return std::unexpected(s.error());

    for (const auto& [seg_id, e] : lib.segments) {  // seg_id order
        if (!is_kind(e, FrameKind::PosIdx)) continue;
        TRY_ASSIGN(run_bytes, read_payload(lib.container, e));
        TRY_ASSIGN(run, decode_v1_posidx_run(run_bytes));
        // Ends one past the highest run id seen, whatever order the runs come in.
        if (run.run_id >= lib.next_run_id) lib.next_run_id = run.run_id + 1;
        lib.posidx_runs.emplace_back(seg_id, std::move(run));
    }

    // Without this property the pending list stays as it was constructed; other properties are
    // passed over.
    for (const auto& [key, value] : m.properties) {
        if (key != v1_format::kPendingProperty) continue;
        TRY_ASSIGN(pending, decode_posidx_pending(value));
        lib.pending = std::move(pending);
    }
    return lib;
}

// Looks the id up among the records' own ids first and among aliases second, so an own id wins
// over an equal alias. An unknown id and a purged row both give NotFound.
TsbResult<record::CanonicalRecord> read_v1_games_frame(V1Library& lib, const Uuid& game_id) {
    std::optional<std::uint32_t> ord;
    if (auto it = lib.identity.by_game_id.find(game_id); it != lib.identity.by_game_id.end())
        ord = it->second;
    else if (auto a = lib.identity.by_alias_game_id.find(game_id); a != lib.identity.by_alias_game_id.end())
        ord = a->second;
    if (!ord) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
    // A replacement is tried before the row and its frame, so the newer bytes are returned and the
    // frame is not loaded.
    if (auto r = lib.replacements.find(*ord); r != lib.replacements.end()) return decode_grec_record(r->second);
    const auto row = lib.rows.by_ord.find(*ord);
    if (row == lib.rows.by_ord.end() || row->second.purged())
        return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
    // Holds `lib` by reference, which is fine because the loader is used only during this call. It
    // checks the segment's kind itself, so a wrong id ends in a schema error and not in decoding
    // another kind of frame.
    const V1GamesCache::Loader load = [&lib](std::uint64_t seg_id) -> TsbResult<Bytes> {
        const auto e = lib.segments.find(seg_id);
        if (e == lib.segments.end() || !is_kind(e->second, FrameKind::Games))
            return std::unexpected(TsbError::bad_schema("frame GAMES không tồn tại"));
        return read_payload(lib.container, e->second);
    };
    return read_v1_game_from_frame(*lib.games, row->second.games_frame, *ord, load);
}

#undef TRY_ASSIGN

}  // namespace velqa::tsb
