/*
 * Loads the session settings at start and writes them back after changes. Loading reads the whole
 * file, parses it and checks the ranges; any failure ends in the file defaults, and
 * SettingsSaveState carries forward whether the file may be written at all. A change only stamps a
 * due time through mark_settings_changed; save_settings, called with the current time, later turns
 * that stamp into one queued write. The state from load_settings_file must therefore be the one
 * passed to both.
 */
#include "velqa-shell-desktop/startup/settings_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::shell {

namespace fs = std::filesystem;
using record::SessionSettings;

SessionSettings file_default_settings() {
    // Fields not set here keep the defaults of SessionSettings itself.
    SessionSettings s;
    s.vs_ai = true;
    s.human_red = true;
    s.level = 5;
    s.sound = true;
    s.wood_board = true;
    s.boxwood_pieces = true;
    s.music = true;
    return s;
}

std::expected<SessionSettings, base::JsonError> read_session_settings(std::string_view text) {
    base::JsonReader reader(text);
    auto settings = record::read_session_settings(reader);
    if (!settings) return settings;
    // Text after the value is an error too: a complete object followed by a stray "x" is refused,
    // not half accepted.
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    return settings;
}

bool settings_pass_checks(const SessionSettings& s) {
    const bool clock_ok = s.clock_minutes == 0 || s.clock_minutes == 10 || s.clock_minutes == 20 ||
                          s.clock_minutes == 30;
    return s.level >= 1 && s.level <= 20 && clock_ok && s.volume <= 100;
}

namespace {

enum class ReadOutcome { Read, Missing, Unreadable };

// On Unreadable, out may already hold the bytes read before the error, so callers must not use it
// then.
ReadOutcome read_whole(const fs::path& file, std::string& out) {
    // POSIX reads: the stream library throws on some read errors (a folder, say).
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable;
    char buf[16384];
    ReadOutcome outcome = ReadOutcome::Read;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the call before any byte arrived; the same read is tried again.
            if (errno == EINTR) continue;
            outcome = ReadOutcome::Unreadable;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return outcome;
}

}  // namespace

LoadedSettings load_settings_file(const fs::path& data_dir) {
    const fs::path file = data_dir / kSettingsFileName;
    LoadedSettings out{file_default_settings(), {}, {}, {}};
    std::string text;
    switch (read_whole(file, text)) {
        case ReadOutcome::Missing: return out;
        case ReadOutcome::Unreadable: out.save.blocked = true; return out;
        case ReadOutcome::Read: break;
    }
    auto parsed = read_session_settings(text);
    if (parsed && settings_pass_checks(*parsed)) {
        out.settings = std::move(*parsed);
        return out;
    }
    out.notice = std::string(kSettingsUnreadableNotice);
    fs::path aside = file;
    // += extends the file name itself, where / would have made a path below it.
    aside += ".corrupt";
    std::error_code ec;
    fs::rename(file, aside, ec);
    if (!ec) {
        out.moved_aside = std::move(aside);
    } else {
        // Still there: better no settings saved this run than the user's file lost.
        out.save.blocked = true;
    }
    return out;
}

std::string settings_json_bytes(const SessionSettings& settings) {
    base::JsonWriter w;
    record::write_session_settings(w, settings);
    return w.take();
}

void mark_settings_changed(SettingsSaveState& save, SettingsClock::time_point now) {
    if (!save.due) save.due = now;
}

SettingsSaveResult save_settings(const SessionSettings& settings, SettingsSaveState& save,
                                 SettingsClock::time_point now, bool force, const fs::path& data_dir,
                                 base::FsWriter& writer) {
    if (!save.due) return {};
    if (!force && (now < *save.due || now - *save.due < kSettingsSaveDelay)) return {};
    // Cleared before the blocked test, so a blocked run drops the change instead of finding it due
    // on every call. With changes at 0, 200 and 290 ms the stamp stays at 0, and the first call at
    // 300 ms or later writes them all.
    save.due.reset();
    if (save.blocked) return {};
    // Writing into memory cannot fail, so the "Không lưu được thiết lập: " notice has no
    // cause with this writer; the result keeps the slot for one that can.
    writer.queue_file_write(data_dir / kSettingsFileName, settings_json_bytes(settings));
    // True means the bytes were handed over, not that they are on disk.
    return {true, {}};
}

}  // namespace velqa::shell
