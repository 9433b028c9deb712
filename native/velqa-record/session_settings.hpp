// The settings a game runs under, as settings.json holds them and as the
// "settings" member of session.json embeds them. Six keys are required; the
// others take their defaults when absent, so older files still load.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::record {

// Fields in the order the writer emits them (and the array form lists them).
struct SessionSettings {
    bool vs_ai = false;
    bool human_red = false;
    std::uint8_t level = 0;
    bool sound = false;
    bool dark_board = false;
    bool jade_pieces = false;
    bool wood_board = false;
    bool wood_pieces = false;
    bool classic_board = false;
    bool classic_pieces = false;
    bool cream_board = false;
    bool cream_pieces = false;
    bool boxwood_pieces = false;
    bool moss_board = false;
    bool moss_pieces = false;
    bool imperial_board = false;
    bool imperial_pieces = false;
    std::uint8_t clock_minutes = 0;
    bool music = false;
    std::uint8_t volume = 100;
    bool animations = true;
    bool auto_quality = true;
    bool auto_save_finished = true;
    bool learning_mode = false;
    std::uint8_t search_threads = 0;
    bool search_custom = false;
    std::uint16_t search_hash_mb = 0;
    std::uint16_t search_time_s = 60;
    std::uint8_t search_depth = 0;
    bool launch_intro = true;
    std::optional<std::string> start_fen;

    friend bool operator==(const SessionSettings&, const SessionSettings&) = default;
};

inline constexpr std::size_t kSessionSettingsFields = 31;

// An object (keys matched exactly, unknown keys skipped, duplicates refused) or an array
// of the values in field order (the first six required). Errors are the reader's.
std::expected<SessionSettings, base::JsonError> read_session_settings(base::JsonReader& reader);

// The object form; start_fen only when present.
void write_session_settings(base::JsonWriter& writer, const SessionSettings& settings);

}  // namespace velqa::record
