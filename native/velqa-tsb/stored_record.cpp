/*
 * Converts a StoredRecord to and from its stored bytes, and reads and writes such entries in the
 * tree kRecordsTree. Writing goes from the struct to a Json value, then to a TBV blob, then into
 * the tree, and a successful put is also noted in the container's record journal if it has one.
 * Reading runs one JsonReader function over either form of the bytes, so both forms obey the same
 * member rules. The member names stand both in the writer and in the reader's kMembers, so a
 * change to one needs the same change in the other.
 */
#include "velqa-tsb/stored_record.hpp"

#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/tbv.hpp"
#include "velqa-tsb/text.hpp"

#include "velqa-record/json_struct.hpp"
#include "velqa-record/record_json_util.hpp"
#include "velqa-record/record_meta.hpp"

#include <limits>

namespace velqa::tsb {

using velqa::base::Json;
using velqa::base::JsonError;
using velqa::base::JsonReader;
using velqa::record::StructRead;

namespace {

Json string_array(const std::vector<std::string>& list) {
    velqa::base::JsonArray arr;
    arr.reserve(list.size());
    for (const auto& s : list) arr.emplace_back(s);
    return Json(std::move(arr));
}

// An array, each element read by `element`.
template <class T, class F>
std::expected<std::vector<T>, JsonError> read_list(JsonReader& r, F&& element) {
    if (auto ok = r.begin_array("a sequence"); !ok) return std::unexpected(ok.error());
    std::vector<T> out;
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto v = element(r);
        if (!v) return std::unexpected(v.error());
        out.push_back(static_cast<T>(std::move(*v)));
    }
}

std::expected<std::vector<std::string>, JsonError> read_string_list(JsonReader& r) {
    return read_list<std::string>(r, [](JsonReader& x) { return x.read_string(); });
}

std::expected<std::vector<std::uint32_t>, JsonError> read_folder_list(JsonReader& r) {
    return read_list<std::uint32_t>(
        r, [](JsonReader& x) { return x.read_uint(std::numeric_limits<std::uint32_t>::max(), "u32"); });
}

// Optional members written only when present; a null reads as absent.
template <class T, class F>
StructRead read_optional(JsonReader& r, std::optional<T>& out, F&& read) {
    // Three outcomes: an error, a null that clears `out`, or a value that is still to be read by
    // `read`.
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) {
        out.reset();
        return std::monostate{};
    }
    auto v = read(r);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return std::monostate{};
}

}  // namespace

TsbResult<Json> stored_record_to_json_value(const StoredRecord& e) {
    auto meta = record::record_meta_to_json_value(e.meta);
    if (!meta) return std::unexpected(TsbError::bad_schema(meta.error().text()));
    velqa::base::JsonObject o;
    o.emplace("game_id", e.game_id);
    o.emplace("ordinal", e.ordinal);
    o.emplace("meta", std::move(*meta));
    o.emplace("start_fen", e.start_fen);
    o.emplace("node_count", e.node_count);
    o.emplace("sources", string_array(e.sources));
    o.emplace("source_missing_legacy", e.source_missing_legacy);
    o.emplace("extra", e.extra);
    // This member and "$tsb_page" are left out when absent; the others are written even when empty
    // or false.
    if (e.record_extra) o.emplace("record_extra", *e.record_extra);
    if (e.tsb_page) {
        // The page entry is turned into its JSON text and parsed back, so the text form of a
        // SegEntry is defined in one place, seg_entry_json_text.
        auto page = velqa::base::parse_json(seg_entry_json_text(*e.tsb_page));
        if (!page) return std::unexpected(TsbError::bad_schema(page.error().text()));
        o.emplace("$tsb_page", std::move(*page));
    }
    o.emplace("diagnostics", record::diagnostics_to_json_value(e.diagnostics));
    velqa::base::JsonArray folders;
    // Folder ids go in as JSON numbers, while ordinal, node_count, modified_at and revision stay
    // the decimal strings they are in the struct.
    for (std::uint32_t f : e.folders) folders.emplace_back(f);
    o.emplace("folders", std::move(folders));
    o.emplace("trashed", e.trashed);
    o.emplace("purged", e.purged);
    o.emplace("aliases", string_array(e.aliases));
    o.emplace("modified_at", e.modified_at);
    o.emplace("revision", e.revision);
    return Json(std::move(o));
}

TsbResult<Bytes> encode_stored_record(const StoredRecord& e) {
    auto v = stored_record_to_json_value(e);
    if (!v) return std::unexpected(v.error());
    return tbv_encode_blob(*v);
}

std::expected<StoredRecord, JsonError> read_stored_record_json(JsonReader& r) {
    // A name's position here is the index `i` of the switch below, so a name can't move without
    // its case. The eight required members come first, game_id to extra, matching the 8 and the
    // bits 0 to 7 of 0xFF in the call.
    static constexpr std::string_view kMembers[] = {
        "game_id", "ordinal",      "meta",      "start_fen",   "node_count", "sources", "source_missing_legacy",
        "extra",   "record_extra", "$tsb_page", "diagnostics", "folders",    "trashed", "purged",
        "aliases", "modified_at",  "revision"};
    StoredRecord e;
    auto ok = record::read_struct(r, "struct StoredRecord", kMembers, 8, 0xFF, [&](std::size_t i) -> StructRead {
        using record::assign;
        switch (i) {
            case 0: return assign(r.read_string(), e.game_id);
            case 1: return assign(r.read_string(), e.ordinal);
            case 2: return assign(record::deserialize_record_meta(r), e.meta);
            case 3: return assign(r.read_string(), e.start_fen);
            case 4: return assign(r.read_string(), e.node_count);
            case 5: return assign(read_string_list(r), e.sources);
            case 6: return assign(r.read_bool(), e.source_missing_legacy);
            case 7: return assign(record::read_json_map(r), e.extra);
            case 8: return read_optional(r, e.record_extra, record::read_json_map);
            case 9: return read_optional(r, e.tsb_page, read_seg_entry_json);
            case 10: return assign(record::read_diagnostic_list_json(r), e.diagnostics);
            case 11: return assign(read_folder_list(r), e.folders);
            case 12: return assign(r.read_bool(), e.trashed);
            case 13: return assign(r.read_bool(), e.purged);
            case 14: return assign(read_string_list(r), e.aliases);
            case 15: return assign(r.read_string(), e.modified_at);
            // Index 16, "revision". A name added behind it also lands here until it gets a case of
            // its own.
            default: return assign(r.read_string(), e.revision);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return e;
}

template <class T>
TsbResult<T> decode_stored_object(ByteView bytes, StoredReader<T> read) {
    // JSON text of an object or array can't start with byte C5, so the two forms are not confused.
    // The size is tested first; empty or one-byte input goes on to the JSON reader.
    if (bytes.size() >= 2 && bytes[0] == 0xC5 && bytes[1] == 0x01) {
        auto v = tbv_decode(bytes);
        if (!v) return std::unexpected(v.error());
        auto out = record::detail::read_from_value(*v, read);
        if (!out) return std::unexpected(TsbError::bad_schema(out.error().message));
        return std::move(*out);
    }
    JsonReader r(text_of(bytes));
    auto out = read(r);
    if (!out) return std::unexpected(TsbError::bad_schema(out.error().text()));
    // Reading the object does not prove that the text ends with it; finish() settles that here as
    // at_end() does for a blob in tbv_decode.
    if (auto end = r.finish(); !end) return std::unexpected(TsbError::bad_schema(end.error().text()));
    return std::move(*out);
}

// The template's body is in this source file, so other files can link only to the types named
// here. A further stored type needs its own line.
template TsbResult<StoredRecord> decode_stored_object(ByteView, StoredReader<StoredRecord>);
template TsbResult<record::FlatNode> decode_stored_object(ByteView, StoredReader<record::FlatNode>);

TsbResult<StoredRecord> decode_stored_record(ByteView bytes) {
    return decode_stored_object<StoredRecord>(bytes, read_stored_record_json);
}

TsbResult<std::optional<StoredRecord>> get_stored_record(TsbContainer& c, std::string_view game_id) {
    const auto id = uuid_from_text(game_id);
    if (!id) return std::unexpected(TsbError::bad_schema("game id"));
    auto value = paged_tree_get_named(c, kRecordsTree, *id);
    if (!value) return std::unexpected(value.error());
    // A well-formed id without an entry is a success holding no record; only an id text that can't
    // be read or a failing read is an error.
    if (!*value) return std::optional<StoredRecord>();
    auto e = decode_stored_record(**value);
    if (!e) return std::unexpected(e.error());
    return std::optional<StoredRecord>(std::move(*e));
}

TreePrefetch stored_records_prefetch(const TsbContainer& c, std::span<const std::string> game_ids) {
    const auto root = c.roots.find(std::string(kRecordsTree));
    if (root == c.roots.end()) return {};
    TreePrefetch out{root->second, {}};
    // Keys keep the order of the ids, repeats included: three ids of which one is malformed give
    // two keys.
    for (const std::string& g : game_ids)
        if (const auto id = uuid_from_text(g)) out.keys.emplace_back(id->begin(), id->end());
    return out;
}

TsbStatus put_stored_record(TsbContainer& c, const StoredRecord& entry) {
    const auto id = uuid_from_text(entry.game_id);
    if (!id) return std::unexpected(TsbError::bad_schema("game id"));
    // Encoded before the tree is touched, so an entry that can't be encoded leaves the stored one
    // as it was.
    auto blob = encode_stored_record(entry);
    if (!blob) return std::unexpected(blob.error());
    if (auto put = paged_tree_put(c, kRecordsTree, *id, *blob); !put) return put;
    if (RecordJournal* j = c.record_journal.get()) {
        // A full journal starts over at a new base instead of growing. With a limit of 3, three
        // puts leave 3 ids; the fourth drops them and leaves 1.
        if (j->ids.size() >= kRecordJournalLimit) {
            j->base = j->end();
            j->ids.clear();
        }
        // One id per successful put, so an entry put twice is listed twice.
        j->ids.push_back(*id);
    }
    return {};
}

}  // namespace velqa::tsb
