// The presentation: reading rules as edits of the generated value tree, ranges as edits of the
// decoded record, each with the section that refuses it; and the value encoding's limits.
#include "velqa-lesson/presentation.hpp"

#include <gtest/gtest.h>

#include "scene_fixture.hpp"

namespace velqa::lesson {
namespace {

using namespace scene_testing;
using lesson_gen::presentation_value;
using lesson_gen::scene_map;


// Non-negative test integers go through here; the unsigned parameter picks SceneValue's unsigned
// form over the signed SceneNegative one that neg builds.
SceneValue u(std::uint64_t v) { return SceneValue(v); }
// Wraps the number as given, without checking its sign. neg(-1) is a proper negative, while neg(5)
// gives a negative-tagged integer with its top bit clear, which the value section must refuse.
SceneValue neg(std::int64_t v) { return SceneValue(SceneNegative{v}); }
SceneValue arr(SceneArray a) { return SceneValue(std::move(a)); }

// Layers of the rich scene by kind, in the generator's order.
enum { kPanel, kCard, kImage, kShared, kGeometry, kColor };

// An edit of the value tree rather than of the decoded record, so it can make shapes that
// SceneDocument has no way to hold: a fifth key, a missing key, a bool where a number belongs. The
// want text is matched against the section name alone, not the rule.
struct ValueEdit {
    const char* name;
    std::function<void(SceneValue&)> edit;
    const char* want;
};

// The script half comes unchanged from the base scene and the presentation half from the edited
// tree, so a refusal here comes from the one edit. Pairs of cases sit on both sides of a limit
// where there is one, such as -32768 and -32769 for an i16.
TEST(ScenePresentation, ReadingRules) {
    const SceneDocument& base = rich_scene().document;
    const SceneValue root = presentation_value(base.presentation);
    // Returns a reference into the tree being edited, so assigning through it changes that copy.
    // The index is one of the enum values above and holds only while the generator keeps its layer
    // order; a changed order would make field throw on a missing key or edit another layer.
    auto layer = [](SceneValue& v, int i) -> SceneValue& { return item(field(v, "layers"), std::size_t(i)); };
    const std::vector<ValueEdit> edits = {
        {"as generated", [](SceneValue&) {}, kOk},
        {"a Rect map with a fifth key",
         [](SceneValue& v) { field(v, "board") = scene_map({{"x", u(0)}, {"y", u(0)}, {"width", u(10)}, {"height", u(10)}, {"z", u(0)}}); },
         kPres},
        {"no thumbnail", [](SceneValue& v) { erase_key(v, "thumbnail"); }, kPres},
        {"Rect [0, 0, 10000, 10000]", [](SceneValue& v) { field(v, "board") = arr({u(0), u(0), u(10000), u(10000)}); }, kOk},
        {"Rect [1, 0, 10000, 10]", [](SceneValue& v) { field(v, "board") = arr({u(1), u(0), u(10000), u(10)}); }, kPres},
        {"Rect [0, 0, 0, 5]", [](SceneValue& v) { field(v, "board") = arr({u(0), u(0), u(0), u(5)}); }, kPres},
        {"Rect of three", [](SceneValue& v) { field(v, "board") = arr({u(0), u(0), u(10)}); }, kPres},
        {"u16 holding 65536", [](SceneValue& v) { field(field(v, "board"), "width") = u(65536); }, kPres},
        {"u16 holding -1", [](SceneValue& v) { field(field(v, "board"), "width") = neg(-1); }, kPres},
        {"u16 holding true", [](SceneValue& v) { field(field(v, "board"), "width") = SceneValue(true); }, kPres},
        {"i16 holding -32768", [&](SceneValue& v) { field(layer(v, kPanel), "z") = neg(-32768); }, kOk},
        {"i16 holding -32769", [&](SceneValue& v) { field(layer(v, kPanel), "z") = neg(-32769); }, kPres},
        {"i16 holding 32768", [&](SceneValue& v) { field(layer(v, kPanel), "z") = u(32768); }, kPres},
        {"grid of 89", [](SceneValue& v) { field(v, "grid").if_array()->pop_back(); }, kPres},
        {"grid of 91", [](SceneValue& v) { field(v, "grid").if_array()->push_back(arr({u(1), u(1)})); }, kPres},
        {"grid point [10000, 10000]", [](SceneValue& v) { item(field(v, "grid"), 0) = arr({u(10000), u(10000)}); }, kOk},
        {"grid point [10001, 0]", [](SceneValue& v) { item(field(v, "grid"), 0) = arr({u(10001), u(0)}); }, kPres},
        {"grid point of three", [](SceneValue& v) { item(field(v, "grid"), 0) = arr({u(1), u(1), u(1)}); }, kPres},
        {"canvas [8192, 8192]", [](SceneValue& v) { field(v, "canvas") = arr({u(8192), u(8192)}); }, kOk},
        {"canvas [0, 1080]", [](SceneValue& v) { field(v, "canvas") = arr({u(0), u(1080)}); }, kPres},
        {"canvas [8193, 1]", [](SceneValue& v) { field(v, "canvas") = arr({u(8193), u(1)}); }, kPres},
        {"version 2", [](SceneValue& v) { field(v, "version") = u(2); }, kPres},
        {"view topview", [](SceneValue& v) { field(v, "view") = "topview"; }, kOk},
        {"view closeup", [](SceneValue& v) { field(v, "view") = "closeup"; }, kOk},
        {"view Overview", [](SceneValue& v) { field(v, "view") = "Overview"; }, kPres},
        {"effect {fade: null}",
         [&](SceneValue& v) {
             // The effect is written as a map from its name to null, an accepted alternative to
             // the plain string. The ticks are set as well because a fade of 0 ticks is refused as
             // a range fault, which would hide whether this spelling was read.
             field(field(layer(v, kPanel), "enter"), "effect") = scene_map({{"fade", SceneValue()}});
             field(field(layer(v, kPanel), "enter"), "ticks") = u(100);
         },
         kOk},
        {"effect {fade: 1}",
         [&](SceneValue& v) {
             // The ticks are valid here too, which leaves the payload 1 in place of null as the
             // reason for the refusal.
             field(field(layer(v, kPanel), "enter"), "effect") = scene_map({{"fade", u(1)}});
             field(field(layer(v, kPanel), "enter"), "ticks") = u(100);
         },
         kPres},
        {"effect Fade", [&](SceneValue& v) { field(field(layer(v, kPanel), "enter"), "effect") = "Fade"; }, kPres},
        {"geometry as an array of three",
         [&](SceneValue& v) {
             // In array form the kind comes first and the record's fields follow by position, here
             // two rects that are arrays of four themselves. The next case leaves out the second
             // rect and must be refused, so a short array is not filled in with defaults.
             field(layer(v, kGeometry), "content") =
                 arr({"geometry", arr({u(0), u(0), u(5000), u(5000)}), arr({u(0), u(0), u(10000), u(10000)})});
         },
         kOk},
        {"geometry as an array of two", [&](SceneValue& v) { field(layer(v, kGeometry), "content") = arr({"geometry", arr({u(0), u(0), u(5), u(5)})}); }, kPres},
        {"layer kind Geometry", [&](SceneValue& v) { field(field(layer(v, kGeometry), "content"), "kind") = "Geometry"; }, kPres},
        {"layer kind missing", [&](SceneValue& v) { erase_key(field(layer(v, kGeometry), "content"), "kind"); }, kPres},
        {"layer kind as an empty array", [&](SceneValue& v) { field(layer(v, kGeometry), "content") = arr({}); }, kPres},
        {"layer kind not a string", [&](SceneValue& v) { field(layer(v, kGeometry), "content") = arr({u(4)}); }, kPres},
        {"motion as an array record",
         [](SceneValue& v) {
             // Both fields are copied into the new array before the assignment replaces the map
             // that m refers to. The array form carries no keys, so event must come before detail.
             SceneValue& m = item(field(v, "motions"), 0);
             m = arr({field(m, "event"), field(m, "detail")});
         },
         kOk},
        {"a record as a string", [](SceneValue& v) { field(v, "crop") = "full"; }, kPres},
    };
    // Each case starts from a new copy of the root, so edits do not add up and the cases can be
    // reordered or removed freely.
    for (const ValueEdit& e : edits) {
        SceneValue v = root;
        e.edit(v);
        const std::string got = outcome_of(base, v);
        // Compares the section only, and prints the full outcome with the failed rule, so a case
        // refused for another reason than its name says can be seen when it fails.
        EXPECT_EQ(section_of(got), e.want) << e.name << " (" << got << ")";
    }
    // A root that is neither array nor map, and the presentation as one array of 14.
    EXPECT_EQ(section_of(outcome_of(base, SceneValue(std::uint64_t(1)))), kPres);
    SceneArray fields;
    // The array form has no names, so this order is the field order the reader expects. A field
    // added to the presentation or moved within it has to change here as well.
    for (const char* k : {"version", "canvas", "board", "crop", "grid", "board_style", "piece_style", "font_style",
                          "view", "background", "thumbnail", "motions", "marks", "layers"}) {
        // The copy is needed because field takes a mutable reference and root is const; push_back
        // then copies the member out before this copy ends.
        SceneValue copy = root;
        fields.push_back(field(copy, k));
    }
    EXPECT_EQ(outcome_of(base, SceneValue(fields)), kOk);
}

// These edits change the decoded record and encode it again, so the shape stays as the generator
// writes it and only a value goes out of range. Shape faults belong to ReadingRules.
TEST(ScenePresentation, Ranges) {
    const SceneDocument& base = rich_scene().document;
    auto L = [](SceneDocument& d, int i) -> Layer& { return d.presentation.layers[std::size_t(i)]; };
    // std::get throws when the layer at that index holds another kind, so a change in the
    // generator's layer order stops the test instead of editing the wrong content.
    auto panel = [&](SceneDocument& d) -> Panel& { return std::get<Panel>(L(d, kPanel).content); };
    auto color = [&](SceneDocument& d) -> Color& { return std::get<Color>(L(d, kColor).content); };
    // Finds the first motion that holds a Move by looking at the variant, since motions also hold
    // resets and their order is not fixed here. The reference points into the document passed in,
    // so it must be used on the copy being edited.
    auto move = [](SceneDocument& d) -> Move& {
        for (auto& m : d.presentation.motions)
            if (auto* mv = std::get_if<Move>(&m.detail)) return *mv;
        throw std::runtime_error("no move motion");
    };
    // A motion or mark names its cue by index into cues, so these two indices are used below as
    // event values of the wrong kind: an arrow for a motion, a move for a mark.
    const std::uint32_t arrow = std::uint32_t(first_cue(base, SceneCueKind::Arrow));
    const std::uint32_t move_cue = std::uint32_t(first_cue(base, SceneCueKind::Move));
    const std::vector<Edit> edits = {
        {"layer id 1", [&](SceneDocument& d) { L(d, 0).id = 1; }, kPres},
        {"two layers with one id", [&](SceneDocument& d) { L(d, 1).id = L(d, 0).id; }, kPres},
        {"start equal to end", [&](SceneDocument& d) { L(d, 0).end = L(d, 0).start; }, kPres},
        {"end at total_ticks", [&](SceneDocument& d) { L(d, 0).end = d.total_ticks; }, kOk},
        {"end past total_ticks", [&](SceneDocument& d) { L(d, 0).end = d.total_ticks + 1; }, kPres},
        {"enter cut 0 linear", [&](SceneDocument& d) { L(d, 0).enter = {TransitionEffect::Cut, 0, TransitionEase::Linear}; }, kOk},
        {"enter cut with ticks 10", [&](SceneDocument& d) { L(d, 0).enter = {TransitionEffect::Cut, 10, TransitionEase::Linear}; }, kPres},
        {"enter fade with ticks 0", [&](SceneDocument& d) { L(d, 0).enter = {TransitionEffect::Fade, 0, TransitionEase::Linear}; }, kPres},
        {"exit ticks 2,880,000", [&](SceneDocument& d) { L(d, 0).exit = {TransitionEffect::SlideUp, 2'880'000, TransitionEase::Smoothstep}; }, kOk},
        {"exit ticks 2,880,001", [&](SceneDocument& d) { L(d, 0).exit = {TransitionEffect::SlideUp, 2'880'001, TransitionEase::Smoothstep}; }, kPres},
        {"opacity 10000", [&](SceneDocument& d) { L(d, 0).opacity = 10000; }, kOk},
        {"opacity 10001", [&](SceneDocument& d) { L(d, 0).opacity = 10001; }, kPres},
        {"color target 0", [&](SceneDocument& d) { color(d).target = 0; }, kOk},
        {"color target 1", [&](SceneDocument& d) { color(d).target = 1; }, kOk},
        {"color target 7 with no layer 7",
         [&](SceneDocument& d) {
             // Moves a layer with id 7 out of the way first; otherwise the target could name a
             // real layer and the case would prove nothing.
             for (auto& l : d.presentation.layers) l.id = l.id == 7 ? 99 : l.id;
             color(d).target = 7;
         },
         kPres},
        {"color target 7 naming a later layer",
         [&](SceneDocument& d) {
             // Freeing id 7 first keeps ids unique, as two layers with one id are refused. The
             // last layer then takes 7, so the color layer points forward in the list, which is
             // allowed.
             for (auto& l : d.presentation.layers) l.id = l.id == 7 ? 99 : l.id;
             d.presentation.layers.back().id = 7;
             color(d).target = 7;
         },
         kOk},
        {"color brightness -10001", [&](SceneDocument& d) { color(d).brightness = -10001; }, kPres},
        {"color contrast 40001", [&](SceneDocument& d) { color(d).contrast = 40001; }, kPres},
        {"panel side 3", [&](SceneDocument& d) { panel(d).side = 3; }, kPres},
        {"panel section_label of 257 bytes", [&](SceneDocument& d) { panel(d).section_label = std::string(257, 'a'); }, kPres},
        {"panel section_label of 256 bytes", [&](SceneDocument& d) { panel(d).section_label = std::string(256, 'a'); }, kOk},
        {"panel title with a tab", [&](SceneDocument& d) { panel(d).title = "Pháo\tđầu"; }, kPres},
        {"panel empty caption", [&](SceneDocument& d) { panel(d).caption = ""; }, kOk},
        {"panel rect off the canvas", [&](SceneDocument& d) { panel(d).rect = {9000, 0, 1001, 10}; }, kPres},
        {"card template Plain", [&](SceneDocument& d) { std::get<Card>(L(d, kCard).content).template_name = "Plain"; }, kPres},
        {"card template logo", [&](SceneDocument& d) { std::get<Card>(L(d, kCard).content).template_name = "logo"; }, kOk},
        {"rotation -3600", [&](SceneDocument& d) { std::get<Image>(L(d, kImage).content).rotation = -3600; }, kOk},
        {"rotation 3600", [&](SceneDocument& d) { std::get<Image>(L(d, kImage).content).rotation = 3600; }, kOk},
        {"rotation 3601", [&](SceneDocument& d) { std::get<Image>(L(d, kImage).content).rotation = 3601; }, kPres},
        {"image resource naming an audio segment", [&](SceneDocument& d) { std::get<Image>(L(d, kImage).content).resource = 1; }, kPres},
        {"shared image asset not a style name", [&](SceneDocument& d) { std::get<SharedImage>(L(d, kShared).content).asset = "con dấu"; }, kPres},
        {"geometry crop of width 0", [&](SceneDocument& d) { std::get<Geometry>(L(d, kGeometry).content).crop.width = 0; }, kPres},
        {"thumbnail naming an audio segment", [](SceneDocument& d) { d.presentation.thumbnail = 1; }, kPres},
        {"board style with a space", [](SceneDocument& d) { d.presentation.board_style = "board wood"; }, kPres},
        {"fps 240 over 1", [&](SceneDocument& d) { move(d).fps_num = 240, move(d).fps_den = 1; }, kOk},
        {"fps 241 over 1", [&](SceneDocument& d) { move(d).fps_num = 241, move(d).fps_den = 1; }, kPres},
        {"fps 30000 over 1001", [&](SceneDocument& d) { move(d).fps_num = 30000, move(d).fps_den = 1001; }, kOk},
        {"fps_den 1002", [&](SceneDocument& d) { move(d).fps_num = 30000, move(d).fps_den = 1002; }, kPres},
        {"fps below 1", [&](SceneDocument& d) { move(d).fps_num = 1, move(d).fps_den = 2; }, kPres},
        {"speed_num 0", [&](SceneDocument& d) { move(d).speed_num = 0; }, kPres},
        {"natural_ticks 0", [&](SceneDocument& d) { move(d).natural_ticks = 0; }, kPres},
        {"a motion naming an arrow cue", [&](SceneDocument& d) { d.presentation.motions[0].event = arrow; }, kPres},
        {"two motions naming one cue",
         [&](SceneDocument& d) { d.presentation.motions.push_back(d.presentation.motions[0]); }, kPres},
        {"a mark naming a move cue", [&](SceneDocument& d) { d.presentation.marks[0].event = move_cue; }, kPres},
        {"a mark with width 0", [](SceneDocument& d) { d.presentation.marks[0].width = 0; }, kPres},
        {"a mark with head_angle 3143", [](SceneDocument& d) { d.presentation.marks[0].head_angle = 3143; }, kPres},
        {"a reset whose fade does not follow its mode",
         [&](SceneDocument& d) {
             for (auto& m : d.presentation.motions)
                 if (auto* r = std::get_if<Reset>(&m.detail)) {
                     // The mode lives in the script's cue and the fade in the presentation's
                     // motion, so this rule ties the two sections together and has to be looked up
                     // through event.
                     const auto mode = std::get<ResetCue>(d.cues[m.event].detail).mode;
                     // Picks the fade that contradicts the mode: 100 ticks for mode 0, none for
                     // another mode. If the scene had no reset motion the edit would do nothing,
                     // the outcome would be "ok" and the case would fail.
                     r->fade_ticks = mode == 0 ? 100 : 0;
                     return;
                 }
         },
         kPres},
    };
    run_edits(base, edits);
    // A move cue may outlast its animation, played at its speed, by 96,000 ticks at most.
    auto outlast = [](std::uint64_t extra) {
        // Captures extra by value because the returned function outlives this call.
        return [=](SceneDocument& d) {
            // The animation lasts one tick, from start to start + 1. With extra 1 the cue ends
            // 96,001 ticks after its start, so 96,000 past the animation, and is accepted; with
            // extra 2 it is 96,001 past and is refused.
            d.cues[1].end = d.cues[1].start + 96'000 + extra;
            std::get<MoveCue>(d.cues[1].detail).anim_start = d.cues[1].start;
            std::get<MoveCue>(d.cues[1].detail).anim_end = d.cues[1].start + 1;
            // The motion for cue 1 must agree with the shortened animation, so it is replaced
            // whole with a one-tick move at speed 2/2. Cue 1 has to be a move in the line scene,
            // or std::get throws.
            for (auto& m : d.presentation.motions)
                if (m.event == 1) std::get<Move>(m.detail) = Move{1, 2, 2, 60, 1};
        };
    };
    run_edits(line_scene().document, {{"by exactly two seconds", outlast(1), kOk}, {"by one tick more", outlast(2), kPres}});
}

// Takes ints so that 0xFF can be listed without a narrowing error, and builds the string byte by
// byte so zero bytes are kept, where a plain literal would end at the first one.
std::string value_bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes) s += char(b);
    return s;
}

// Each level adds five bytes, tag 6 and a big-endian count of 1, and a null closes the innermost
// array. Depth 2 gives 11 bytes.
std::string nested_arrays(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += value_bytes({6, 0, 0, 0, 1});
    return s + value_bytes({0});
}

// Decodes bare values without a document around them, so limits can be tried with hand-written
// bytes that the generator would not produce.
TEST(SceneValueEncoding, Limits) {
    std::string key_b, key_a;
    lesson_gen::encode_scene_value(SceneValue("b"), key_b);
    lesson_gen::encode_scene_value(SceneValue("a"), key_a);
    const std::string null = value_bytes({0});
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    };
    // Counts are checked against the bytes left before entries are read. A map entry takes at
    // least six bytes, so a count of 2 with 11 left fails. The case of a key that is not a string
    // is padded to exactly six bytes, so its key is what gets refused. The array of 262,145 has
    // all its nulls present, which leaves the count limit as the cause.
    const std::vector<Case> cases = {
        {"null", null, true},
        {"negative with its top bit", value_bytes({4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), true},
        {"negative without its top bit", value_bytes({4, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), false},
        {"unsigned cut", value_bytes({3, 0, 0, 0}), false},
        {"unknown tag", value_bytes({8}), false},
        {"string of 4,096 bytes", value_bytes({5, 0, 0, 0x10, 0}) + std::string(4096, 'a'), true},
        {"string of 4,097 bytes", value_bytes({5, 0, 0, 0x10, 1}) + std::string(4097, 'a'), false},
        {"string not UTF-8", value_bytes({5, 0, 0, 0, 1, 0xFF}), false},
        {"map with ascending keys", value_bytes({7, 0, 0, 0, 2}) + key_a + null + key_b + null, true},
        {"map key repeated", value_bytes({7, 0, 0, 0, 2}) + key_a + null + key_a + null, false},
        {"map keys out of order", value_bytes({7, 0, 0, 0, 2}) + key_b + null + key_a + null, false},
        {"map key not a string", value_bytes({7, 0, 0, 0, 1}) + null + null + std::string(4, '\0'), false},
        {"map count over a sixth of the bytes left", value_bytes({7, 0, 0, 0, 2}) + key_a + null + std::string(4, '\0'), false},
        {"array count over the bytes left", value_bytes({6, 0, 0, 0, 3, 0, 0}), false},
        {"array count at 262,145", value_bytes({6, 0, 4, 0, 1}) + std::string(262'145, '\0'), false},
        {"arrays nested 32 deep", nested_arrays(32), true},
        {"arrays nested 33 deep", nested_arrays(33), false},
    };
    for (const Case& c : cases) {
        SceneValueCursor cur{BeCursor(as_bytes(c.bytes))};
        const auto v = decode_scene_value(cur, 0);
        // Success also needs the cursor at the end, so a value that decodes but leaves bytes
        // behind counts as a failure.
        EXPECT_EQ(v.has_value() && cur.bytes.at_end(), c.ok) << c.name;
    }
    // More than 1,048,576 values in all, counted across the whole tree.
    std::string many = value_bytes({6, 0, 0x04, 0, 0});  // 262,144 arrays ...
    // The total is 1 root + 262,144 arrays + 786,432 nulls = 1,048,577, one over the limit. The
    // outer count stays below the 262,145 refused above and the bytes are all present, so the
    // total is what refuses it.
    for (int i = 0; i < 262'144; ++i) many += value_bytes({6, 0, 0, 0, 3, 0, 0, 0});  // ... of three nulls each
    SceneValueCursor cur{BeCursor(as_bytes(many))};
    EXPECT_FALSE(decode_scene_value(cur, 0));
}

// Shows which section answers for a fault: broken encoding is blamed on the value section, while a
// well-encoded value that does not suit its field, such as a 4,096-byte style name, is blamed on
// the presentation.
TEST(SceneValueEncoding, ValueFaultsInADocumentAreTheValueSections) {
    const SceneDocument& base = rich_scene().document;
    const SceneValue root = presentation_value(base.presentation);
    // Wraps a null from the inside out. As a member of the root, nested(31) puts its null at depth
    // 32, the same depth as in nested_arrays(32) decoded alone.
    auto nested = [](int depth) {
        SceneValue v;
        for (int i = 0; i < depth; ++i) v = SceneValue(SceneArray{std::move(v)});
        return v;
    };
    // The maps are built as SceneMap directly so their keys stay repeated or out of order. Through
    // scene_map, the five-key rect in ReadingRules lists its keys unsorted and still reaches the
    // presentation's rules.
    const std::vector<ValueEdit> edits = {
        {"a map key repeated",
         [](SceneValue& v) { field(v, "board") = SceneValue(SceneMap{{"height", u(1)}, {"height", u(1)}}); }, kValue},
        {"map keys out of order",
         [](SceneValue& v) { field(v, "board") = SceneValue(SceneMap{{"y", u(1)}, {"x", u(1)}}); }, kValue},
        {"a negative integer without its top bit", [](SceneValue& v) { field(v, "background") = neg(5); }, kValue},
        {"a string of 4,096 bytes", [](SceneValue& v) { field(v, "board_style") = std::string(4096, 'a'); }, kPres},
        {"a string of 4,097 bytes", [](SceneValue& v) { field(v, "board_style") = std::string(4097, 'a'); }, kValue},
        // The root is at depth 0 and its member at 1: 32 levels in all, then 33.
        {"arrays nested 32 deep", [&](SceneValue& v) { field(v, "background") = nested(31); }, kPres},
        {"arrays nested 33 deep", [&](SceneValue& v) { field(v, "background") = nested(32); }, kValue},
    };
    for (const ValueEdit& e : edits) {
        SceneValue v = root;
        e.edit(v);
        const std::string got = outcome_of(base, v);
        EXPECT_EQ(section_of(got), e.want) << e.name << " (" << got << ")";
    }
}

}  // namespace
}  // namespace velqa::lesson
