// Timeline evaluation over a three-position main line (0 -h2e2-> 1 -h9g7-> 2) whose cues,
// motions, marks and layers each case sets itself.
#include "velqa-lesson/scene2/evaluate.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "scene_fixture.hpp"
#include "velqa-lesson/scene2/profile.hpp"

namespace velqa::lesson {
namespace {

using namespace scene_testing;

constexpr std::uint64_t kT0 = 10'000;  // first cue start

// Builds a scene case by case on the fixture's document, keeping its positions, audio and length
// but none of its cues, motions, marks or layers. Motions and marks refer to their cue by its
// index in d.cues, so the order of the calls decides the numbers that tests later expect in
// motion_cue and in a mark's event.
struct Timeline {
    SceneDocument d = line_scene().document;
    Timeline() {
        d.cues.clear();
        d.presentation.motions.clear();
        d.presentation.marks.clear();
        d.presentation.layers.clear();
    }
    // Appends a cue and returns its index. The first id byte is the cue count plus one, so ids
    // stay distinct until the 257th cue wraps it back to 1.
    std::uint32_t cue(std::uint64_t start, std::uint64_t end, decltype(SceneCue::detail) detail) {
        SceneCue c;
        c.id = {std::uint8_t(d.cues.size() + 1), 0x5C};
        c.start = start;
        c.end = end;
        c.detail = std::move(detail);
        d.cues.push_back(std::move(c));
        return std::uint32_t(d.cues.size() - 1);
    }
    // An anim_start of 0 stands for the cue's own start. A later value delays the change of the
    // board while the cue, and with it the progress, already runs.
    void move(std::uint64_t start, std::uint64_t end, std::uint32_t from, std::uint32_t to, Move m,
              std::uint64_t anim_start = 0) {
        const auto i = cue(start, end, MoveCue{from, to, anim_start ? anim_start : start, end, 1});
        d.presentation.motions.push_back({i, m});
    }
    // A fade of 0 ticks makes an immediate reset and clears the cue's flag. The position left
    // behind is held by the motion, since the cue names just the target.
    void reset(std::uint64_t start, std::uint64_t end, std::uint32_t from, std::uint32_t to, std::uint64_t fade) {
        const auto i = cue(start, end, ResetCue{to, std::uint8_t(fade ? 1 : 0)});
        d.presentation.motions.push_back({i, Reset{from, fade}});
    }
    void circle(std::uint64_t start, std::uint64_t end, std::uint32_t position, std::int16_t z = 0) {
        const auto i = cue(start, end, CircleCue{position, 40, 0});
        MarkStyle m;
        m.event = i;
        m.z = z;
        d.presentation.marks.push_back(m);
    }
    // The returned reference points into a vector, so set fields through it before adding another
    // layer, which may move the elements.
    Layer& layer(std::uint32_t id, std::uint64_t start, std::uint64_t end, LayerKind content = Geometry{{0, 0, 100, 100}, {0, 0, 10000, 10000}}) {
        Layer l;
        l.id = id;
        l.start = start;
        l.end = end;
        l.content = std::move(content);
        d.presentation.layers.push_back(std::move(l));
        return d.presentation.layers.back();
    }
    // Throws on a refused document, so a badly set-up case stops here with the error's text and
    // does not go on with no scene. Tests of the refusal itself call build_scene directly.
    Scene build() const {
        auto s = build_scene(d);
        if (!s) throw std::runtime_error(std::string(scene_error_text(s.error())));
        return std::move(*s);
    }
};

TEST(SceneTimeline, BeforeAnyMotionAndFarPastTheEnd) {
    Timeline t;
    t.move(kT0, kT0 + 48'000, 0, 1, Move{24'000, 1, 1, 60, 1});
    const Scene s = t.build();
    const SceneFrame before = evaluate_scene_timeline(s, kT0 - 1);
    // With no motion begun, the board rests at position 0 and progress is already 1, the same
    // value as after a finished motion. Only has_motion tells the two apart.
    EXPECT_FALSE(before.has_motion);
    EXPECT_EQ(before.node, 0u);
    EXPECT_EQ(before.progress, 1.0);
    EXPECT_EQ(before.audio_segment, 1u);

    const std::uint64_t total = s.document.total_ticks;
    const SceneFrame end = evaluate_scene_timeline(s, total);
    // The largest tick is clamped to the scene's length, so it must give the same frame as the
    // end. No audio segment covers that tick, because a segment's end is excluded.
    const SceneFrame far = evaluate_scene_timeline(s, ~std::uint64_t(0));
    EXPECT_EQ(far.tick, total);
    for (const SceneFrame* f : {&end, &far}) {
        EXPECT_TRUE(f->has_motion);
        EXPECT_EQ(f->node, 1u);
        EXPECT_EQ(f->phase, 0);
        EXPECT_EQ(f->progress, 1.0);
        EXPECT_FALSE(f->audio_segment);
    }
    EXPECT_EQ(evaluate_scene_timeline(s, total - 1).audio_segment, s.audio_segments.back().number);
    // Each segment covers its own ticks.
    EXPECT_EQ(evaluate_scene_timeline(s, s.audio_segments[1].start - 1).audio_segment, s.audio_segments[0].number);
    // The tick before this one still belonged to the first segment: a shared boundary goes to the
    // later segment, with no gap between them.
    EXPECT_EQ(evaluate_scene_timeline(s, s.audio_segments[1].start).audio_segment, s.audio_segments[1].number);
}

TEST(SceneTimeline, MoveProgressSpeedAndLateAnimationStart) {
    Timeline t;
    // Speed 2: progress 1 after half of natural_ticks; the board changes only at anim_start.
    t.move(kT0, kT0 + 40'000, 0, 1, Move{24'000, 2, 1, 60, 1}, kT0 + 6'000);
    const Scene s = t.build();
    struct Case {
        std::uint64_t at;
        double progress;
        std::uint64_t motion_ticks;
        std::uint32_t node;
        // 1 while a move runs, 2 while a reset fades and 0 once the board has settled. For a move
        // it follows the cue's end, so it can stay 1 long after progress has reached 1.
        int phase;
    };
    const std::vector<Case> cases = {
        {kT0, 0.0, 0, 0, 1},
        {kT0 + 3'000, 0.25, 6'000, 0, 1},       // counts from the cue's start, before anim_start
        {kT0 + 6'000, 0.5, 12'000, 1, 1},       // the board shows `to` from anim_start
        {kT0 + 12'000, 1.0, 24'000, 1, 1},      // half of natural_ticks at speed 2
        {kT0 + 30'000, 1.0, 24'000, 1, 1},      // motion_ticks never beyond natural_ticks
        {kT0 + 40'000, 1.0, 24'000, 1, 0},      // settled at the cue's end
    };
    for (const Case& c : cases) {
        // At 3,000 ticks and speed 2, motion_ticks is 6,000 and progress 6,000 / 24,000 = 0.25.
        // The motion's ends and its cue, checked below, stay the same in each case, even after it
        // has settled.
        const SceneFrame f = evaluate_scene_timeline(s, c.at);
        EXPECT_DOUBLE_EQ(f.progress, c.progress) << c.at;
        EXPECT_EQ(f.motion_ticks, c.motion_ticks) << c.at;
        EXPECT_EQ(f.node, c.node) << c.at;
        EXPECT_EQ(f.phase, c.phase) << c.at;
        EXPECT_EQ(f.from_node, 0u);
        EXPECT_EQ(f.to_node, 1u);
        EXPECT_EQ(f.motion_cue, 0u);
    }
}

TEST(SceneTimeline, Resets) {
    Timeline t;
    t.move(kT0, kT0 + 4'800, 0, 1, Move{4'800, 1, 1, 60, 1});
    t.reset(kT0 + 10'000, kT0 + 20'000, 1, 0, 0);          // at once
    t.move(kT0 + 30'000, kT0 + 34'800, 0, 1, Move{4'800, 1, 1, 60, 1});
    t.reset(kT0 + 40'000, kT0 + 60'000, 1, 2, 8'000);      // fading
    const Scene s = t.build();
    // Without a fade the reset is settled on its first tick, although its cue lasts 10,000 ticks
    // more.
    const SceneFrame now = evaluate_scene_timeline(s, kT0 + 10'000);
    EXPECT_EQ(now.phase, 0);
    EXPECT_EQ(now.progress, 1.0);
    EXPECT_EQ(now.node, 0u);
    EXPECT_EQ(now.motion_cue, 1u);

    // 4,000 of 8,000 fade ticks have passed, giving 0.5. The node stays at the old position until
    // the fade is complete; it does not switch half way.
    const SceneFrame mid = evaluate_scene_timeline(s, kT0 + 44'000);
    EXPECT_EQ(mid.phase, 2);
    EXPECT_DOUBLE_EQ(mid.progress, 0.5);
    EXPECT_EQ(mid.node, 1u);
    EXPECT_EQ(mid.from_node, 1u);
    EXPECT_EQ(mid.to_node, 2u);
    EXPECT_EQ(mid.motion_ticks, 4'000u);
    // A reset settles when its fade ends, here 12,000 ticks before its cue does, whereas a move
    // stays in phase 1 until the end of its cue.
    const SceneFrame done = evaluate_scene_timeline(s, kT0 + 48'000);
    EXPECT_EQ(done.phase, 0);
    EXPECT_EQ(done.node, 2u);
    EXPECT_EQ(done.motion_ticks, 8'000u);
}

TEST(SceneTimeline, TheLastOfMotionsStartingTogetherWins) {
    Timeline t;
    t.move(kT0, kT0 + 1, 0, 1, Move{1, 1, 1, 60, 1});
    t.move(kT0 + 1, kT0 + 4'801, 1, 2, Move{4'800, 1, 1, 60, 1});
    t.reset(kT0 + 4'801, kT0 + 9'000, 2, 0, 0);
    // Starts on the same tick as the reset above but leaves from position 0, where that one
    // arrives: motions chain in list order even when they start together. This one, cue 3,
    // therefore decides the board.
    t.reset(kT0 + 4'801, kT0 + 9'000, 0, 1, 0);
    const Scene s = t.build();
    const SceneFrame f = evaluate_scene_timeline(s, kT0 + 5'000);
    EXPECT_EQ(f.motion_cue, 3u);
    EXPECT_EQ(f.node, 1u);
}

TEST(SceneTimeline, MarksOfTheShownPositionAndOfTheOneMovedInto) {
    Timeline t;
    t.circle(kT0, kT0 + 80'000, 0, 3);
    t.circle(kT0, kT0 + 80'000, 1, 1);
    // This is cue 2, so the circles are cues 0, 1 and 3. The late anim_start leaves 10,000 ticks
    // in which the move runs and the board still shows position 0.
    t.move(kT0 + 10'000, kT0 + 30'000, 0, 1, Move{20'000, 1, 1, 60, 1}, kT0 + 20'000);
    t.circle(kT0 + 10'000, kT0 + 80'000, 1, 1);
    const Scene s = t.build();
    auto events = [&](std::uint64_t at) {
        std::vector<std::uint32_t> out;
        // Ranging over a member of the returned frame keeps the whole frame alive until the loop
        // ends.
        for (const MarkStyle* m : evaluate_scene_timeline(s, at).marks) out.push_back(m->event);
        return out;
    };
    EXPECT_EQ(events(kT0), (std::vector<std::uint32_t>{0}));
    // While moving from 0 into 1 (before anim_start the board still shows 0) both positions'
    // marks are drawn, by z then by cue; from anim_start the board shows 1.
    EXPECT_EQ(events(kT0 + 15'000), (std::vector<std::uint32_t>{1, 3, 0}));
    EXPECT_EQ(events(kT0 + 25'000), (std::vector<std::uint32_t>{1, 3}));
    // After the move's end only the marks of the shown position.
    EXPECT_EQ(events(kT0 + 30'000), (std::vector<std::uint32_t>{1, 3}));
    // A mark's end tick is excluded, so nothing is left here.
    EXPECT_EQ(events(kT0 + 80'000), (std::vector<std::uint32_t>{}));
}

TEST(SceneTimeline, LayerTransitions) {
    struct Case {
        const char* name;
        Transition enter, exit;
        std::uint16_t opacity;
        std::uint64_t after_start;  // or, with from_end, before the end
        bool from_end;
        double alpha, dx, dy;
    };
    const Transition cut{};
    const Transition fade_lin{TransitionEffect::Fade, 4'800, TransitionEase::Linear};
    const Transition fade_smooth{TransitionEffect::Fade, 4'800, TransitionEase::Smoothstep};
    const Transition right{TransitionEffect::SlideRight, 4'800, TransitionEase::Linear};
    const Transition up{TransitionEffect::SlideUp, 4'800, TransitionEase::Smoothstep};
    // Opacity counts in ten-thousandths and multiplies the fade: 5000 at a linear quarter gives
    // 0.5 * 0.25 = 0.125. Smoothstep turns 0.25 into 3 * 0.0625 - 2 * 0.015625 = 0.15625, hence
    // 0.078125. At one half both curves give 0.5, so only the quarter cases tell them apart. A
    // slide leaves alpha alone and shifts the layer by the part still to go, 0.75 after a quarter.
    const std::vector<Case> cases = {
        {"fade linear, half way", fade_lin, cut, 5000, 2'400, false, 0.25, 0, 0},
        {"fade smoothstep, half way", fade_smooth, cut, 5000, 2'400, false, 0.25, 0, 0},
        {"fade linear, a quarter", fade_lin, cut, 5000, 1'200, false, 0.125, 0, 0},
        {"fade smoothstep, a quarter", fade_smooth, cut, 5000, 1'200, false, 0.078125, 0, 0},
        {"fade done", fade_lin, cut, 10000, 4'800, false, 1, 0, 0},
        {"slide right in, a quarter", right, cut, 10000, 1'200, false, 1, 0.75, 0},
        {"slide up in, half way", up, cut, 10000, 2'400, false, 1, 0, -0.5},
        {"fade out, half way", cut, fade_lin, 10000, 2'400, true, 0.5, 0, 0},
    };
    for (const Case& c : cases) {
        Timeline t;
        Layer& l = t.layer(2, kT0, kT0 + 48'000, Card{{0, 0, 100, 100}, "plain", "", "", 0, 0});
        l.enter = c.enter;
        l.exit = c.exit;
        l.opacity = c.opacity;
        const Scene s = t.build();
        // Exit cases count back from the layer's end, entry cases forward from its start.
        const SceneFrame f = evaluate_scene_timeline(s, c.from_end ? kT0 + 48'000 - c.after_start : kT0 + c.after_start);
        ASSERT_EQ(f.layers.size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(f.layers[0].alpha, c.alpha) << c.name;
        EXPECT_DOUBLE_EQ(f.layers[0].dx, c.dx) << c.name;
        EXPECT_DOUBLE_EQ(f.layers[0].dy, c.dy) << c.name;
    }
    // A slide_right exit: just below +1 at end - 1, gone at end.
    Timeline t;
    t.layer(2, kT0, kT0 + 48'000).exit = right;
    const Scene s = t.build();
    const SceneFrame last = evaluate_scene_timeline(s, kT0 + 48'000 - 1);
    ASSERT_EQ(last.layers.size(), 1u);
    EXPECT_LT(last.layers[0].dx, 1.0);
    // One tick before the end the slide has done 4,799 of 4,800 ticks, about 0.9998. The layer is
    // dropped at its end tick, so the full shift of 1 is not drawn.
    EXPECT_GT(last.layers[0].dx, 0.999);
    EXPECT_TRUE(evaluate_scene_timeline(s, kT0 + 48'000).layers.empty());
    EXPECT_TRUE(evaluate_scene_timeline(s, kT0 - 1).layers.empty());
}

TEST(SceneTimeline, TheLastGeometryLayerInDrawingOrderSetsTheBoard) {
    const Rect a{100, 100, 100, 100}, b{200, 200, 200, 200}, crop{0, 0, 5000, 5000};
    struct Case {
        const char* name;
        std::int16_t za, zb;
        std::uint64_t sa, sb;
        std::uint32_t ida, idb;
        Rect want;
    };
    // Drawing order compares z, then start, then id, and the last layer drawn wins. Each of the
    // first three cases lets one key decide for a; the fourth gives b the higher id to show that a
    // does not win by its place.
    const std::vector<Case> cases = {
        {"higher z", 2, 1, kT0, kT0, 2, 3, a},
        {"equal z, later start", 0, 0, kT0 + 5, kT0, 2, 3, a},
        {"equal z and start, higher id", 0, 0, kT0, kT0, 9, 3, a},
        {"lower in every key", 0, 0, kT0, kT0, 2, 3, b},
    };
    for (const Case& c : cases) {
        Timeline t;
        // Listed with b after a, so that list order alone would pick b.
        t.layer(c.ida, c.sa, kT0 + 1'000, Geometry{a, crop}).z = c.za;
        t.layer(c.idb, c.sb, kT0 + 1'000, Geometry{b, crop}).z = c.zb;
        const Scene s = t.build();
        // Ten ticks in, both layers are active even where a starts five ticks late.
        const SceneFrame f = evaluate_scene_timeline(s, kT0 + 10);
        EXPECT_EQ(f.board_rect, c.want) << c.name;
        EXPECT_EQ(f.board_crop, crop) << c.name;
        // Outside the layers the presentation's own board.
        EXPECT_EQ(evaluate_scene_timeline(s, kT0 + 1'000).board_rect, s.document.presentation.board) << c.name;
    }
}

TEST(SceneTimeline, BuildRefusesWhatTheChecksRefuse) {
    Timeline t;
    // The step from 1 to 2 exists on the main line, but a motion must leave from where the board
    // stands.
    t.move(kT0, kT0 + 48'000, 1, 2, Move{24'000, 1, 1, 60, 1});  // the board is at 0
    const auto s = build_scene(t.d);
    ASSERT_FALSE(s);
    EXPECT_EQ(scene_error_text(s.error()), "scene presentation");
    SceneDocument bad = line_scene().document;
    bad.asset_rev = 0;
    EXPECT_EQ(build_scene(bad).error(), SceneError::Script);
}

TEST(SceneTimeline, ProfileDigestIsTheDocumentsAndStable) {
    const auto& a = renderer_profile_digest();
    // Equal addresses show that the digest is one stored object, not a new value for each call.
    EXPECT_EQ(&a, &renderer_profile_digest());
    EXPECT_EQ(line_scene().document.renderer_profile_sha256, a);
    EXPECT_NE(renderer_profile_text().find("\"renderer_sources\""), std::string_view::npos);
}

}  // namespace
}  // namespace velqa::lesson

namespace velqa::lesson {
namespace {

// Python's json and hashlib give the same digest from the built-in text.
TEST(SceneTimeline, PythonRecomputesTheProfileDigest) {
    const std::string in = ::testing::TempDir() + "velqa_profile_" + std::to_string(::getpid()) + ".json";
    const std::string out = ::testing::TempDir() + "velqa_profile_" + std::to_string(::getpid()) + ".digest";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Python opens it.
    std::ofstream(in) << renderer_profile_text();
    const std::string script = std::string(VELQA_TEST_DATA) + "/check_profile.py";
    // The shell does the redirecting, and a zero status means that the script ran to a normal
    // exit.
    ASSERT_EQ(std::system(("python3 " + script + " < " + in + " > " + out).c_str()), 0);
    std::ifstream result(out);
    std::string digest;
    // Reading a word drops the line break that print would leave after the digest.
    result >> digest;
    std::string want;
    // Two digits for each byte keep leading zeros: 10 becomes 0a, as in Python's hexdigest.
    for (const auto b : renderer_profile_digest()) want += fmt::format("{:02x}", b);
    EXPECT_EQ(digest, want);
}

}  // namespace
}  // namespace velqa::lesson
