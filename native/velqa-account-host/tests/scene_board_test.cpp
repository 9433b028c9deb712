/*
 * Checks the path from a scene's document to the board shown beside its narration: a track of
 * nodes, marks and sections becomes a lesson bundle, and the bundle opens as a board. The
 * conversion tests start from a small valid track and change it, so a refusal or an event can be
 * traced to one edit. The step tests drive the host instead: a request, a step that starts the
 * preparation, the prepared source sent back by the test, and a further step that takes it and
 * builds the board. The last test makes random edits and requires that both outcomes occur.
 */
#include <gtest/gtest.h>

#include <random>

#include "scene_session_fixtures.hpp"

namespace {

using namespace scene_session_fixtures;
using lesson::TimelineEventKind;

constexpr const char* kBoardStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

// An id that is zero but for its last byte, so different values of n give different ids.
lesson::SceneId board_id_of(std::uint8_t n) {
    lesson::SceneId id{};
    id[15] = n;
    return id;
}

// Times are given in milliseconds and stored in frames, 48 to the millisecond. In these tests kind
// 0 is a move to node a from node b, 1 a reset, 2 an arrow and 3 a circle.
SceneTrackMark board_mark(std::uint8_t kind, std::uint32_t a, std::uint64_t start_ms, std::uint64_t end_ms,
                    std::array<std::uint8_t, 2> squares = {}, std::uint32_t b = 0) {
    SceneTrackMark m;
    m.kind = kind;
    m.node_a = a;
    m.node_b = b;
    m.squares = squares;
    // The id follows from the start alone, so starts that are equal modulo 64 share one: 4,000 and
    // 12,000 both give 0x60.
    m.id = board_id_of(std::uint8_t(0x40 + start_ms % 64));
    m.start = start_ms * 48;
    m.end = end_ms * 48;
    return m;
}

// A root and two moves, ten seconds long.
SceneBoardTrack base_board_track() {
    SceneBoardTrack t;
    t.length = 10'000 * 48;
    t.revision = 3;
    t.lesson_key = "key";
    // Only the last byte is set, so the expected hex text is 62 zeros and then "ab".
    t.digest[31] = 0xab;
    // The parent is an index into the track's nodes and not an id. The four letters of a move are
    // copied without a terminator, and a null move, as for the root, leaves the field as it was.
    const auto node = [](std::uint8_t id, std::string fen, std::optional<std::uint32_t> parent, const char* move) {
        SceneTrackNode n;
        n.id = board_id_of(id);
        n.text = std::move(fen);
        n.parent = parent;
        if (move) std::copy(move, move + 4, n.move.begin());
        n.flag = 1;
        return n;
    };
    // Parents stand before their children, as the conversion demands: the nodes form one line, 0
    // to 1 to 2.
    t.nodes = {node(1, kBoardStartFen, std::nullopt, nullptr),
               node(2, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b", 0u, "h2e2"),
               node(3, "rnbakab1r/9/1c4nc1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR w", 1u, "h9g7")};
    return t;
}

TEST(SceneBoardConversion, FaultsOfTheTrackAreRefused) {
    struct Case {
        const char* name;
        std::function<void(SceneBoardTrack&)> edit;
        const char* message;
    };
    // Each edit takes one value just past what is allowed. Squares run from 0 to 89, so 90 is the
    // first one off the board, and with three nodes the index 3 is the first without a node. A
    // parent must have a smaller index than its child, so node 1 can name neither itself nor node
    // 2.
    const Case cases[] = {
        {"own parent", [](SceneBoardTrack& t) { t.nodes[1].parent = 1; }, "nút cha phải đứng trước nút con"},
        {"a later parent", [](SceneBoardTrack& t) { t.nodes[1].parent = 2; }, "nút cha phải đứng trước nút con"},
        {"move byte 255", [](SceneBoardTrack& t) { t.nodes[1].move[1] = 255; }, "nước đi sai mã"},
        {"twin ids", [](SceneBoardTrack& t) { t.nodes[2].id = t.nodes[1].id; }, "nút trùng"},
        {"arrow to 90", [](SceneBoardTrack& t) { t.marks.push_back(board_mark(2, 1, 5, 6, {89, 90})); }, "mũi tên ngoài bàn"},
        {"circle on 90", [](SceneBoardTrack& t) { t.marks.push_back(board_mark(3, 1, 5, 6, {90, 0})); }, "vòng tròn ngoài bàn"},
        {"a move to the root", [](SceneBoardTrack& t) { t.marks.push_back(board_mark(0, 0, 5, 6, {}, 0)); }, "nước đi tới gốc"},
        {"a node that is not there", [](SceneBoardTrack& t) { t.marks.push_back(board_mark(1, 3, 5, 6)); },
         "sự kiện trỏ tới nút không có"},
        {"a move from a node not there", [](SceneBoardTrack& t) { t.marks.push_back(board_mark(0, 1, 5, 6, {}, 7)); },
         "sự kiện trỏ tới nút không có"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBoardTrack t = base_board_track();
        c.edit(t);
        const auto b = scene_board_from_document(t);
        ASSERT_FALSE(b);
        // The code and the message are both compared, so a track refused for a reason other than
        // the intended one fails the test.
        EXPECT_EQ(b.error(), (lesson::LessonBundleError{"E_SCENE", c.message}));
    }
}

TEST(SceneBoardConversion, EventsAreNamedOrderedAndClamped) {
    SceneBoardTrack t = base_board_track();
    t.marks = {board_mark(3, 1, 1, 3, {0, 0}),             // a circle at 1 ms ...
               board_mark(0, 2, 2'000, 2'500, {}, 2),      // the move to the third node
               board_mark(2, 2, 4'000, 3'000, {89, 0}),    // an arrow whose end lies before its start
               board_mark(1, 0, 12'000, 13'000),           // a reset past the end
               board_mark(7, 0, 500, 600)};                // a kind that is skipped
    // Six sections give two events: the three with the same texts become one, at the first start,
    // while the hidden one and the one without texts are dropped. With the four marks of known
    // kinds that makes the six events expected below.
    t.sections = {{true, "Phần 1", "Khai cuộc", 48}, {true, "Phần 1", "Khai cuộc", 96}, {true, "Phần 1", "Khai cuộc", 144},
                  {false, "Ẩn", "", 200 * 48},       {true, "", "", 300 * 48},
                  {true, "Phần 2", "", 5'000 * 48}};
    const auto b = scene_board_from_document(t);
    ASSERT_TRUE(b) << b.error().text();
    ASSERT_EQ(b->events.size(), 6u);
    const auto& e = b->events;
    // ... comes after the section that starts at the same millisecond.
    EXPECT_EQ(e[0].kind, TimelineEventKind::Section);
    EXPECT_EQ(e[0].event_id, "s0");
    EXPECT_EQ(e[0].section_id, "s0");
    EXPECT_EQ(e[0].title, "Khai cuộc");
    EXPECT_EQ(e[0].label, "Phần 1");
    EXPECT_EQ(e[0].t_start_ms, 1u);
    EXPECT_EQ(e[1].kind, TimelineEventKind::Circle);
    // A square's number is nine times its rank plus its file: 0 is a0, and 89 = 9 × 9 + 8 is i9.
    EXPECT_EQ(e[1].square, "a0");
    EXPECT_EQ(e[1].node_id, "n" + lesson::position_id_hex(board_id_of(2)));
    EXPECT_EQ(e[2].kind, TimelineEventKind::Move);
    EXPECT_EQ(e[2].from_node_id, "n" + lesson::position_id_hex(board_id_of(2)));
    EXPECT_EQ(e[2].node_id, "n" + lesson::position_id_hex(board_id_of(3)));
    // The move's text comes from the node it leads to. The mark's own squares were left at zero.
    EXPECT_EQ(e[2].uci, "h9g7");
    EXPECT_EQ(e[3].uci, "i9a0");
    EXPECT_EQ(e[3].t_start_ms, 4'000u);
    // The end was 3,000, before the start, and is raised to the start.
    EXPECT_EQ(e[3].t_end_ms, 4'000u);
    // Sections are numbered by the events they give and not by their place in the track, where
    // this one is the sixth.
    EXPECT_EQ(e[4].event_id, "s1");
    EXPECT_EQ(e[4].title, "Phần 2");  // no second text: the first
    EXPECT_EQ(e[5].kind, TimelineEventKind::Reset);
    // Start and end, 12,000 and 13,000, are both cut to the track's length of 10,000 ms.
    EXPECT_EQ(e[5].t_start_ms, 10'000u);
    EXPECT_EQ(e[5].t_end_ms, 10'000u);
    for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].seq, i);
    EXPECT_EQ(e[1].event_id, "e" + lesson::position_id_hex(t.marks[0].id));
    EXPECT_EQ(b->initial_node_id, "n" + lesson::position_id_hex(board_id_of(1)));
    EXPECT_EQ(b->lesson_key, "key");
    EXPECT_EQ(b->revision, 3u);
    EXPECT_EQ(b->duration_ms, 10'000u);
    EXPECT_EQ(b->video_sha256, std::string(62, '0') + "ab");
    ASSERT_EQ(b->nodes.size(), 3u);
    EXPECT_EQ(b->nodes[2].parent_id, "n" + lesson::position_id_hex(board_id_of(2)));
    // The board opens on it and follows the move.
    auto board = app::open_lesson_board(*b);
    ASSERT_TRUE(board) << board.error();
    // 2,100 ms lies inside the move, which runs from 2,000 to 2,500. The board shows the target
    // node from the start of the move and not only from its end.
    EXPECT_TRUE(app::lesson_board_seek(*board, 2'100));
    EXPECT_EQ(board->view.node_id, b->nodes[2].node_id);
}

// No nodes means no initial node, which is allowed. Duration and revision still come out as 1.
TEST(SceneBoardConversion, AnEmptyTrackStillGivesABundle) {
    SceneBoardTrack t;
    const auto b = scene_board_from_document(t);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->initial_node_id);
    EXPECT_EQ(b->duration_ms, 1u);
    EXPECT_EQ(b->revision, 1u);
}

// A generated scene's panels are its parts, one section each, numbered in order.
TEST(SceneBoardConversion, AGeneratedScenesPanelsAreDistinctSections) {
    lesson_gen::SceneGenOptions o;
    o.seed = 8;
    o.moves = {"h2e2", "h9g7"};
    // Cards and colors stand between the panels to show that they neither make a section nor use
    // up a number.
    o.layer_kinds = {"panel", "card", "panel", "color", "panel"};
    auto g = lesson_gen::generate_scene(o);
    ASSERT_TRUE(g) << g.error();
    const auto b = scene_board_from_document(scene_board_track(g->document, {}, "key"));
    ASSERT_TRUE(b) << b.error().text();
    std::vector<std::string> labels;
    for (const auto& e : b->events)
        if (e.kind == TimelineEventKind::Section) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Phần 1", "Phần 2", "Phần 3"}));
}

// Counts the calls of close, so a test can tell one closing from a repeated one.
struct CountingPlayer final : NoLessonPlayer {
    int closed = 0;
    void close() override { ++closed; }
};

TestScene board_scene() {
    lesson_gen::SceneGenOptions o;
    o.seed = 8;
    o.moves = {"h2e2", "h9g7"};
    // Narration that decodes: a session whose narration fails stops reading its document.
    o.narration = lesson_gen::Narration::Tone;
    o.segment_ms = 500;
    auto g = lesson_gen::generate_scene(o);
    if (!g) throw std::runtime_error(g.error());
    return test_scene_of(*g);
}

TEST(SceneStep, TheBoardIsBuiltOncePerRevisionAndTheVideoPlayerCloses) {
    SceneHostFixture f;
    auto player = std::make_shared<CountingPlayer>();
    // A video lesson is open when the scene arrives. Taking the scene must close its player and
    // clear its item id.
    f.host.player = player;
    f.host.player_item_id = "video";
    TestScene scene = board_scene();
    request_scene_lesson(f.host, start_request("A"));
    scene_step(f.host);
    // The test plays the part of the preparation: it sends the source through the job's own
    // channel, and the next step picks it up.
    f.prepare->started.back().job.results->send(scene.source());
    scene_step(f.host);
    EXPECT_EQ(player->closed, 1);
    EXPECT_FALSE(f.host.player_item_id);
    const SceneBoard* first = scene_board_of(f.host);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->board.bundle.nodes.size(), 3u);
    EXPECT_EQ(first->lesson_key, "key-A");
    EXPECT_EQ(first->flags, 1);
    EXPECT_TRUE(f.host.view_dirty);
    scene_step(f.host);
    // The same address means that the board was kept and not built again, since the revision did
    // not change.
    EXPECT_EQ(scene_board_of(f.host), first);
    EXPECT_EQ(player->closed, 1);
    // The running session's document gets a new revision, which is what makes the next step build
    // again. The test's own scene keeps the old number, hence the + 1 in the expected revision.
    running_scene_session(f.host)->source->release->scene.document.asset_rev += 1;
    scene_step(f.host);
    const SceneBoard* second = scene_board_of(f.host);
    ASSERT_TRUE(second);
    // The old pointer is only compared here. It must not be read once the board has been replaced.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->board.bundle.revision, scene.document.asset_rev + 1u);
    EXPECT_TRUE(f.host.store_view.store_notices.empty());
}

TEST(SceneStep, ABoardThatCannotBeBuiltEndsTheSceneLessonOnce) {
    SceneHostFixture f;
    TestScene scene = board_scene();
    // The fault goes into the document before the source is made from it, so the preparation
    // succeeds and the failure appears when the board is built.
    scene.document.positions[1].parent = 1;  // its own parent
    request_scene_lesson(f.host, start_request("A"));
    scene_step(f.host);
    f.prepare->started.back().job.results->send(scene.source());
    scene_step(f.host);
    EXPECT_EQ(f.host.store_view.store_notices, (std::vector<std::string>{std::string(kSceneBoardNotice)}));
    // Session and board go together, so the further step finds nothing to build and adds no second
    // notice.
    EXPECT_FALSE(f.host.scene_session || f.host.scene_board);
    scene_step(f.host);
    EXPECT_EQ(f.host.store_view.store_notices.size(), 1u);
}

// A device that cannot open, on a scene prepared as the service prepares it (one guard for the
// session and its release): the stopped clock releases the object reads only, so the lesson
// stays on its board, silent, and tells of the sound once, when the session ends.
TEST(SceneStep, AFailedOutputKeepsTheLessonOnItsBoardUntilItEnds) {
    struct Ending {
        const char* name;
        std::function<void(SceneHostFixture&)> act;
        std::vector<std::string> notices;
    };
    // Both endings follow the same failed output. A guard that goes stale ends the session with
    // the notice about the sound, while closing the lesson ends it without one.
    const std::vector<Ending> endings = {
        {"the guard goes stale", [](SceneHostFixture& f) { f.prepare->generation->fetch_add(1); },
         {std::string(kSceneOutputNotice)}},
        {"the lesson is closed", [](SceneHostFixture& f) { close_active_lesson(f.host); }, {}},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        SceneHostFixture f;
        // Set before the session starts, because the narration asks for the device in the same
        // step that takes the source.
        f.device->refuse = true;
        lesson_gen::SceneGenOptions o;
        o.seed = 8;
        o.moves = {"h2e2", "h9g7"};
        o.narration = lesson_gen::Narration::Tone;
        o.segment_ms = 500;
        o.layer_kinds = {"panel"};  // no pictures: the narration asks for the device at once
        auto g = lesson_gen::generate_scene(o);
        ASSERT_TRUE(g) << g.error();
        TestScene scene = test_scene_of(*g);
        request_scene_lesson(f.host, start_request("A"));
        scene_step(f.host);
        const ScenePrepareJob& job = f.prepare->started.back().job;
        // The source gets the job's own guard, so raising the generation later makes the session
        // and its release stale together.
        job.results->send(scene.source({}, job.guard));
        scene_step(f.host);
        const SceneSession* s = running_scene_session(f.host);
        ASSERT_TRUE(s);
        // The failure is recorded while the session goes on. The list of notices stays empty until
        // the session ends.
        EXPECT_EQ(s->failure, std::uint8_t(ScenePlaybackError::Output));
        EXPECT_EQ(scene_failure_notice(s->failure), kSceneOutputNotice);
        ASSERT_TRUE(scene_board_of(f.host));
        EXPECT_EQ(scene_board_of(f.host)->board.bundle.nodes.size(), 3u);
        scene_step(f.host);
        EXPECT_TRUE(running_scene_session(f.host));
        EXPECT_TRUE(f.host.notices.empty());
        e.act(f);
        scene_step(f.host);
        // The second step shows that the notice is not given again after the session is gone.
        scene_step(f.host);
        EXPECT_FALSE(running_scene_session(f.host));
        EXPECT_EQ(f.host.notices, e.notices);
        EXPECT_TRUE(f.host.store_view.store_notices.empty()) << "the board was never refused";
    }
}

// Seeded edits of generated board tracks: each is built or refused, and both happen.
TEST(SceneBoardMutations, GeneratedTracksAreBuiltOrRefused) {
    // The fixed seed makes the edits the same on each run, so the counts at the end do not vary
    // between runs.
    std::mt19937_64 rng(0xb0a2d);
    std::size_t built = 0, refused = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        lesson_gen::SceneGenOptions o;
        o.seed = seed;
        o.positions = 6 + seed % 5;
        auto g = lesson_gen::generate_scene(o);
        ASSERT_TRUE(g) << g.error();
        const SceneBoardTrack original = scene_board_track(g->document, {}, "key");
        // The unedited track has to build, or the refusals counted below would say nothing about
        // the edits.
        ASSERT_TRUE(scene_board_from_document(original)) << seed;
        for (int i = 0; i < 60; ++i) {
            SceneBoardTrack t = original;
            for (int edits = 1 + int(rng() % 3); edits > 0; --edits) {
                const std::size_t n = t.nodes.size(), m = t.marks.size();
                switch (rng() % 7) {
                    // The range reaches two past the last index. With 6 nodes it gives 0 to 7,
                    // where 6 and 7 name no node and the others may be valid or come too late in
                    // the order.
                    case 0: t.nodes[rng() % n].parent = std::uint32_t(rng() % (n + 2)); break;
                    case 1: t.nodes[rng() % n].move[rng() % 4] = std::uint8_t(rng()); break;
                    // The value is 1 to 255 and never 0, so the XOR does change the byte.
                    case 2: t.nodes[rng() % n].id[rng() % 16] ^= std::uint8_t(1 + rng() % 255); break;
                    case 3:
                        // 80 to 89 are on the board and 90 to 99 are off it, so about half of
                        // these edits stay in range. The check of m avoids a remainder by zero on
                        // a track without marks.
                        if (m) t.marks[rng() % m].squares[rng() % 2] = std::uint8_t(80 + rng() % 20);
                        break;
                    case 4:
                        if (m) t.marks[rng() % m].node_a = std::uint32_t(rng() % (n + 2));
                        break;
                    case 5:
                        if (m) t.marks[rng() % m].kind = std::uint8_t(rng() % 6);
                        break;
                    // Copies one node's id to another, which makes twins. When both picks fall on
                    // the same node, the track stays as it was.
                    default: t.nodes[rng() % n].id = t.nodes[rng() % n].id; break;
                }
            }
            const auto bundle = scene_board_from_document(t);
            // A track counts as built only if its bundle also opens as a board. One that converts
            // but does not open is counted as refused.
            const bool ok = bundle && app::open_lesson_board(*bundle).has_value();
            ++(ok ? built : refused);
        }
    }
    // 12 seeds with 60 tracks each make 720. Asking for more than 50 of both kinds catches a
    // conversion that accepts or refuses nearly everything.
    EXPECT_GT(built, 50u);
    EXPECT_GT(refused, 50u);
}

}  // namespace
