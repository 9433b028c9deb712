/*
 * Reads and writes the session settings as JSON, driven by one table of keys and types. An entry's
 * index in kFields ties everything together: the readers turn a key or an array position into an
 * index, and the lookup functions turn that index into a pointer to the member. read_field does
 * the typed reading for both the object and the array form, while the writer produces only the
 * object form. Integers are limited here by their width alone; narrower ranges are left to the
 * caller.
 */
#include "velqa-record/session_settings.hpp"

#include <fmt/format.h>

#include <array>
#include <bitset>
#include <string_view>

namespace velqa::record {
namespace {

using base::JsonError;
using base::JsonReader;

// Selects the reader call, the numeric limit and the lookup function for an entry. OptString has
// no lookup function: it always means start_fen.
enum class FieldType : std::uint8_t { Bool, U8, U16, OptString };

struct Field {
    std::string_view key;
    FieldType type;
    bool required;
};

// The order is part of the format: it gives the positions of the array form and the indexes used
// in bool_field, u8_field and u16_field. An entry inserted in the middle shifts all later ones, so
// those three must be changed with it.
constexpr std::array<Field, kSessionSettingsFields> kFields = {{
    {"vs_ai", FieldType::Bool, true},
    {"human_red", FieldType::Bool, true},
    {"level", FieldType::U8, true},
    {"sound", FieldType::Bool, true},
    {"dark_board", FieldType::Bool, true},
    {"jade_pieces", FieldType::Bool, true},
    {"wood_board", FieldType::Bool, false},
    {"wood_pieces", FieldType::Bool, false},
    {"classic_board", FieldType::Bool, false},
    {"classic_pieces", FieldType::Bool, false},
    {"cream_board", FieldType::Bool, false},
    {"cream_pieces", FieldType::Bool, false},
    {"boxwood_pieces", FieldType::Bool, false},
    {"moss_board", FieldType::Bool, false},
    {"moss_pieces", FieldType::Bool, false},
    {"imperial_board", FieldType::Bool, false},
    {"imperial_pieces", FieldType::Bool, false},
    {"clock_minutes", FieldType::U8, false},
    {"music", FieldType::Bool, false},
    {"volume", FieldType::U8, false},
    {"animations", FieldType::Bool, false},
    {"auto_quality", FieldType::Bool, false},
    {"auto_save_finished", FieldType::Bool, false},
    {"learning_mode", FieldType::Bool, false},
    {"search_threads", FieldType::U8, false},
    {"search_custom", FieldType::Bool, false},
    {"search_hash_mb", FieldType::U16, false},
    {"search_time_s", FieldType::U16, false},
    {"search_depth", FieldType::U8, false},
    {"launch_intro", FieldType::Bool, false},
    {"start_fen", FieldType::OptString, false},
}};

// Both readers treat the first six entries, vs_ai to jade_pieces, as required, so required keys
// have to stay at the front of kFields.
constexpr std::size_t kSettingsRequired = 6;

// Field i of the record, by the order of kFields.
bool* bool_field(SessionSettings& s, std::size_t i) {
    // One slot per kFields entry, with nullptr holding the place of each entry that is not a Bool.
    // Callers check the type first, so they never dereference those. The array is built on each
    // call because it points into the given s.
    bool* fields[] = {&s.vs_ai,
                      &s.human_red,
                      nullptr,
                      &s.sound,
                      &s.dark_board,
                      &s.jade_pieces,
                      &s.wood_board,
                      &s.wood_pieces,
                      &s.classic_board,
                      &s.classic_pieces,
                      &s.cream_board,
                      &s.cream_pieces,
                      &s.boxwood_pieces,
                      &s.moss_board,
                      &s.moss_pieces,
                      &s.imperial_board,
                      &s.imperial_pieces,
                      nullptr,
                      &s.music,
                      nullptr,
                      &s.animations,
                      &s.auto_quality,
                      &s.auto_save_finished,
                      &s.learning_mode,
                      nullptr,
                      &s.search_custom,
                      nullptr,
                      nullptr,
                      nullptr,
                      &s.launch_intro,
                      nullptr};
    return fields[i];
}

// The cases are kFields positions; 19, for example, is "volume". A U8 entry without a case here
// would give nullptr, which read_field and the writer dereference.
std::uint8_t* u8_field(SessionSettings& s, std::size_t i) {
    switch (i) {
        case 2: return &s.level;
        case 17: return &s.clock_minutes;
        case 19: return &s.volume;
        case 24: return &s.search_threads;
        case 28: return &s.search_depth;
        default: return nullptr;
    }
}

// Positions 26 and 27 are the two U16 entries of kFields.
std::uint16_t* u16_field(SessionSettings& s, std::size_t i) {
    return i == 26 ? &s.search_hash_mb : i == 27 ? &s.search_time_s : nullptr;
}

// Reads the value at the reader's position into entry i, which must be below the table size. The
// member is assigned only after a successful read, so an error leaves it unchanged.
std::expected<void, JsonError> read_field(JsonReader& r, SessionSettings& s, std::size_t i) {
    switch (kFields[i].type) {
        case FieldType::Bool: {
            auto v = r.read_bool();
            if (!v) return std::unexpected(v.error());
            *bool_field(s, i) = *v;
            return {};
        }
        case FieldType::U8: {
            // The limit makes the narrowing cast below exact: 255 is kept, and 256 is an error
            // rather than wrapping to 0.
            auto v = r.read_uint(0xFF, "u8");
            if (!v) return std::unexpected(v.error());
            *u8_field(s, i) = static_cast<std::uint8_t>(*v);
            return {};
        }
        case FieldType::U16: {
            auto v = r.read_uint(0xFFFF, "u16");
            if (!v) return std::unexpected(v.error());
            *u16_field(s, i) = static_cast<std::uint16_t>(*v);
            return {};
        }
        case FieldType::OptString: {
            // Null has to be tried first, since read_string expects a string. An explicit null
            // clears start_fen.
            auto null = r.take_null();
            if (!null) return std::unexpected(null.error());
            if (*null) {
                s.start_fen.reset();
                return {};
            }
            auto v = r.read_string();
            if (!v) return std::unexpected(v.error());
            s.start_fen = std::move(*v);
            return {};
        }
    }
    return {};
}

// Takes values by position, so element n belongs to kFields[n]. The array may stop early once the
// required six are there: 18 elements set everything up to clock_minutes and leave the rest at
// their defaults.
std::expected<SessionSettings, JsonError> read_array_form(JsonReader& r) {
    if (auto ok = r.begin_array("struct SessionSettings"); !ok) return std::unexpected(ok.error());
    SessionSettings s;
    std::size_t n = 0;
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // Stops before n could index past the end of kFields.
        if (n == kSessionSettingsFields) return std::unexpected(r.error("trailing characters"));
        if (auto ok = read_field(r, s, n); !ok) return std::unexpected(ok.error());
        ++n;
    }
    if (n < kSettingsRequired) {
        return std::unexpected(
            r.error(fmt::format("invalid length {}, expected struct SessionSettings with 31 elements", n)));
    }
    return s;
}

}  // namespace

// Chooses the form from the next token without consuming it. In the object form keys may come in
// any order, and absent optional keys keep the defaults of SessionSettings.
std::expected<SessionSettings, JsonError> read_session_settings(JsonReader& r) {
    if (r.peek() == JsonReader::Next::Array) return read_array_form(r);
    if (auto ok = r.begin_object("struct SessionSettings"); !ok) return std::unexpected(ok.error());
    SessionSettings s;
    std::bitset<kSessionSettingsFields> seen;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        std::size_t i = 0;
        while (i < kFields.size() && kFields[i].key != **key) ++i;
        if (i == kFields.size()) {
            // Skipping the value of an unknown key keeps the reader in step, so settings text with
            // extra keys still loads.
            if (auto ok = r.skip_value(); !ok) return std::unexpected(ok.error());
            continue;
        }
        // Without this a repeated key would silently overwrite the earlier value.
        if (seen[i]) return std::unexpected(r.error(fmt::format("duplicate field `{}`", **key)));
        seen.set(i);
        if (auto ok = read_field(r, s, i); !ok) return std::unexpected(ok.error());
    }
    // Runs after the whole object is read, since a required key may come last. The error names the
    // first missing key in table order.
    for (std::size_t i = 0; i < kSettingsRequired; ++i) {
        if (!seen[i]) return std::unexpected(r.error(fmt::format("missing field `{}`", kFields[i].key)));
    }
    return s;
}

void write_session_settings(base::JsonWriter& w, const SessionSettings& settings) {
    // The lookup functions take a mutable reference because read_field writes through them, so the
    // const settings are copied to let the writer share them.
    SessionSettings s = settings;
    w.begin_object();
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        switch (kFields[i].type) {
            case FieldType::Bool:
                w.key(kFields[i].key);
                w.boolean(*bool_field(s, i));
                break;
            case FieldType::U8:
                w.key(kFields[i].key);
                w.uint64(*u8_field(s, i));
                break;
            case FieldType::U16:
                w.key(kFields[i].key);
                w.uint64(*u16_field(s, i));
                break;
            case FieldType::OptString:
                // An unset start_fen is left out rather than written as null, so this is the one
                // key that may be absent from the output.
                if (s.start_fen) {
                    w.key(kFields[i].key);
                    w.string(*s.start_fen);
                }
                break;
        }
    }
    w.end_object();
}

}  // namespace velqa::record
