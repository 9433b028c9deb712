// settings.json in the data directory: the one checked reader the start-up
// uses and the one debounced writer every settings change goes through.
//
// Reading never fails: a missing file gives the file defaults silently; a file
// that does not parse or fails the range checks gives the file defaults with a
// notice and is first moved aside as "settings.json.corrupt" (replacing an older
// one), so the next save cannot destroy what the user may still want to rescue.
// A file that exists but cannot be read is left alone, and writing is blocked
// for the rest of the run so it is not overwritten either.
//
// Writing is debounced from the first of a run of changes: mark_settings_changed
// sets the due instant only when none is pending; save_settings writes once the
// clock is 300 ms or more past it (at once when forced). The bytes go through the
// background writer, which replaces the file whole. Everything here runs on the
// main thread; the clock is passed in so tests need no sleeping.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velqa-base/json.hpp"
#include "velqa-record/session_settings.hpp"

namespace velqa::base {
class FsWriter;
}

namespace velqa::shell {

using SettingsClock = std::chrono::steady_clock;

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kSettingsUnreadableNotice = "Không đọc được tệp thiết lập; dùng mặc định";
inline constexpr std::string_view kSettingsSaveErrorPrefix = "Không lưu được thiết lập: ";
inline constexpr std::chrono::milliseconds kSettingsSaveDelay{300};

// The values used when settings.json is missing, unreadable or refused (not the
// missing-key defaults of a file that does load).
record::SessionSettings file_default_settings();

// Parses the whole text of a settings file: leading white space, one object or
// array, then only white space. Fields are not range-checked here.
std::expected<record::SessionSettings, base::JsonError> read_session_settings(std::string_view text);

// level 1-20, clock_minutes one of 0/10/20/30, volume at most 100. The search
// fields are left to engine control, which caps them.
bool settings_pass_checks(const record::SessionSettings& settings);

// The settings' write state, kept beside the settings in App.
struct SettingsSaveState {
    std::optional<SettingsClock::time_point> due;  // first change not yet written
    bool blocked = false;                          // the file exists but could not be read: never write it this run
};

struct LoadedSettings {
    record::SessionSettings settings;
    std::optional<std::string> notice;                 // the interface notice to show, if any
    std::optional<std::filesystem::path> moved_aside;  // where a refused file now lies
    SettingsSaveState save;
};

// Reads data_dir/settings.json as start-up does (see the top of this header).
LoadedSettings load_settings_file(const std::filesystem::path& data_dir);

// The compact bytes of settings.json: keys in field order, start_fen only when present.
std::string settings_json_bytes(const record::SessionSettings& settings);

// Records a change: sets the due instant when nothing is pending.
void mark_settings_changed(SettingsSaveState& save, SettingsClock::time_point now);

struct SettingsSaveResult {
    bool queued = false;                // bytes were handed to the writer
    std::optional<std::string> notice;  // "Không lưu được thiết lập: ..." on a failure
};

// Writes the settings when due (see the top of this header); clears the due instant
// whenever it writes or fails to serialise.
SettingsSaveResult save_settings(const record::SessionSettings& settings, SettingsSaveState& save,
                                 SettingsClock::time_point now, bool force, const std::filesystem::path& data_dir,
                                 base::FsWriter& writer);

}  // namespace velqa::shell
