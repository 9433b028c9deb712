/*
 * Maps the member keys of record metadata and tree nodes to enum values by exact, case-sensitive
 * comparison. One ordered table per kind backs both the lookup and the name list handed out, so
 * the two cannot disagree. A key found in no table comes back as Other together with its text,
 * which lets the caller tell which member it met.
 */
#include "velqa-record/record_fields.hpp"

namespace velqa::record {

namespace {

// A name's position is cast to MetaField, so this order must agree with that enum: `result` at
// index 4 becomes the enumerator with value 4. A name inserted in the middle shifts all later
// ones.
constexpr std::string_view kMetaNames[kMetaFieldCount] = {"title",           "red",
                                                          "black",           "event",
                                                          "result",          "date",
                                                          "source_format",   "tags",
                                                          "source_metadata", "record_type",
                                                          "property",        "event_class",
                                                          "round",           "group",
                                                          "table",           "site",
                                                          "time_rule",       "source_url",
                                                          "source_path",     "result_text",
                                                          "finish_type",     "ecco",
                                                          "opening",         "variation",
                                                          "judge",           "recorder",
                                                          "annotator",       "annotator_contact",
                                                          "author",          "author_contact",
                                                          "source_created",  "source_modified",
                                                          "source_version",  "source_guid",
                                                          "import_at",       "user_note",
                                                          "user_stars",      "game_comment",
                                                          "red_alt",         "red_team",
                                                          "red_rating",      "red_level",
                                                          "red_time",        "black_alt",
                                                          "black_team",      "black_rating",
                                                          "black_level",     "black_time"};

// Positions are NodeField values in the same way. Neither table lists `extra`, so that key comes
// back as Other.
constexpr std::string_view kNodeNames[kNodeFieldCount] = {
    "id",          "move_san", "move_uci", "comment_external", "comment_mine", "eval_cache",
    "eval_engine", "nags",     "marks",    "clock_ms",         "ext",          "children"};

}  // namespace

MetaFieldMatch meta_field_from_str(std::string_view key) {
    // The bounds are the shortest and longest names in the table, `red` with 3 characters and
    // `annotator_contact` with 17, and spare other keys the scan. A new name outside them would
    // never match until they are widened.
    if (key.size() >= 3 && key.size() <= 17) {
        for (std::size_t i = 0; i < kMetaFieldCount; ++i)
            if (kMetaNames[i] == key) return {static_cast<MetaField>(i), {}};
    }
    return {MetaField::Other, std::string(key)};
}

NodeFieldMatch node_field_from_str(std::string_view key) {
    // No length test comes first here; the metadata bounds would reject `id`, which has two
    // characters.
    for (std::size_t i = 0; i < kNodeFieldCount; ++i)
        if (kNodeNames[i] == key) return {static_cast<NodeField>(i), {}};
    return {NodeField::Other, std::string(key)};
}

// Both spans view constant arrays with static lifetime, so callers may keep them.
std::span<const std::string_view> meta_field_names() { return kMetaNames; }
std::span<const std::string_view> node_field_names() { return kNodeNames; }

}  // namespace velqa::record
