/*
 * Saves sessions through save_game_session into a scratch folder and compares the session.json
 * there with what write_session_json gives for the same session. A Python process then parses the
 * file on its own, which checks the key order and the null values without relying on the C++
 * reader. The write goes through an FsWriter, so the tests call wait_idle before they look at the
 * folder.
 */
#include "velqa-shell-desktop/startup/session_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "scratch_dir.hpp"
#include "velqa-base/atomic_file.hpp"

namespace velqa::shell {
namespace {

namespace fs = std::filesystem;
using record::Session;
using testing::read_text;
using testing::ScratchDir;

Session game() {
    record::SessionSettings settings;
    settings.vs_ai = true;
    settings.human_red = true;
    settings.level = 5;
    settings.sound = true;
    Session s = record::new_session(settings, 0);
    // This is EXPECT and not ASSERT because a fatal gtest assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(record::session_play_move(s, "h2e2", std::nullopt));
    return s;
}

// Python's own reading of the file: its top-level keys in order, then a value of interest.
std::string python_reads(const fs::path& file, const char* expr) {
    // expr is pasted into a double-quoted shell string, so it may use single quotes but no double
    // quotes. An expr with commas becomes several print arguments, separated by spaces in the
    // output. 2>&1 brings a Python traceback into the result, so a file that does not parse shows
    // up in the failed comparison.
    const std::string cmd =
        "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
        "print(','.join(d)); print(" +
        std::string(expr) + ")\" '" + file.string() + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

TEST(SessionFile, WritesTheKeysInOrderAndKeepsASavedCopy) {
    struct Case {
        const char* name;
        void (*edit)(Session&);
        const char* expr;  // python expression over d
        std::string want;
    };
    const std::vector<Case> cases = {
        {"no library key, no start position", [](Session&) {}, "'start_fen' in d['settings']",
         "record,current,settings,elapsed_s,clock_spent_s,timeout_red,paused,seed\nFalse\n"},
        {"library key and start position",
         [](Session& s) {
             s.library_key = "lib/7";
             // start_fen is written only when set, and then last: 30 fixed settings keys plus this
             // one give the 31 in the expected text.
             s.settings.start_fen = "9/9 w";
         },
         "d['library_key'], list(d['settings'])[-1], len(d['settings'])",
         "record,current,settings,elapsed_s,clock_spent_s,timeout_red,paused,library_key,seed\n"
         "lib/7 start_fen 31\n"},
        {"non-finite times are null",
         [](Session& s) {
             // JSON has no infinity or NaN. Each such time becomes null on its own, so the 12.5
             // beside the NaN keeps its place.
             s.elapsed_s = std::numeric_limits<double>::infinity();
             s.clock_spent_s = {std::nan(""), 12.5};
             s.timeout_red = false;
         },
         "d['elapsed_s'], d['clock_spent_s'], d['timeout_red']",
         "record,current,settings,elapsed_s,clock_spent_s,timeout_red,paused,seed\nNone [None, 12.5] False\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        base::FsWriter writer;
        Session s = game();
        c.edit(s);
        // Without an entry here, the empty undo check below would pass whatever the save did.
        record::session_push_undo(s);  // history is not part of the saved copy
        SessionSaveState state;
        ASSERT_TRUE(save_game_session(s, state, 3, dir.path(), writer));
        writer.wait_idle();
        const fs::path file = dir.path() / "session.json";
        const std::string text = read_text(file);
        EXPECT_EQ(text, record::write_session_json(s));
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(python_reads(file, c.expr), c.want);

        EXPECT_EQ(state.flag, 3);
        ASSERT_TRUE(state.saved);
        EXPECT_TRUE(state.saved->undo.empty() && state.saved->redo.empty());
        EXPECT_EQ(state.saved->record, s.record);
        EXPECT_EQ(state.saved->current, s.current);
        EXPECT_EQ(state.saved->library_key, s.library_key);
        // The copy kept in state gives the same bytes as the file, so the two describe the same
        // game.
        EXPECT_EQ(record::write_session_json(*state.saved), text);
    }
}

TEST(SessionFile, NotPersistedWritesNothingAndSucceeds) {
    ScratchDir dir;
    base::FsWriter writer;
    SessionSaveState state;
    // With persist off the call still returns true and still sets the flag, but it keeps no copy,
    // makes no file and leaves no error in the writer.
    state.persist = false;
    EXPECT_TRUE(save_game_session(game(), state, 1, dir.path(), writer));
    writer.wait_idle();
    EXPECT_EQ(state.flag, 1);
    EXPECT_FALSE(state.saved);
    EXPECT_FALSE(fs::exists(dir.path() / "session.json"));
    EXPECT_FALSE(writer.take_last_error());
}

}  // namespace
}  // namespace velqa::shell
