#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../velqa-account-host/tests/scene_fixtures.hpp"
#include "bundle_gen.hpp"
#include "velqa-account-host/scene/scene_board.hpp"
#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-account-host/lesson/lesson_open.hpp"
#include "velqa-app/study/review_view.hpp"
#include "velqa-shell-desktop/hosts/board_arrows.hpp"
#include "velqa-shell-desktop/hosts/ui_actions.hpp"
#include "velqa-shell-desktop/lesson/embedded_player.hpp"
#include "velqa-shell-desktop/lesson/lesson_actions.hpp"
#include "velqa-shell-desktop/lesson/lesson_host.hpp"
#include "velqa-shell-desktop/lesson/lesson_player_facts.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/record/record_wiring.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include <functional>

namespace velqa::shell {
namespace {

using screens::LessonPlayerAction;
using Kind = screens::LessonPlayerAction::Kind;
using accounthost::StudyCode;

// Every call the actions make of the medium, as text in order.
class RecordingMedium final : public LessonMedium {
public:
    std::vector<std::string> calls;
    // Only scene actions depend on this: with false, a scene lesson's playback and seek must leave
    // calls empty.
    bool running = true;
    // What each scene call returns. Any value but kSceneOk makes the call a failed one, which the
    // handler must pass on to scene_fail.
    std::uint8_t answer = kSceneOk;
    void video_seek(std::uint32_t ms) override { calls.push_back("video seek " + std::to_string(ms)); }
    // std::to_string writes a double with six decimals, so a rate of 0.5 is recorded as "video
    // play 0.500000". The scene side takes whole thousandths and has no such tail.
    void video_playback(bool playing, double rate) override {
        calls.push_back(std::string("video ") + (playing ? "play " : "pause ") + std::to_string(rate));
    }
    void video_pause() override { calls.push_back("video pause"); }
    bool scene_running() const override { return running; }
    std::uint8_t scene_seek(std::uint64_t sample) override {
        calls.push_back("scene seek " + std::to_string(sample));
        return answer;
    }
    std::uint8_t scene_set_rate(std::uint32_t permille) override {
        calls.push_back("scene rate " + std::to_string(permille));
        return answer;
    }
    std::uint8_t scene_set_playing(bool playing) override {
        calls.push_back(std::string("scene ") + (playing ? "play" : "pause"));
        return answer;
    }
    void scene_fail(std::uint8_t code) override { calls.push_back("scene fail " + std::to_string(code)); }
    // The code of a session that has already stopped, set by the test alone. scene_fail above only
    // records its call and does not change this, so a medium that reported a failure still accepts
    // the next seek.
    std::uint8_t failure = kSceneOk;
    std::uint8_t scene_failure() const override { return failure; }
};

// Each call opens a board of its own, so a test is free to seek it, rewrite its events or move its
// view without touching another test's. The checks are EXPECT, not ASSERT, because ASSERT cannot
// be used in a function that returns a value.
app::LessonBoard generated_board(std::uint64_t seed = 3) {
    auto bundle = lesson::parse_lesson_bundle(lesson_gen::generate_bundle_text({.seed = seed, .nodes = 30}));
    EXPECT_TRUE(bundle);
    auto board = app::open_lesson_board(std::move(*bundle));
    EXPECT_TRUE(board) << board.error();
    return std::move(*board);
}

LessonPlayerAction playback(bool playing, float rate) { return {Kind::Playback, 0, playing, rate}; }
// A seek carries its milliseconds in the action's index field, which is a std::size_t. The seeks
// beyond 32 bits in the table below therefore need a 64-bit std::size_t to arrive uncut.
LessonPlayerAction seek(std::uint64_t ms) { return {Kind::Seek, std::size_t(ms), false, 1.0f}; }

TEST(LessonActions, PlaybackRatesAndSeeksReachTheMediumInItsUnits) {
    // Half the range is enough to overflow once milliseconds are turned into samples (times 48),
    // so the expected result is the largest 64-bit value and not a wrapped one.
    constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max() / 2;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The two media have different units and limits. A scene takes thousandths from 750 to 2000
    // (0.3 gives 750, 1.2345 gives 1235) and samples at 48 to the millisecond (1500 ms gives
    // 72000). A video takes a factor from 0.5 to 2.0 and milliseconds that stop at 4294967295. NaN
    // must come out as the upper limit on both, never reach the medium as NaN.
    struct Case {
        const char* name;
        bool scene;
        bool running;
        LessonPlayerAction action;
        std::vector<std::string> calls;
    } cases[] = {
        // The rate goes first: a pause keeps the chosen speed.
        {"scene slow pause", true, true, playback(false, 0.3f), {"scene rate 750", "scene pause"}},
        {"scene fast play", true, true, playback(true, 3.0f), {"scene rate 2000", "scene play"}},
        {"scene half away", true, true, playback(true, 1.2345f), {"scene rate 1235", "scene play"}},
        {"scene NaN", true, true, playback(true, nan), {"scene rate 2000", "scene play"}},
        {"scene without session", true, false, playback(true, 1.0f), {}},
        {"video slow", false, true, playback(true, 0.3f), {"video play 0.500000"}},
        {"video fast", false, true, playback(true, 3.0f), {"video play 2.000000"}},
        {"video NaN", false, true, playback(false, nan), {"video pause 2.000000"}},
        {"scene seek", true, true, seek(1500), {"scene seek 72000"}},
        {"scene seek saturates", true, true, seek(kHuge), {"scene seek 18446744073709551615"}},
        {"video seek", false, true, seek(1500), {"video seek 1500"}},
        {"video seek past 32 bits", false, true, seek(5'000'000'000ull), {"video seek 4294967295"}},
        {"scene seek without session", true, false, seek(10), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LessonShellState lesson;
        // The presence of scene_lesson alone decides which medium an action goes to; without it
        // the same action is a video's. There is no board and no callback in these cases, so the
        // handler has to manage without either.
        if (c.scene) lesson.scene_lesson = "scene-key";
        RecordingMedium medium;
        medium.running = c.running;
        LessonActionCalls calls;
        handle_lesson_player_action(lesson, medium, calls, c.action);
        EXPECT_EQ(medium.calls, c.calls);
    }
}

// The rate goes out before the play state, so a refused rate must stop the step: "scene play" is
// missing from the list. The second action shows that one refusal does not block later ones: 2 ms
// is sent as sample 96 and its own failure is reported again.
TEST(LessonActions, AFailingSceneCallIsRecordedAndEndsTheStep) {
    LessonShellState lesson;
    lesson.scene_lesson = "k";
    RecordingMedium medium;
    medium.answer = 4;
    LessonActionCalls calls;
    handle_lesson_player_action(lesson, medium, calls, playback(true, 1.5f));
    EXPECT_EQ(medium.calls, (std::vector<std::string>{"scene rate 1500", "scene fail 4"}));
    medium.calls.clear();
    handle_lesson_player_action(lesson, medium, calls, seek(2));
    EXPECT_EQ(medium.calls, (std::vector<std::string>{"scene seek 96", "scene fail 4"}));
}

// A failed session's clock no longer moves: a seek (the slider, the 10 s steps, a section) says
// why instead of doing nothing, and leaves the board where the stopped lecture is.
TEST(LessonActions, ASeekOfAFailedSceneSessionTellsTheLearnerWhy) {
    using accounthost::ScenePlaybackError;
    for (const ScenePlaybackError e : {ScenePlaybackError::Output, ScenePlaybackError::Decode}) {
        SCOPED_TRACE(int(e));
        LessonShellState lesson;
        lesson.scene_lesson = "k";
        lesson.board = generated_board();
        // The board's time before the seek, to prove below that a refused seek does not move the
        // board ahead of the sound.
        const std::uint64_t before = lesson.board->time_ms;
        RecordingMedium medium;
        medium.failure = std::uint8_t(e);
        int opened = 0, redraws = 0;
        LessonActionCalls calls;
        calls.open_board_game = [&] { ++opened; };
        calls.request_redraw = [&] { ++redraws; };
        // The target is the start of the last event, far enough along that a board which followed
        // the seek by mistake would show it in time_ms.
        handle_lesson_player_action(lesson, medium, calls, seek(lesson.board->bundle.events.back().t_start_ms));
        EXPECT_TRUE(medium.calls.empty()) << ::testing::PrintToString(medium.calls);
        EXPECT_EQ(lesson.notice, std::optional<std::string>(accounthost::scene_failure_notice(std::uint8_t(e))));
        // The notice is new to the window: notice_shown has to be false, or a text left from an
        // earlier notice's state could keep this one from being put up.
        EXPECT_FALSE(lesson.notice_shown);
        EXPECT_EQ(lesson.board->time_ms, before);
        EXPECT_EQ(opened, 0);
        // The redraw is still needed although nothing moved, because the notice has to appear.
        EXPECT_EQ(redraws, 1);
    }
    // A video lesson's seek is the player's whatever a scene would answer.
    LessonShellState video;
    RecordingMedium medium;
    medium.failure = std::uint8_t(ScenePlaybackError::Output);
    LessonActionCalls calls;
    handle_lesson_player_action(video, medium, calls, seek(20));
    EXPECT_EQ(medium.calls, std::vector<std::string>{"video seek 20"});
    EXPECT_FALSE(video.notice);
}

// A seek does three things besides the medium call: it moves the board's time and view, hands the
// record screen the game at the new node through open_board_game, and asks for a redraw. The last
// two must happen exactly once per seek.
TEST(LessonActions, ASeekMovesTheBoardGivesTheRecordItsGameAndRedraws) {
    LessonShellState lesson;
    lesson.scene_lesson = "k";
    lesson.board = generated_board();
    const std::uint64_t end = lesson.board->bundle.events.back().t_start_ms;
    RecordingMedium medium;
    int opened = 0, redraws = 0;
    LessonActionCalls calls;
    calls.open_board_game = [&] { ++opened; };
    calls.request_redraw = [&] { ++redraws; };
    handle_lesson_player_action(lesson, medium, calls, seek(end));
    EXPECT_EQ(lesson.board->time_ms, end);
    // The view kept by the board is compared with one looked up afresh for the same time, so a
    // seek that changed time_ms but left the old view would fail here.
    EXPECT_EQ(app::lesson_board_view_at(*lesson.board, end), lesson.board->view);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(redraws, 1);
}

// The lesson neither stores nor checks the style number; it passes it on as an indexed interface
// action. The actions must arrive in the order they were made, since the whole list is compared.
TEST(LessonActions, StylesGoToTheInterfaceAsIndexedActions) {
    LessonShellState lesson;
    RecordingMedium medium;
    std::vector<screens::UiAction> sent;
    LessonActionCalls calls;
    calls.ui_action = [&](const screens::UiAction& a) { sent.push_back(a); };
    handle_lesson_player_action(lesson, medium, calls, {Kind::BoardStyle, 3});
    handle_lesson_player_action(lesson, medium, calls, {Kind::PieceStyle, 5});
    EXPECT_EQ(sent, (std::vector<screens::UiAction>{screens::UiAction::index(screens::UiKind::SetBoardStyle, 3),
                                                     screens::UiAction::index(screens::UiKind::SetPieceStyle, 5)}));
}

// Cards are filed under a lesson key, which comes from scene_lesson or from the player's ticket.
// With no board there is nothing to make cards from, and with a board but neither of the two there
// is no key, so both cases end in the same notice and add_cards is not called.
TEST(LessonReview, WithoutABoardOrTicketTheLearnerIsToldToReopen) {
    for (const bool with_board : {false, true}) {
        LessonShellState lesson;
        if (with_board) lesson.board = generated_board();  // a video lesson whose ticket is gone
        LessonActionCalls calls;
        int added = 0;
        calls.add_cards = [&](std::string_view, const app::LessonBoard&, bool) {
            ++added;
            return LessonCardsAdded{};
        };
        review_lesson(lesson, calls, true);
        EXPECT_EQ(lesson.notice, std::string(kReviewNoBoardNotice));
        EXPECT_EQ(added, 0);
        EXPECT_FALSE(lesson.review_offer);
    }
}

TEST(LessonReview, OwnCardsGiveTheOfferWithTheLessonOnlyWhenSomeAreDue) {
    // The three numbers of added are the learner's moves in the lesson, those newly added, and
    // those due now. {5, 2, 1} reads as 2 new cards and 5 - 2 = 3 already there; {4, 0, 0} adds
    // none and gets the text about duplicates. offers_now follows the third number: only when it
    // is above zero does the offer carry the lesson key.
    struct Case {
        bool scene;
        LessonCardsAdded added;
        std::string message;
        bool offers_now;
    } cases[] = {
        {true, {4, 4, 2}, "Đã thêm 4 thẻ (nước của bên Đen) vào ôn tập.", true},
        {true, {4, 0, 0}, "Cả 4 nước của bên Đen đã có trong ôn tập, không thêm thẻ trùng.", false},
        {false, {5, 2, 1}, "Đã thêm 2 thẻ mới của bên Đen; 3 thẻ khác đã có sẵn.", true},
    };
    for (const Case& c : cases) {
        LessonShellState lesson;
        lesson.board = generated_board();
        // The key comes from a different place for each kind of lesson: scene_lesson itself, or
        // the ticket's item_id. The ticket is not a catalog one, because a catalog lesson's review
        // goes through start_catalog_review instead of add_cards.
        if (c.scene)
            lesson.scene_lesson = "scene-key";
        else
            lesson.player_request = LessonVideoTicket{"local-item", "Bài", false, std::nullopt};
        std::string key_seen;
        LessonActionCalls calls;
        calls.add_cards = [&](std::string_view key, const app::LessonBoard&, bool red) {
            key_seen = std::string(key);
            EXPECT_FALSE(red);
            return c.added;
        };
        // The last argument is the side the learner plays, false for Black. It must reach
        // add_cards and the offer unchanged, and it also picks "bên Đen" in the message.
        review_lesson(lesson, calls, false);
        const std::string key = c.scene ? "scene-key" : "local-item";
        EXPECT_EQ(key_seen, key);
        ASSERT_TRUE(lesson.review_offer);
        EXPECT_EQ(lesson.review_offer->message, c.message);
        // The offer is made even when nothing is due, so that the learner reads the message; it
        // just has no lesson to start.
        EXPECT_EQ(lesson.review_offer->lesson_key, c.offers_now ? std::optional(key) : std::nullopt);
        EXPECT_FALSE(lesson.review_offer->learner_red);
    }
}

TEST(LessonReview, ACatalogLessonsPreparationShowsItsCodesText) {
    // The outcome of starting a catalog review, with the text it leaves. Ok only says that the
    // preparation is running, which is why no offer exists yet. Busy and Conflict share one text,
    // and TooLarge has none of its own and gets the general failure notice.
    struct Case {
        StudyCode code;
        std::optional<std::string> notice;
    } cases[] = {
        {StudyCode::Ok, std::string(kReviewPreparingNotice)},
        {StudyCode::SignInRequired, "Hãy đăng nhập tài khoản sở hữu bài học để ôn tập."},
        {StudyCode::SessionChanged, std::nullopt},
        {StudyCode::Io, "Chưa lưu được tiến độ ôn tập. Hãy mở khóa thiết bị, kiểm tra dung lượng rồi bấm lưu lại."},
        {StudyCode::Busy, "Dữ liệu ôn tập đang được cập nhật ở nơi khác. Nguồn cũ được giữ; hãy thử lại."},
        {StudyCode::Conflict, "Dữ liệu ôn tập đang được cập nhật ở nơi khác. Nguồn cũ được giữ; hãy thử lại."},
        {StudyCode::InvalidData, "Chưa đọc được hồ sơ ôn tập. Tệp gốc được giữ nguyên, không tự tạo lại."},
        {StudyCode::TooLarge, std::string(kReviewOpenFailedNotice)},
    };
    for (const Case& c : cases) {
        LessonShellState lesson;
        lesson.board = generated_board();
        lesson.player_request = LessonVideoTicket{"catalog-item", "Bài", true, std::nullopt};
        // An old notice is there beforehand so that SessionChanged, which expects no notice at
        // all, proves that the old text is cleared and not merely that none was written.
        lesson.notice = "cũ";
        LessonActionCalls calls;
        calls.start_catalog_review = [&](const app::LessonBoard&, const LessonVideoTicket& t, bool red) {
            EXPECT_EQ(t.item_id, "catalog-item");
            EXPECT_TRUE(red);
            return c.code;
        };
        review_lesson(lesson, calls, true);
        EXPECT_EQ(lesson.notice, c.notice) << int(c.code);
        EXPECT_FALSE(lesson.review_offer);
    }
}

TEST(LessonNodes, ANodeSeeksToTheEventThatShowsItAndTheFirstNodeToZero) {
    LessonShellState lesson;
    lesson.scene_lesson = "k";
    lesson.board = generated_board();
    const app::LessonBoard& b = *lesson.board;
    // The first node is where the lecture starts, so no event needs to show it and its time is 0
    // by rule.
    ASSERT_TRUE(b.bundle.initial_node_id);
    // node_index leads from a lesson node's id to a record and to the node's id within that
    // record. The record screen knows a node the other way round, by the record's starting
    // position and that inner id, so lesson_node_time takes these two.
    const app::LessonNodeRef first = b.node_index.at(*b.bundle.initial_node_id);
    const std::string& fen = b.records[first.record_index].start_fen;
    EXPECT_EQ(lesson_node_time(b, fen, first.id), std::optional<std::uint64_t>(0));
    // A node a move event reaches: that event's start, the first one in timeline order.
    const lesson::TimelineEvent* shown = nullptr;
    // Looks for the first move event that leads away from the initial node. Events on the initial
    // node are passed over, since that node answers 0 whatever event shows it.
    for (const auto& e : b.bundle.events)
        if (e.kind == lesson::TimelineEventKind::Move && e.node_id != *b.bundle.initial_node_id) {
            shown = &e;
            break;
        }
    ASSERT_TRUE(shown);
    const app::LessonNodeRef ref = b.node_index.at(shown->node_id);
    const std::string& its_fen = b.records[ref.record_index].start_fen;
    RecordingMedium medium;
    // Seeking to a node must move the medium and the board together: the scene gets the event's
    // start in samples (a start of 1000 ms would be sample 48000), while the board keeps
    // milliseconds.
    ASSERT_TRUE(seek_lesson_to_node(lesson, medium, its_fen, ref.id));
    EXPECT_EQ(medium.calls, (std::vector<std::string>{"scene seek " + std::to_string(shown->t_start_ms * 48)}));
    EXPECT_EQ(lesson.board->time_ms, shown->t_start_ms);
    // A node no move or reset shows, or a record that is not the lesson's: navigation only.
    const lesson::LessonTreeNode* unshown = nullptr;
    for (const auto& n : b.bundle.nodes) {
        // The initial node counts as shown from the outset because it always has a time. Without
        // this it could be picked as the unshown node, and the refusal expected below would not
        // come.
        bool any = n.node_id == *b.bundle.initial_node_id;
        for (const auto& e : b.bundle.events)
            any = any || ((e.kind == lesson::TimelineEventKind::Move || e.kind == lesson::TimelineEventKind::Reset) &&
                          e.node_id == n.node_id);
        if (!any) {
            unshown = &n;
            break;
        }
    }
    medium.calls.clear();
    // A generated lesson may show all its nodes, in which case this check is passed over. The
    // foreign record below is tested either way.
    if (unshown) {
        const app::LessonNodeRef u = b.node_index.at(unshown->node_id);
        EXPECT_FALSE(seek_lesson_to_node(lesson, medium, b.records[u.record_index].start_fen, u.id));
    }
    // The node id is a valid one of the lesson; only the starting position, an empty board,
    // belongs to none of its records. The refusal therefore has to come from comparing the
    // position.
    EXPECT_FALSE(seek_lesson_to_node(lesson, medium, "9/9/9/9/9/9/9/9/9/9 w", ref.id));
    EXPECT_TRUE(medium.calls.empty());
}

// The answer is a pair: whether the card may be used, and the lesson it comes from. A card that is
// not a lesson's is accepted without a lesson. A lesson's card needs all three: it is in the deck,
// its lesson is in the catalog, and the caller has not excluded that lesson.
TEST(LessonRefs, OnlyCardsOfTheDeckWhoseLessonIsInTheCatalogAndNotExcluded) {
    app::DrillDeck deck;
    // L2 is in the deck but not in the catalog below, and L3 is in both but excluded, so each
    // refusal has a single cause.
    for (const char* id : {"game:1", "lesson:L1", "lesson:L1:r:n1", "lesson:L2:b:n2", "lesson:L3:r:n3", "les"})
        deck.cards[id] = app::DrillCard{};
    app::StoreView catalog;
    catalog.items["L1"].item_id = "L1";
    catalog.items["L3"].item_id = "L3";
    const std::set<std::string, std::less<>> excluded = {"L3"};
    using Ref = std::pair<bool, std::optional<std::string>>;
    const std::pair<const char*, Ref> cases[] = {
        {"game:1", {true, std::nullopt}},
        {"les", {true, std::nullopt}},  // shorter than the prefix
        {"lesson:L1", {true, "L1"}},    // no further ':': the whole rest
        {"lesson:L1:r:n1", {true, "L1"}},
        {"lesson:L2:b:n2", {false, std::nullopt}},  // gone from the catalog
        {"lesson:L3:r:n3", {false, std::nullopt}},  // excluded by the caller
        {"lesson:L1:r:missing", {false, std::nullopt}},  // no drill card
    };
    for (const auto& [id, want] : cases) EXPECT_EQ(parse_lesson_ref(deck, catalog, excluded, id), want) << id;
}

// --- the embedded player --------------------------------------------------------------------

class RecordingPlayer final : public accounthost::NoLessonPlayer {
public:
    std::vector<std::string> calls;
    // A frame is recorded as "x,y widthxheight" with fractions cut off. When hiding, the rectangle
    // passed along is left out, so tests do not depend on what it holds.
    void set_embedded_frame(bool visible, const accounthost::PlayerFrame& f) override {
        calls.push_back(visible ? "frame " + std::to_string(int(f.x)) + "," + std::to_string(int(f.y)) + " " +
                                      std::to_string(int(f.width)) + "x" + std::to_string(int(f.height))
                                : std::string("hide"));
    }
    void set_chrome(bool on) override { calls.push_back(on ? "chrome on" : "chrome off"); }
};

// An active local video lesson with its video area laid out and a player that opens without error,
// so the first sync opens the player. Tests then change one condition at a time and call sync
// again. The callbacks hold a pointer to the fixture, so it must not be copied or moved once
// built.
struct EmbeddedFixture {
    LessonShellState lesson;
    screens::LessonWorkspaceState ws;
    RecordingPlayer player;
    EmbeddedPlayerCalls calls;
    std::vector<std::uint32_t> queued;
    int opens = 0, backs = 0, redraws = 0;
    bool covered = false;  // the window's offer dialog
    EmbeddedFixture() {
        lesson.lesson_active = true;
        lesson.player_request = LessonVideoTicket{"local", "Bài", false, std::nullopt};
        // The two pairs are opposite corners, not a corner and a size: from 10,20 to 330,200 is
        // the "320x180" the tests expect.
        ws.video_area = ui::Rect{{10, 20}, {330, 200}};
        // The queue is emptied as it is read, so a command is handed over once and a second pass
        // cannot repeat it.
        calls.take_commands = [this] { return std::exchange(queued, {}); };
        calls.back = [this] { ++backs; };
        calls.request_redraw = [this] { ++redraws; };
        calls.open_player = [this](const LessonVideoTicket&, const EmbeddedFrame&) -> std::expected<void, std::string> {
            ++opens;
            return {};
        };
    }
    // The record is cleared first, so the result is what this one pass sent. A null workspace
    // stands for a record screen that is not shown.
    std::vector<std::string> sync(bool record_shown = true) {
        player.calls.clear();
        sync_embedded_player(lesson, record_shown ? &ws : nullptr, false, covered, player, calls);
        return player.calls;
    }
};

TEST(EmbeddedPlayer, ANoticeOrOfferHidesThePlayerWhichComesBackAtThePanel) {
    EmbeddedFixture f;
    // The opening pass sends no frame of its own: open_player already receives the rectangle.
    EXPECT_EQ(f.sync(), (std::vector<std::string>{"chrome on"}));
    EXPECT_EQ(f.opens, 1);
    EXPECT_TRUE(f.lesson.embedded_player_open);
    EXPECT_EQ(f.sync(), (std::vector<std::string>{"chrome on"}));  // the same rectangle sends nothing
    f.lesson.notice = "Thông báo";
    // The controls are switched on or off in each pass, while the frame is sent only when it
    // changes. So hiding appears once, and passes that stay hidden repeat only "chrome off".
    EXPECT_EQ(f.sync(), (std::vector<std::string>{"chrome off", "hide"}));
    EXPECT_EQ(f.sync(), (std::vector<std::string>{"chrome off"}));  // hidden once
    f.lesson.notice.reset();
    f.lesson.review_offer = LessonReviewOffer{"Đã thêm", std::nullopt, true};
    // Going from the notice to the offer, and then to the window's dialog, keeps the player hidden
    // with no second "hide". It is shown again only when none of the three is left.
    EXPECT_EQ(f.sync(), (std::vector<std::string>{"chrome off"}));
    f.lesson.review_offer.reset();
    f.covered = true;
    EXPECT_EQ(f.sync(), (std::vector<std::string>{"chrome off"}));
    f.covered = false;
    // After hiding, the rectangle must be sent again even though the area has not changed, because
    // a hidden player would otherwise stay hidden.
    EXPECT_EQ(f.sync(), (std::vector<std::string>{"chrome on", "frame 10,20 320x180"}));
    f.ws.video_area = ui::Rect{{10, 20}, {410, 245}};
    EXPECT_EQ(f.sync(), (std::vector<std::string>{"chrome on", "frame 10,20 400x225"}));
    // The practice view: the player without its controls; the record screen gone: hidden.
    f.ws.tab = screens::WorkspaceTab::Practice;
    // On the practice tab the player loses its controls but is not hidden: "hide" is absent.
    // Fullscreen brings the controls back even on that tab.
    EXPECT_EQ(f.sync(), (std::vector<std::string>{"chrome off"}));
    f.ws.fullscreen = true;
    EXPECT_EQ(f.sync(), (std::vector<std::string>{"chrome on"}));
    EXPECT_EQ(f.sync(false), (std::vector<std::string>{"chrome off", "hide"}));
    // Hiding, resizing and losing the record screen all reuse the player that was opened first; a
    // second open would start the video anew.
    EXPECT_EQ(f.opens, 1);
}

TEST(EmbeddedPlayer, ShrinkClearsTheViewFlagsBackLeavesAndACatalogLessonNeedsItsSession) {
    EmbeddedFixture f;
    f.ws.tab = screens::WorkspaceTab::Practice;
    f.ws.fullscreen = true;
    // Both known commands in one pass, with an unknown one between them: 7 must be skipped without
    // stopping the commands after it.
    f.queued = {kPlayerShrinkCommand, 7, kPlayerBackCommand};
    (void)f.sync();
    EXPECT_EQ(f.ws.tab, screens::WorkspaceTab::Lecture);
    EXPECT_FALSE(f.ws.fullscreen);
    EXPECT_EQ(f.redraws, 1);
    EXPECT_EQ(f.backs, 1);
    // No lesson: the commands are taken and do nothing.
    f.lesson.lesson_active = false;
    // The workspace and the request are still there, so only lesson_active can be what keeps the
    // back command from being carried out.
    f.queued = {kPlayerBackCommand};
    (void)f.sync();
    EXPECT_EQ(f.backs, 1);

    EmbeddedFixture c;
    // The ticket says catalog but holds no session guard, which counts as a session that has
    // ended. The open is not attempted; the learner gets the notice, and the request is dropped so
    // that later passes do not raise it again.
    c.lesson.player_request->catalog = true;
    EXPECT_EQ(c.sync(), (std::vector<std::string>{"chrome on"}));
    EXPECT_EQ(c.opens, 0);
    EXPECT_EQ(c.lesson.notice, std::string(kLessonSessionChanged));
    EXPECT_FALSE(c.lesson.player_request);
}

TEST(EmbeddedPlayer, AFailedOpenShowsItsTextAndDropsTheRequest) {
    EmbeddedFixture f;
    // The open fails with a text of its own, which must reach the learner unchanged. The request
    // goes with it: if it stayed, the next pass would try to open the same video again.
    f.calls.open_player = [](const LessonVideoTicket&, const EmbeddedFrame&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("Chưa mở được video."));
    };
    (void)f.sync();
    EXPECT_EQ(f.lesson.notice, "Chưa mở được video.");
    EXPECT_FALSE(f.lesson.player_request);
    EXPECT_FALSE(f.lesson.embedded_player_open);
}

// --- the host's lesson over a headless application ------------------------------------------

TEST(LessonHost, OlderSessionsCommandsStayQueuedUntilAPlayerSessionTakesThem) {
    App app;
    UiShell shell;
    app.host.player_commands = {kPlayerBackCommand};
    // Ticket 0 means that no player session exists. The command must survive the pass, because
    // taking the queue here would lose it before a session can act on it.
    app.host.player_ticket = 0;  // no player session
    app.lesson.lesson_active = true;
    sync_lesson_player(app, shell);
    EXPECT_EQ(app.host.player_commands, (std::vector<std::uint32_t>{kPlayerBackCommand}));
}

TEST(LessonHost, TheSegmentEndsAtItsEndOnlyAfterThePlaybackEnteredIt) {
    App app;
    UiShell shell;
    auto player = std::make_shared<RecordingPlayer>();
    // Counts pauses, the only thing a segment's end asks of the player.
    struct Pauses final : accounthost::NoLessonPlayer {
        int n = 0;
        void pause() override { ++n; }
    };
    auto pauses = std::make_shared<Pauses>();
    app.host.player = pauses;
    app.host.player_ticket = 4;
    LessonShellState& l = app.lesson;
    l.player_request = LessonVideoTicket{"item", "Bài", false, std::nullopt};
    // The segment runs from 10 s to 20 s and starts unarmed. It has to see a time inside these
    // bounds first; otherwise a time still reported from before the jump to the segment would end
    // it at once.
    l.segment_watch = SegmentWatch{"item", 10'000, 20'000, false};
    for (const std::uint32_t t : {25'000u, 20'000u}) {  // never inside: nothing
        app.host.player_board_time = t;
        // Each time differs from the one before, so the pass reports work done even though the
        // watch ignores both times.
        EXPECT_TRUE(handle_learn_event(app, shell));
    }
    EXPECT_EQ(pauses->n, 0);
    ASSERT_TRUE(l.segment_watch);
    app.host.player_board_time = 15'000;
    (void)handle_learn_event(app, shell);
    EXPECT_TRUE(l.segment_watch->armed);
    // The pass compares the player's time with the last one it applied, and answers false when
    // they match, so an idle player causes no further work.
    EXPECT_FALSE(handle_learn_event(app, shell));  // the same time again: nothing to do
    app.host.player_board_time = 20'000;
    (void)handle_learn_event(app, shell);
    // The end itself counts as past the segment: at exactly 20000 the armed watch pauses the
    // player, removes itself and leaves the notice. Being removed, it cannot pause the learner
    // again when the video is played on.
    EXPECT_EQ(pauses->n, 1);
    EXPECT_FALSE(l.segment_watch);
    EXPECT_EQ(l.notice, std::string(kSegmentEndNotice));
}

TEST(LessonHost, PracticeAfterTheAccountChangedOpensNoBoard) {
    App app;
    UiShell shell;
    // A catalog lesson whose viewing session ended.
    content::SessionGuard guard = content::new_session_guard();
    // Copies of a guard share one generation counter. Raising it therefore also ends the session
    // for the copy that goes into the ticket below.
    guard.generation->fetch_add(1);
    ASSERT_FALSE(content::session_guard_current(guard));
    app.lesson.player_request = LessonVideoTicket{"item", "Bài", true, guard};
    app.lesson.board = generated_board();
    app.lesson.lesson_active = true;
    app.record_wiring = std::make_shared<RecordWiring>();
    // The record screen must be open on the lesson's game first, since practice starts from the
    // position shown there.
    open_record_view_on_game(app, shell, app.record_wiring->view, *app.lesson.board->shown);
    // A copy taken before the attempt. The number of first moves is compared afterwards, to show
    // that the refused practice did not replace the window's game.
    const record::Session before = app.game.session;
    practice_from_lesson_position(app, shell);
    EXPECT_EQ(app.lesson.notice, std::string(kPracticeSessionChanged));
    EXPECT_FALSE(app.lesson.practice);
    EXPECT_TRUE(app.record_wiring->view.state);  // still in the lesson
    EXPECT_EQ(app.game.session.record.root.children.size(), before.record.root.children.size());
}

// A catalog lesson's practice still at the position it started from closes once the lesson's
// session ends (the next pass raises the close); one the learner has moved on from stays.
TEST(LessonHost, APracticeAtItsStartClosesWhenTheLessonsSessionEnds) {
    for (const bool moved_on : {false, true}) {
        SCOPED_TRACE(moved_on ? "moved on" : "at its start");
        App app;
        UiShell shell;
        const content::SessionGuard guard = content::new_session_guard();
        app.lesson.player_request = LessonVideoTicket{"item", "Bài", true, guard};
        app.lesson.board = generated_board();
        app.lesson.lesson_active = true;
        app.record_wiring = std::make_shared<RecordWiring>();
        record::Session game = *app.lesson.board->shown;
        ASSERT_FALSE(game.record.root.children.empty());
        // Practice starts one move in rather than at the root. That leaves the root as a different
        // position, which the "moved on" case uses below.
        game.current = game.record.root.children.front().id;
        open_record_view_on_game(app, shell, app.record_wiring->view, std::move(game));
        ::testing::internal::CaptureStdout();
        // Opening the practice board prints a log line; the capture around the call keeps it out
        // of the test's own output.
        practice_from_lesson_position(app, shell);
        (void)::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(app.lesson.practice);
        (void)handle_learn_event(app, shell);
        ASSERT_TRUE(app.lesson.practice) << "closed while the session holds";
        // The practice remembers the node it started from. Any other current node counts as the
        // learner's own work, which must not be thrown away when the session ends.
        if (moved_on) app.game.session.current = app.game.session.record.root.id;
        guard.generation->fetch_add(1);
        (void)handle_learn_event(app, shell);
        EXPECT_EQ(app.lesson.practice.has_value(), moved_on);
        // The pass only raises the flag and drops the practice state; taking the board away is
        // left to a later step, so the flag must be set exactly when the practice ended.
        EXPECT_EQ(app.close_practice_board, !moved_on);
    }
}

TEST(LessonHost, TheOfferEndsThePreparingLineOnly) {
    App app;
    app.lesson.notice = std::string(kReviewPreparingNotice);
    refresh_lesson_workspace(app);
    // refresh_lesson_workspace copies the lesson's notice to the window, so the same line now
    // stands in two places and both have to go when the offer arrives.
    ASSERT_EQ(app.notice, std::string(kReviewPreparingNotice));
    app.lesson.review_offer = LessonReviewOffer{"Đã thêm 1 thẻ (nước của bên Đỏ) vào ôn tập.", "bai-1", true};
    refresh_lesson_workspace(app);
    EXPECT_TRUE(root_of(app).review_offer);
    EXPECT_FALSE(app.lesson.notice);
    EXPECT_FALSE(app.notice) << "the window's preparing line goes with it";
    // The window's line is cleared only when it is the preparing text. Another text was put there
    // by someone else, and an offer arriving must not wipe it.
    app.notice = "Đã lưu ván";  // someone else's line stays
    app.lesson.review_offer = LessonReviewOffer{"Đã thêm", std::nullopt, true};
    refresh_lesson_workspace(app);
    EXPECT_EQ(app.notice, "Đã lưu ván");
}

TEST(LessonHost, TheOfferGoesToTheWindowsDialogAndTheNoticeLastsAsTheWindowsDoes) {
    App app;
    app.lesson.review_offer = LessonReviewOffer{"Đã thêm 3 thẻ (nước của bên Đỏ) vào ôn tập.", "bai-1", true};
    app.lesson.notice = "Hết đoạn";
    refresh_lesson_workspace(app);
    ASSERT_TRUE(root_of(app).review_offer);
    EXPECT_EQ(root_of(app).review_offer->lesson_title, "Đã thêm 3 thẻ (nước của bên Đỏ) vào ôn tập.");
    // The dialog's target is the lesson key with the learner's side as a number, 1 for Red.
    EXPECT_EQ(root_of(app).review_offer->target, (std::pair<std::string, std::uint8_t>{"bai-1", 1}));
    // The offer is moved, not copied: if it stayed in the lesson, the next refresh would put up
    // the dialog again.
    EXPECT_FALSE(app.lesson.review_offer);
    EXPECT_EQ(app.notice, "Hết đoạn");
    refresh_lesson_workspace(app);
    EXPECT_EQ(app.lesson.notice, "Hết đoạn");  // still shown: the player stays hidden
    // Closing the window's notice is what ends the lesson's. The refresh tells this from a notice
    // not yet shown because it has already passed the text on; until then the lesson's notice
    // stays and keeps the player hidden.
    app.notice.reset();                         // the window's notice went
    refresh_lesson_workspace(app);
    EXPECT_FALSE(app.lesson.notice);
}

// A node the lecture plays twice: the workspace's counter, move sheet and navigation follow
// the occurrence the board's time has reached, not the first one.
TEST(LessonHost, AMovePlayedAgainIsCurrentAtItsLaterTime) {
    App app;
    app.lesson.board = generated_board();
    app::LessonBoard& b = *app.lesson.board;
    // Pointers into the bundle's own events, so that the change below edits the lesson itself.
    // They hold only while no event is added or removed.
    std::vector<lesson::TimelineEvent*> moves;
    for (lesson::TimelineEvent& e : b.bundle.events)
        if (e.kind == lesson::TimelineEventKind::Move) moves.push_back(&e);
    ASSERT_GE(moves.size(), 4u) << "the generated lesson plays four moves";
    moves[3]->node_id = moves[1]->node_id;  // the second move played again as the fourth
    b.view.node_id = moves[1]->node_id;
    // Counting from 0, moves 1 and 3 now show the same node. One millisecond before the later
    // start, move 1 is still current; from that start on it is move 3. At time 0 neither has been
    // reached, and the first occurrence is the answer.
    const struct {
        std::uint64_t time_ms;
        std::size_t current;
    } cases[] = {{moves[1]->t_start_ms, 1}, {moves[3]->t_start_ms - 1, 1}, {moves[3]->t_start_ms, 3},
                 {moves[3]->t_start_ms + 1, 3}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time_ms);
        b.time_ms = c.time_ms;
        const screens::LessonWorkspaceView v = lesson_workspace_view(app);
        ASSERT_EQ(v.moves.size(), moves.size());
        // Matching by node alone would mark both occurrences, so exactly one current move is
        // required. The counter shown to the learner starts at 1, giving 2 or 4 here.
        EXPECT_EQ(std::ranges::count_if(v.moves, [](const auto& m) { return m.current; }), 1);
        EXPECT_TRUE(v.moves[c.current].current);
        EXPECT_EQ(screens::current_move_number(v.moves), c.current + 1);
    }
}

// A catalog lesson the host opened with its board, as its opening leaves it.
void open_host_lesson_with_board(App& app, const content::SessionGuard& guard) {
    app::PlayerOpenTicket ticket;
    ticket.item_id = "01JZ8Q5W3R6T9Y2V4K7N1P3A5S";
    ticket.title = "Bài 1: Thuận pháo";
    ticket.binding = content::MediaServedBinding{};  // serves nothing: the player refuses it
    // The watermark is tied to the same guard as the session, so its text stops being shown as
    // soon as the guard's generation changes.
    ticket.watermark = content::WatermarkClock{guard, std::make_shared<const std::string>("Người học · 6WJJKX"),
                                               content::monotonic_now()};
    app.host.lessons.active = accounthost::ActiveLesson{generated_board(), std::move(ticket), nullptr};
}

// "Xem đoạn" on a card opens the lesson at the segment's start; the lesson that arrives for
// it is watched to the segment's end, where the player stops and the window says so.
TEST(LessonHost, AWatchedSegmentStopsTheLessonThatArrivesForItAtItsEnd) {
    struct Pauses final : accounthost::NoLessonPlayer {
        int n = 0;
        void pause() override { ++n; }
    };
    const std::string item = "01JZ8Q5W3R6T9Y2V4K7N1P3A5S";
    for (const bool same_lesson : {true, false}) {
        SCOPED_TRACE(same_lesson ? "the segment's lesson" : "another lesson arrives");
        App app;
        UiShell shell;
        auto pauses = std::make_shared<Pauses>();
        app.host.player = pauses;
        app.record_wiring = std::make_shared<RecordWiring>();
        install_lesson_controls(app, shell, *app.record_wiring);
        // Keeps the session from being saved for real while the actions run.
        shell.services.write_session = [](App&, std::uint8_t) -> std::expected<void, std::string> { return {}; };
        std::vector<std::pair<std::string, std::uint32_t>> opened;
        // Records the request instead of opening anything, so the test itself decides which lesson
        // arrives, and when.
        shell.services.open_lesson_at_position = [&](App&, const std::string& id, std::uint32_t start) {
            opened.emplace_back(id, start);
        };
        screens::LearnAction watch;
        watch.kind = screens::LearnAction::Kind::WatchSegment;
        // Differs from the arriving lesson only in its last character, so the pending segment must
        // be matched by the whole id.
        watch.item_id = same_lesson ? item : "01JZ8Q5W3R6T9Y2V4K7N1P3A5T";
        watch.segment_id = "seg-1";
        watch.start_ms = 10'000;
        watch.end_ms = 20'000;
        handle_ui_action(app, shell, screens::UiAction::learn(watch));
        ASSERT_EQ(opened, (std::vector<std::pair<std::string, std::uint32_t>>{{watch.item_id, 10'000}}));
        // Until the lesson arrives, the segment waits in the shell as pending. Watching it earlier
        // would measure the times of whatever lesson is still playing.
        EXPECT_FALSE(app.lesson.segment_watch) << "nothing is watched before the lesson is there";

        open_host_lesson_with_board(app, content::new_session_guard());
        (void)handle_learn_event(app, shell);
        ASSERT_TRUE(app.lesson.player_request);
        // The pending segment is used up by the first lesson that arrives, even by a different
        // one. If it stayed, it could stop the same lesson when it is opened much later for
        // another reason.
        EXPECT_FALSE(shell.pending_segment) << "the request went with the lesson that arrived";
        // A ticket other than 0 marks a player session, which the times below belong to.
        app.host.player_ticket = 4;
        // The start itself lies inside the segment and arms the watch, 15 s changes nothing, and
        // 20 s ends it. For the other lesson the same times must cause no pause.
        for (const std::uint32_t t : {10'000u, 15'000u, 20'000u}) {
            app.host.player_board_time = t;
            (void)handle_learn_event(app, shell);
        }
        refresh_lesson_workspace(app);
        if (same_lesson) {
            EXPECT_EQ(pauses->n, 1);
            EXPECT_FALSE(app.lesson.segment_watch);
            EXPECT_EQ(app.notice, std::string(kSegmentEndNotice));
        } else {
            EXPECT_EQ(pauses->n, 0);
            EXPECT_FALSE(app.lesson.segment_watch);
            EXPECT_NE(app.notice, std::string(kSegmentEndNotice));
        }
    }
}

TEST(LessonHost, AHostLessonWithABoardOpensTheWorkspaceAndItsPlayerFromTheHostsTicket) {
    App app;
    UiShell shell;
    app.record_wiring = std::make_shared<RecordWiring>();
    install_lesson_controls(app, shell, *app.record_wiring);
    const content::SessionGuard guard = content::new_session_guard();
    open_host_lesson_with_board(app, guard);
    (void)handle_learn_event(app, shell);
    const LessonShellState& l = app.lesson;
    ASSERT_TRUE(l.board);
    EXPECT_TRUE(l.lesson_active);
    EXPECT_TRUE(app.record_wiring->view.state);
    ASSERT_TRUE(l.player_request);
    EXPECT_TRUE(l.player_request->catalog);
    EXPECT_EQ(l.player_request->item_id, "01JZ8Q5W3R6T9Y2V4K7N1P3A5S");
    EXPECT_EQ(l.title, "Bài 1: Thuận pháo");
    ASSERT_TRUE(l.player_request->guard);
    EXPECT_TRUE(content::session_guard_current(*l.player_request->guard));
    // The board came over once; the ticket waits with the host for the player.
    ASSERT_TRUE(app.host.lessons.active);
    // The host keeps its active lesson for the player's ticket, but its board has been moved out.
    // A second pass therefore finds nothing to install and must leave the board already in use
    // alone.
    EXPECT_FALSE(app.host.lessons.active->board);
    (void)handle_learn_event(app, shell);
    EXPECT_TRUE(l.board);

    const screens::LessonWorkspaceView view = lesson_workspace_view(app);
    EXPECT_FALSE(view.parts.empty());
    ASSERT_TRUE(view.watermark.shown());
    EXPECT_EQ(*view.watermark.text, "Người học · 6WJJKX");
    // Ending the session takes the watermark away at the next view that is built; no pass has to
    // run in between.
    guard.generation->fetch_add(1);
    EXPECT_FALSE(lesson_workspace_view(app).watermark.shown());

    // The player opens from the host's ticket (refused here: its binding serves nothing), and
    // only once: the ticket went with the attempt.
    ASSERT_TRUE(app.lesson_open_player);
    const auto first = app.lesson_open_player(*l.player_request, EmbeddedFrame{10, 20, 320, 180});
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), std::string(accounthost::kBindingChanged));
    EXPECT_FALSE(app.host.lessons.active);
    // The host's active lesson is gone after the first attempt, even though that attempt failed.
    // The second one finds no ticket and is answered with the session text, not the binding's.
    const auto again = app.lesson_open_player(*l.player_request, EmbeddedFrame{10, 20, 320, 180});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), std::string(kLessonSessionChanged));
}

// A running scene session made straight over a scene of `seconds` seconds (no workers), and
// the board of its lesson handed over as the host does once the board is ready.
struct SceneLessonRig {
    scene_fixtures::TestScene scene = [] {
        scene_fixtures::TestScene t;
        // The scene's ticks run at 48000 a second, so this is one minute.
        t.document.total_ticks = 60 * 48'000;
        return t;
    }();
    std::shared_ptr<scene_fixtures::FakeDevice> device = std::make_shared<scene_fixtures::FakeDevice>();
    scene_fixtures::FakeTime time;
    // Points at the session that start() gives to app.host, so it is valid only while the app
    // keeps that session.
    accounthost::SceneSession* session = nullptr;

    void start(App& app) {
        auto s = std::make_unique<accounthost::SceneSession>();
        s->lesson_key = "scene-k";
        s->item_id = "scene-item";
        s->source = scene.source();
        s->now_ns = time.fn();
        s->audio.device = device;
        // The clock is built from the source and the time function, so both must be set before
        // this line.
        s->audio.clock = accounthost::make_scene_clock(s->source, s->now_ns);
        s->image_requests = std::make_shared<base::Channel<accounthost::SceneImageRequest>>();
        s->image_results = std::make_shared<base::Channel<accounthost::SceneImageResult>>(std::size_t{1});
        session = s.get();
        app.host.scene_session = std::move(s);
        auto ready = std::make_unique<accounthost::SceneBoard>();
        ready->board = generated_board();
        // The board carries the same lesson key and item as the session, which ties the two
        // together when the host's pass picks them up.
        ready->lesson_key = "scene-k";
        ready->item_id = "scene-item";
        app.host.scene_board = std::move(ready);
    }
    accounthost::SceneClockSnapshot clock() const { return accounthost::scene_clock_snapshot(*session->audio.clock); }
};

TEST(LessonHost, ASceneLessonArrivingOverAnEmbeddedVideoClosesTheVideoFirst) {
    struct Closes final : accounthost::NoLessonPlayer {
        int n = 0;
        void close() override { ++n; }
    };
    App app;
    UiShell shell;
    auto player = std::make_shared<Closes>();
    app.host.player = player;
    app.record_wiring = std::make_shared<RecordWiring>();
    // A video lesson embedded in the workspace.
    install_video_lesson(app, shell, generated_board(), LessonVideoTicket{"local", "Bài video", false, std::nullopt});
    LessonShellState& l = app.lesson;
    // No player pass has run, so the open player and its frame are set by hand to the state an
    // embedded video would have left.
    l.embedded_player_open = true;
    l.embedded_frame = EmbeddedFrame{10, 20, 320, 180};
    ASSERT_TRUE(l.lesson_active);

    SceneLessonRig rig;
    rig.start(app);
    (void)handle_learn_event(app, shell);
    // The video and the scene share one workspace, so the old player is closed once and its
    // request and frame are dropped. A request left behind would let a later pass open the video
    // over the scene.
    EXPECT_EQ(player->n, 1);
    EXPECT_FALSE(l.embedded_player_open);
    EXPECT_FALSE(l.embedded_frame);
    EXPECT_FALSE(l.player_request);
    EXPECT_EQ(l.scene_lesson, std::optional<std::string>("scene-k"));
    EXPECT_FALSE(app.host.scene_board);
    ASSERT_TRUE(l.board);
    EXPECT_TRUE(l.lesson_active);
    EXPECT_TRUE(app.record_wiring->view.state) << "the scene's board is on the record screen";
    // Next pass: the scene stays (no video to drop any more).
    (void)handle_learn_event(app, shell);
    EXPECT_EQ(l.scene_lesson, std::optional<std::string>("scene-k"));
    EXPECT_TRUE(l.board);
    EXPECT_EQ(player->n, 1);
}

// A review card put on the board during a scene lesson holds the scene paused at normal speed
// on every pass while the play screen shows the card; leaving that screen brings the lesson's
// record screen back with the workspace as it was.
TEST(LessonHost, AReviewCardHoldsTheSceneAtNormalSpeedUntilThePlayScreenIsLeft) {
    App app;
    // The hold depends on which screen is shown, and the screen is kept in the window's state, so
    // this test needs one.
    app.win = std::make_unique<WindowState>();
    UiShell shell;
    app.record_wiring = std::make_shared<RecordWiring>();
    SceneLessonRig rig;
    rig.start(app);
    (void)handle_learn_event(app, shell);
    LessonShellState& l = app.lesson;
    ASSERT_EQ(l.scene_lesson, std::optional<std::string>("scene-k"));
    ASSERT_TRUE(app.record_wiring->view.state);
    // What a learner pressing play at 1.5× leaves behind. Repeating it between passes shows that
    // the hold is applied anew each time and not just once at the start.
    const auto learner_plays_fast = [&] {
        ASSERT_EQ(accounthost::scene_set_rate(*rig.session, 1500), kSceneOk);
        rig.session->play_wanted = true;
    };

    // The card: the lesson's screen set aside (its workspace kept), the play screen shown.
    learner_plays_fast();
    leave_record_view(app, app.record_wiring->view);
    mirror_record_host(app, *app.record_wiring);
    screens::LessonWorkspaceState kept;
    kept.tab = screens::WorkspaceTab::Practice;
    // The workspace is saved before it is cleared on the record screen. The practice tab differs
    // from the default view, so finding it later proves that the saved one was restored.
    l.saved_view = kept;
    root_of(app).record->workspace.reset();
    // 1 means that the card is set but the play screen has not been seen yet, and 2 that it has.
    // The first pass still has the menu on screen and must hold at 1; without the two steps, the
    // hold would end before the play screen opened.
    l.scene_held = 1;
    for (const screens::Screen screen : {screens::Screen::Menu, screens::Screen::Play, screens::Screen::Play}) {
        app.win->home.screen = screen;
        EXPECT_FALSE(handle_learn_event(app, shell));
        EXPECT_EQ(rig.clock().rate, 1000);
        EXPECT_FALSE(rig.session->play_wanted);
        EXPECT_FALSE(rig.clock().running);
        EXPECT_FALSE(app.record_wiring->view.state) << "held: the lesson is not reopened";
        learner_plays_fast();
    }
    EXPECT_EQ(l.scene_held, 2);

    // The same menu screen that was held at 1 now releases the scene, because the play screen has
    // been seen in between.
    app.win->home.screen = screens::Screen::Menu;
    (void)handle_learn_event(app, shell);
    EXPECT_EQ(l.scene_held, 0);
    EXPECT_TRUE(app.record_wiring->view.state) << "the lesson came back";
    ASSERT_TRUE(root_of(app).record->workspace);
    EXPECT_EQ(root_of(app).record->workspace->tab, screens::WorkspaceTab::Practice);
    EXPECT_FALSE(l.saved_view);
    // The last learner_plays_fast came after the last held pass, so 1500 surviving shows that the
    // releasing pass no longer resets the speed.
    EXPECT_EQ(rig.clock().rate, 1500) << "no longer held: the learner's speed stays";
    EXPECT_TRUE(rig.session->play_wanted);
}

// The player's notes column gets the open lesson each redraw: its moves under their parts with
// the shown one marked, whose turn it is; the record screen's node has the lesson view's cue
// (the learner's overlay moving on), which ends with the viewing session.
TEST(LessonHost, ThePlayerGetsTheLessonAtItsNodeAndTheRecordNodeTheViewsCue) {
    struct Views final : accounthost::NoLessonPlayer {
        std::vector<std::optional<accounthost::PlayerLessonView>> got;
        void set_lesson_view(const std::optional<accounthost::PlayerLessonView>& v) override { got.push_back(v); }
    };
    App app;
    UiShell shell;
    auto player = std::make_shared<Views>();
    app.host.player = player;
    app.record_wiring = std::make_shared<RecordWiring>();
    const content::SessionGuard guard = content::new_session_guard();
    open_host_lesson_with_board(app, guard);
    (void)handle_learn_event(app, shell);
    ASSERT_TRUE(app.lesson.board);
    app::LessonBoard& board = *app.lesson.board;
    // A lecture time whose node is a move's.
    const lesson::TimelineEvent* move = nullptr;
    std::size_t moves = 0, before = 0;
    for (const lesson::TimelineEvent& e : board.bundle.events)
        if (e.kind == lesson::TimelineEventKind::Move) {
            ++moves;
            // Picks the second move, so the expected label begins with "2. " and the marked entry
            // is not simply the first. The loop runs on to count all moves, as the player's list
            // must have one entry for each.
            if (!move && moves == 2) move = &e, before = moves;
        }
    ASSERT_TRUE(move) << "the generated lesson plays two moves";
    (void)app::lesson_board_seek(board, move->t_start_ms);
    // The board was moved directly and not by the host's pass, so the applied time is brought to
    // the same moment by hand.
    app.lesson.applied_board_time = std::uint32_t(move->t_start_ms);
    ASSERT_EQ(board.view.node_id, std::optional<std::string>(move->node_id));

    send_lesson_player_view(app, shell);
    ASSERT_EQ(player->got.size(), 1u);
    ASSERT_TRUE(player->got.back());
    const accounthost::PlayerLessonView& v = *player->got.back();
    ASSERT_EQ(v.chapters.size(), moves);
    const accounthost::PlayerLessonChapter& shown = v.chapters[before - 1];
    EXPECT_TRUE(shown.current);
    EXPECT_EQ(shown.label, "2. " + board.move_texts.at(move->node_id));
    EXPECT_EQ(shown.start_ms, move->t_start_ms);
    EXPECT_EQ(std::ranges::count_if(v.chapters, [](const auto& c) { return c.current; }), 1);
    const lesson::LessonTreeNode* node = lesson::lesson_bundle_find_node(board.bundle, move->node_id);
    ASSERT_TRUE(node);
    // In the node's position text, " w" marks Red as the side to move.
    EXPECT_EQ(v.red_to_move, node->fen.find(" w") != std::string::npos);

    // A guest's lesson: the record screen's node has the view's cue, due within the overlay's period.
    ASSERT_FALSE(app.host.owner_id);
    const auto due = lesson_cue_deadline(app, shell);
    ASSERT_TRUE(due);
    EXPECT_GT(*due, LessonClock::now());
    EXPECT_LE(*due, LessonClock::now() + std::chrono::milliseconds(content::kWatermarkPeriodMs));
    EXPECT_NE(lesson_board_cue(app, shell, app.record_wiring->view.state->session.current.str()), kNoCue);
    guard.generation->fetch_add(1);  // the viewing session ended
    EXPECT_FALSE(lesson_cue_deadline(app, shell));

    // The lesson closed: the player is told so.
    end_lesson_view(app);
    send_lesson_player_view(app, shell);
    ASSERT_EQ(player->got.size(), 2u);
    // The player is sent an empty view, not left without a call; otherwise its notes column would
    // go on showing the closed lesson.
    EXPECT_FALSE(player->got.back());
}

TEST(LessonHost, TheLessonsArrowsJoinTheRecordScreensOnlyAtTheLessonsNode) {
    App app;
    UiShell shell;
    app.record_wiring = std::make_shared<RecordWiring>();
    open_host_lesson_with_board(app, content::new_session_guard());
    (void)handle_learn_event(app, shell);
    ASSERT_TRUE(app.lesson.board);
    app::LessonBoard& board = *app.lesson.board;
    // The first lecture time whose marks hold an arrow.
    std::optional<app::BoardOverlayMark> arrow;
    // Seeks through the events until one leaves an arrow on the board, and stops there, so the
    // board stays at that time for the checks below.
    for (const lesson::TimelineEvent& e : board.bundle.events) {
        (void)app::lesson_board_seek(board, e.t_start_ms);
        for (const app::BoardOverlayMark& m : app::lesson_board_marks(board))
            if (m.kind == app::BoardOverlayMark::kArrow && !arrow) arrow = m;
        if (arrow) break;
    }
    ASSERT_TRUE(arrow) << "the generated lesson draws an arrow";
    // Puts the board's current node on the record screen. Without this the two would not be at the
    // same node and the arrows would be held back.
    open_lesson_board_game(app, shell);
    const auto flat = [&] {
        std::vector<scene::SceneArrow> out;
        for (const scene::SceneArrow& a : frame_board_arrows(app))
            if (a.kind == scene::SceneArrowKind::FlatArrow) out.push_back(a);
        return out;
    };
    const auto shown = flat();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().from, (world::MarkSquare{arrow->from_file, arrow->from_rank}));
    EXPECT_EQ(shown.front().to, (world::MarkSquare{arrow->to_file, arrow->to_rank}));
    EXPECT_EQ(shown.front().colour, arrow->colour);
    // The learner stepped elsewhere on the record screen: the lesson's arrows are not its.
    record::Session& game = app.record_wiring->view.state->session;
    // Chooses a node other than the current one: the first move when the game is at the root,
    // otherwise the root.
    game.current = game.record.root.id == game.current && !game.record.root.children.empty()
                       ? game.record.root.children.front().id
                       : game.record.root.id;
    EXPECT_TRUE(flat().empty());
}

// A lesson's circle rings the piece on its square: the ring goes to the frame at the square
// where that piece stands in the lesson's position, in the lesson's colour.
TEST(LessonHost, ALessonsCircleRingsItsPieceOnTheBoard) {
    App app;
    UiShell shell;
    app.record_wiring = std::make_shared<RecordWiring>();
    app.lesson.scene_lesson = "k";
    app.lesson.lesson_active = true;
    app.lesson.board = generated_board(11);
    app::LessonBoard& board = *app.lesson.board;
    const auto ringing = [&] {
        for (const app::BoardOverlayMark& o : app::lesson_board_marks(board))
            if (o.kind == app::BoardOverlayMark::kRing) return true;
        return false;
    };
    bool found = false;
    for (const lesson::TimelineEvent& e : board.bundle.events) {
        (void)app::lesson_board_seek(board, e.t_start_ms);
        if ((found = ringing())) break;
    }
    ASSERT_TRUE(found) << "the generated lesson rings a piece";
    // The circles' squares (file letter, rank digit with "0" Red's back rank).
    std::vector<world::MarkSquare> circled;
    // Turns a square such as "c3" into file 2 and rank 6: files count from a, and ranks run the
    // other way, so the text's rank 0 becomes 9.
    for (const app::LessonMark& m : board.view.marks)
        if (m.kind == app::LessonMark::Kind::Circle)
            circled.push_back({std::uint8_t(m.squares[0] - 'a'), std::uint8_t('9' - m.squares[1])});
    open_lesson_board_game(app, shell);
    std::vector<scene::SceneArrow> rings;
    for (const scene::SceneArrow& a : frame_board_arrows(app))
        if (a.kind == scene::SceneArrowKind::Ring) rings.push_back(a);
    ASSERT_FALSE(rings.empty());
    // Each ring must stand on a circled square, but not each circle needs a ring, since a circle
    // without a piece has nothing to ring.
    for (const scene::SceneArrow& r : rings) {
        EXPECT_TRUE(std::ranges::find(circled, r.from) != circled.end()) << int(r.from.file) << "," << int(r.from.rank);
        EXPECT_EQ(r.colour, app::kLessonArrowColour);
    }
}

// A scene lesson of a generated board open on the record screen's wiring.
void open_generated_lesson(App& app) {
    // The record screen is not opened here. Each test opens it on a game of its own choice, since
    // practice starts from that game's current node.
    app.lesson.scene_lesson = "k";
    app.lesson.board = generated_board(7);
    app.lesson.lesson_active = true;
    app.record_wiring = std::make_shared<RecordWiring>();
}

TEST(LessonHost, PracticeDeepInAVariationReplaysTheLineAndPlaysTheEngine) {
    App app;
    UiShell shell;
    open_generated_lesson(app);
    // The deepest node off the main line of the first record.
    const record::CanonicalRecord& rec = app.lesson.board->records.front();
    const record::RecordNode* deepest = nullptr;
    std::size_t depth = 0;
    // A std::function, because the walk has to call itself. The flag turns true when a child other
    // than the first is taken and stays true below it, so the continuation of a side line counts
    // too.
    std::function<void(const record::RecordNode&, std::size_t, bool)> walk = [&](const record::RecordNode& n,
                                                                                 std::size_t d, bool side) {
        // Only a greater depth replaces the node, so the first one found at the deepest level is
        // kept.
        if (side && d > depth) deepest = &n, depth = d;
        for (std::size_t i = 0; i < n.children.size(); ++i) walk(n.children[i], d + 1, side || i > 0);
    };
    walk(rec.root, 0, false);
    ASSERT_TRUE(deepest) << "the generated lesson has no side line";
    // Copies: leaving the lesson for the practice board drops its records.
    const record::NodeId deep_id = deepest->id;
    const std::vector<std::string> line = record::node_path_uci_moves(rec, deep_id);
    const std::string start_fen = rec.start_fen;
    auto game = record::new_session(app::record_viewer_settings());
    game.record = rec;
    // The viewer's game is set to the deep node before the screen opens, so practice has to replay
    // the whole line and not only the main one.
    game.current = deep_id;
    open_record_view_on_game(app, shell, app.record_wiring->view, std::move(game));
    ::testing::internal::CaptureStdout();
    practice_from_lesson_position(app, shell);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kPracticeLogLine) + "\n");
    EXPECT_FALSE(app.record_wiring->view.state);  // the lesson was left for the practice board
    ASSERT_TRUE(app.lesson.practice);
    const record::Session& played = app.game.session;
    EXPECT_EQ(app.lesson.practice->node, played.current);
    // The practice game is built anew, so its node ids need not match the lesson's. The moves from
    // the root are compared instead.
    EXPECT_EQ(record::node_path_uci_moves(played.record, played.current), line);
    // The replayed moves read in the program's notation, as the moves played after them will.
    const std::vector<std::string> texts = app::line_move_texts(start_fen, line);
    ASSERT_EQ(texts.size(), line.size());
    const record::RecordNode* node = &played.record.root;
    for (std::size_t i = 0; i < line.size(); ++i) {
        ASSERT_FALSE(node->children.empty());
        // Following the first child at each step is enough, because the replayed game is a single
        // line even where the lesson branches.
        node = &node->children.front();
        EXPECT_EQ(node->move_san, texts[i]) << i;
    }
    EXPECT_EQ(played.record.start_fen, start_fen);
    EXPECT_TRUE(played.settings.vs_ai);
    EXPECT_EQ(played.settings.level, 20);
    // The learner takes the side to move. With Red moving first, an even number of replayed moves
    // leaves Red to move and an odd one Black: after 3 moves human_red is false.
    EXPECT_EQ(played.settings.human_red, depth % 2 == 0);
}

// Leaving a lesson's practice (here for the home page) asks the next interface pass to close
// its board, which that pass does once.
TEST(LessonHost, LeavingALessonsPracticeClosesItsBoardInTheNextPass) {
    App app;
    UiShell shell;
    open_generated_lesson(app);
    auto game = record::new_session(app::record_viewer_settings());
    game.record = app.lesson.board->records.front();
    game.current = game.record.root.id;
    open_record_view_on_game(app, shell, app.record_wiring->view, std::move(game));
    ::testing::internal::CaptureStdout();
    practice_from_lesson_position(app, shell);
    ASSERT_TRUE(app.lesson.practice);
    // Set by hand to show who gives the board back: going home must leave it lent, and only the
    // closing step may clear it.
    shell.board_lent = true;
    handle_ui_action(app, shell, screens::UiAction::plain(screens::UiKind::GoHome));
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(app.lesson.practice);
    EXPECT_TRUE(shell.leave_practice_board);
    EXPECT_TRUE(shell.board_lent);
    // The step clears its own request together with the loan, so a later pass finds nothing to do.
    leave_practice_board_when_asked(app, shell);
    EXPECT_FALSE(shell.leave_practice_board);
    EXPECT_FALSE(shell.board_lent);
}

}  // namespace
}  // namespace velqa::shell
