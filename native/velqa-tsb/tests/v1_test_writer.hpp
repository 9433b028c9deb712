// Test-side writers of the read-only layouts beside the paged trees (the program never
// writes them): version-1 library payloads (META, GAMES, POSIDX, pending, FOLDERS),
// opening-book payloads (BOOK_DIR, BOOK_BLOCK), and a container of top-level frames
// committed by hand with any header version, features, counters and properties.
#pragma once

#include "velqa-tsb/book.hpp"
#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/commit_format.hpp"
#include "velqa-tsb/folders.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/header.hpp"
#include "velqa-tsb/manifest.hpp"
#include "velqa-tsb/record_identity.hpp"
#include "velqa-tsb/v1_library.hpp"

#include "container_support.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velqa::tsb::testing {

// --- version-1 library payloads -----------------------------------------------------------

inline void write_meta_row(Bytes& out, const V1MetaRow& row) {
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

inline Bytes meta_payload(const std::vector<V1MetaRow>& rows) {
    Bytes out;
    write_varint_u64(out, rows.size());
    for (const auto& r : rows) write_meta_row(out, r);
    return out;
}

struct GameEntry {
    std::uint64_t ord;
    Bytes grec;
    std::optional<std::uint64_t> declared_len;  // a length that lies about the bytes
};

inline Bytes games_payload(const std::vector<GameEntry>& games) {
    Bytes out;
    write_varint_u64(out, games.size());
    for (const auto& g : games) {
        write_varint_u64(out, g.ord);
        write_varint_u64(out, g.declared_len.value_or(g.grec.size()));
        out.insert(out.end(), g.grec.begin(), g.grec.end());
    }
    return out;
}

inline Bytes posidx_payload(const PosidxRun& run) {
    Bytes out;
    write_varint_u64(out, run.run_id);
    write_u8(out, run.sign);
    write_u8(out, run.byte1);
    write_u8(out, run.flag ? 1 : 0);
    write_varint_u64(out, run.number1);
    write_varint_u64(out, run.number2);
    write_varint_u64(out, run.blocks.size());
    for (const auto& b : run.blocks) {
        write_u64_le(out, b.key);
        write_u16_le(out, b.key_tail);
        write_u16_le(out, b.key_part3);
        write_varint_u64(out, b.number1);
        write_varint_u64(out, b.number2);
    }
    write_varint_u64(out, run.list.size());
    for (auto v : run.list) write_varint_u64(out, v);
    return out;
}

// The folder table in the writers' order: ascending id, flags smart + 2 for a collection.
inline Bytes folders_payload(const std::vector<Folder>& folders) {
    Bytes out;
    write_varint_u64(out, folders.size());
    for (const Folder& f : folders) {
        write_varint_u64(out, f.id);
        write_varint_u64(out, f.parent);
        write_u8(out, static_cast<std::uint8_t>((f.smart ? 1 : 0) + (f.collection ? 2 : 0)));
        write_zigzag_i64(out, f.order);
        write_nfc_string(out, f.name);
        write_nfc_string(out, f.icon);
        write_u32_le(out, f.color);
        write_nfc_string(out, f.note);
        write_nfc_string(out, f.query);
        write_varint_u64(out, f.provenance.size());
        for (const auto& [k, v] : f.provenance) {
            write_nfc_string(out, k);
            write_nfc_string(out, v);
        }
        if (!f.collection) continue;
        const Collection& c = *f.collection;
        write_nfc_string(out, c.author);
        write_varint_u64(out, c.tags.size());
        for (const auto& t : c.tags) write_nfc_string(out, t);
        write_u8(out, c.cover);
        write_varint_u64(out, c.items.size());
        for (const auto& id : c.items) out.insert(out.end(), id.begin(), id.end());
        write_varint_u64(out, c.sections.size());
        for (const auto& s : c.sections) {
            write_nfc_string(out, s.title);
            write_varint_u64(out, s.start);
        }
    }
    return out;
}

// --- opening-book payloads ----------------------------------------------------------------

inline Bytes book_dir_payload(const std::vector<BookDirEntry>& entries,
                              const std::vector<std::pair<std::string, std::string>>& meta = {},
                              std::uint64_t version = 1) {
    Bytes out;
    write_varint_u64(out, version);
    write_varint_u64(out, meta.size());
    for (const auto& [k, v] : meta) {
        write_nfc_string(out, k);
        write_nfc_string(out, v);
    }
    write_varint_u64(out, entries.size());
    for (const auto& e : entries) {
        write_u64_le(out, e.first_key);
        write_varint_u64(out, e.block);
        write_varint_u64(out, e.third);
    }
    return out;
}

struct BookMoveIn {
    std::uint16_t move;       // packed move with its flag bits
    std::uint64_t drop = 0;   // below the best score (ignored for the first move)
};

struct BookRecordIn {
    std::uint64_t key;  // absolute; the writer codes the deltas
    std::int64_t best;
    std::vector<BookMoveIn> moves;
};

inline Bytes book_block_payload(const std::vector<BookRecordIn>& records) {
    Bytes out;
    write_varint_u64(out, records.size());
    std::uint64_t previous = 0;
    for (const auto& r : records) {
        write_varint_u64(out, r.key - previous);
        previous = r.key;
        write_varint_u64(out, r.moves.size());
        write_zigzag_i64(out, r.best);
        for (std::size_t i = 0; i < r.moves.size(); ++i) {
            write_u16_le(out, r.moves[i].move);
            if (i > 0) write_varint_u64(out, r.moves[i].drop);
        }
    }
    return out;
}

// --- a container of top-level frames ------------------------------------------------------

// Frames appended with `add`, then one commit written by hand with the manifest fields the
// test set (features, counters, properties); the segment table is what `add` listed.
class TopLevelFile {
public:
    explicit TopLevelFile(std::uint16_t header_version, bool encrypted = false)
        : c_(make_container(mem_, encrypted)), encrypted_(encrypted) {
        c_.header.version = header_version;
        const auto h = encode_file_header(c_.header);
        EXPECT_TRUE(c_.storage->write_at(0, h));
    }

    CommitManifest manifest;

    std::uint64_t add(std::uint8_t kind, ByteView payload) {
        auto e = append_frame(c_, kind, payload);
        EXPECT_TRUE(e) << to_text(e.error());
        manifest.segments.push_back(*e);
        return e->seg_id;
    }
    std::uint64_t add(FrameKind kind, ByteView payload) { return add(static_cast<std::uint8_t>(kind), payload); }
    std::uint64_t next_seg_id() const { return c_.next_seg_id; }

    void commit() {
        CommitManifest m = manifest;
        m.generation = c_.manifest.generation + 1;
        m.format_tag = commit_format::kFormatTag;
        m.next_seg_id = c_.next_seg_id + 1;
        Nonce24 nonce{};
        if (encrypted_) c_.entropy->fill_random(nonce);
        auto frame = encode_frame(c_.header.file_id, static_cast<std::uint8_t>(FrameKind::Manifest), c_.next_seg_id,
                                  encode_manifest(m), encrypted_ ? &c_.data_key->bytes() : nullptr, nonce);
        ASSERT_TRUE(frame) << to_text(frame.error());
        auto at = c_.storage->append(*frame);
        ASSERT_TRUE(at);
        const CommitTrailer t{m.generation, *at, static_cast<std::uint32_t>(frame->size()), c_.last_trailer_offset,
                              c_.header.file_id};
        auto trailer_at = c_.storage->append(encode_commit_trailer(t));
        ASSERT_TRUE(trailer_at);
        c_.last_trailer_offset = *trailer_at;
        c_.append_offset = *trailer_at + commit_format::kTrailerLen;
        c_.next_seg_id += 1;
        c_.manifest = std::move(m);
    }

    Bytes bytes() const { return mem_.snapshot(); }
    std::unique_ptr<ContainerStorage> storage() const { return std::make_unique<MemoryStorage>(bytes()); }
    bool encrypted() const { return encrypted_; }

private:
    MemoryStorage mem_;
    TsbContainer c_;
    bool encrypted_;
};

}  // namespace velqa::tsb::testing
