/*
 * Writes the store state as compact JSON by appending to one string, and reads it back through
 * read_json_record, which hands each member to a switch by its index in a key table. The tables
 * serve only the reader; the writer spells the member names in its own literals. A new member
 * therefore has to go into the table, the required mask, the switch and the writer together, or
 * written documents stop reading back. No state is kept between calls.
 */
#include "velqa-store/store_snapshot.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-store/catalog_json.hpp"
#include "velqa-store/json_record.hpp"

#include <fmt/format.h>

#include <array>

namespace velqa::store {

namespace {

// The position of a name is the case number in parse_store_snapshot's switch, so the two change
// together.
constexpr std::array<std::string_view, 7> kSnapshotKeys = {"rev",      "store_enabled", "refresh_minutes", "items",
                                                           "progress", "offline",       "pending_replace"};
// Same order as the cases in read_progress; `last_put_ms` is the one its default takes.
constexpr std::array<std::string_view, 6> kProgressKeys = {"position_ms", "duration_ms", "completed",
                                                           "updated_ms",  "dirty",       "last_put_ms"};
constexpr std::array<std::string_view, 3> kOfflineKeys = {"paths", "stored", "complete"};

// An object whose members are read by `value` into the map; a repeated key keeps the later value.
template <class T, class F>
Read read_snapshot_map(JsonReader& r, std::map<std::string, T, std::less<>>& out, F&& value) {
    if (auto ok = r.begin_object("a map"); !ok) return ok;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        // `value` must leave the reader just behind the value it read. On an error the members
        // read so far stay in `out`; parse_store_snapshot then discards the whole snapshot.
        auto v = value(r);
        if (!v) return std::unexpected(v.error());
        // The writer's keys come in ascending order: each goes in at the end, one comparison.
        out.insert_or_assign(out.end(), std::move(**key), std::move(*v));
    }
}

std::expected<StoreProgress, JsonError> read_progress(JsonReader& r) {
    StoreProgress p;
    // The mask has one bit for each of the six keys, so every one is required; a seventh key needs
    // a seventh bit to be required as well.
    auto ok = read_json_record(
        r, "struct StoreProgress", kProgressKeys, 0b111111,
        [&](std::size_t i) -> Read {
            switch (i) {
                case 0: return read_u32(r, p.position_ms);
                case 1: return read_u32(r, p.duration_ms);
                case 2: return read_flag(r, p.completed);
                case 3: return read_u64(r, p.updated_ms);
                case 4: return read_flag(r, p.dirty);
                default: return read_u64(r, p.last_put_ms);
            }
        },
        RecordForm::ObjectOnly);
    if (!ok) return std::unexpected(ok.error());
    return p;
}

std::expected<StoreOffline, JsonError> read_offline(JsonReader& r) {
    StoreOffline o;
    auto ok = read_json_record(
        r, "struct StoreOffline", kOfflineKeys, 0b111,
        [&](std::size_t i) -> Read {
            if (i == 2) return read_flag(r, o.complete);
            // Fields 0 and 1 are both string lists and share this step. Moved into `stored`,
            // repeats collapse: ["a","a"] gives one entry there but two in `paths`.
            auto list = deserialize_discovery_string_list(r);
            if (!list) return std::unexpected(list.error());
            if (i == 0)
                o.paths = std::move(*list);
            else
                o.stored = {std::make_move_iterator(list->begin()), std::make_move_iterator(list->end())};
            return {};
        },
        RecordForm::ObjectOnly);
    if (!ok) return std::unexpected(ok.error());
    return o;
}

// Takes both the vector `paths` and the set `stored`; an empty one gives [].
void append_snapshot_texts(std::string& out, const auto& texts) {
    out += '[';
    bool first = true;
    for (const std::string& t : texts) {
        if (!first) out += ',';
        first = false;
        base::append_json_string(out, t);
    }
    out += ']';
}

}  // namespace

std::expected<std::string, std::string> serialize_store_state(const StoreSnapshot& s) {
    std::string out;
    out.reserve(128);
    // Doubled braces are fmt's escape for a single one. Revision 3, store on and refresh 15 give
    // {"rev":3,"store_enabled":true,"refresh_minutes":15,"items":{ with the items object left open
    // for the loop.
    fmt::format_to(std::back_inserter(out), R"({{"rev":{},"store_enabled":{},"refresh_minutes":{},"items":{{)", s.rev,
                   s.store_enabled, s.refresh_minutes);
    bool first = true;
    for (const auto& [id, item] : s.items) {
        if (!first) out += ',';
        first = false;
        base::append_json_string(out, id);
        out += ':';
        // The text built so far is dropped on failure: the caller gets the message naming the item
        // and no partial document.
        if (!append_catalog_item(out, item))
            return std::unexpected(fmt::format("scene data of item {} holds a number JSON cannot write", id));
    }
    // In a plain raw literal braces stand for themselves; only the literals passed to format_to
    // double them.
    out += R"(},"progress":{)";
    first = true;
    for (const auto& [id, p] : s.progress) {
        if (!first) out += ',';
        first = false;
        base::append_json_string(out, id);
        // Numbers and booleans need no escaping, so only the id goes through append_json_string.
        fmt::format_to(std::back_inserter(out),
                       R"(:{{"position_ms":{},"duration_ms":{},"completed":{},"updated_ms":{},"dirty":{},"last_put_ms":{}}})",
                       p.position_ms, p.duration_ms, p.completed, p.updated_ms, p.dirty, p.last_put_ms);
    }
    out += R"(},"offline":{)";
    first = true;
    for (const auto& [key, o] : s.offline) {
        if (!first) out += ',';
        first = false;
        base::append_json_string(out, key);
        out += R"(:{"paths":)";
        append_snapshot_texts(out, o.paths);
        out += R"(,"stored":)";
        append_snapshot_texts(out, o.stored);
        // Either literal also closes the entry's object.
        out += o.complete ? R"(,"complete":true})" : R"(,"complete":false})";
    }
    out += R"(},"pending_replace":{)";
    first = true;
    for (const auto& [key, text] : s.pending_replace) {
        if (!first) out += ',';
        first = false;
        base::append_json_string(out, key);
        out += ':';
        base::append_json_string(out, text);
    }
    // Closes `pending_replace` and then the document.
    out += "}}";
    return out;
}

std::expected<StoreSnapshot, base::JsonError> parse_store_snapshot(std::string_view bytes) {
    JsonReader r(bytes);
    StoreSnapshot s;
    // All seven members are required, so a document without, say, "offline" is refused instead of
    // being read with an empty map.
    auto ok = read_json_record(
        r, "struct StoreSnapshot", kSnapshotKeys, 0b1111111,
        [&](std::size_t i) -> Read {
            switch (i) {
                case 0: return read_u64(r, s.rev);
                case 1: return read_flag(r, s.store_enabled);
                case 2: return read_u32(r, s.refresh_minutes);
                case 3: return read_snapshot_map(r, s.items, [](JsonReader& rr) { return deserialize_catalog_item(rr); });
                case 4: return read_snapshot_map(r, s.progress, read_progress);
                case 5: return read_snapshot_map(r, s.offline, read_offline);
                default:
                    return read_snapshot_map(r, s.pending_replace, [](JsonReader& rr) { return rr.read_string("a string"); });
            }
        },
        RecordForm::ObjectOnly);
    if (!ok) return std::unexpected(ok.error());
    // read_json_record stops at the closing brace; only this call notices text after it.
    if (auto end = r.finish(); !end) return std::unexpected(end.error());
    return s;
}

}  // namespace velqa::store
