/*
 * Copies a library file of version 1 or 2 into a new file beside it, proves that the copy holds
 * the same library, and then makes the catalog name the copy. The numbered steps run in one
 * function and stop at the first error, which is returned as finished text. The old file is read
 * through one shared storage object and fingerprinted before and after the copy. For version 2 the
 * proof walks both stores in step, turning stored values into a form where references to places in
 * a file become digests of what lies there. The catalog is changed in memory only and saved near
 * the end, so an earlier error leaves the saved catalog untouched.
 */
#include "velqa-app/library/library_legacy_copy.hpp"

#include "velqa-app/library/catalog.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/library2_migration.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <fmt/format.h>

#include <cerrno>
#include <set>

namespace velqa::app {

namespace {

using tsb::TsbError;
using tsb::TsbErrorKind;

// Fixed labels: the same for every fingerprint and every page digest.
constexpr std::string_view kFingerprintLabel = "tarsu-store-fprint-v1";
constexpr std::string_view kPageDigestLabel = "tarsu-page-dg-v1";
// Both labels seed a digest chain, so changing a label changes every digest built on it. The
// lengths are pinned here: an edit that adds or drops a character does not compile, but one that
// keeps the length does.
static_assert(kFingerprintLabel.size() == 21 && kPageDigestLabel.size() == 16);

using Digest = std::array<std::uint8_t, 32>;

// Takes bytes piece by piece and gives their digest once. It owns its context and frees it, so
// copying is deleted: two objects with one context would free it twice. Nothing starts the context
// again after finish(), so each digest needs a new object.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    Sha256& add(const void* p, std::size_t n) {
        EVP_DigestUpdate(ctx_, p, n);
        return *this;
    }
    // Adds the characters alone, without their length. Where a text of varying length is followed
    // by more data, the caller adds the length itself, as page_digest does for keys.
    Sha256& add(std::string_view s) { return add(s.data(), s.size()); }
    Sha256& add(const Digest& d) { return add(d.data(), d.size()); }
    // Writes the number as eight bytes, highest first, whatever the byte order of the machine:
    // 1000 is 0x3E8 and goes in as 00 00 00 00 00 00 03 E8.
    Sha256& add_be64(std::uint64_t v) {
        std::uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
        return add(b, 8);
    }
    Digest finish() {
        Digest d{};
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_, d.data(), &n);
        return d;
    }

private:
    EVP_MD_CTX* ctx_;
};

Digest sha256(const void* p, std::size_t n) { return Sha256().add(p, n).finish(); }

// Two lowercase digits a byte, the high half first: 0xA7 becomes "a7", and a whole digest 64
// characters.
std::string hex(const Digest& d) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (auto b : d) out += {kDigits[b >> 4], kDigits[b & 15]};
    return out;
}

// The general answer when the two stores differ or a value does not have the required form. Cases
// with a text of their own return that constant instead.
std::string refusal() { return std::string(kLegacyRefusalText); }
std::string own_text(const TsbError& e) { return tsb::to_text(e); }

// The error is the text itself, so each layer hands it up unchanged.
template <class T>
using Checked = std::expected<T, std::string>;

// --- comparison forms -----------------------------------------------------------------------

Checked<base::Json> replace_refs(tsb::TsbContainer& c, base::Json value, std::size_t depth);

// Digest of a paged tree's content that does not depend on where its pages lie. It is a chain: the
// start is the hash of the label, and each entry gives a new digest from the previous one, the
// key's length, the key and the hash of the value's comparison form. The previous digest goes in
// first, so the order of entries counts. An empty tree gives the hash of the label alone.
Checked<std::string> page_digest(tsb::TsbContainer& c, const tsb::SegEntry& root, std::size_t depth) {
    Sha256 h;
    Digest d = Sha256().add(kPageDigestLabel).finish();
    std::optional<tsb::Key> after;
    for (;;) {
        auto page = tsb::paged_tree_scan(c, tsb::PageRef::of_stored(root), {}, after, 1000);
        if (!page) return std::unexpected(own_text(page.error()));
        if (page->empty()) break;
        for (const auto& [key, value] : *page) {
            // A value may refer to a further tree, which leads back here through replace_refs.
            // Counting one level deeper each time makes a tree that reaches itself end in an error
            // at kCompareMaxDepth and not recurse without end.
            auto form = stored_value_comparison_form(c, value, depth + 1);
            if (!form) return std::unexpected(form.error());
            const std::string json = base::write_json(*form);
            const Digest inner = sha256(json.data(), json.size());
            d = Sha256().add(d).add_be64(key.size()).add(key.data(), key.size()).add(inner).finish();
        }
        // The last key of this page is where the next scan goes on, so the loop ends with an empty
        // page or an error.
        after = page->back().first;
    }
    return hex(d);
}

// A segment entry object with exactly its six integer members.
Checked<tsb::SegEntry> strict_seg_entry(const base::Json& v, std::uint8_t kind) {
    // Exactly six members, together with the six names all found below, leaves no room for an
    // unknown one.
    const auto* obj = v.if_object();
    if (obj == nullptr || obj->size() != 6) return std::unexpected(refusal());
    for (auto m : {"seg_id", "kind", "offset", "frame_len", "aux_a", "aux_b"}) {
        auto it = obj->find(m);
        if (it == obj->end() || !it->second.is_integer()) return std::unexpected(refusal());
    }
    auto entry = tsb::decode_seg_entry_json(v);
    // The kind must be the one that belongs to the member holding the entry: replace_refs passes
    // 11 for "$tsb_blob" and 10 for "$tsb_page".
    if (!entry || entry->kind != kind) return std::unexpected(refusal());
    return *entry;
}

// Puts content digests in place of segment entries, since equal content may lie at different
// offsets in the two files. A "$tsb_blob" entry becomes {"blob_sha256": "..."} and a "$tsb_page"
// entry {"page_sha256": "..."}. Only the object's own members are looked at, and the elements of a
// "$tsb_value" array; objects nested elsewhere stay as they are, and a value that is not an object
// comes back unchanged.
Checked<base::Json> replace_refs(tsb::TsbContainer& c, base::Json value, std::size_t depth) {
    if (depth > kCompareMaxDepth) return std::unexpected(refusal());
    const auto* obj = value.if_object();
    if (obj == nullptr) return value;
    base::JsonObject out = *obj;
    if (auto it = out.find("$tsb_blob"); it != out.end()) {
        auto entry = strict_seg_entry(it->second, 11);
        if (!entry) return std::unexpected(entry.error());
        auto frame = tsb::read_frame_at(c, *entry);
        if (!frame) return std::unexpected(own_text(frame.error()));
        // A blob over the limit ends the whole comparison with the budget text; it is not passed
        // over as if it were equal.
        if (frame->payload.size() > kCompareMaxValueBytes) return std::unexpected(std::string(kLegacyBudgetText));
        base::JsonObject ref;
        ref["blob_sha256"] = base::Json(hex(sha256(frame->payload.data(), frame->payload.size())));
        it->second = base::Json(std::move(ref));
    }
    if (auto it = out.find("$tsb_page"); it != out.end()) {
        auto entry = strict_seg_entry(it->second, 10);
        if (!entry) return std::unexpected(entry.error());
        // The depth goes on as it is, because page_digest adds the level itself for each value it
        // reads.
        auto digest = page_digest(c, *entry, depth);
        if (!digest) return std::unexpected(digest.error());
        base::JsonObject ref;
        ref["page_sha256"] = base::Json(*digest);
        it->second = base::Json(std::move(ref));
    }
    if (auto it = out.find("$tsb_value"); it != out.end()) {
        // Elements may hold references of their own, so each goes through the same replacement,
        // one level deeper and in order. A "$tsb_value" that is not an array is kept as it stands.
        if (const auto* arr = it->second.if_array()) {
            base::JsonArray elements;
            for (const auto& e : *arr) {
                auto replaced = replace_refs(c, e, depth + 1);
                if (!replaced) return std::unexpected(replaced.error());
                elements.push_back(std::move(*replaced));
            }
            it->second = base::Json(std::move(elements));
        }
    }
    return base::Json(std::move(out));
}

// --- the record header form ------------------------------------------------------------------

const std::set<std::string, std::less<>>& header_members() {
    // The members an old header may have. compare_record checks the stored names against this list
    // and stops at any other, so a member unknown here is reported and not silently left out of
    // the comparison.
    static const std::set<std::string, std::less<>> kMembers = {
        "game_id", "ordinal",      "meta",      "start_fen",   "node_count", "sources", "source_missing_legacy",
        "extra",   "record_extra", "$tsb_page", "diagnostics", "folders",    "trashed", "purged",
        "aliases", "modified_at",  "revision"};
    return kMembers;
}

// A version-2 record's own keys in `extra` belong in `record_extra` in version 3: the old
// header is brought into that form before the two are compared.
void convert_v2_marks(tsb::StoredRecord& r) {
    // Example: extra {"tsb.a": 1, "note": 2} without record_extra becomes extra {"tsb.a": 1,
    // "tsb.index_gen": 0} and record_extra {"note": 2}. With no such keys record_extra is still
    // set, to an empty map.
    if (!r.record_extra) {
        record::JsonMap own;
        for (const auto& [k, v] : r.extra)
            if (!k.starts_with("tsb.")) own.emplace(k, v);
        r.record_extra = std::move(own);
    }
    // Must follow the copying above, as it removes the very keys that were copied.
    std::erase_if(r.extra, [](const auto& kv) { return !kv.first.starts_with("tsb."); });
    if (!r.extra.contains("tsb.index_gen")) r.extra.emplace("tsb.index_gen", base::Json(std::uint64_t{0}));
}

// The record comes by value, so the changes made here do not reach the caller's. References are
// resolved in `c`, which must be the container the record was read from.
Checked<base::JsonObject> header_form(tsb::TsbContainer& c, tsb::StoredRecord r) {
    // The index generation is taken out on both sides, so headers that differ in nothing else
    // compare equal.
    r.extra.erase("tsb.index_gen");
    auto value = tsb::stored_record_to_json_value(r);
    if (!value) return std::unexpected(own_text(value.error()));
    auto replaced = replace_refs(c, std::move(*value), 0);
    if (!replaced) return std::unexpected(replaced.error());
    const auto* obj = replaced->if_object();
    if (obj == nullptr) return std::unexpected(refusal());
    return *obj;
}

// Reads an unsigned decimal with at most one leading plus sign: "+42" gives 42 and "007" gives 7,
// while "", "+", "-1" and "4 " give nothing.
std::optional<std::uint64_t> plain_decimal(std::string_view t) {
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(ch - '0');
        // Tested before multiplying, so v never wraps. For 18446744073709551615 the last digit is
        // 5 and v equals the limit 1844674407370955161, which passes; with a last digit of 6 the
        // limit is one lower and the number is turned down.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Reads the flat nodes of both records with the same cursor and requires equal pages. The shape of
// the tree is then checked on the old nodes only, which holds for the copy's listed nodes too
// because they have just been found equal.
Checked<void> compare_nodes(tsb::TsbLibrary& old, const tsb::StoredRecord& a, tsb::TsbLibrary& copy,
                            const tsb::StoredRecord& b, std::uint64_t count) {
    std::optional<std::uint64_t> after;
    std::uint64_t position = 0;
    for (;;) {
        auto pa = tsb::list_flat_nodes_page(old.container, a, after, kCompareNodesPage);
        if (!pa) return std::unexpected(own_text(pa.error()));
        auto pb = tsb::list_flat_nodes_page(copy.container, b, after, kCompareNodesPage);
        if (!pb) return std::unexpected(own_text(pb.error()));
        if (*pa != *pb) return std::unexpected(refusal());
        if (pa->empty()) break;
        for (const auto& n : *pa) {
            // Ordinals must run 0, 1, 2 and so on without a gap: after node 1, a node 3 is
            // refused.
            if (n.ordinal != position++) return std::unexpected(refusal());
            // Node 0 has no parent, and every other node has one with a lower ordinal. Following
            // parents therefore always leads down to node 0 and cannot go round in a circle.
            if (n.ordinal == 0 ? n.parent.has_value() : (!n.parent || *n.parent >= n.ordinal))
                return std::unexpected(refusal());
            for (auto link : {n.first_child, n.next_sibling}) {
                if (!link) continue;
                // Links point forward and stay below the count, so a chain of children or siblings
                // always comes to an end.
                if (*link <= n.ordinal || *link >= count) return std::unexpected(refusal());
                auto linked = tsb::get_flat_node(old.container, a, *link);
                if (!linked) return std::unexpected(own_text(linked.error()));
                if (!*linked) return std::unexpected(refusal());
                // A first child must name this node as its parent; any other link must name the
                // parent this node has. With children 1 and 4 under node 0, node 0 links to 1,
                // node 1 links to 4, and both give 0 as parent.
                const auto want_parent = link == n.first_child ? std::optional(n.ordinal) : n.parent;
                if ((*linked)->parent != want_parent) return std::unexpected(refusal());
            }
        }
        after = pa->back().ordinal;
    }
    // Catches a header whose count does not fit the list, such as a count of 10 where the pages
    // end after 8 nodes.
    if (position != count) return std::unexpected(refusal());
    return {};
}

// Compares one record in stages: the id, the member names as stored, the metadata, the nodes, and
// last the whole header. The early stages have texts of their own, so a difference there is told
// more exactly than by the general refusal.
Checked<void> compare_record(tsb::TsbLibrary& old, tsb::StoredRecord a, tsb::TsbLibrary& copy, tsb::StoredRecord b) {
    if (a.game_id != b.game_id) return std::unexpected(refusal());
    auto id = tsb::uuid_from_text(a.game_id);
    if (!id) return std::unexpected(refusal());
    const tsb::ByteView key(id->data(), id->size());
    // The stored bytes are read again although both records are already decoded, because the check
    // of member names below needs the names as they were written.
    auto raw_a = tsb::paged_tree_get_named(old.container, tsb::kRecordsTree, key);
    if (!raw_a) return std::unexpected(own_text(raw_a.error()));
    auto raw_b = tsb::paged_tree_get_named(copy.container, tsb::kRecordsTree, key);
    if (!raw_b) return std::unexpected(own_text(raw_b.error()));
    if (!*raw_a || !*raw_b) return std::unexpected(refusal());
    const auto value_a = tsb::decode_stored_value(**raw_a);
    const auto value_b = tsb::decode_stored_value(**raw_b);
    if (!value_a || !value_a->if_object() || !value_b || !value_b->if_object()) return std::unexpected(refusal());
    for (const auto& [member, v] : *value_a->if_object())
        if (!header_members().contains(member)) return std::unexpected(std::string(kLegacyHeaderFieldText));

    convert_v2_marks(a);
    auto form_a = header_form(old.container, a);
    if (!form_a) return std::unexpected(form_a.error());
    auto form_b = header_form(copy.container, b);
    if (!form_b) return std::unexpected(form_b.error());
    // Checked ahead of the full header comparison, which also covers it, so that a metadata
    // difference gets its own text.
    if (form_a->at("meta") != form_b->at("meta")) return std::unexpected(std::string(kLegacyMetadataText));

    auto count = plain_decimal(a.node_count);
    if (!count) return std::unexpected(refusal());
    // Stands before the node work, since the trees are loaded whole further down and the count
    // bounds that.
    if (*count > kCompareMaxNodes) return std::unexpected(std::string(kLegacyLargeTreeText));
    if (*count > 0 && a.tsb_page) {
        if (!b.tsb_page) return std::unexpected(refusal());
        if (auto nodes = compare_nodes(old, a, copy, b, *count); !nodes) return nodes;
        // The flat lists are equal by now; the trees that load_record_tree builds from each store
        // must be equal as well.
        auto tree_a = tsb::load_record_tree(old, a.game_id);
        if (!tree_a) return std::unexpected(own_text(tree_a.error()));
        auto tree_b = tsb::load_record_tree(copy, b.game_id);
        if (!tree_b) return std::unexpected(own_text(tree_b.error()));
        if (*tree_a != *tree_b) return std::unexpected(refusal());
    }
    if (*form_a != *form_b) return std::unexpected(refusal());
    return {};
}

// Every entry of the old tree under the same key in the copy, compared in comparison form.
Checked<void> compare_tree(tsb::TsbLibrary& old, tsb::TsbLibrary& copy, std::string_view tree,
                           const std::function<bool(tsb::ByteView)>& skip, bool bytes_only, bool utf8_keys) {
    // The walk follows the old tree alone, so an entry found only in the copy does not count as a
    // difference. An empty `skip` leaves nothing out.
    std::optional<tsb::Key> after;
    for (;;) {
        auto page = tsb::paged_tree_scan_named(old.container, tree, {}, after, 1000);
        if (!page) return std::unexpected(own_text(page.error()));
        if (page->empty()) return {};
        for (const auto& [key, value] : *page) {
            if (skip && skip(key)) continue;
            if (utf8_keys &&
                !base::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())))
                return std::unexpected(refusal());
            auto other = tsb::paged_tree_get_named(copy.container, tree, key);
            if (!other) return std::unexpected(own_text(other.error()));
            if (!*other) return std::unexpected(refusal());
            // In this mode the stored bytes themselves must match and references are not resolved.
            if (bytes_only) {
                if (**other != value) return std::unexpected(refusal());
                continue;
            }
            // Each value is resolved in the container it came from, as its segment entries mean
            // nothing in the other file.
            auto fa = stored_value_comparison_form(old.container, value, 0);
            if (!fa) return std::unexpected(fa.error());
            auto fb = stored_value_comparison_form(copy.container, **other, 0);
            if (!fb) return std::unexpected(fb.error());
            if (*fa != *fb) return std::unexpected(refusal());
        }
        after = page->back().first;
    }
}

bool key_is(tsb::ByteView key, std::string_view name) {
    return std::string_view(reinterpret_cast<const char*>(key.data()), key.size()) == name;
}

// --- the copies until the library database's own land -----------------------------------

}  // namespace

namespace {

// A file put in place by renaming has another inode, and one that grew or shrank another size.
// Times are not compared, and a change of content at equal size is left to the fingerprint.
bool same_identity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size;
}

// Has three outcomes: an error, the file's metadata, or an empty optional when the path check
// finds something other than a regular file. The steps below refuse on the empty one.
Checked<std::optional<struct stat>> file_identity(const std::filesystem::path& p) {
    auto check = check_regular_file_path(p);
    if (!check) return std::unexpected(check.error());
    if (const auto* f = std::get_if<RegularFile>(&*check)) return f->meta;
    return std::optional<struct stat>{};
}

}  // namespace

// Gives {"json": ...} for a value that decodes, with its references replaced, and {"bytes_sha256":
// ..., "length": ...} for one that does not, so undecodable values are still compared by their
// bytes. The member names differ, so a value of one sort never equals one of the other.
std::expected<base::Json, std::string> stored_value_comparison_form(tsb::TsbContainer& c, tsb::ByteView bytes,
                                                                    std::size_t depth) {
    if (depth > kCompareMaxDepth || bytes.size() > kCompareMaxValueBytes)
        return std::unexpected(std::string(kLegacyBudgetText));
    auto decoded = tsb::decode_stored_value(bytes);
    base::JsonObject out;
    if (!decoded) {
        out["bytes_sha256"] = base::Json(hex(sha256(bytes.data(), bytes.size())));
        out["length"] = base::Json(static_cast<std::uint64_t>(bytes.size()));
        return base::Json(std::move(out));
    }
    auto replaced = replace_refs(c, std::move(*decoded), depth);
    if (!replaced) return std::unexpected(replaced.error());
    out["json"] = std::move(*replaced);
    return base::Json(std::move(out));
}

// Chains a digest over the file chunk by chunk, holding one chunk in memory. The length goes in at
// the start, and each link adds offset, size and chunk hash. A file of two and a half chunks gives
// three links, the last with half a chunk; an empty file gives the starting digest alone.
std::expected<SourceFingerprint, std::string> source_fingerprint(tsb::ContainerStorage& storage) {
    auto length = storage.len();
    if (!length) return std::unexpected(own_text(length.error()));
    SourceFingerprint fp;
    fp.length = *length;
    Digest d = Sha256().add(kFingerprintLabel).add_be64(fp.length).finish();
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t offset = 0; offset < fp.length; offset += kFingerprintChunk) {
        const std::uint64_t n = std::min(kFingerprintChunk, fp.length - offset);
        chunk.resize(static_cast<std::size_t>(n));
        if (auto r = storage.read_at(offset, chunk); !r) return std::unexpected(own_text(r.error()));
        const Digest inner = sha256(chunk.data(), chunk.size());
        d = Sha256().add(d).add_be64(offset).add_be64(n).add(inner).finish();
    }
    // The length is asked for again because the loop trusted the first answer: a file that changed
    // size meanwhile has no single state to fingerprint.
    auto again = storage.len();
    if (!again) return std::unexpected(own_text(again.error()));
    if (*again != fp.length) return std::unexpected(refusal());
    fp.digest = d;
    return fp;
}

// A wrong password and the lack of a usable key slot both give kNeedsPassword, while other errors
// keep their own text.
std::string open_error_text(const tsb::TsbError& error) {
    if (error.kind == TsbErrorKind::WrongPassword || error.kind == TsbErrorKind::NoUsableKeySlot)
        return std::string(kNeedsPassword);
    return own_text(error);
}

// The proof for a version 2 source; version 1 has its own check. It stops at the first difference
// and returns no value when all parts agree. The folder comparison comes first because the
// settings comparison leaves the folder keys out on the strength of it.
std::expected<void, std::string> verify_store_copy(tsb::TsbLibrary& old, tsb::TsbLibrary& copy) {
    // 1. Library information, folder table and folder counters.
    if (old.info != copy.info) return std::unexpected(refusal());
    auto folders_old = tsb::try_folder_cache(old);
    if (!folders_old) return std::unexpected(own_text(folders_old.error()));
    auto folders_new = tsb::try_folder_cache(copy);
    if (!folders_new) return std::unexpected(own_text(folders_new.error()));
    if ((*folders_old)->folders != (*folders_new)->folders || (*folders_old)->next_id != (*folders_new)->next_id)
        return std::unexpected(refusal());

    // 2. Records in library order, 64 a page from each store.
    std::optional<std::uint64_t> after;
    for (;;) {
        auto page_old = tsb::list_records_in_order(old.container, after, kCompareRecordsPage);
        if (!page_old) return std::unexpected(own_text(page_old.error()));
        auto page_new = tsb::list_records_in_order(copy.container, after, kCompareRecordsPage);
        if (!page_new) return std::unexpected(own_text(page_new.error()));
        // Finds a record missing from either side, and makes the index below valid for both pages.
        if (page_old->size() != page_new->size()) return std::unexpected(refusal());
        if (page_old->empty()) break;
        for (std::size_t i = 0; i < page_old->size(); ++i) {
            auto ordinal = plain_decimal((*page_old)[i].ordinal);
            // Ordinals must rise strictly, since the last one is the cursor for both stores: after
            // 7, another 7 is refused, and the loop always moves forward.
            if (!ordinal || (after && *ordinal <= *after)) return std::unexpected(refusal());
            after = *ordinal;
            if (auto same = compare_record(old, std::move((*page_old)[i]), copy, std::move((*page_new)[i])); !same)
                return same;
        }
    }

    // 3. Settings byte for byte, but for the query-index mark and the folder values already compared.
    const bool paged_folders = old.container.roots.contains("folders");
    auto settings = compare_tree(
        old, copy, "settings",
        [](tsb::ByteView key) {
            return key_is(key, "query_index") || key_is(key, "folders") || key_is(key, "folder_state");
        },
        true, false);
    if (!settings) return settings;

    // 4. Folders in paged form, entry by entry.
    if (paged_folders) {
        if (auto f = compare_tree(old, copy, "folders", {}, true, false); !f) return f;
    }
    // 5. Kept sources.
    if (auto s = compare_tree(old, copy, "sources", {}, false, true); !s) return s;
    // 6. Every other named tree.
    static const std::set<std::string, std::less<>> kCompared = {
        "records",      "positions", "query_header", "query_headers", "names", "name_games", "name_counts",
        "folder_games", "sort_as",   "sort_asc",     "sort_desc",     "so",    "settings",   "sources"};
    static const std::set<std::string, std::less<>> kPagedFolderTrees = {"folders", "folder_children", "folder_items",
                                                                         "folder_collections", "folder_labels"};
    // A name in either set is passed over by the loop below, which does not mean that its tree was
    // compared: records, settings, sources and paged folders are read above, but "positions", for
    // one, is not compared in this function. Any other name in the old store is compared.
    std::vector<std::string> names;
    // The names are copied out first, so the loop does not iterate over `roots` while compare_tree
    // works on the same container through a non-const reference.
    for (const auto& [name, root] : old.container.roots) names.push_back(name);
    for (const auto& name : names) {
        if (kCompared.contains(name) || kPagedFolderTrees.contains(name)) continue;
        // Needed besides compare_tree, which finds no difference when the old tree is empty and so
        // would not notice that the copy lacks it.
        if (!copy.container.roots.contains(name)) return std::unexpected(refusal());
        if (auto t = compare_tree(old, copy, name, {}, false, false); !t) return t;
    }
    return {};
}

// Takes over the old file's storage and, on success, returns the opened copy with its path, a
// notice and the catalog as saved. `ops` can replace the copying and the version 1 check.
std::expected<LibrarySelection, std::string> library_legacy_copy(const std::filesystem::path& libraries_dir,
                                                                 const std::filesystem::path& path,
                                                                 std::unique_ptr<tsb::ContainerStorage> storage,
                                                                 std::uint16_t version,
                                                                 const std::optional<std::string>& password,
                                                                 const LegacyCopyOps& ops) {
    // Lets the caller act just before steps 14 and 19, the points where a change from outside must
    // still be noticed; without a hook it does nothing.
    auto before = [&](int step) {
        if (ops.before_step) ops.before_step(step);
    };
    // 1. The catalog as it is now.
    auto catalog = load_catalog(libraries_dir);
    if (!catalog) return std::unexpected(catalog.error());
    // 2. The old file must be ours alone.
    if (!storage || !storage->is_exclusive()) return std::unexpected(std::string(kLegacyBusyText));
    // Shared, so the old store is read through a view that cannot write while this open
    // keeps holding the lock.
    if (dynamic_cast<tsb::FileStorage*>(storage.get()) == nullptr) return std::unexpected(refusal());
    // Ownership leaves the unique_ptr only after the type test has passed, so the refusal above
    // still frees the storage in the usual way.
    std::shared_ptr<tsb::FileStorage> file(static_cast<tsb::FileStorage*>(storage.release()));
    // 3. The catalog can be locked.
    {
        // The lock object lives only in this block. A catalog that cannot be locked stops the work
        // before any copying; the save in step 19 is not covered by this hold.
        auto lock = lock_catalog(libraries_dir);
        if (!lock) return std::unexpected(lock.error());
    }
    // 4. The old file's identity.
    auto old_identity = file_identity(path);
    if (!old_identity) return std::unexpected(old_identity.error());
    if (!*old_identity) return std::unexpected(refusal());
    // 5. Its fingerprint.
    auto f1 = source_fingerprint(*file);
    if (!f1) return std::unexpected(f1.error());

    // 6. The old store, read through a view that cannot write.
    const tsb::OpenCredentials creds = password ? tsb::OpenCredentials(*password) : tsb::OpenCredentials();
    // Exactly one of the two is filled when the branches below are done, as any other version
    // returns. The choices made later by testing old_v2 rest on this.
    std::optional<tsb::TsbLibrary> old_v2;
    std::optional<tsb::V1Library> old_v1;
    if (version == 2) {
        auto opened = tsb::open_tsb_library(std::make_unique<tsb::ReadOnlyStorage>(file), creds, tsb::OpenMode::Read,
                                            true);
        if (!opened) return std::unexpected(open_error_text(opened.error()));
        old_v2 = std::move(*opened);
    } else if (version == 1) {
        auto opened = tsb::open_v1_library(std::make_unique<tsb::ReadOnlyStorage>(file), creds);
        if (!opened) return std::unexpected(open_error_text(opened.error()));
        old_v1 = std::move(*opened);
    } else {
        return std::unexpected(refusal());
    }
    // Refers into whichever optional is filled, so neither may be reset or assigned again while
    // this is in use.
    tsb::TsbContainer& old_container = old_v2 ? old_v2->container : old_v1->container;
    // 7. Only the last commit will do.
    if (old_container.report.damaged_tail_bytes) return std::unexpected(std::string(kLegacyFallbackText));
    const std::string old_identity_text = tsb::uuid_to_text(old_container.header.file_id);

    // 8. The catalog's personal-store entry must name this file.
    auto& libraries = catalog->libraries;
    auto entry = std::find_if(libraries.begin(), libraries.end(),
                              [](const CatalogEntry& e) { return e.role == "default"; });
    // Having no such entry is allowed, and step 16 then adds one. Paths are compared by their
    // parts and not by the file they reach: dir/./a.tsb does not equal dir/a.tsb.
    if (entry != libraries.end() && (entry->uuid != old_identity_text || libraries_dir / entry->file != path))
        return std::unexpected(std::string(kLegacyCatalogMismatchText));

    // 9. A new file beside it.
    const std::string new_name = fmt::format("{}.migrated-v3-{}-{}.tsb", kPersonalStoreName, ::getpid(),
                                             next_catalog_name_counter());
    const std::filesystem::path new_path = libraries_dir / new_name;
    // O_EXCL makes the call fail if the name exists, so no file is overwritten, and O_NOFOLLOW
    // keeps it from going through a symbolic link. The mode gives access to the owner alone.
    const int fd = ::open(new_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(own_text(tsb::tsb_error_from_io(errno)));
    auto new_storage = tsb::file_storage_from_fd(fd);

    // 10. The copy, committed and closed.
    {
        // `copied` lives in this block so that it is gone before step 12 opens the same path and
        // asks for it exclusively.
        auto copied = old_v2
                          ? (ops.migrate_v2 ? ops.migrate_v2 : tsb::migrate_v2_library)(*old_v2, std::move(new_storage))
                          : (ops.copy_v1 ? ops.copy_v1 : tsb::copy_legacy_library)(*old_v1, std::move(new_storage));
        if (!copied) return std::unexpected(own_text(copied.error()));
        if (auto committed = tsb::commit_tsb_library(*copied); !committed)
            return std::unexpected(own_text(committed.error()));
    }
    (void)base::flush_folder(libraries_dir);
    // 11. The new file's identity.
    auto new_identity = file_identity(new_path);
    if (!new_identity) return std::unexpected(new_identity.error());
    if (!*new_identity) return std::unexpected(refusal());

    // 12. Reopened as the active store; it must keep the old store's identity, which the
    // catalog entry and the next start's identity check name.
    auto reopened_storage = tsb::open_file_storage(new_path, false);
    if (!reopened_storage) return std::unexpected(own_text(reopened_storage.error()));
    // Read now because the storage is moved into the library on the next line.
    const bool exclusive = (*reopened_storage)->is_exclusive();
    // Opened with the credentials that opened the old store, so a copy that does not accept them
    // is found before the catalog names it.
    auto reopened = tsb::open_tsb_library(std::move(*reopened_storage), creds, tsb::OpenMode::Write, false);
    if (!reopened) return std::unexpected(open_error_text(reopened.error()));
    if (!exclusive || reopened->container.report.damaged_tail_bytes) return std::unexpected(refusal());
    if (library_identity_text(*reopened) != old_identity_text) return std::unexpected(refusal());

    // 13. Proof that the copy holds the same library.
    if (old_v2) {
        if (auto same = verify_store_copy(*old_v2, *reopened); !same) return std::unexpected(same.error());
    } else {
        // The library database's check reads both and changes neither: the rows were copied
        // and committed with the copy itself.
        auto same = (ops.verify_v1 ? ops.verify_v1 : tsb::verify_legacy_copy)(*old_v1, *reopened);
        if (!same) return std::unexpected(own_text(same.error()));
    }

    // 14. The old bytes are still the ones copied.
    before(14);
    // Reads through the handle open since the start, so it sees bytes changed in place. A file
    // renamed over the path would not show here, which is why step 15 looks at the paths.
    auto f2 = source_fingerprint(*file);
    if (!f2) return std::unexpected(f2.error());
    if (*f2 != *f1) return std::unexpected(refusal());
    // 15. Neither file was replaced.
    for (const auto& [p, identity] : {std::pair{path, **old_identity}, std::pair{new_path, **new_identity}}) {
        auto now = file_identity(p);
        if (!now) return std::unexpected(now.error());
        if (!*now || !same_identity(**now, identity)) return std::unexpected(refusal());
    }

    // 16-18. The catalog names the copy.
    const std::string privacy = library_privacy_token(*reopened);
    // `entry` is still valid, as nothing has changed the list since the search. Only the branch
    // that no longer uses it adds an element, which could move the others.
    if (entry != libraries.end()) {
        entry->file = new_name;
        entry->open_with = privacy;
    } else {
        libraries.push_back(
            {library_identity_text(*reopened), new_name, std::string(kPersonalStoreName), "default", true, privacy});
    }
    const std::string old_name = path.filename().native();
    // The name becomes part of a key in the catalog's JSON, so it must be valid UTF-8 and not
    // empty.
    if (old_name.empty() || !base::is_valid_utf8(old_name)) return std::unexpected(refusal());
    // For an old file old.tsb the key is "legacy-copy-v1:old.tsb"; an earlier entry for the same
    // name is overwritten.
    catalog->migrations["legacy-copy-v1:" + old_name] = new_name;
    // 19. Saved only over the catalog read in step 1.
    before(19);
    // From this save on the catalog names the copy. The steps that can refuse the copy all come
    // before it.
    if (auto saved = save_catalog_file(libraries_dir, *catalog); !saved) return std::unexpected(saved.error());
    // 20. The selection of the copy.
    LibrarySelection selection{std::move(*reopened), new_path, fmt::format(fmt::runtime(kLegacyNotice), path.string()),
                               CatalogRead{catalog_file_to_json(*catalog)}};
    return selection;
}

}  // namespace velqa::app
