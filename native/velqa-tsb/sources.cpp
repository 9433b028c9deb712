/*
 * Stores whole files in a container under the SHA-256 of their bytes and reads, verifies and
 * copies them back. A store hashes every piece first. If that key already has an info record, at
 * most a name is added; otherwise a second pass appends one frame per 1 MiB piece, with a tree
 * entry pointing at it, and writes the info record last. Reading goes the other way: the info
 * record gives the length, the offset gives the chunk number, the chunk entry gives a frame
 * reference, and the frame gives the bytes. Both storing entry points differ only in the piece
 * reader they hand to the shared two-pass routine.
 */
#include "velqa-tsb/sources.hpp"

#include "velqa-tsb/compaction.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/tbv.hpp"

#include "velqa-base/json_reader.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

namespace velqa::tsb {

using velqa::base::Json;

namespace {

// The order is part of the format: the array form is read by these positions, and fill() maps an
// index to a field by the same order. Move or add a name only together with both branches of
// fill().
constexpr std::array<const char*, 5> kMembers = {"sha256", "name", "family", "length", "aliases"};

// The stored value as a Json: TBV, or JSON text with blanks around it.
TsbResult<Json> stored_json(ByteView stored) {
    // The size test comes first so that a value of zero or one byte is never indexed and goes to
    // the JSON parser instead. JSON text cannot begin with the byte 0xC5, so the two forms cannot
    // be confused.
    if (stored.size() >= 2 && stored[0] == 0xC5 && stored[1] == 0x01) return tbv_decode(stored);
    velqa::base::JsonReadOptions opts;
    auto v = velqa::base::parse_json(text_of(stored), opts);
    if (!v) return std::unexpected(TsbError::bad_schema(v.error().text()));
    return std::move(*v);
}

// Accepts strings only, so a number or null is refused with an error that carries the member's
// name.
TsbResult<std::string> member_text(const Json& v, const char* name) {
    if (const auto* s = v.if_string()) return *s;
    return std::unexpected(
        TsbError::bad_schema(fmt::format("{} for `{}`", velqa::base::json_invalid_type(v, "a string").message, name)));
}

// Sets the field at position i of kMembers from v. Aliases are appended rather than replaced, so
// info has to start with an empty list, as it does in decode_source_info.
TsbStatus fill(SourceInfo& info, std::size_t i, const Json& v) {
    if (i == 4) {
        const auto* a = v.if_array();
        if (a == nullptr)
            return std::unexpected(TsbError::bad_schema(velqa::base::json_invalid_type(v, "a sequence").message));
        for (const auto& e : *a) {
            auto s = member_text(e, "aliases");
            if (!s) return std::unexpected(s.error());
            info.aliases.push_back(std::move(*s));
        }
        return {};
    }
    auto s = member_text(v, kMembers[i]);
    if (!s) return std::unexpected(s.error());
    // These pointers stand in the order of the first four names of kMembers; a swap here would
    // silently store one member's text in another's field.
    std::string* fields[] = {&info.sha256, &info.name, &info.family, &info.length};
    *fields[i] = std::move(*s);
    return {};
}

// Lets unique_ptr release the OpenSSL context on every return path, early error returns included.
struct EvpFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

// Takes either shape of the record and passes each member through fill(), so both get the same
// type checks. The array must have exactly five elements. The object may hold further members,
// which are ignored, and the first name of kMembers that is absent decides the error.
TsbResult<SourceInfo> decode_source_info(ByteView stored) {
    auto v = stored_json(stored);
    if (!v) return std::unexpected(v.error());
    SourceInfo info;
    if (const auto* a = v->if_array()) {
        if (a->size() != kMembers.size())
            return std::unexpected(TsbError::bad_schema(
                fmt::format("invalid length {}, expected struct SourceInfo with 5 elements", a->size())));
        for (std::size_t i = 0; i < kMembers.size(); ++i)
            if (auto r = fill(info, i, (*a)[i]); !r) return std::unexpected(r.error());
        return info;
    }
    const auto* o = v->if_object();
    if (o == nullptr)
        return std::unexpected(TsbError::bad_schema(velqa::base::json_invalid_type(*v, "struct SourceInfo").message));
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
        auto it = o->find(kMembers[i]);
        if (it == o->end())
            return std::unexpected(TsbError::bad_schema(fmt::format("missing field `{}`", kMembers[i])));
        if (auto r = fill(info, i, it->second); !r) return std::unexpected(r.error());
    }
    return info;
}

// There are two levels of result: an error means that the tree read or the decoding failed, while
// an empty optional means that no source has this key. Callers must test both before using the
// value.
TsbResult<std::optional<SourceInfo>> get_source_info(TsbContainer& c, std::string_view source_key) {
    auto v = paged_tree_get_named(c, "sources", key_of(source_key));
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<SourceInfo>();
    auto info = decode_source_info(**v);
    if (!info) return std::unexpected(info.error());
    return std::optional<SourceInfo>(std::move(*info));
}

Bytes source_chunk_key(std::string_view source_key, std::uint64_t n) {
    Bytes k = key_of(source_key);
    // Highest byte first, so for one source the byte order of the keys equals the order of the
    // chunk numbers. For n = 258 the eight bytes added are 0 0 0 0 0 0 1 2.
    for (int i = 0; i < 8; ++i) k.push_back(static_cast<std::uint8_t>(n >> (56 - 8 * i)));
    return k;
}

// Leading zeros are accepted, so "007" gives 7. An empty text, a lone "+", a sign after the first
// one or any blank gives no value.
std::optional<std::uint64_t> parse_source_length(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(ch - '0');
        // Tests before multiplying, so v * 10 + d cannot wrap. With v = 1844674407370955161 the
        // digit 5 still fits and gives UINT64_MAX, while for the digit 6 the bound drops to
        // 1844674407370955160 and the text is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Unwraps the reference and leaves the checks of the entry itself to decode_seg_entry_json.
// Besides the object form it takes an array of exactly one element, the same record written by
// position.
TsbResult<SegEntry> decode_blob_ref(ByteView stored) {
    auto v = stored_json(stored);
    if (!v) return std::unexpected(v.error());
    const Json* entry = nullptr;
    if (const auto* o = v->if_object()) {
        auto it = o->find("$tsb_blob");
        if (it == o->end()) return std::unexpected(TsbError::bad_schema("missing field `$tsb_blob`"));
        entry = &it->second;
    } else if (const auto* a = v->if_array(); a != nullptr && a->size() == 1) {
        // Points into v, which has to outlive the decoding call below.
        entry = &a->front();
    } else {
        return std::unexpected(TsbError::bad_schema(velqa::base::json_invalid_type(*v, "struct BlobRef").message));
    }
    return decode_seg_entry_json(*entry);
}

// Returns exactly size bytes or an error, never a shortened result. The source record is looked up
// on every call, so even a read of zero bytes needs an existing source and an offset no greater
// than its length.
TsbResult<Bytes> read_source_bytes(TsbContainer& c, std::string_view source_key, std::uint64_t offset,
                                   std::uint64_t size) {
    if (size > kSourceReadMax) return std::unexpected(TsbError::limit("source page <= 4 MiB"));
    auto info = get_source_info(c, source_key);
    if (!info) return std::unexpected(info.error());
    if (!*info) return std::unexpected(TsbError::bad_schema("source missing"));
    auto length = parse_source_length((*info)->length);
    if (!length) return std::unexpected(TsbError::bad_schema("source length"));
    // The first test keeps offset + size from wrapping, which would let a huge offset pass the
    // second one.
    if (offset > UINT64_MAX - size || offset + size > *length)
        return std::unexpected(TsbError::bad_schema("source range"));
    Bytes out;
    if (size == 0) return out;
    out.reserve(static_cast<std::size_t>(size));
    std::uint64_t at = offset;
    while (out.size() < size) {
        // The shift by 20 and the mask 0xFFFFF below split the position by 1 MiB and must change
        // together with kSourceChunkBytes. Reading 10 bytes at 1048570 takes 6 from chunk 0 at
        // start 1048570, then 4 from chunk 1 at start 0.
        auto v = paged_tree_get_named(c, "source_chunks", source_chunk_key(source_key, at >> 20));
        if (!v) return std::unexpected(v.error());
        if (!*v) return std::unexpected(TsbError::bad_schema("source chunk missing"));
        auto ref = decode_blob_ref(**v);
        if (!ref) return std::unexpected(ref.error());
        auto frame = read_frame_at(c, *ref);
        if (!frame) return std::unexpected(frame.error());
        const std::uint64_t start = at & 0xFFFFF;
        // A frame shorter than start counts as having nothing available; a plain subtraction would
        // wrap to a huge number.
        const std::uint64_t avail = start < frame->payload.size() ? frame->payload.size() - start : 0;
        const std::uint64_t take = std::min<std::uint64_t>(avail, size - out.size());
        // Without this stop a chunk too short for its position would leave at unchanged and the
        // loop would never end.
        if (take == 0) return std::unexpected(TsbError::bad_schema("empty source chunk"));
        out.insert(out.end(), frame->payload.begin() + static_cast<std::ptrdiff_t>(start),
                   frame->payload.begin() + static_cast<std::ptrdiff_t>(start + take));
        at += take;
    }
    return out;
}

// Rehashes the stored bytes and compares the result with the key. An absent source is NotFound
// here, whereas read_source_bytes reports it as BadSchema.
TsbStatus verify_kept_source(TsbContainer& c, std::string_view source_key) {
    auto info = get_source_info(c, source_key);
    if (!info) return std::unexpected(info.error());
    if (!*info) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
    auto length = parse_source_length((*info)->length);
    if (!length) return std::unexpected(TsbError::bad_schema("source length"));
    std::unique_ptr<EVP_MD_CTX, EvpFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(TsbError::io("SHA-256 không khởi tạo được"));
    // Each request is at most 1 MiB, below the limit of read_source_bytes, and starts on a chunk
    // boundary. A source of length zero runs no step, so its key must be the SHA-256 of no bytes.
    for (std::uint64_t at = 0; at < *length; at += kSourceChunkBytes) {
        auto part = read_source_bytes(c, source_key, at, std::min(kSourceChunkBytes, *length - at));
        if (!part) return std::unexpected(part.error());
        EVP_DigestUpdate(ctx.get(), part->data(), part->size());
    }
    std::array<std::uint8_t, 32> digest{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &n);
    // The comparison is of text, so a key in upper-case hex does not match even when the digest is
    // the same.
    if (hex_encode_lower(digest) != source_key) return std::unexpected(TsbError::bad_schema("source SHA-256 mismatch"));
    return {};
}

}  // namespace velqa::tsb

namespace velqa::tsb {
namespace {

// SHA-256 fed in steps; the hex text at the end.
class Sha256Stream {
public:
    // The constructor cannot return an error, so it records the outcome; callers must see ok()
    // return true before the first update().
    Sha256Stream() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1; }
    bool ok() const { return ok_; }
    void update(ByteView part) { EVP_DigestUpdate(ctx_.get(), part.data(), part.size()); }
    // Finishes the digest, so call it once, after the last update().
    std::string hex() {
        std::array<std::uint8_t, 32> digest{};
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_.get(), digest.data(), &n);
        return hex_encode_lower(digest);
    }

private:
    std::unique_ptr<EVP_MD_CTX, EvpFree> ctx_;
    bool ok_ = false;
};

}  // namespace

// Length goes out as a string like the other members, because decode_source_info refuses a number
// there.
TsbResult<Bytes> source_info_to_tbv(const SourceInfo& info) {
    Json::Array aliases;
    for (const auto& a : info.aliases) aliases.emplace_back(a);
    Json::Object o{{"sha256", Json(info.sha256)},
                   {"name", Json(info.name)},
                   {"family", Json(info.family)},
                   {"length", Json(info.length)},
                   {"aliases", Json(std::move(aliases))}};
    return tbv_encode_blob(Json(std::move(o)));
}

namespace {

// One piece of a source: bytes [at, at + size) of it, at most 1 MiB.
using PieceReader = std::function<TsbResult<ByteView>(std::uint64_t at, std::uint64_t size)>;

// Each view is hashed before the next read is made, which lets a reader reuse one buffer for all
// pieces. A length of zero reads nothing and gives the hash of no bytes.
TsbResult<std::string> hash_pieces(std::uint64_t length, const PieceReader& read) {
    Sha256Stream h;
    if (!h.ok()) return std::unexpected(TsbError::io("SHA-256 không khởi tạo được"));
    for (std::uint64_t at = 0; at < length; at += kSourceChunkBytes) {
        auto part = read(at, std::min(kSourceChunkBytes, length - at));
        if (!part) return std::unexpected(part.error());
        h.update(*part);
    }
    return h.hex();
}

// Both passes of keeping a source, one 1 MiB piece at a time: the first names it by its
// SHA-256; a source already kept only gains `name` as an alias, a new one is written as blob
// frames with their chunk entries while the second pass checks the bytes did not change.
TsbResult<SourceInfo> keep_source_pieces(TsbContainer& c, std::string_view name, std::string_view family,
                                         std::uint64_t length, const PieceReader& read,
                                         PackedSource* packed = nullptr) {
    auto key = hash_pieces(length, read);
    if (!key) return std::unexpected(key.error());
    auto existing = get_source_info(c, *key);
    if (!existing) return std::unexpected(existing.error());
    // The bytes are already held, so the second pass is skipped and the family argument plays no
    // part.
    if (*existing) {
        SourceInfo info = std::move(**existing);
        // A name already known, as the main name or an alias, is not added twice, and then nothing
        // is written at all.
        if (info.name == name || std::find(info.aliases.begin(), info.aliases.end(), name) != info.aliases.end())
            return info;
        info.aliases.emplace_back(name);
        auto blob = source_info_to_tbv(info);
        if (!blob) return std::unexpected(blob.error());
        if (auto put = paged_tree_put(c, "sources", key_of(*key), *blob); !put) return std::unexpected(put.error());
        return info;
    }

    Sha256Stream second;
    if (!second.ok()) return std::unexpected(TsbError::io("SHA-256 không khởi tạo được"));
    // The condition stops before an empty last piece. A length of 2621440 gives pieces of 1048576,
    // 1048576 and 524288 bytes, while 2097152 gives exactly two.
    for (std::uint64_t n = 0; n * kSourceChunkBytes < length; ++n) {
        const std::uint64_t at = n * kSourceChunkBytes;
        auto part = read(at, std::min(kSourceChunkBytes, length - at));
        if (!part) return std::unexpected(part.error());
        second.update(*part);
        // A packed chunk is used only if it exists at this index and its plain length matches the
        // piece; any other piece goes through append_frame. The second hash covers the bytes read
        // here, not the packed payload, hence the rule that the buffer stays unchanged after
        // packing. The payload is moved out, so one PackedSource serves one store.
        const bool ahead = packed != nullptr && n < packed->chunks.size() && packed->chunks[n].plain_len == part->size();
        auto entry = ahead ? append_packed_frame(c, static_cast<std::uint8_t>(FrameKind::ValueChunk),
                                                 std::move(packed->chunks[n]))
                           : append_frame(c, static_cast<std::uint8_t>(FrameKind::ValueChunk), *part);
        if (!entry) return std::unexpected(entry.error());
        Json::Object ref;
        blob_ref_to_json_value(ref, *entry);
        auto value = tbv_encode_blob(Json(std::move(ref)));
        if (!value) return std::unexpected(value.error());
        if (auto put = paged_tree_put(c, "source_chunks", source_chunk_key(*key, n), *value); !put)
            return std::unexpected(put.error());
    }
    // Compared before the "sources" entry is written: that entry makes the source visible to
    // get_source_info, so it must not appear for bytes that differ from their key.
    if (second.hex() != *key) return std::unexpected(TsbError::bad_schema("source changed during import"));

    SourceInfo info{*key, std::string(name), std::string(family), std::to_string(length), {}};
    auto blob = source_info_to_tbv(info);
    if (!blob) return std::unexpected(blob.error());
    if (auto put = paged_tree_put(c, "sources", key_of(*key), *blob); !put) return std::unexpected(put.error());
    return info;
}

}  // namespace

TsbResult<SourceInfo> store_kept_source(TsbLibrary& lib, std::string_view name, std::string_view family,
                                        ByteView bytes) {
    // Pieces are views into the caller's buffer: nothing copies the whole source.
    return store_kept_source(lib, name, family, bytes, nullptr);
}

TsbResult<SourceInfo> store_kept_source(TsbLibrary& lib, std::string_view name, std::string_view family,
                                        ByteView bytes, PackedSource* packed) {
    // Compares the address and size, not the contents. A pack made from another buffer is dropped,
    // and every chunk is then packed during the store.
    if (packed != nullptr && (packed->data != bytes.data() || packed->size != bytes.size())) packed = nullptr;
    return keep_source_pieces(
        lib.container, name, family, bytes.size(),
        [&](std::uint64_t at, std::uint64_t size) -> TsbResult<ByteView> {
            // The view borrows from the caller's buffer, which is enough because the reader runs
            // only during this call.
            return bytes.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(size));
        },
        packed);
}

// Cuts at the same 1 MiB boundaries as keep_source_pieces, so chunks[n] belongs to chunk number n.
// Stopping at the first failure keeps that true: the list is a gapless run from the start.
PackedSource pack_source_chunks(ByteView bytes) {
    PackedSource out{bytes.data(), bytes.size(), {}};
    for (std::size_t at = 0; at < bytes.size(); at += kSourceChunkBytes) {
        auto chunk = pack_frame_payload(bytes.subspan(at, std::min<std::size_t>(kSourceChunkBytes, bytes.size() - at)));
        if (!chunk) break;  // the rest is packed where it is stored
        out.chunks.push_back(std::move(*chunk));
    }
    return out;
}

TsbResult<SourceInfo> copy_kept_source(TsbLibrary& target, std::string_view name, std::string_view family,
                                       TsbLibrary& source, std::string_view key, std::uint64_t length) {
    // One 1 MiB buffer, refilled from the source for every piece of both passes.
    Bytes buffer;
    // The length must be the full stored length of the source: a larger one fails in
    // read_source_bytes, and a smaller one would keep just the leading part under its own hash.
    return keep_source_pieces(target.container, name, family, length,
                              [&](std::uint64_t at, std::uint64_t size) -> TsbResult<ByteView> {
                                  auto part = read_source_bytes(source.container, key, at, size);
                                  if (!part) return std::unexpected(part.error());
                                  // Replacing the buffer ends the previous view, which both passes
                                  // have finished with before they ask for the next piece.
                                  buffer = std::move(*part);
                                  return ByteView(buffer);
                              });
}

TsbStatus copy_source_trees(TsbLibrary& source, TsbLibrary& target) {
    // Entry by entry with the frames their values name, so the copied chunks read back; an
    // entry the target already holds stays as it is.
    for (std::string_view tree : kSourceStoreTrees)
        if (auto s = copy_missing_tree_entries(source.container, tree, target.container); !s) return s;
    // Reached only when every tree was copied; it is set even if the target already held all the
    // entries.
    target.changed = true;
    return {};
}

// The read-only test comes before any hashing or writing. The changed flag is set here because
// store_kept_source does not set it, and this happens also when the bytes were already kept.
TsbResult<SourceInfo> store_derived_cbl21_source(TsbLibrary& lib, std::string_view name, ByteView bytes) {
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    auto info = store_kept_source(lib, name, "derived:cbl21", bytes);
    if (info) lib.changed = true;
    return info;
}

}  // namespace velqa::tsb
