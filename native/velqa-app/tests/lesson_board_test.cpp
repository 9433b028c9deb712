/*
 * Checks how a lesson bundle becomes a board of records, how that board answers for a moment in
 * time, and how a background job builds it. Small builders make timeline events on top of
 * generated or hand-made bundles, and opened() turns a bundle into a board, consuming it. The
 * board tests then compare node ids, views, marks and the shown session with the events that were
 * put in. The job tests drive the same build through a fake prepared lesson, two guards, a cancel
 * flag and a one-place result channel, and count the wakes.
 */
#include "velqa-app/learn/lesson_board.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bundle_gen.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-record/tsm.hpp"

namespace velqa::app {
namespace {

using lesson::LessonBundle;
using lesson::TimelineEvent;
using lesson::TimelineEventKind;

// Ranks are listed from rank 9 down to rank 0, so Red's back rank comes last and the trailing w
// gives Red the first move. The squares named in the tests below, such as a0 for a rook and e0 for
// the general, are read from this layout.
constexpr std::string_view kLessonStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

// The generator adds two roots on top of the requested nodes: 100'000 gives 100'002. A fixed seed
// keeps the bundle the same from run to run.
LessonBundle generated(std::size_t nodes = 40, std::uint64_t seed = 5) {
    auto b = lesson::parse_lesson_bundle(lesson_gen::generate_bundle_text({.seed = seed, .nodes = nodes}));
    EXPECT_TRUE(b) << b.error().text();
    return std::move(*b);
}

// The id is derived from seq, so events in one list need different seq values to have different
// ids.
TimelineEvent ev(TimelineEventKind kind, std::uint64_t seq, std::uint64_t start, std::uint64_t end) {
    TimelineEvent e;
    e.event_id = "e" + std::to_string(seq);
    e.kind = kind;
    e.seq = seq;
    e.t_start_ms = start;
    e.t_end_ms = end;
    return e;
}
// Reads the parent and the move from the bundle, so the node must exist in it, and the bundle must
// still be whole: call this before moving it into opened().
TimelineEvent move_to(const LessonBundle& b, const std::string& node, std::uint64_t seq, std::uint64_t start,
                      std::uint64_t end) {
    TimelineEvent e = ev(TimelineEventKind::Move, seq, start, end);
    const auto* n = lesson::lesson_bundle_find_node(b, node);
    e.node_id = node;
    e.from_node_id = n->parent_id;
    // A root has no move of its own, and the event then carries an empty one.
    e.uci = n->uci.value_or("");
    return e;
}
// Start and end are equal, yet the node stays shown until a later move or reset, as the view test
// checks.
TimelineEvent reset_to(const std::string& node, std::uint64_t seq, std::uint64_t start) {
    TimelineEvent e = ev(TimelineEventKind::Reset, seq, start, start);
    e.node_id = node;
    return e;
}
TimelineEvent arrow(std::string uci, std::uint64_t seq, std::uint64_t start, std::uint64_t end) {
    TimelineEvent e = ev(TimelineEventKind::Arrow, seq, start, end);
    e.uci = std::move(uci);
    return e;
}
TimelineEvent circle(std::string square, std::uint64_t seq, std::uint64_t start, std::uint64_t end) {
    TimelineEvent e = ev(TimelineEventKind::Circle, seq, start, end);
    e.square = std::move(square);
    return e;
}
// Also an instant event: a section stays current until the next section event starts.
TimelineEvent section(std::string id, std::string title, std::uint64_t seq, std::uint64_t start) {
    TimelineEvent e = ev(TimelineEventKind::Section, seq, start, start);
    e.section_id = std::move(id);
    e.label = "Phần";
    e.title = std::move(title);
    return e;
}
// Unlike moves and sections, a card counts only between its start and its end, and it hides the
// board only when covers is true.
TimelineEvent card(bool covers, std::uint64_t seq, std::uint64_t start, std::uint64_t end) {
    TimelineEvent e = ev(TimelineEventKind::Card, seq, start, end);
    e.card = "logo_in";
    e.covers_board = covers;
    return e;
}

// The first main-line children of the first root: root, a, b; and a node of the second root.
struct Chain {
    std::string root, a, b, other_root, other;
};
// Takes the two roots from the first two places in the list. A field stays empty when no matching
// node is found, so a test that needs a deep node asserts on it first.
Chain chain_of(const LessonBundle& bundle) {
    Chain c;
    c.root = bundle.nodes[0].node_id;
    c.other_root = bundle.nodes[1].node_id;
    for (const auto& n : bundle.nodes) {
        if (!n.parent_id || !n.mainline) continue;
        if (*n.parent_id == c.root) c.a = n.node_id;
        // Works in the same pass because a parent stands before its children in a bundle, so a is
        // already set when its child comes by.
        if (!c.a.empty() && *n.parent_id == c.a) c.b = n.node_id;
        if (*n.parent_id == c.other_root) c.other = n.node_id;
    }
    return c;
}

// Takes the bundle by value and gives it up to the board. Node ids a test needs later must be
// copied out beforehand, as chain_of does.
LessonBoard opened(LessonBundle b) {
    auto board = open_lesson_board(std::move(b));
    EXPECT_TRUE(board) << board.error();
    return std::move(*board);
}

TEST(LessonBoard, RecordsFollowTheTreeWithOrdinaryNodeIds) {
    LessonBundle bundle = generated(120);
    // Opening consumes the bundle, so the expected nodes are kept in a copy.
    const LessonBundle copy = bundle;
    LessonBoard board = opened(std::move(bundle));
    // One record for each root, and the generated bundle has two.
    ASSERT_EQ(board.records.size(), 2u);
    EXPECT_EQ(board.node_index.size(), copy.nodes.size());
    EXPECT_EQ(board.node_by_record.size(), copy.nodes.size());
    for (std::size_t i = 0; i < copy.nodes.size(); ++i) {
        const auto& n = copy.nodes[i];
        const LessonNodeRef ref = board.node_index.at(n.node_id);
        // Numbers run through the whole bundle in list order, not per record: the first root gets
        // 1, the second root 2 and the node after them 3. Ids within one record can therefore have
        // gaps.
        EXPECT_EQ(ref.id, record::node_id_from_number(i + 1));
        EXPECT_TRUE(record::parse_node_id(ref.id.str())) << ref.id.str();
        // The way back from a record node to the lesson node needs the record index together with
        // the packed id.
        EXPECT_EQ((board.node_by_record.at({ref.record_index, ref.id.packed()})), n.node_id);
        const record::RecordNode* rn = find_record_node_in_tree(board.records[ref.record_index].root, ref.id);
        ASSERT_NE(rn, nullptr);
        if (!n.parent_id) {
            // Compares addresses: the lookup must return the record's own root, not an equal node
            // elsewhere.
            EXPECT_EQ(rn, &board.records[ref.record_index].root);
            EXPECT_EQ(board.records[ref.record_index].start_fen, n.fen);
            continue;
        }
        EXPECT_EQ(rn->move_uci, *n.uci);
        // The record node carries no move text; the board keeps it apart in move_texts, under the
        // lesson's node id.
        EXPECT_FALSE(rn->move_san);
        EXPECT_FALSE(board.move_texts.at(n.node_id).empty());
        const LessonNodeRef parent = board.node_index.at(*n.parent_id);
        // A child must land in the same record as its parent, or the parent lookup below would
        // search the wrong tree.
        EXPECT_EQ(parent.record_index, ref.record_index);
        const record::RecordNode* pn = find_record_node_in_tree(board.records[ref.record_index].root, parent.id);
        ASSERT_NE(pn, nullptr);
        EXPECT_TRUE(std::any_of(pn->children.begin(), pn->children.end(), [&](const auto& c) { return c.id == ref.id; }));
    }
    for (const auto& rec : board.records) {
        EXPECT_EQ(rec.meta.title, "Bài học");
        EXPECT_FALSE(rec.game_id);
        EXPECT_EQ(rec.tsm_version, 2u);
        EXPECT_TRUE(record::validate_record_tree(rec)) << rec.start_fen;
    }
}

// A lesson record is saved and reopened as TSM like any other game.
TEST(LessonBoard, ALessonRecordSavesAsTsmAndReopens) {
    LessonBoard board = opened(generated(60));
    for (const auto& rec : board.records) {
        const auto bytes = record::encode_tsm_record(rec);
        ASSERT_TRUE(bytes) << record::tsm_error_message(bytes.error());
        const auto back = record::read_tsm_bytes(*bytes);
        ASSERT_TRUE(back) << record::tsm_error_message(back.error());
        EXPECT_EQ(back->root, rec.root);
        EXPECT_EQ(back->start_fen, rec.start_fen);
    }
}

// Each case spoils one thing in a good bundle and expects the exact error text, so changing a
// message means changing it here too.
TEST(LessonBoard, OpeningRefusesWhatTheBoardCannotShow) {
    const LessonBundle good = generated(10);
    // Starts after the two roots and relies on the first root having a child; the loop has no
    // other end.
    std::size_t first_child = 2;  // the first child of the first root (Red to move)
    while (good.nodes[first_child].parent_id != good.nodes[0].node_id) ++first_child;
    struct Case {
        const char* name;
        std::function<void(LessonBundle&)> edit;
        std::string error;
    };
    const Case cases[] = {
        {"root of nine rows", [](LessonBundle& b) { b.nodes[0].fen = "9/9/9/9/9/9/9/9/9 w"; }, "FEN gốc: BadRankCount"},
        {"root with a bad character",
         [](LessonBundle& b) { b.nodes[0].fen = "rnbakabnx/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w"; },
         "FEN gốc: BadChar('x')"},
        {"node without a move", [&](LessonBundle& b) { b.nodes[first_child].uci.reset(); }, "nút thiếu nước đi"},
        {"node before its parent",
         [&](LessonBundle& b) {
             // Looks for a node whose parent is not a root and swaps it into place 2, right after
             // the roots. Its parent sits at place 2 or later, so after the swap the child comes
             // first and has nothing to attach to. In the starting layout used by the two move
             // cases further down, the rook on a0 is blocked by its own pawn on a3, so a0a5 is
             // illegal, while a1 is empty, so a1a2 moves no piece.
             for (std::size_t i = 3; i < b.nodes.size(); ++i)
                 if (*b.nodes[i].parent_id != b.nodes[0].node_id && *b.nodes[i].parent_id != b.nodes[1].node_id) {
                     std::swap(b.nodes[2], b.nodes[i]);
                     return;
                 }
         },
         "gói có nút mồ côi"},
        {"an illegal move", [&](LessonBundle& b) { b.nodes[first_child].uci = "a0a5"; }, "Nước trái luật: a0a5"},
        {"a move of no piece", [&](LessonBundle& b) { b.nodes[first_child].uci = "a1a2"; },
         "Không có quân đúng bên: a1a2"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so one edit never carries over to the next.
        LessonBundle b = good;
        c.edit(b);
        const auto board = open_lesson_board(std::move(b));
        ASSERT_FALSE(board) << c.name;
        EXPECT_EQ(board.error(), c.error) << c.name;
    }
}

// A hand-made chain of horse moves back and forth, `plies` long.
LessonBundle horse_chain(std::size_t plies) {
    // Red and Black each move a horse out and back, so the position returns to the start every
    // four plies and the line can grow to any length with legal moves.
    static constexpr const char* kDance[] = {"h0g2", "h9g7", "g2h0", "g7h9"};
    LessonBundle b;
    b.nodes.push_back({"r", std::string(kLessonStart), std::nullopt, std::nullopt, true});
    for (std::size_t i = 0; i < plies; ++i)
        b.nodes.push_back({"m" + std::to_string(i), "", i == 0 ? "r" : "m" + std::to_string(i - 1), kDance[i % 4], true});
    // No parser runs here, so the index from node id to place is filled by hand.
    for (std::size_t i = 0; i < b.nodes.size(); ++i) b.node_index[b.nodes[i].node_id] = i;
    return b;
}

TEST(LessonBoard, LinesLongerThanARecordHoldsAreRefused) {
    // The limit counts plies, not nodes: 512 plies plus the root make 513 nodes and still open,
    // and one more ply is refused.
    EXPECT_TRUE(open_lesson_board(horse_chain(512)));
    const auto deep = open_lesson_board(horse_chain(513));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), kLessonLineTooLong);
}

// Each row gives a time and what must hold there. Cards and marks cover their start but not their
// end: the card of 0 to 500 still covers at 499 and no longer at 500, and the three marks of 3000
// to 4000 are there at 3999 and gone at 4000. A move is held until the next one, so a still shows
// at 1999 though its event ended at 1100.
TEST(LessonBoard, ViewsFollowTheEvents) {
    LessonBundle b = generated();
    const Chain c = chain_of(b);
    ASSERT_FALSE(c.b.empty());
    ASSERT_FALSE(c.other.empty());
    // Shown until the first move or reset starts, here for every time below 1000.
    b.initial_node_id = c.root;
    b.events = {
        card(true, 0, 0, 500),
        section("s1", "Mở đầu", 1, 0),
        move_to(b, c.a, 2, 1000, 1100),  // held long after its end
        move_to(b, c.b, 3, 2000, 2000),
        reset_to(c.root, 4, 2000),  // same start: the later one wins
        section("s2", "Giữa ván", 5, 3000),
        arrow("a0a2", 6, 3000, 4000),
        circle("a1", 7, 3000, 4000),  // an empty square in the root's position
        circle("e0", 8, 3000, 4000),
        section("s1", "Mở đầu (lại)", 9, 5000),  // a later event of one id replaces the map's entry
        reset_to(c.other, 10, 6000),
    };
    LessonBoard board = opened(std::move(b));
    struct Case {
        std::uint64_t t;
        std::string node;
        std::optional<std::string> section_title;
        bool covered;
        std::size_t marks;
    };
    const Case cases[] = {
        {0, c.root, "Mở đầu (lại)", true, 0},    {499, c.root, "Mở đầu (lại)", true, 0},
        {500, c.root, "Mở đầu (lại)", false, 0}, {1000, c.a, "Mở đầu (lại)", false, 0},
        {1999, c.a, "Mở đầu (lại)", false, 0},   {2000, c.root, "Mở đầu (lại)", false, 0},
        {3000, c.root, "Giữa ván", false, 3},    {3999, c.root, "Giữa ván", false, 3},
        {4000, c.root, "Giữa ván", false, 0},    {6000, c.other, "Mở đầu (lại)", false, 0},
    };
    for (const Case& k : cases) {
        const LessonBoardView v = lesson_board_view_at(board, k.t);
        EXPECT_EQ(v.node_id, k.node) << k.t;
        EXPECT_EQ(v.current_section ? std::optional(v.current_section->title) : std::nullopt, k.section_title) << k.t;
        EXPECT_EQ(v.board_covered, k.covered) << k.t;
        EXPECT_EQ(v.marks.size(), k.marks) << k.t;
        // The last row moves to the second root's tree, so the record index has to change with the
        // node.
        EXPECT_EQ(v.record_index, board.node_index.at(k.node).record_index) << k.t;
    }
    // Marks on the board: the arrow from a rook, no ring on the empty square, a ring on
    // the general; indices count every mark.
    lesson_board_seek(board, 3500);
    ASSERT_EQ(board.view.node_id, c.root);
    const auto marks = lesson_board_marks(board);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].kind, BoardOverlayMark::kArrow);
    // Board rows count from the top while square names count from Red's side, so row is 9 minus
    // rank: a0 becomes file 0, row 9 and a2 becomes file 0, row 7.
    EXPECT_EQ((std::array{marks[0].from_file, marks[0].from_rank, marks[0].to_file, marks[0].to_rank}),
              (std::array<std::uint8_t, 4>{0, 9, 0, 7}));
    EXPECT_EQ(marks[0].index, 0);
    EXPECT_EQ(marks[0].colour, kLessonArrowColour);
    EXPECT_EQ(marks[1].kind, BoardOverlayMark::kRing);
    const auto start = core::parse_fen_position(kLessonStart);
    // The ring names the piece by its id, here the one on e0, which is file 4, row 9.
    EXPECT_EQ(marks[1].id, core::piece_on(start->pieces, 4, 9)->id);
}

TEST(LessonBoard, ArrowsFromEmptySquaresAreLeftOutButKeepTheCount) {
    LessonBundle b = generated();
    b.initial_node_id = b.nodes[0].node_id;
    // Only the second event can be drawn: a1 is empty, b0 names a single square where an arrow
    // needs two, and x is not a file of the board.
    b.events = {arrow("a1a3", 0, 0, 10), arrow("a0a1", 1, 0, 10), arrow("b0", 2, 0, 10), circle("x9", 3, 0, 10)};
    const LessonBoard board = opened(std::move(b));
    const auto marks = lesson_board_marks(board);
    ASSERT_EQ(marks.size(), 1u);
    // The surviving arrow was second in the list and keeps index 1, so dropping a mark does not
    // renumber the ones after it.
    EXPECT_EQ(marks[0].index, 1);
}

TEST(LessonBoard, SeeksMoveTheSessionOrBuildANewOne) {
    LessonBundle b = generated();
    const Chain c = chain_of(b);
    b.initial_node_id = c.root;
    b.events = {move_to(b, c.a, 0, 1000, 1000), move_to(b, c.b, 1, 2000, 2000), reset_to(c.other_root, 2, 3000)};
    LessonBoard board = opened(std::move(b));
    ASSERT_TRUE(board.shown);
    EXPECT_EQ(board.shown->current, board.node_index.at(c.root).id);
    EXPECT_TRUE(board.shown->settings.human_red);
    EXPECT_FALSE(board.shown->settings.vs_ai);
    EXPECT_EQ(board.shown->seed, 1'234'567u);
    EXPECT_FALSE(board.shown->library_key);
    // Changes the shown session only, not the stored record, which lets the steps below tell a
    // moved session from a rebuilt one.
    board.shown->record.meta.user_note = "ghi chú của tôi";  // the learner's own change

    struct Step {
        std::uint64_t t;
        bool changed;
        std::string node;
        bool kept_note;
    };
    const Step steps[] = {
        {1500, true, c.a, true},           // same record: the session moves, keeps the note
        {1500, false, c.a, true},          // the same time again
        {1999, false, c.a, true},          // another time, same node
        {2500, true, c.b, true},
        {500, true, c.root, true},         // back before the first move
        {3000, true, c.other_root, false},  // another root: a fresh session from the stored record
        {1000, true, c.a, false},
    };
    // The return value says whether the shown node changed. The time is stored either way: going
    // from 1500 to 1999 returns false but still sets time_ms to 1999.
    for (const Step& s : steps) {
        EXPECT_EQ(lesson_board_seek(board, s.t), s.changed) << s.t;
        EXPECT_EQ(board.time_ms, s.t);
        ASSERT_TRUE(board.shown) << s.t;
        EXPECT_EQ(board.view.node_id, s.node) << s.t;
        EXPECT_EQ(board.shown->current, board.node_index.at(s.node).id) << s.t;
        EXPECT_EQ(board.shown->record.meta.user_note == "ghi chú của tôi", s.kept_note) << s.t;
    }
    // An unknown node id gives no session instead of failing.
    EXPECT_EQ(lesson_board_session_for_node(board, "n-unknown"), std::nullopt);
}

TEST(LessonBoard, NoEventsAndNoInitialNodeShowNothing) {
    LessonBundle b = generated();
    b.events.clear();
    b.initial_node_id.reset();
    LessonBoard board = opened(std::move(b));
    EXPECT_FALSE(board.shown);
    // With neither events nor an initial node, seeking to any of these times changes nothing, so
    // it reports false.
    for (std::uint64_t t : {0, 1, 100000}) {
        EXPECT_FALSE(lesson_board_seek(board, t));
        EXPECT_FALSE(board.view.node_id);
        EXPECT_FALSE(board.view.current_section);
        EXPECT_TRUE(lesson_board_marks(board).empty());
        EXPECT_FALSE(board.shown);
    }
    // A board whose node goes away drops its session and says so once.
    LessonBundle b2 = generated();
    b2.initial_node_id.reset();
    // The single event starts at 100 and there is no initial node, so before that time no node is
    // shown. Seeking back to 0 drops the session and returns true; 50 finds nothing left to drop
    // and returns false.
    b2.events = {reset_to(b2.nodes[0].node_id, 0, 100)};
    LessonBoard board2 = opened(std::move(b2));
    EXPECT_TRUE(lesson_board_seek(board2, 100));
    EXPECT_TRUE(board2.shown);
    EXPECT_TRUE(lesson_board_seek(board2, 0));
    EXPECT_FALSE(board2.shown);
    EXPECT_FALSE(lesson_board_seek(board2, 50));
}

// The bundle checks replay relocations only; the board plays by the rules. Such a bundle
// passes validation and fails to open.
LessonBundle valid_bundle_with_an_illegal_move() {
    // Zero generated nodes leave just the roots, so the node added below is the only move in the
    // tree.
    base::Json doc = lesson_gen::generate_bundle_json({.seed = 2, .nodes = 0, .events = 1});
    auto& tree = *(*doc.if_object())["tree"].if_object();
    const std::string root_id = *(*tree["roots"].if_array())[0].if_object()->at("node_id").if_string();
    // The first rank of Red reads 1RB instead of RNB: the rook has left a0 and stands on b0 in
    // place of its own horse, with Black to move. This is exactly what moving the piece from a0 to
    // b0 gives, so the stored position agrees with the move.
    const std::string fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/1RBAKABNR b";  // rook took its horse
    const std::vector<std::string> path{"a0b0"};
    (*tree["nodes"].if_array()).push_back(base::JsonObject{{"node_id", lesson::lesson_node_id(kLessonStart, path)},
                                                           {"parent_id", root_id},
                                                           {"uci", "a0b0"},
                                                           {"fen", fen},
                                                           {"mainline", true}});
    // Must come after the node is added, so that the hashes cover the changed tree.
    lesson_gen::rehash_bundle(doc);
    auto bundle = lesson::validate_lesson_bundle(doc);
    EXPECT_TRUE(bundle) << bundle.error().text();
    // The expectation above does not end the function, so a failed validation returns an empty
    // bundle and avoids reading a missing value.
    return bundle ? std::move(*bundle) : LessonBundle{};
}

TEST(LessonBoard, AValidBundleWithAnIllegalMoveFailsOnTheBoard) {
    const auto board = open_lesson_board(valid_bundle_with_an_illegal_move());
    ASSERT_FALSE(board);
    EXPECT_EQ(board.error(), "Nước trái luật: a0b0");
}

// The job over a stand-in for the account host's prepared lesson.
struct FakePrepared {
    std::optional<LessonBundle> bundle;
    bool board_data = false;
    std::function<void()> on_take;  // runs when the job takes the bundle out
};
// Runs the hook while the bundle is still in place, then leaves the lesson without one. The
// outcome test relies on this when it checks that a ready lesson no longer holds its bundle.
std::optional<LessonBundle> take_lesson_bundle(FakePrepared& p) {
    if (p.on_take) p.on_take();
    return std::exchange(p.bundle, std::nullopt);
}
// Tells two kinds of missing bundle apart: with no board data declared the job is ready without a
// board, but declared data that is absent is a failure.
bool lesson_declares_board_data(const FakePrepared& p) { return p.board_data; }

using Result = LessonBoardJobResult<FakePrepared>;

// Owns everything a job shares with its receiver. The test keeps its own handles to the channel,
// guards, flag and counter, so it can change or read them after the job has been built.
struct JobRun {
    std::shared_ptr<base::Channel<Result>> results = std::make_shared<base::Channel<Result>>(1);
    content::SessionGuard first = content::new_session_guard(), second = content::new_session_guard();
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    // Atomic because the wake may run on the job's thread while the test holds the counter.
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);

    LessonBoardJob<FakePrepared> job(FakePrepared p) {
        // The wake callback holds its own reference to the counter, so the counter lives as long
        // as the job does.
        return {std::move(p), results, first, second, cancel, [w = wakes] { ++*w; }};
    }
};

// In the outcome column 0 is ready, 1 is cancelled and 2 is failed. The cancel flag and both
// guards can each stop a job alone, and every outcome, a cancelled one included, sends one result
// and wakes the receiver once.
TEST(LessonBoardJob, OutcomesByWhatTheLessonHolds) {
    struct Case {
        const char* name;
        std::function<FakePrepared()> lesson;
        std::function<void(JobRun&)> before;
        std::size_t outcome;  // index in the result's variant
        bool has_board;
    };
    const auto none = [](JobRun&) {};
    const Case cases[] = {
        {"a bundle", [] { return FakePrepared{generated(), true}; }, none, 0, true},
        {"no board data", [] { return FakePrepared{std::nullopt, false}; }, none, 0, false},
        {"board data declared but missing", [] { return FakePrepared{std::nullopt, true}; }, none, 2, false},
        {"a valid bundle with an illegal move", [] { return FakePrepared{valid_bundle_with_an_illegal_move(), true}; },
         none, 2, false},
        {"a bundle the board refuses",
         [] {
             FakePrepared p{generated(), true};
             p.bundle->nodes[2].uci = "a0a5";
             return p;
         },
         none, 2, false},
        {"cancelled before it starts", [] { return FakePrepared{generated(), true}; },
         [](JobRun& r) { r.cancel->store(true); }, 1, false},
        {"the first guard's generation moved", [] { return FakePrepared{generated(), true}; },
         [](JobRun& r) { r.first.generation->fetch_add(1); }, 1, false},
        {"the second guard stopped", [] { return FakePrepared{generated(), true}; },
         [](JobRun& r) { r.second.stopped->store(true); }, 1, false},
    };
    for (const Case& c : cases) {
        JobRun run;
        c.before(run);
        // Runs on the calling thread, so the result is already in the channel when it returns and
        // no waiting is needed.
        run_lesson_board_job(run.job(c.lesson()));
        auto result = run.results->try_receive();
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->outcome.index(), c.outcome) << c.name;
        EXPECT_EQ(*run.wakes, 1) << c.name;
        if (auto* ready = std::get_if<Result::Ready>(&result->outcome)) {
            EXPECT_EQ(ready->board.has_value(), c.has_board) << c.name;
            ASSERT_TRUE(ready->lesson) << c.name;
            EXPECT_FALSE(ready->lesson->bundle) << c.name;  // the bundle went into the board
            // The result carries the first guard, sharing the same generation counter, so the
            // receiver can check later whether the result is still current.
            EXPECT_EQ(ready->guard.generation, run.first.generation);
            EXPECT_TRUE(content::session_guard_current(ready->guard));
        }
    }
}

// The wake depends on the result being accepted by the channel: with the channel closed, a
// finished board is let go and nobody is woken.
TEST(LessonBoardJob, AResultForNoOneIsDroppedWithoutAWake) {
    JobRun run;
    run.results->close();  // the receiver went away
    run_lesson_board_job(run.job(FakePrepared{generated(), true}));
    EXPECT_EQ(*run.wakes, 0);
}

// Closing a lesson while its large board is being built stops the build: the result is
// Cancelled, never a half-built board. The invalidation comes from another thread at a
// fixed point of the build (joined before the build goes on), so the test does not race.
TEST(LessonBoardJobSlow, ACancelFromAnotherThreadStopsA100000NodeBuild) {
    const LessonBundle big = generated(100'000, 8);
    ASSERT_EQ(big.nodes.size(), 100'002u);
    {
        // Whole, it opens (and numbers every node).
        const auto board = open_lesson_board(big);
        ASSERT_TRUE(board) << board.error();
        EXPECT_EQ(board->node_index.size(), 100'002u);
    }
    {
        // Halfway through the nodes another thread cancels; the next check stops the build.
        std::atomic<bool> cancel{false};
        std::size_t checks = 0;
        const auto board = open_lesson_board(big, [&] {
            // The helper thread is joined before the flag is read, so this very call returns
            // false.
            if (++checks == 50'000) std::jthread([&] { cancel.store(true, std::memory_order_release); }).join();
            return !cancel.load(std::memory_order_acquire);
        });
        ASSERT_FALSE(board);
        EXPECT_EQ(board.error(), kLessonOpenCancelled);
        // The count stays at 50'000 because the build stops at the first false answer and does not
        // ask again.
        EXPECT_EQ(checks, 50'000u);
    }
    // The plus turns each lambda into a plain function pointer, giving both the one type a braced
    // list needs. One way sets the shared cancel flag, the other moves the second guard's
    // generation.
    for (const auto invalidate : {+[](JobRun& r) { r.cancel->store(true, std::memory_order_release); },
                                  +[](JobRun& r) { r.second.generation->fetch_add(1, std::memory_order_release); }}) {
        JobRun run;
        // The job has passed its first check when it takes the bundle; the guards fail
        // from another thread then, and the build's own checks must notice.
        FakePrepared lesson{big, true};
        // The hook refers to run and invalidate on this stack frame, so both must outlive the job.
        // They do, as job is declared after them and its thread is joined first.
        lesson.on_take = [&] { std::jthread([&] { invalidate(run); }).join(); };
        std::jthread job = start_lesson_board_job(run.job(std::move(lesson)));
        Result result;
        ASSERT_EQ(run.results->receive_for(std::chrono::seconds(120), result), base::ReceiveStatus::Item);
        EXPECT_TRUE(std::holds_alternative<Result::Cancelled>(result.outcome));
        // The wake follows the sending of the result, so the result can arrive before the wake is
        // counted; joining first makes the count final.
        job.join();
        EXPECT_EQ(*run.wakes, 1);
    }
}

}  // namespace
}  // namespace velqa::app
