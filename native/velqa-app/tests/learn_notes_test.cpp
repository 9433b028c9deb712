// The records of the learning index: the notes of library games and the segments of lesson
// videos, their keys and values, and what one position gives back.
#include "velqa-app/learn/learn_notes.hpp"

#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "library_support.hpp"
#include "velqa-app/learn/learn_index.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-tsb/paged.hpp"

namespace velqa::app {
namespace {

using testing::LibraryTempDir;

// Only the board and the side to move, without the later FEN fields. Index keys hold positions in
// this short form, and a query that carries the extra fields still has to find them.
constexpr std::string_view kNotesStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
// The board of kNotesStart after h2e2: the cannon row turns from 1C5C1 into 1C2C4 and the side to
// move from w to b. The two constants must stay in step, because the tests expect the indexer to
// arrive at exactly this text by replaying the move.
constexpr std::string_view kAfterH2e2 = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b";
constexpr std::string_view kLib = "00112233-4455-6677-8899-aabbccddeeff";

// Built from iterators, so the zero bytes that separate the parts of a key survive into the
// string.
std::string key_text(const IndexKey& k) { return {k.begin(), k.end()}; }

// Keeps two cases apart: nullopt for a key that was never written, and an empty string for one
// whose value was emptied. A failed read is reported as a test failure and also comes back as
// nullopt.
std::optional<std::string> stored(tsb::TsbLibrary& index, std::string_view tree, std::string_view key) {
    auto v = learn_index_get_value(index, tree, key);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : std::nullopt;
}

// Gives each test its own directory and a newly opened index, so the counts and exact key lists
// below depend only on what that test writes.
class LearnNotes : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_learn_index(dir.path());
        ASSERT_TRUE(opened) << opened.error();
        index.emplace(std::move(*opened));
    }
    // Declared before the index so that it is destroyed after it: members go in reverse order, and
    // the index is closed while its directory object still exists.
    LibraryTempDir dir;
    std::optional<tsb::TsbLibrary> index;
};

// Pins the exact stored bytes, member order included, then checks what the readers refuse.
// Changing a field's name or place changes the stored format, not just this test.
TEST(LearnNoteValues, WrittenCompactInTheirOrderAndReadStrictly) {
    const Note note{std::string(kNotesStart),
                    std::string(kAfterH2e2),
                    "h2e2",
                    "A – B",
                    "Pháo đầu",
                    true,
                    1,
                    "h2e2",
                    "NodeId([48, 48, 48, 48, 48, 48, 48, 49])"};
    const std::string text = write_note(note);
    EXPECT_EQ(text, "{\"before\":\"" + std::string(kNotesStart) + "\",\"after\":\"" + std::string(kAfterH2e2) +
                        "\",\"uci\":\"h2e2\",\"name\":\"A – B\",\"text\":\"Pháo đầu\",\"mine\":true,\"ply\":1,"
                        "\"label\":\"h2e2\",\"node\":\"NodeId([48, 48, 48, 48, 48, 48, 48, 49])\"}");
    EXPECT_EQ(read_note(text), note);
    const Segment seg{"x w", "h2e2", "Pháo 2 bình 5", "Bài 1", "c1", "n1", 5000, 6000};
    EXPECT_EQ(write_segment(seg), "{\"after\":\"x w\",\"uci\":\"h2e2\",\"name\":\"Pháo 2 bình 5\",\"title\":\"Bài 1\","
                                  "\"parent_id\":\"c1\",\"node_id\":\"n1\",\"t_shown_ms\":5000,\"t_move_end_ms\":6000}");
    EXPECT_EQ(read_segment(write_segment(seg)), seg);
    // Keys are stored as lists of byte numbers because they contain zero bytes: the key made of
    // 'a' and a zero byte becomes [97,0].
    const GameState gs{"7", {{97, 0}, {98}}};
    EXPECT_EQ(write_game_state(gs), R"({"revision":"7","keys":[[97,0],[98]]})");
    EXPECT_EQ(read_game_state(write_game_state(gs)), gs);
    const LessonState ls{"c", {{118, 255}}};
    EXPECT_EQ(write_lesson_state(ls), R"({"parent_id":"c","keys":[[118,255]]})");
    EXPECT_EQ(read_lesson_state(write_lesson_state(ls)), ls);

    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    // The members of a valid note without braces, and without the optional before and uci. Cases
    // append to it to get a repeated member or one of the wrong type.
    const std::string base = R"("after":"a","name":"n","text":"t","mine":false,"ply":0,"label":"","node":"x")";
    const Case notes[] = {
        {"before and uci left out", "{" + base + "}", true},
        {"members in another order, an unknown one", R"({"node":"x","zz":[1],"label":"","ply":0,"mine":false,"text":"t","name":"n","after":"a"})", true},
        {"a member twice", "{" + base + R"(,"ply":1})", false},
        {"ply negative", R"({"after":"a","name":"n","text":"t","mine":false,"ply":-1,"label":"","node":"x"})", false},
        {"ply past 32 bits", R"({"after":"a","name":"n","text":"t","mine":false,"ply":4294967296,"label":"","node":"x"})", false},
        {"ply 1.0", R"({"after":"a","name":"n","text":"t","mine":false,"ply":1.0,"label":"","node":"x"})", false},
        {"mine a number", R"({"after":"a","name":"n","text":"t","mine":0,"ply":0,"label":"","node":"x"})", false},
        {"no node", R"({"after":"a","name":"n","text":"t","mine":false,"ply":0,"label":""})", false},
        {"before a number", "{" + base + R"(,"before":1})", false},
        {"an array", "[]", false},
        {"not JSON", "{", false},
    };
    for (const Case& c : notes) EXPECT_EQ(read_note(c.text).has_value(), c.reads) << c.name;
    // Each key must be an array of numbers that fit a byte: 256 is one too large, a bare 97 is not
    // an array, and leaving out keys altogether is refused rather than read as an empty list.
    EXPECT_FALSE(read_game_state(R"({"revision":"1","keys":[[256]]})"));
    EXPECT_FALSE(read_game_state(R"({"revision":"1","keys":[97]})"));
    EXPECT_FALSE(read_game_state(R"({"revision":"1"})"));
    // Times are unsigned, so a negative one refuses the whole segment instead of wrapping round to
    // a huge value.
    EXPECT_FALSE(read_segment(R"({"after":"a","uci":"u","name":"n","title":"t","parent_id":"p","node_id":"n","t_shown_ms":-5,"t_move_end_ms":1})"));
}

// Seeded mutations of good values: never a crash, and both outcomes seen.
TEST(LearnNoteValues, SeededMutationsAreReadOrRefused) {
    const std::string goods[] = {
        write_note({std::nullopt, "a w", std::nullopt, "n", "t", false, 0, "", "NodeId([1])"}),
        write_segment({"a", "h2e2", "n", "t", "p", "n1", 1, 2}),
        write_game_state({"3", {{1, 2, 3}, {}}}),
        write_lesson_state({"p", {{118}}}),
    };
    // A fixed seed makes every run produce the same texts, so a failure can be repeated and the
    // two counts at the end stay stable.
    std::mt19937_64 rng(119);
    std::size_t accepted = 0, refused = 0;
    for (int run = 0; run < 20000; ++run) {
        std::string t = goods[rng() % 4];
        // One to three edits per text. Even three erasures leave plenty of characters, so the
        // modulo by t.size() never divides by zero.
        for (int e = 0, n = 1 + int(rng() % 3); e < n; ++e) {
            const std::size_t at = rng() % t.size();
            switch (rng() % 4) {
                // The literal has 29 characters, all of them JSON punctuation, digits or letters
                // of true, false and null. The modulus must match that length, or the terminating
                // zero could be picked or some characters never tried.
                case 0: t[at] = "{}[]\",:0123456789-.etrufnal\\ "[rng() % 29]; break;
                case 1: t.erase(at, 1); break;
                // Inserts any byte value, including zero and bytes that break UTF-8.
                case 2: t.insert(at, 1, char(rng())); break;
                default: t.insert(at, t.substr(at, rng() % 12)); break;
            }
        }
        // A single | rather than ||, so all four readers run on every text even when an earlier
        // one has already accepted it.
        const bool ok = read_note(t).has_value() | read_segment(t).has_value() | read_game_state(t).has_value() |
                        read_lesson_state(t).has_value();
        ok ? ++accepted : ++refused;
    }
    // Both bounds guard the test itself: if nearly everything were refused or accepted, the
    // mutations would exercise only one side of the readers.
    EXPECT_GT(accepted, 200u);
    EXPECT_GT(refused, 10000u);
}

TEST(LearnNoteTexts, NamesAndNodeTexts) {
    // The id's characters are printed as decimal byte values: 'a' is 97, '0' is 48 and '1' is 49.
    // This text is part of the note keys, so a different spelling would no longer match stored
    // entries.
    EXPECT_EQ(node_debug_text(*record::parse_node_id("a0000001")), "NodeId([97, 48, 48, 48, 48, 48, 48, 49])");
    struct Case {
        std::string red, black, title, event, date, name;
    };
    // The players come first, trimmed, and the dash stays when one is missing; the title stands in
    // only when both are empty. The year is the first four characters of the date, so "1998-05-01"
    // gives 1998 and "Năm1" is kept whole although it is five bytes long.
    const Case cases[] = {
        {"", "", " Ván mẫu ", "", "", "Ván mẫu"},
        {" A ", "", "bỏ qua", "", "1998-05-01", "A –  · 1998"},
        {"", "B", "", "", "", " – B"},
        {"A", "B", "", " Giải X ", "2001", "A – B · Giải X · 2001"},
        {"", "", "", "", "", ""},
        {"", "", "", "", "Năm1", "Năm1"},
    };
    for (const Case& c : cases) {
        record::RecordMeta m;
        m.red = c.red;
        m.black = c.black;
        m.title = c.title;
        m.event = c.event;
        m.date = c.date;
        EXPECT_EQ(game_display_name(m), c.name) << c.title << "|" << c.red;
    }
    // Counts characters, not bytes: "Năm " is four characters in five bytes. In the malformed text
    // below, each bad byte counts as one character, so three characters are the two bad bytes and
    // "a".
    EXPECT_EQ(take_chars("Năm 2000", 4), "Năm ");
    EXPECT_EQ(take_chars("ab", 4), "ab");
    EXPECT_EQ(take_chars("\xff\xfe" "abc", 3), "\xff\xfe" "a");
}

// Follows one game through three rounds of indexing. Each round hands over the state the previous
// one stored, since its key list is what tells the indexer which old entries to empty.
TEST_F(LearnNotes, AGamesCommentsBecomeNotesUnderBothPositions) {
    record::CanonicalRecord rec = testing::line_record({"h2e2", "h9g7", "zz99", "b0c2"}, " Lê A ", "Trần B");
    rec.meta.date = "1998";
    rec.root.comment_external = "  khai cuộc  ";
    auto& n1 = rec.root.children[0];
    n1.comment_external = "Pháo đầu";
    n1.comment_mine = "ghi chú của tôi";
    n1.children[0].comment_mine = " \t ";  // only white space: no note
    n1.children[0].children[0].comment_external = "unreachable";  // its move does not resolve
    ASSERT_TRUE(index_game_notes(*index, kLib, "g1", "5", rec, {}));

    // The game's state is filed under library id, zero byte, game id. Adding '\0' as a char
    // matters, because a "\0" literal would append nothing.
    const auto state = read_game_state(*stored(*index, kLearnGamesTree, std::string(kLib) + '\0' + "g1"));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->revision, "5");
    ASSERT_EQ(state->keys.size(), 5u);  // the root's "a", then "a" and "b" of each comment of n1
    const std::string node1 = node_debug_text(n1.id);
    // The part shared by the "a" and "b" keys of a node: library, game and node, each set off by a
    // zero byte. The length argument is needed to get a string holding one zero byte.
    const std::string tail = std::string("\0", 1) + std::string(kLib) + '\0' + "g1" + '\0' + node1 + '\0';
    // Leading "a" files the note under the position after the move, "b" under the one before it.
    // The last byte is 0 for the external comment and 1 for the personal one, so both can stand on
    // the same node without overwriting each other.
    EXPECT_EQ(key_text(state->keys[1]), "a" + std::string(kAfterH2e2) + tail + '\x00');
    EXPECT_EQ(key_text(state->keys[2]), "b" + std::string(kNotesStart) + tail + '\x00');
    EXPECT_EQ(key_text(state->keys[3]), "a" + std::string(kAfterH2e2) + tail + '\x01');  // differs in the last byte

    const auto root_note = read_note(*stored(*index, kLearnNotesTree, key_text(state->keys[0])));
    ASSERT_TRUE(root_note);
    // The root has no move leading to it, so its note has neither a position before nor a move,
    // and it gets an "a" key only.
    EXPECT_EQ(root_note->before, std::nullopt);
    EXPECT_EQ(root_note->uci, std::nullopt);
    EXPECT_EQ(root_note->ply, 0u);
    EXPECT_EQ(root_note->label, "");
    EXPECT_EQ(root_note->text, "khai cuộc");
    EXPECT_EQ(root_note->name, "Lê A – Trần B · 1998");

    // Re-indexing without the personal comment empties its old keys first.
    n1.comment_mine.reset();
    ASSERT_TRUE(index_game_notes(*index, kLib, "g1", "6", rec, *state));
    // The old key is still there with an empty value, so readers of this tree must treat an empty
    // value as no entry.
    EXPECT_EQ(stored(*index, kLearnNotesTree, key_text(state->keys[3])), "");
    EXPECT_NE(stored(*index, kLearnNotesTree, key_text(state->keys[1])), "");

    // A record stored in pages gives its revision and no keys.
    rec.meta.extra.insert_or_assign("tsb.paged", base::Json(true));
    const auto before = read_game_state(*stored(*index, kLearnGamesTree, std::string(kLib) + '\0' + "g1"));
    ASSERT_TRUE(index_game_notes(*index, kLib, "g1", "7", rec, *before));
    EXPECT_EQ(*stored(*index, kLearnGamesTree, std::string(kLib) + '\0' + "g1"), R"({"revision":"7","keys":[]})");
}

TEST_F(LearnNotes, OneCommentBelowTheRootListsItsTwoKeysAsByteArrays) {
    record::CanonicalRecord rec = testing::line_record({"h2e2"});
    rec.root.children[0].comment_external = "x";
    ASSERT_TRUE(index_game_notes(*index, "L", "G", "1", rec, {}));
    std::string a = "a" + std::string(kAfterH2e2) + '\0' + "L" + '\0' + "G" + '\0' + node_debug_text(rec.root.children[0].id) + '\0' + '\0';
    // Swaps the leading letter and the position and reuses the rest of the first key, which starts
    // after 1 + kAfterH2e2.size() bytes.
    std::string b = "b" + std::string(kNotesStart) + a.substr(1 + kAfterH2e2.size());
    const auto bytes = [](const std::string& s) {
        std::string out = "[";
        // Through unsigned char, so that bytes from 128 up would print as positive numbers where
        // char is signed.
        for (std::size_t i = 0; i < s.size(); ++i) out += (i ? "," : "") + std::to_string(static_cast<unsigned char>(s[i]));
        return out + "]";
    };
    EXPECT_EQ(*stored(*index, kLearnGamesTree, std::string("L") + '\0' + "G"),
              "{\"revision\":\"1\",\"keys\":[" + bytes(a) + "," + bytes(b) + "]}");
}

// Writes 30 of each sort, more than the limit of 24, so the cut shows, as does the order in which
// the survivors come.
TEST_F(LearnNotes, APositionGivesAtMost24OfEachAndTheSegmentsFirst) {
    for (int i = 0; i < 30; ++i) {
        // Two digits keep byte order equal to number order; with "L2" and "L10" the check that L23
        // is the last segment kept would not hold.
        const std::string lesson = fmt::format("L{:02}", i);
        // Segment keys start with "v" and the position, then lesson, node and the time the
        // position is shown, which matches the 100 in the value.
        const std::string key = "v" + std::string(kNotesStart) + '\0' + lesson + '\0' + "n" + '\0' + "100";
        ASSERT_TRUE(learn_index_put_value(*index, kLearnNotesTree, key,
                                          write_segment({"x", "h2e2", "m", "T", "c", "n", 100, 200})));
        record::CanonicalRecord rec = testing::line_record({"h2e2"});
        rec.root.children[0].comment_mine = "n" + std::to_string(i);
        rec.root.children[0].children.push_back(rec.root.children[0]);  // nothing below resolves the same
        // Black's reply starts from kAfterH2e2, so the copied comment also yields a "b" entry
        // there. The second query needs those entries to fill its other 24 places.
        rec.root.children[0].children[0].move_uci = "h9g7";
        rec.root.children[0].children[0].id = record::node_id_from_number(9);
        ASSERT_TRUE(index_game_notes(*index, kLib, fmt::format("g{:02}", i), "1", rec, {}));
    }
    // A note whose key lacks its game id part, an empty value and an unreadable one.
    ASSERT_TRUE(learn_index_put_value(*index, kLearnNotesTree, "a" + std::string(kAfterH2e2) + '\0' + "0",
                                      write_note({std::nullopt, "z", std::nullopt, "n", "t", false, 0, "", "x"})));
    // Sorts between the "0" entry and the real games, yet the query below still returns 24 "a"
    // notes: an unreadable value is skipped without using up a place.
    ASSERT_TRUE(learn_index_put_value(*index, kLearnNotesTree, "a" + std::string(kAfterH2e2) + '\0' + "00", "{bad"));
    auto start = read_position_references(*index, std::string(kNotesStart) + " - - 0 1");
    ASSERT_TRUE(start) << start.error();
    std::size_t videos = 0, notes_b = 0;
    for (const auto& r : *start) {
        if (r.video()) ++videos;
        if (r.game()) ++notes_b;
    }
    EXPECT_EQ(videos, 24u);
    EXPECT_EQ(notes_b, 24u);
    ASSERT_TRUE((*start)[0].video());
    EXPECT_EQ((*start)[0].video()->lesson_id, "L00");
    EXPECT_EQ((*start)[23].video()->lesson_id, "L23");

    auto after = read_position_references(*index, kAfterH2e2);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 48u);  // 24 notes here ("a"), then 24 of moves from here ("b")
    // Starts at 1 because entry 0 is the handwritten note, whose stored after is "z". Entries are
    // found by their key, while this field is returned as the value has it.
    for (std::size_t i = 1; i < 24; ++i) EXPECT_EQ((*after)[i].after, kAfterH2e2) << i;
    for (std::size_t i = 24; i < 48; ++i) EXPECT_EQ((*after)[i].before, kAfterH2e2) << i;
    ASSERT_TRUE((*after)[0].game());
    // The ids come from the key: this one ends after "0", so the library id is "0" and the game id
    // is empty instead of the entry being dropped.
    EXPECT_EQ((*after)[0].game()->library_id, "0");
    EXPECT_EQ((*after)[0].game()->game_id, "");
    EXPECT_EQ((*after)[1].game()->game_id, "g00");
    EXPECT_EQ(*(*after)[1].note, "n0");
    EXPECT_TRUE((*after)[1].game()->mine);

    const auto bad = read_position_references(*index, "xyz");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("FEN: ")) << bad.error();
}

// A lesson of two moves, the second chosen by the caller. Node m2 repeats the position of m1, so
// the second move need not be playable; the tests look only at the positions the moves start from.
lesson::LessonBundle two_move_bundle(std::string second_uci) {
    lesson::LessonBundle b;
    const auto after = core::normalize_fen(kAfterH2e2);
    b.nodes = {{"r", std::string(kNotesStart), std::nullopt, std::nullopt, true},
               {"m1", *after, "r", "h2e2", true},
               {"m2", *after, "m1", second_uci, true}};
    for (std::size_t i = 0; i < b.nodes.size(); ++i) b.node_index[b.nodes[i].node_id] = i;
    b.initial_node_id = "r";
    lesson::TimelineEvent e1;
    e1.event_id = "e1";
    e1.t_start_ms = 1000;
    e1.t_end_ms = 2000;
    e1.from_node_id = "r";
    e1.node_id = "m1";
    e1.uci = "h2e2";
    lesson::TimelineEvent e2 = e1;
    e2.event_id = "e2";
    e2.t_start_ms = 3000;
    e2.t_end_ms = 4000;
    e2.from_node_id = "m1";
    e2.node_id = "m2";
    e2.uci = second_uci;
    b.events = {e1, e2};
    return b;
}

TEST_F(LearnNotes, ALessonOpenedTwiceKeepsOneSetOfSegments) {
    const LessonIndexJob job{"lesson-1", "course-1", "Bài một", two_move_bundle("a6a7")};  // a soldier does not go back
    ASSERT_TRUE(write_lesson_segments(*index, job));
    ASSERT_TRUE(write_lesson_segments(*index, job));
    const auto all = scan_tree_prefix(*index, kLearnNotesTree, "v");
    ASSERT_TRUE(all);
    std::size_t live = 0;
    // Emptied keys still turn up in a scan, so only entries with a value are counted: one per
    // event, however often the lesson is written.
    for (const auto& [k, v] : *all) live += !v.empty();
    EXPECT_EQ(live, 2u);
    auto refs = read_position_references(*index, kNotesStart);
    ASSERT_TRUE(refs);
    ASSERT_EQ(refs->size(), 1u);
    const PositionRef& r = (*refs)[0];
    ASSERT_TRUE(r.video());
    EXPECT_EQ(r.move_text, "Pháo 2 bình 5");
    EXPECT_EQ(r.video()->lesson_id, "lesson-1");
    EXPECT_EQ(r.video()->parent_id, "course-1");
    EXPECT_EQ(r.video()->title, "Bài một");
    // The segment runs from when the position appeared, not from when the move began: 0 for the
    // initial node although its event starts at 1000, and for the second move 2000, the end of the
    // first event, rather than 3000.
    EXPECT_EQ(r.video()->t_shown_ms, 0u);
    EXPECT_EQ(r.video()->t_move_end_ms, 2000u);
    auto second = read_position_references(*index, kAfterH2e2);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ((*second)[0].move_text, "a6a7");  // the move text when it cannot be described
    EXPECT_EQ((*second)[0].video()->t_shown_ms, 2000u);

    // The lesson changed: its second move now shows later; the note at the old time goes.
    LessonIndexJob later = job;
    later.bundle.events[1].t_start_ms = 5000;
    later.bundle.events[1].t_end_ms = 6000;
    later.bundle.events[0].t_end_ms = 4500;
    ASSERT_TRUE(write_lesson_segments(*index, later));
    const auto moved = read_position_references(*index, kAfterH2e2);
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->size(), 1u);
    // Again the end of the first event, now 4500, and not the second event's start of 5000. The
    // time is part of the key, so the new segment does not overwrite the one at 2000; that one has
    // to be emptied, or two would be found.
    EXPECT_EQ((*moved)[0].video()->t_shown_ms, 4500u);
    ASSERT_EQ(read_position_references(*index, kNotesStart)->size(), 1u);

    ASSERT_TRUE(forget_lesson_segments(*index, "lesson-1"));
    EXPECT_TRUE(read_position_references(*index, kNotesStart)->empty());
    // Forgetting a lesson empties its own state as well as its segments.
    EXPECT_EQ(stored(*index, kLearnLessonsTree, "lesson-1"), "");
}

}  // namespace
}  // namespace velqa::app
