/*
 * Takes the settings file through loading, refusal and saving. load_settings_file either accepts
 * settings.json, moves a refused one to settings.json.corrupt and reports it, or falls back to
 * defaults without a notice when the file is missing or cannot be read. The save state it returns
 * goes on to mark_settings_changed, which notes a pending change, and to save_settings, which
 * queues the write on an FsWriter when the wait is over or the save is forced. The tests pass the
 * time in, so they check the delay without sleeping.
 */
#include "velqa-shell-desktop/startup/settings_file.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "scratch_dir.hpp"
#include "velqa-base/atomic_file.hpp"

namespace velqa::shell {
namespace {

namespace fs = std::filesystem;
using record::SessionSettings;
using testing::read_text;
using testing::ScratchDir;
using testing::write_text;

// There are no braces, so object() can add further members. Level 7 differs from the file default
// of 5, so an accepted file cannot be mistaken for a fallback.
constexpr std::string_view kRequired =
    R"("vs_ai":false,"human_red":true,"level":7,"sound":true,"dark_board":false,"jade_pieces":false)";

// extra is raw JSON without a leading comma. It is added and never replaces a key, so passing
// "level" again makes a duplicate, which the loader refuses.
std::string object(std::string_view extra = {}) {
    std::string s = "{" + std::string(kRequired);
    if (!extra.empty()) s += "," + std::string(extra);
    return s + "}";
}

// The record a file holding only kRequired gives.
SessionSettings required_only() {
    // Fields not set here keep the defaults of SessionSettings itself, which are not those of
    // file_default_settings.
    SessionSettings s;
    s.vs_ai = false;
    s.human_red = true;
    s.level = 7;
    s.sound = true;
    return s;
}

struct LoadCase {
    const char* name;
    std::string text;
    bool refused;  // file defaults, the notice, the file moved aside
    // A row without its own edit expects exactly required_only().
    std::function<void(SessionSettings&)> expect = [](SessionSettings&) {};
};

TEST(SettingsFile, LoadTable) {
    // The level rows swap the 9 characters of "level":7 for another value, since adding a second
    // level would test duplicates instead. Rows sit on both sides of the limits: level 20 loads
    // and 21 does not, volume 100 is the top and 101 is refused. Volume 300 is a separate case,
    // because it does not fit in 8 bits at all.
    const std::vector<LoadCase> cases = {
        {"required keys only", object(), false},
        {"white space around", " \n\t" + object() + "\r\n ", false},
        {"no level", R"({"vs_ai":true,"human_red":true,"sound":true,"dark_board":false,"jade_pieces":false})", true},
        {"level 0", object().replace(object().find("\"level\":7"), 9, "\"level\":0"), true},
        {"level 21", object().replace(object().find("\"level\":7"), 9, "\"level\":21"), true},
        {"level 20", object().replace(object().find("\"level\":7"), 9, "\"level\":20"), false,
         [](SessionSettings& s) { s.level = 20; }},
        {"clock 15", object(R"("clock_minutes":15)"), true},
        {"clock 30", object(R"("clock_minutes":30)"), false, [](SessionSettings& s) { s.clock_minutes = 30; }},
        {"volume 101", object(R"("volume":101)"), true},
        {"volume 300 is out of u8", object(R"("volume":300)"), true},
        {"volume 0", object(R"("volume":0)"), false, [](SessionSettings& s) { s.volume = 0; }},
        {"unknown keys skipped", object(R"("colour":{"a":[1,2]},"later":null,"music":true)"), false,
         [](SessionSettings& s) { s.music = true; }},
        {"start_fen null is absent", object(R"("start_fen":null)"), false},
        {"start_fen text", object(R"("start_fen":"9/9 w")"), false, [](SessionSettings& s) { s.start_fen = "9/9 w"; }},
        {"search fields are not clamped", object(R"("search_threads":255,"search_hash_mb":65535)"), false,
         [](SessionSettings& s) {
             s.search_threads = 255;
             s.search_hash_mb = 65535;
         }},
        {"duplicate key", object(R"("level":7)"), true},
        {"wrong type", object(R"("music":1)"), true},
        {"trailing text", object() + " x", true},
        {"malformed", "{\"vs_ai\":tru", true},
        {"neither object nor array", "5", true},
        {"empty file", "", true},
        {"array of six", "[true,false,9,true,false,true]", false,
         [](SessionSettings& s) {
             // The six array values go by position to vs_ai, human_red, level, sound, dark_board
             // and jade_pieces. The expectation starts over from a plain SessionSettings because
             // required_only() has human_red set, and the array's second value is false.
             s = SessionSettings{};
             s.vs_ai = true;
             s.level = 9;
             s.sound = true;
             s.jade_pieces = true;
         }},
        {"array of five", "[true,false,9,true,false]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_text(dir.path() / "settings.json", c.text);
        LoadedSettings loaded = load_settings_file(dir.path());
        // Saving stays open even after a refusal: the bad file has been moved, so a new one cannot
        // overwrite it.
        EXPECT_FALSE(loaded.save.blocked);
        if (c.refused) {
            EXPECT_EQ(loaded.settings, file_default_settings());
            EXPECT_EQ(loaded.notice, std::string(kSettingsUnreadableNotice));
            ASSERT_EQ(loaded.moved_aside, dir.path() / "settings.json.corrupt");
            // The moved file keeps its exact bytes, so the user's text is not lost.
            EXPECT_EQ(read_text(*loaded.moved_aside), c.text);
            EXPECT_FALSE(fs::exists(dir.path() / "settings.json"));
        } else {
            SessionSettings want = required_only();
            c.expect(want);
            EXPECT_EQ(loaded.settings, want);
            EXPECT_FALSE(loaded.notice);
            EXPECT_FALSE(loaded.moved_aside);
        }
    }
}

TEST(SettingsFile, FileDefaultsAreTheLastColumn) {
    const SessionSettings d = file_default_settings();
    EXPECT_TRUE(d.vs_ai && d.human_red && d.sound && d.wood_board && d.boxwood_pieces && d.music);
    EXPECT_EQ(d.level, 5);
    EXPECT_EQ(d.volume, 100);
    EXPECT_EQ(d.search_time_s, 60);
    EXPECT_FALSE(d.dark_board || d.jade_pieces || d.wood_pieces || d.learning_mode || d.start_fen);
    // The missing-key defaults differ from the file defaults exactly here.
    EXPECT_FALSE(required_only().wood_board || required_only().boxwood_pieces || required_only().music);
}

TEST(SettingsFile, MissingAndUnreadableFilesGiveDefaultsSilently) {
    ScratchDir dir;
    // A missing file is an ordinary start: defaults, no notice, and saving not blocked.
    LoadedSettings missing = load_settings_file(dir.path() / "not-made");
    EXPECT_EQ(missing.settings, file_default_settings());
    EXPECT_FALSE(missing.notice || missing.moved_aside || missing.save.blocked);

    // A folder in the file's place exists but cannot be read: it is neither moved nor written.
    fs::create_directory(dir.path() / "settings.json");
    LoadedSettings unreadable = load_settings_file(dir.path());
    EXPECT_EQ(unreadable.settings, file_default_settings());
    EXPECT_FALSE(unreadable.notice || unreadable.moved_aside);
    EXPECT_TRUE(unreadable.save.blocked);

    base::FsWriter writer;
    const auto t0 = SettingsClock::time_point{} + std::chrono::hours(1);
    mark_settings_changed(unreadable.save, t0);
    // There is a pending change and force is true, yet nothing is queued, so blocked outranks
    // both.
    EXPECT_FALSE(save_settings(unreadable.settings, unreadable.save, t0, true, dir.path(), writer).queued);
    writer.wait_idle();
    EXPECT_TRUE(fs::is_directory(dir.path() / "settings.json"));
}

TEST(SettingsFile, RefusedFileIsKeptAsideAndTheNextSaveWritesDefaults) {
    ScratchDir dir;
    // An earlier .corrupt file is in the way. The newly refused file replaces it, so only the
    // latest one is kept.
    write_text(dir.path() / "settings.json.corrupt", "older");
    write_text(dir.path() / "settings.json", object(R"("volume":101)"));
    LoadedSettings loaded = load_settings_file(dir.path());
    ASSERT_TRUE(loaded.moved_aside);
    EXPECT_EQ(read_text(dir.path() / "settings.json.corrupt"), object(R"("volume":101)"));

    base::FsWriter writer;
    const auto t0 = SettingsClock::time_point{} + std::chrono::hours(1);
    // Loading alone leaves no change pending, and without one even a forced save writes nothing.
    mark_settings_changed(loaded.save, t0);
    EXPECT_TRUE(save_settings(loaded.settings, loaded.save, t0, true, dir.path(), writer).queued);
    writer.wait_idle();
    EXPECT_EQ(load_settings_file(dir.path()).settings, file_default_settings());
    EXPECT_EQ(read_text(dir.path() / "settings.json.corrupt"), object(R"("volume":101)"));
}

TEST(SettingsFile, CompactBytesInFieldOrder) {
    SessionSettings s = file_default_settings();
    // The whole text is compared, so a renamed, reordered or added field fails here. start_fen is
    // unset in the defaults and therefore does not appear.
    EXPECT_EQ(settings_json_bytes(s),
              R"({"vs_ai":true,"human_red":true,"level":5,"sound":true,"dark_board":false,"jade_pieces":false,)"
              R"("wood_board":true,"wood_pieces":false,"classic_board":false,"classic_pieces":false,)"
              R"("cream_board":false,"cream_pieces":false,"boxwood_pieces":true,"moss_board":false,)"
              R"("moss_pieces":false,"imperial_board":false,"imperial_pieces":false,"clock_minutes":0,)"
              R"("music":true,"volume":100,"animations":true,"auto_quality":true,"auto_save_finished":true,)"
              R"("learning_mode":false,"search_threads":0,"search_custom":false,"search_hash_mb":0,)"
              R"("search_time_s":60,"search_depth":0,"launch_intro":true})");
    // The quote inside the text must be escaped, or the file could not be read back to the same
    // settings.
    s.start_fen = "a\"b";
    const std::string bytes = settings_json_bytes(s);
    EXPECT_TRUE(bytes.ends_with(R"("launch_intro":true,"start_fen":"a\"b"})")) << bytes;
    EXPECT_EQ(read_session_settings(bytes), s);
}

TEST(SettingsFile, DebouncedFromTheFirstChange) {
    using std::chrono::milliseconds;
    ScratchDir dir;
    base::FsWriter writer;
    const fs::path file = dir.path() / "settings.json";
    // An hour past the epoch keeps t0 and the instant just before it away from a default
    // time_point.
    const auto t0 = SettingsClock::time_point{} + std::chrono::hours(1);
    SessionSettings s = file_default_settings();
    SettingsSaveState save;

    // Nothing pending: not even force writes.
    EXPECT_FALSE(save_settings(s, save, t0, true, dir.path(), writer).queued);

    s.level = 9;
    mark_settings_changed(save, t0);
    EXPECT_FALSE(save_settings(s, save, t0 + milliseconds(100), false, dir.path(), writer).queued);
    s.volume = 40;
    // The wait is 300 ms from the first change. This second change at 200 does not restart it: 299
    // is still too early, and 300 writes although only 100 ms have passed since the last edit.
    // Steady edits therefore cannot put off the save forever.
    mark_settings_changed(save, t0 + milliseconds(200));  // keeps the first instant
    EXPECT_FALSE(save_settings(s, save, t0 + milliseconds(299), false, dir.path(), writer).queued);
    // A time before the mark counts as not yet due, not as a very long wait.
    EXPECT_FALSE(save_settings(s, save, t0 - milliseconds(1), false, dir.path(), writer).queued);  // clock back
    EXPECT_TRUE(save_settings(s, save, t0 + milliseconds(300), false, dir.path(), writer).queued);
    // Queuing the write clears the pending change, so the call at 900 has nothing to do.
    EXPECT_FALSE(save.due);
    EXPECT_FALSE(save_settings(s, save, t0 + milliseconds(900), false, dir.path(), writer).queued);
    writer.wait_idle();
    // The settings are taken when the save is made, so level 9 and volume 40 both land in the one
    // write.
    EXPECT_EQ(read_text(file), settings_json_bytes(s));
    EXPECT_EQ(load_settings_file(dir.path()).settings, s);

    // At exit a pending change is written at once, even with the clock behind it.
    s.music = false;
    mark_settings_changed(save, t0 + milliseconds(1000));
    // Only 1 ms has passed since the change; force skips the rest of the wait.
    EXPECT_TRUE(save_settings(s, save, t0 + milliseconds(1001), true, dir.path(), writer).queued);
    EXPECT_FALSE(save.due);
    writer.wait_idle();
    EXPECT_EQ(load_settings_file(dir.path()).settings, s);
}

TEST(SettingsFile, MutatedFilesLoadOrFallBack) {
    const std::string base = settings_json_bytes(file_default_settings());
    // The fixed start gives the same 1000 texts on every run, so a failure can be repeated. It
    // must not be zero, because the shifts and xors below would then return zero forever.
    std::uint64_t x = 0x2545F4914F6CDD1Dull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    ScratchDir dir;
    for (int round = 0; round < 1000; ++round) {
        std::string text = base;
        for (int edits = 1 + static_cast<int>(next() % 4); edits > 0; --edits) {
            // The position may equal the size, meaning the end of the text. insert, erase and
            // resize accept that, but overwriting a character there is not allowed, hence the
            // check in case 0.
            const std::size_t at = next() % (text.size() + 1);
            switch (next() % 4) {
                case 0:
                    if (at < text.size()) text[at] = static_cast<char>(next());
                    break;
                case 1: text.insert(at, 1, "{}[],:\"0123456789-tfn \\"[next() % 22]); break;
                case 2: text.erase(at, next() % 8); break;
                // at is never beyond the size, so this only cuts the text short.
                default: text.resize(at); break;
            }
        }
        // A refused round moves the file away and an accepted one leaves it, so each round writes
        // settings.json afresh.
        write_text(dir.path() / "settings.json", text);
        const LoadedSettings loaded = load_settings_file(dir.path());
        // A changed text may still be valid, so both outcomes are allowed, but nothing in between.
        // With a notice, the settings are the full defaults and the file was moved; without one,
        // they pass the checks and equal what read_session_settings makes of the same text. Each
        // assertion prints the text that broke it.
        if (loaded.notice) {
            ASSERT_EQ(loaded.settings, file_default_settings()) << text;
            ASSERT_TRUE(loaded.moved_aside) << text;
        } else {
            ASSERT_TRUE(settings_pass_checks(loaded.settings)) << text;
            ASSERT_EQ(read_session_settings(text), loaded.settings) << text;
        }
    }
}

}  // namespace
}  // namespace velqa::shell
