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

inline void write_meta_row(Bytes& out, const V1MetaRow& row) { encode_legacy_row(row, out); }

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
// Each folder is laid out by the library's writer; the list may repeat ids or leave their
// order, so that broken tables can be written too.
inline Bytes folders_payload(const std::vector<Folder>& folders) {
    Bytes out;
    write_varint_u64(out, folders.size());
    for (const Folder& f : folders) {
        FolderSet one;
        one.folders.emplace(f.id, f);
        const Bytes b = encode_v1_folders_frame(one);
        out.insert(out.end(), b.begin() + 1, b.end());  // without its count of one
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
    std::uint16_t move;      // packed move with its flag bits
    std::uint64_t drop = 0;  // below the best score (ignored for the first move)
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
