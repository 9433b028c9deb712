/*
 * Checks a game session from first move to saved file: play, undo, redo and reset edit one move
 * tree, and the saved JSON must bring the same game back. The first tests drive a Session in
 * memory through the free functions and watch the record, the current node, the id seed and the
 * two history lists together. The SessionFile tests write text into a temporary directory and read
 * it back at three levels: read_session parses text, load_session_file adds the file's own limits,
 * and restore_session turns a refusal into a new game plus a status text. Sessions start from a
 * fixed seed, so node ids repeat from run to run and can be compared as literals.
 */
#include "velqa-record/session.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/json.hpp"

namespace velqa::record {
namespace {

namespace fs = std::filesystem;

// Compared as exact text with the start_fen of a new record, which ends after the side to move and
// has no counters.
constexpr const char* kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

// Several tests compare a session's settings with a second call to this, so it must return equal
// values each time. vs_ai starts true so that the reset test can see it being switched off.
SessionSettings settings() {
    SessionSettings s;
    s.vs_ai = true;
    s.human_red = true;
    s.level = 5;
    s.sound = true;
    return s;
}

// Seed 0 makes every id drawn afterwards predictable.
Session fresh() { return new_session(settings(), 0); }

// ASSERT_TRUE leaves only this helper, not the calling test. After a refused move the test runs
// on, so later failures may be consequences of the first one reported.
void play(Session& s, const char* uci, const char* san = nullptr) {
    auto ok = session_play_move(s, uci, san ? std::optional<std::string>(san) : std::nullopt);
    ASSERT_TRUE(ok) << ok.error();
}

// The low base-36 digit of the first output is its remainder modulo 36, which is 7, so the id
// begins with 7.
TEST(Session, NewSessionAndIdGenerator) {
    Session s = fresh();
    // SplitMix64 from state 0: first output 0xe220a8397b1dcdaf, spelled low digit first.
    EXPECT_EQ(s.record.root.id.str(), "7iycgpkt");
    // SplitMix64 adds this constant to its state on each draw. From state 0, one addition leaves
    // exactly this value, so creating the session used one draw, for the root id.
    EXPECT_EQ(s.seed, 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(s.current, s.record.root.id);
    EXPECT_EQ(s.record.tsm_version, 2u);
    EXPECT_EQ(s.record.meta.title, "Ván của tôi");
    EXPECT_EQ(s.record.start_fen, kStartFen);
    EXPECT_TRUE(s.record.root.children.empty());
    EXPECT_EQ(s.record.root.move_uci, "");
    EXPECT_EQ(s.settings, settings());
    EXPECT_EQ(s.elapsed_s, 0);
    EXPECT_FALSE(s.timeout_red);
    EXPECT_TRUE(s.undo.empty() && s.redo.empty());

    play(s, "h2e2");
    EXPECT_EQ(s.current.str(), "0lc535g2");
    // With no seed argument there is no fixed id to compare, so the test only asks that the root
    // did not keep the default one.
    EXPECT_NE(new_session(settings()).record.root.id, NodeId{});
}

TEST(Session, IdClashDrawsAgain) {
    Session s = fresh();
    // Plant the id the generator gives next: the new node must take the one after it.
    std::uint64_t probe = s.seed;
    // The draw advances the variable passed in. Working on a copy predicts the next two ids while
    // the session's own seed stays put.
    NodeId next = session_next_node_id(probe);
    NodeId after = session_next_node_id(probe);
    RecordNode planted;
    planted.id = next;
    // This move must differ from the h2e2 played below. With the same move the existing child
    // would be entered and no id drawn.
    planted.move_uci = "b2e2";
    s.record.root.children.push_back(planted);
    play(s, "h2e2");
    EXPECT_EQ(s.current, after);
    // The clashing draw is used up as well, so the seed has moved two steps, the same as the
    // probe.
    EXPECT_EQ(s.seed, probe);
}

TEST(Session, ReplayingAMoveReusesTheChild) {
    Session s = fresh();
    play(s, "h2e2");
    // Undo puts back the whole earlier record, so the child disappears from the tree and is not
    // merely stepped out of.
    session_undo(s);
    ASSERT_EQ(s.redo.size(), 1u);
    play(s, "b2e2");
    session_undo(s);
    play(s, "h0g2");
    session_undo(s);
    EXPECT_EQ(s.record.root.children.size(), 0u);  // undo took each move back

    Session t = fresh();
    for (const char* m : {"h2e2", "b2e2", "h0g2"}) {
        play(t, m);
        // Moving current back by hand, without undo, keeps the earlier child, so the three moves
        // become siblings in the order played.
        t.current = t.record.root.id;
    }
    ASSERT_EQ(t.record.root.children.size(), 3u);
    // Nothing has been undone in this session, so a redo entry is planted. Without it the last
    // check, that playing clears redo, would pass on a list that was empty anyway.
    t.redo.push_back(SessionSnapshot{t.record, t.current});
    const std::size_t undo_before = t.undo.size();
    play(t, "h0g2");
    EXPECT_EQ(t.record.root.children.size(), 3u);
    EXPECT_EQ(t.current, t.record.root.children[2].id);
    EXPECT_EQ(t.record.root.children[0].move_uci, "h2e2");
    EXPECT_EQ(t.undo.size(), undo_before + 1);  // a snapshot even for an existing move
    EXPECT_TRUE(t.redo.empty());
}

TEST(Session, UndoRedoWalkTheHistory) {
    Session s = fresh();
    // With empty lists both calls must do nothing: no node appears and neither call leaves an
    // entry in the other's list.
    session_undo(s);
    session_redo(s);
    EXPECT_TRUE(s.record.root.children.empty());
    EXPECT_TRUE(s.undo.empty() && s.redo.empty());

    play(s, "h2e2", "C2=5");
    play(s, "h9g7", "H2+3");
    // The full record is copied, notation included, so the comparison after two redos also notices
    // a lost C2=5 or H2+3.
    const CanonicalRecord two = s.record;
    const NodeId at_two = s.current;
    session_undo(s);
    EXPECT_EQ(s.current, s.record.root.children[0].id);
    EXPECT_TRUE(s.record.root.children[0].children.empty());
    session_undo(s);
    EXPECT_EQ(s.current, s.record.root.id);
    // The running node total must fall as snapshots leave the undo list. A leftover here would
    // make the budget drop history too early.
    EXPECT_EQ(s.undo_nodes, 0u);
    session_redo(s);
    session_redo(s);
    EXPECT_EQ(s.record, two);
    EXPECT_EQ(s.current, at_two);
    // Redo hands its snapshots back to the undo list, so both steps can be undone again.
    EXPECT_EQ(s.undo.size(), 2u);
    EXPECT_EQ(s.undo_nodes, 0u + 1u);  // snapshots of 0 and 1 moves
}

TEST(Session, UndoListKeepsAHundred) {
    Session s = fresh();
    // Each side moves a horse out and back, so the board repeats every four plies and the moves
    // stay legal for as long as the loop runs.
    static const char* shuffle[] = {"h0g2", "h9g7", "g2h0", "g7h9"};
    for (int i = 0; i < 101; ++i) play(s, shuffle[i % 4]);
    EXPECT_EQ(s.undo.size(), 100u);
    // Only 100 of these calls have a snapshot to restore; the rest run on an empty list and must
    // change nothing.
    for (int i = 0; i < 200; ++i) session_undo(s);
    // The state before the first edit is gone: one move remains.
    EXPECT_EQ(count_subtree_nodes(s.record.root), 2u);
    EXPECT_EQ(s.undo_nodes, 0u);
}

// A snapshot copies the whole tree, so a count limit alone would not bound memory. Two snapshots
// of 59,999 moves would total 119,998, over the budget, so the older one goes and the newest
// stays.
TEST(Session, UndoNodeBudgetDropsOldSnapshots) {
    Session s = fresh();
    RecordNode leaf;
    leaf.move_uci = "h2e2";
    // The leaves are added straight to the tree, which skips the move rules and lets them all
    // carry the same move. Ids start at 1 and stay distinct.
    for (std::uint64_t i = 1; i < 60'000; ++i) {
        leaf.id = node_id_from_number(i);
        s.record.root.children.push_back(leaf);
    }
    session_push_undo(s);
    EXPECT_EQ(s.undo_nodes, 59'999u);
    session_push_undo(s);
    EXPECT_EQ(s.undo.size(), 1u);
    EXPECT_EQ(s.undo_nodes, 59'999u);
}

TEST(Session, ResetToFen) {
    Session s = fresh();
    // Set before the resets to show that replacing the position clears the moves but keeps the
    // root's own comment.
    s.record.root.comment_mine = "giữ lại";
    play(s, "h2e2");
    const std::size_t undo_before = s.undo.size();
    // A board without generals must be refused before anything changes: the tree, the undo list
    // and the settings are checked below for traces of a half-done reset.
    auto bad = session_reset_to_fen(s, "9/9/9/9/9/9/9/9/9/9 w");
    EXPECT_EQ(bad.error(), "Vị trí phải có đúng một Tướng mỗi bên");
    EXPECT_EQ(s.record.root.children.size(), 1u);
    EXPECT_EQ(s.undo.size(), undo_before);
    EXPECT_TRUE(s.settings.vs_ai);

    // The generals stand on different files, so they do not face each other. The double space in
    // the text is deliberate: start_fen must keep the input as typed, not a tidied form.
    ASSERT_TRUE(session_reset_to_fen(s, "3k5/9/9/9/9/9/9/9/9/4K4 w  - - 0 1"));
    EXPECT_EQ(s.record.start_fen, "3k5/9/9/9/9/9/9/9/9/4K4 w  - - 0 1");
    EXPECT_TRUE(s.record.root.children.empty());
    EXPECT_EQ(s.record.root.comment_mine, "giữ lại");
    EXPECT_EQ(s.current, s.record.root.id);
    EXPECT_FALSE(s.settings.vs_ai);
    // A successful reset is a single undoable step.
    EXPECT_EQ(s.undo.size(), undo_before + 1);
}

TEST(Session, PlayStopsAtTheLimitsARestoreWouldRefuse) {
    Session s = fresh();
    static const char* shuffle[] = {"h0g2", "h9g7", "g2h0", "g7h9"};
    for (int i = 0; i < 512; ++i) play(s, shuffle[i % 4]);
    const CanonicalRecord full = s.record;
    const std::size_t undo_before = s.undo.size();
    // 512 is a multiple of 4, so the board is back at the start and h0g2 is a legal move here. The
    // refusal can therefore only come from the length limit.
    auto r = session_play_move(s, shuffle[0], std::nullopt);
    EXPECT_EQ(r.error(), "Ván đã đủ 512 nước, không thể đi thêm");
    EXPECT_EQ(s.record, full);
    EXPECT_EQ(s.undo.size(), undo_before);
    // Stepping into a move that exists is still fine.
    s.current = s.record.root.id;
    EXPECT_TRUE(session_play_move(s, "h0g2", std::nullopt));

    // The root and 99,999 leaves make exactly 100,000 nodes. The tree is one move deep, so the
    // depth limit plays no part, and b2e2 is not among the children, so it would need a new node.
    Session wide = fresh();
    RecordNode leaf;
    leaf.move_uci = "h2e2";
    for (std::uint64_t i = 1; i < 100'000; ++i) {
        leaf.id = node_id_from_number(i);
        wide.record.root.children.push_back(leaf);
    }
    auto w = session_play_move(wide, "b2e2", std::nullopt);
    EXPECT_EQ(w.error(), "Ván đã đủ 100.000 nước và biến, không thể thêm nước mới");
    EXPECT_EQ(count_subtree_nodes(wide.record.root), 100'000u);
}

class SessionFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "velqa-session-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer. If
        // it fails, the assertion stops SetUp and the test body does not run.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        file_ = dir_ / "session.json";
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // As with play, a failed write ends this helper and not the test that called it.
    void put(const std::string& text) { ASSERT_TRUE(base::write_file_atomic(file_, text)); }
    // Binary mode keeps the bytes as stored, so a moved file can be compared exactly with what was
    // written.
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A saved game as a JSON value, for tests that change one member.
    static base::Json saved_value(const Session& s) { return *base::parse_json(write_session_json(s)); }
    // The reference points into v, so v must outlive it and must hold an object.
    static base::JsonObject& members(base::Json& v) { return *v.if_object(); }

    fs::path dir_, file_;
};

TEST_F(SessionFile, PlayedGameSurvivesARestart) {
    Session s = fresh();
    play(s, "h2e2", "C2=5");
    play(s, "h9g7", "H2+3");
    // Undoing and playing another reply removes h9g7 and fills the history lists. The saved tree
    // holds h2e2 and b9c7, and the restored session must begin with no history.
    session_undo(s);
    play(s, "b9c7", "H8+7");
    session_undo(s);
    session_redo(s);
    // These times are exact in binary, and 41.5 + 51.75 = 93.25, so they can be compared with
    // plain equality after the trip through text.
    s.elapsed_s = 93.25;
    s.clock_spent_s = {41.5, 51.75};
    s.timeout_red = false;
    s.paused = true;
    s.library_key = "lib/7";
    s.settings.clock_minutes = 20;
    s.settings.start_fen = std::string(kStartFen);
    s.record.root.children[0].comment_mine = "Pháo đầu";

    const std::string text = write_session_json(s);
    EXPECT_TRUE(text.starts_with("{\"record\":{\"tsm_version\":2,")) << text.substr(0, 40);
    EXPECT_NE(text.find("\"clock_spent_s\":[41.5,51.75],\"timeout_red\":false,\"paused\":true,"
                        "\"library_key\":\"lib/7\",\"seed\":"),
              std::string::npos);
    put(text);

    RestoredSession back = restore_session(file_, SessionSettings{});
    // The message after << is built only on failure, so an empty status is not dereferenced when
    // the check passes.
    EXPECT_FALSE(back.status) << *back.status;
    EXPECT_EQ(back.session.record, s.record);
    EXPECT_EQ(back.session.current, s.current);
    EXPECT_EQ(back.session.settings, s.settings);
    EXPECT_EQ(back.session.elapsed_s, 93.25);
    EXPECT_EQ(back.session.clock_spent_s, s.clock_spent_s);
    EXPECT_EQ(back.session.timeout_red, false);
    EXPECT_TRUE(back.session.paused);
    EXPECT_EQ(back.session.library_key, "lib/7");
    EXPECT_EQ(back.session.seed, s.seed);
    EXPECT_TRUE(back.session.undo.empty() && back.session.redo.empty());
    // Writing the restored session again also covers members that have no check of their own
    // above.
    EXPECT_EQ(write_session_json(back.session), text);
}

// A missing file is a normal first start: unlike a refused file it gives no status text and
// nothing to move aside.
TEST_F(SessionFile, MissingFileGivesANewGameQuietly) {
    RestoredSession r = restore_session(file_, settings());
    EXPECT_FALSE(r.status);
    EXPECT_FALSE(r.moved_aside);
    EXPECT_EQ(r.session.settings, settings());
    EXPECT_TRUE(r.session.record.root.children.empty());
}

TEST_F(SessionFile, OptionalMembersTakeDefaults) {
    base::Json v = saved_value(fresh());
    // A file without these members must still load. The other members stay in place, since a
    // missing elapsed_s, for instance, is an error.
    for (const char* k : {"clock_spent_s", "timeout_red", "paused", "library_key", "seed"}) members(v).erase(k);
    auto s = read_session(base::write_json(v));
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(s->clock_spent_s, (std::array<double, 2>{0, 0}));
    EXPECT_FALSE(s->timeout_red);
    EXPECT_FALSE(s->paused);
    EXPECT_FALSE(s->library_key);
    EXPECT_EQ(s->seed, 0u);
}

// These cases cover only the form of a value. elapsed_s of -1.5e2 passes here, while
// restore_session refuses a negative time. null is accepted for timeout_red and library_key but
// not for paused.
TEST_F(SessionFile, MemberValueForms) {
    struct Case {
        const char* member;
        const char* json;
        const char* outcome;  // "ok" or the start of the reader's message
    } cases[] = {
        {"clock_spent_s", "[12.5,30]", "ok"},
        {"clock_spent_s", "[12.5]", "invalid length 1, expected an array of length 2"},
        {"clock_spent_s", "[1,2,3]", "trailing characters"},
        {"clock_spent_s", "[null,1]", "invalid type: null, expected f64"},
        {"clock_spent_s", "null", "invalid type: null"},
        {"elapsed_s", "5", "ok"},
        {"elapsed_s", "-1.5e2", "ok"},
        {"elapsed_s", "\"5\"", "invalid type: string \"5\", expected f64"},
        {"timeout_red", "null", "ok"},
        {"timeout_red", "true", "ok"},
        {"library_key", "null", "ok"},
        {"library_key", "7", "invalid type"},
        {"seed", "18446744073709551615", "ok"},
        {"seed", "-1", "invalid value"},
        {"paused", "null", "invalid type"},
    };
    for (const auto& c : cases) {
        base::Json v = saved_value(fresh());
        members(v)[c.member] = *base::parse_json(c.json);
        auto s = read_session(base::write_json(v));
        std::string got = s ? "ok" : s.error().message;
        EXPECT_TRUE(got.starts_with(c.outcome)) << c.member << " = " << c.json << "\n  got: " << got;
    }
    // An ok above says nothing about the values read, so one clock pair is checked for content and
    // order.
    base::Json v = saved_value(fresh());
    members(v)["clock_spent_s"] = *base::parse_json("[12.5,30]");
    EXPECT_EQ(read_session(base::write_json(v))->clock_spent_s, (std::array<double, 2>{12.5, 30}));
}

TEST_F(SessionFile, RefusedFilesAreMovedAsideNotOverwritten) {
    // The saved game has a move, so an empty tree after a refusal shows that a new game was
    // started.
    Session game = fresh();
    play(game, "h2e2", "C2=5");
    const std::string current = std::string(game.current.str());

    // Each case changes one valid save. Errors found while parsing carry the JSON prefix, while
    // failed checks on a parsed session give their own text directly.
    struct Case {
        const char* name;
        std::function<void(base::JsonObject&)> change;
        std::string error;  // start of the refusal text
    } cases[] = {
        {"upper-case current id", [](auto& m) { m["current"] = "ABCDEFGH"; },
         "file không phải JSON hợp lệ: node id phải 8 ký tự base36"},
        {"current names no node", [](auto& m) { m["current"] = "zzzzzzzz"; }, "Saved current node missing"},
        {"clock of 15 minutes", [](auto& m) { (*m["settings"].if_object())["clock_minutes"] = 15; },
         "Invalid session settings"},
        {"level 0", [](auto& m) { (*m["settings"].if_object())["level"] = 0; }, "Invalid session settings"},
        {"level 21", [](auto& m) { (*m["settings"].if_object())["level"] = 21; }, "Invalid session settings"},
        {"volume 101", [](auto& m) { (*m["settings"].if_object())["volume"] = 101; }, "Invalid session settings"},
        {"negative elapsed", [](auto& m) { m["elapsed_s"] = -1.0; }, "Invalid session settings"},
        {"negative clock",
         [](auto& m) {
             m["clock_spent_s"] = base::JsonArray{1.0, -0.5};
         },
         "Invalid session settings"},
        {"no record", [](auto& m) { m.erase("record"); }, "file không phải JSON hợp lệ: missing field `record`"},
        {"no elapsed", [](auto& m) { m.erase("elapsed_s"); }, "file không phải JSON hợp lệ: missing field `elapsed_s`"},
        {"no current and no settings",
         [](auto& m) {
             // With two required members gone, the message must name current, so the order of the
             // missing-field checks is fixed too.
             m.erase("current");
             m.erase("settings");
         },
         "file không phải JSON hợp lệ: missing field `current`"},
        {"one clock value", [](auto& m) { m["clock_spent_s"] = base::JsonArray{base::Json(1.0)}; },
         "file không phải JSON hợp lệ: invalid length 1"},
        {"timeout as text", [](auto& m) { m["timeout_red"] = "red"; }, "file không phải JSON hợp lệ: invalid type"},
        {"start FEN without generals",
         [](auto& m) { (*m["record"].if_object())["start_fen"] = "9/9/9/9/9/9/9/9/9/9 w"; },
         "Vị trí phải có đúng một Tướng mỗi bên"},
        {"illegal move in the tree",
         [](auto& m) {
             auto& root = *(*m["record"].if_object())["root"].if_object();
             (*(*root["children"].if_array())[0].if_object())["move_uci"] = "h2e3";
         },
         "Nước trái luật: h2e3"},
        {"root with a move", [](auto& m) { (*(*m["record"].if_object())["root"].if_object())["move_uci"] = "h2e2"; },
         "node gốc phải có move_uci rỗng"},
        {"duplicate node id",
         [&](auto& m) {
             // The only child takes the root's id, which breaks the rule that ids are unique in
             // the tree.
             auto& root = *(*m["record"].if_object())["root"].if_object();
             (*(*root["children"].if_array())[0].if_object())["id"] = std::string(game.record.root.id.str());
         },
         "node id trùng '"},
    };
    for (const auto& c : cases) {
        base::Json v = saved_value(game);
        c.change(members(v));
        // Kept so that the file moved aside can be compared byte for byte with the refused one.
        const std::string bad = base::write_json(v);
        put(bad);
        RestoredSession r = restore_session(file_, settings());
        ASSERT_TRUE(r.status) << c.name;
        EXPECT_TRUE(r.status->starts_with("Ván đã lưu không đọc được: " + c.error)) << c.name << ": " << *r.status;
        EXPECT_TRUE(r.session.record.root.children.empty()) << c.name;
        EXPECT_EQ(r.session.settings, settings());
        ASSERT_TRUE(r.moved_aside) << c.name;
        EXPECT_EQ(slurp(*r.moved_aside), bad) << c.name;
        // The old name must be free, so that the next save cannot overwrite the refused game.
        EXPECT_FALSE(fs::exists(file_)) << c.name;
    }
    // Negative zero is not negative.
    base::Json v = saved_value(game);
    // Comparing with < 0 accepts this value, whereas a test of the sign bit would refuse it.
    members(v)["elapsed_s"] = -0.0;
    put(base::write_json(v));
    EXPECT_FALSE(restore_session(file_, settings()).status);
}

TEST_F(SessionFile, RawTextRefusals) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"trailing text", write_session_json(fresh()) + " x", "file không phải JSON hợp lệ: trailing characters"},
        {"not an object", "[]", "file không phải JSON hợp lệ: invalid type: sequence, expected struct Session"},
        {"invalid UTF-8", "{\"a\":\"\xff\"}", "invalid utf-8 sequence"},
        {"too deep", std::string(1041, '[') + std::string(1041, ']'), "JSON depth limit"},
        {"duplicate member", "{\"paused\":true,\"paused\":false}",
         "file không phải JSON hợp lệ: duplicate field `paused`"},
    };
    for (const auto& c : cases) {
        put(c.text);
        // Loading directly shows the reader's own message, without the prefix restore_session puts
        // before it.
        auto r = load_session_file(file_);
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
    }
}

TEST_F(SessionFile, OversizedFileIsRefusedUnread) {
    // The temporary stream closes at the end of this statement, so the file exists and is flushed
    // before it is resized to one byte over the limit.
    std::ofstream(file_).put('{');
    fs::resize_file(file_, kSessionFileMaxBytes + 1);  // sparse: nothing to read
    EXPECT_EQ(load_session_file(file_).error(), "Save too large");
}

TEST_F(SessionFile, DeepGameReadsOnTheLargeStack) {
    // 120 plies nest about 240 levels: past what the main thread's reader allows.
    Session s = fresh();
    static const char* shuffle[] = {"h0g2", "h9g7", "g2h0", "g7h9"};
    // Each ply adds two levels, an object and its children array, so 120 plies give about 240.
    for (int i = 0; i < 120; ++i) play(s, shuffle[i % 4], shuffle[i % 4]);
    const std::string text = write_session_json(s);
    // Guards the test itself: if the format became flatter, the text would no longer reach the
    // deep-reading path.
    ASSERT_GT(base::json_bracket_depth(text), 194u);
    EXPECT_FALSE(read_session(text));  // the default limit refuses it
    put(text);
    // The same text that read_session refused must load from a file, with the whole tree intact.
    auto r = load_session_file(file_);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->record, s.record);
}

}  // namespace
}  // namespace velqa::record
