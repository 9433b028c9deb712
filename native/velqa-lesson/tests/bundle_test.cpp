/*
 * Checks the bundle parser from outside: a generated bundle is edited as a JSON tree, written to
 * text and parsed, and the result or the exact refusal is compared. Edits inside the tree or
 * timeline need their digests written again before parsing, or the digest check would answer in
 * place of the rule under test. The helpers reach into the JSON by reference and assume the
 * expected shape. A fixture reuses one real edge of the tree to build event lists, and the last
 * tests cover the times at which positions show and the hashing of node ids.
 */
#include "velqa-lesson/bundle.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "bundle_gen.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-lesson/canonical_json.hpp"

namespace velqa::lesson {

// GoogleTest finds this overload by the namespace of the error type, so it has to stand outside
// the unnamed namespace. Failed comparisons then print the error's text.
void PrintTo(const LessonBundleError& e, std::ostream* os) { *os << e.text(); }

namespace {

using base::Json;
using base::JsonArray;

using base::JsonObject;

// A missing member is created by the lookup, which is how the cases below add members such as
// "extra". The value must already be an object, since the pointer is not tested.
Json& at(Json& v, std::string_view key) { return (*v.if_object())[std::string(key)]; }
Json& at(Json& v, std::size_t i) { return (*v.if_array())[i]; }
// For members known to exist as strings: a missing one would be created as a non-string and give a
// null pointer here.
const std::string& str(Json& v, std::string_view key) { return *at(v, key).if_string(); }

// The defaults fix the tree that most cases edit. Those cases count on its shape: two roots, a
// first node on the main line, and a node further down than the children of the roots.
Json generated(std::size_t nodes = 30, std::uint64_t seed = 3) {
    return lesson_gen::generate_bundle_json({.seed = seed, .nodes = nodes});
}

std::string text_of(const Json& v) { return base::write_json(v); }

Json& tree_nodes(Json& b) { return at(at(b, "tree"), "nodes"); }
Json& roots(Json& b) { return at(at(b, "tree"), "roots"); }
Json& events(Json& b) { return at(at(b, "timeline"), "events"); }

// The first tree node whose parent is the first root (its path is its own move).
std::size_t first_child_of_root(Json& b) {
    // The loop has no end test, so the tree must hold at least one child of the first root.
    const std::string root = str(at(roots(b), 0), "node_id");
    for (std::size_t i = 0;; ++i)
        if (str(at(tree_nodes(b), i), "parent_id") == root) return i;
}

// Gives tree.nodes[i] a new move from the first root, with the id that move derives.
void set_root_move(Json& b, std::size_t i, std::string uci) {
    // Only the id and the move change. Node i must already be a child of the first root, for the
    // id is derived from that root and a path of one move; with a matching id, validation gets as
    // far as the edge check.
    Json& n = at(tree_nodes(b), i);
    const std::string root_fen = str(at(roots(b), 0), "fen");
    at(n, "node_id") = lesson_node_id(root_fen, std::vector<std::string>{uci});
    at(n, "uci") = std::move(uci);
}

Json event(std::string_view id, std::string_view kind, std::uint64_t seq, std::uint64_t start, std::uint64_t end,
           JsonObject more = {}) {
    // These are written over whatever the caller passed in `more`, so the common members come from
    // the arguments even when a name appears in both.
    more["event_id"] = id;
    more["kind"] = kind;
    more["seq"] = seq;
    more["t_start_ms"] = start;
    more["t_end_ms"] = end;
    return more;
}

void set_events(Json& b, JsonArray list) {
    // The new list changes the timeline's content, so the digests follow at once; without them the
    // parser would report a digest mismatch and not the event's fault.
    events(b) = std::move(list);
    lesson_gen::rehash_bundle(b);
}

TEST(LessonBundle, GeneratedBundlesValidateAndKeepWhatTheySay) {
    for (std::uint64_t seed : {1, 2, 3, 4}) {
        Json b = generated(60, seed);
        // Written with the pretty style although the digests were made elsewhere, so acceptance
        // also shows that layout plays no part in them.
        const auto bundle = parse_lesson_bundle(base::write_json(b, base::JsonStyle::Pretty));
        ASSERT_TRUE(bundle) << seed << " " << bundle.error().text();
        // The 60 requested nodes come on top of 2 roots, which makes 62.
        EXPECT_EQ(bundle->nodes.size(), 62u);
        // One event for every five nodes and 8 more: 60 / 5 + 8 = 20.
        EXPECT_EQ(bundle->events.size(), 60u / 5 + 8);
        EXPECT_EQ(bundle->node_index.size(), 62u);
        EXPECT_EQ(bundle->lesson_key, str(at(b, "manifest"), "lesson_key"));
        EXPECT_EQ(bundle->video_sha256, str(at(at(b, "manifest"), "video"), "sha256"));
        EXPECT_EQ(bundle->initial_node_id, bundle->nodes[0].node_id);
        EXPECT_FALSE(bundle->nodes[0].parent_id);
        EXPECT_TRUE(bundle->nodes[1].mainline);  // roots are on the main line
        for (std::size_t i = 2; i < bundle->nodes.size(); ++i) {
            const LessonTreeNode& n = bundle->nodes[i];
            ASSERT_TRUE(n.parent_id && n.uci);
            // Compares addresses: the lookup must return the element inside the bundle's own list,
            // not an equal copy.
            ASSERT_EQ(lesson_bundle_find_node(*bundle, n.node_id), &n);
        }
        EXPECT_EQ(lesson_bundle_find_node(*bundle, "n0000000000000000"), nullptr);
        // The expected video digest is checked when given.
        EXPECT_TRUE(parse_lesson_bundle(text_of(b), bundle->video_sha256));
        // Sixty-four times 'a' has the form of a valid digest, so the refusal is about the
        // mismatch and not about the format.
        const auto other = parse_lesson_bundle(text_of(b), std::string(64, 'a'));
        ASSERT_FALSE(other);
        EXPECT_EQ(other.error(), (LessonBundleError{"E_VIDEO_MISMATCH", "gói bài học không thuộc video này"}));
    }
}

// Python's json and hashlib give the same digests and node ids.
TEST(LessonBundle, PythonRecomputesDigestsAndNodeIds) {
    // Named by the process: other runs of these tests may share the folder.
    const std::string path = testing::TempDir() + "velqa_lesson_bundle_" + std::to_string(::getpid()) + ".json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it.
    std::ofstream(path) << lesson_gen::generate_bundle_text({.seed = 9, .nodes = 300});
    const std::string script = std::string(VELQA_TEST_DATA) + "/check_bundle.py";
    FILE* p = popen(("python3 " + script + " " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    const std::size_t n = fread(buf, 1, sizeof buf - 1, p);
    // Waits for the script to end, so the file is removed only after it was read.
    pclose(p);
    std::remove(path.c_str());
    // 300 nodes and 2 roots give 302; 300 / 5 + 8 gives 68 events, by the same counts as in the
    // test above.
    EXPECT_EQ(std::string(buf, n), "ok 302 68\n");
}

TEST(LessonBundle, TheDigestIsOfTheValueNotOfItsText) {
    Json b = generated();
    // Members of the tree written in another order, with whitespace: the same digest.
    Json tree = at(b, "tree");
    // The document without its tree is written normally, and the tree is then added by hand so
    // that the order of its members can be chosen.
    Json rest = b;
    rest.if_object()->erase("tree");
    std::string text = base::write_json(rest);
    // Takes off the closing brace of the document; the text appended next ends with one brace for
    // the tree and one for the document.
    text.pop_back();
    text += ", \"tree\" : {\n  \"roots\" : " + base::write_json(at(tree, "roots"), base::JsonStyle::Pretty) +
            ",\n  \"nodes\" : " + base::write_json(at(tree, "nodes")) + " } }\n\t \r";
    EXPECT_TRUE(parse_lesson_bundle(text)) << text.substr(0, 200);
    // A repeated member keeps its last value, in the digest as in the reading.
    std::string twice = text_of(b);
    // Goes in right after the opening brace, so the real format comes second. If the first one
    // counted, the parser would answer E_FORMAT.
    twice.insert(1, "\"format\":\"x\",");
    EXPECT_TRUE(parse_lesson_bundle(twice));
}

struct EditCase {
    const char* name;
    std::function<void(Json&)> edit;
    bool rehash;  // write the digests again after the edit
    std::string code;
    // Left empty where only the code is compared.
    std::string message;
};

// Each case is one edit of a generated bundle; what validation must say about it.
TEST(LessonBundle, EachFaultIsNamedByItsCodeAndMessage) {
    // Cases without rehashing have their fault in the top level or the manifest, or are themselves
    // digest faults. Those with it have their fault in the tree or timeline, where stale digests
    // would be reported first. Each edit should break a single rule, as only one error comes back.
    const EditCase cases[] = {
        {"array document", [](Json& b) { b = JsonArray{b}; }, false, "E_FORMAT", "không phải tarsu-lesson-bundle"},
        {"format with a trailing space", [](Json& b) { at(b, "format") = "tarsu-lesson-bundle "; }, false, "E_FORMAT",
         "không phải tarsu-lesson-bundle"},
        {"no format", [](Json& b) { b.if_object()->erase("format"); }, false, "E_FORMAT", "không phải tarsu-lesson-bundle"},
        {"schema 1.0", [](Json& b) { at(b, "schema_version") = 1.0; }, false, "E_FORMAT", "schema_version không được hỗ trợ"},
        {"schema \"1\"", [](Json& b) { at(b, "schema_version") = "1"; }, false, "E_FORMAT", "schema_version không được hỗ trợ"},
        {"schema -1", [](Json& b) { at(b, "schema_version") = -1; }, false, "E_FORMAT", "schema_version không được hỗ trợ"},
        {"schema 2", [](Json& b) { at(b, "schema_version") = 2; }, false, "E_FORMAT", "schema_version không được hỗ trợ"},
        {"no manifest", [](Json& b) { b.if_object()->erase("manifest"); }, false, "E_SCHEMA", "bundle: thiếu `manifest`"},
        {"tree not an object", [](Json& b) { at(b, "tree") = JsonArray{}; }, false, "E_SCHEMA", "bundle.tree: sai kiểu"},
        {"no timeline", [](Json& b) { b.if_object()->erase("timeline"); }, false, "E_SCHEMA", "bundle: thiếu `timeline`"},
        {"lesson key a number", [](Json& b) { at(at(b, "manifest"), "lesson_key") = 5; }, false, "E_SCHEMA",
         "manifest.lesson_key: sai kiểu"},
        {"revision -1", [](Json& b) { at(at(b, "manifest"), "revision") = -1; }, false, "E_SCHEMA", "manifest.revision: phải ≥ 0"},
        {"revision 1.5", [](Json& b) { at(at(b, "manifest"), "revision") = 1.5; }, false, "E_SCHEMA",
         "manifest.revision: phải là số nguyên"},
        {"revision text", [](Json& b) { at(at(b, "manifest"), "revision") = "1"; }, false, "E_SCHEMA",
         "manifest.revision: phải là số nguyên"},
        {"revision 0", [](Json& b) { at(at(b, "manifest"), "revision") = 0; }, false, "E_SCHEMA", "manifest.revision phải ≥ 1"},
        {"video digest upper case",
         [](Json& b) { at(at(at(b, "manifest"), "video"), "sha256") = std::string(64, 'A'); }, false, "E_SCHEMA",
         "manifest.video.sha256 phải là 64 ký tự hex thường"},
        {"duration 0", [](Json& b) { at(at(at(b, "manifest"), "video"), "duration_ms") = 0; }, false, "E_SCHEMA",
         "manifest.video.duration_ms phải > 0"},
        {"frame rate num 0",
         [](Json& b) { at(at(at(b, "manifest"), "video"), "frame_rate") = JsonObject{{"num", 0}, {"den", 1}}; }, false,
         "E_SCHEMA", "manifest.video.frame_rate phải là {num, den} dương hoặc null (VFR)"},
        {"frame rate without den",
         [](Json& b) { at(at(at(b, "manifest"), "video"), "frame_rate") = JsonObject{{"num", 30}}; }, false, "E_SCHEMA",
         "manifest.video.frame_rate phải là {num, den} dương hoặc null (VFR)"},
        {"frame rate \"30\"", [](Json& b) { at(at(at(b, "manifest"), "video"), "frame_rate") = "30"; }, false, "E_SCHEMA",
         "manifest.video.frame_rate sai kiểu"},
        {"frame rate left out", [](Json& b) { at(at(b, "manifest"), "video").if_object()->erase("frame_rate"); }, false,
         "E_SCHEMA", "manifest.video: thiếu `frame_rate`"},
        {"a member added inside the tree", [](Json& b) { at(at(b, "tree"), "extra") = true; }, false, "E_HASH_TREE",
         "manifest.tree_sha256 không khớp nội dung"},
        {"tree digest in upper case",
         [](Json& b) {
             // The digits keep their value and change only in case, so this shows that the digest
             // is compared as lower-case text. The cast in the loop is needed because toupper is
             // undefined for negative char values.
             std::string& d = *at(at(b, "manifest"), "tree_sha256").if_string();
             for (char& c : d) c = char(std::toupper(static_cast<unsigned char>(c)));
         },
         false, "E_HASH_TREE", "manifest.tree_sha256 không khớp nội dung"},
        {"a member added to an event", [](Json& b) { at(at(events(b), 0), "note") = "x"; }, false, "E_HASH_TIMELINE",
         "manifest.timeline_sha256 không khớp nội dung"},
        {"no roots", [](Json& b) { roots(b) = JsonArray{}; }, true, "E_SCHEMA", "tree.roots rỗng"},
        {"origin other", [](Json& b) { at(at(roots(b), 1), "origin") = "other"; }, true, "E_SCHEMA",
         "tree.roots[1].origin phải là initial|setup"},
        {"root of nine rows",
         [](Json& b) { at(at(roots(b), 0), "fen") = "9/9/9/9/9/9/9/9/9 w"; }, true, "E_FEN",
         "FEN không đủ 10 hàng: \"9/9/9/9/9/9/9/9/9 w\""},
        {"root id of another text",
         [](Json& b) { at(at(roots(b), 0), "node_id") = "n" + base::sha256_hex("x").substr(0, 16); }, true, "E_NODE_ID",
         "gốc n" + base::sha256_hex("x").substr(0, 16) + " sai mã"},
        {"two roots of one position",
         [](Json& b) {
             // The second root becomes a copy of the first with extra FEN fields. Node ids ignore
             // those fields, so the copied id is still right for its text and the duplicate is the
             // only fault left.
             Json& r1 = at(roots(b), 1);
             r1 = at(roots(b), 0);
             at(r1, "fen") = str(r1, "fen") + " - - 0 1";
         },
         true, "E_NODE_DUP", ""},
        {"node before its parent",
         [](Json& b) {
             // Looks for a node whose parent is neither root and moves it to the front, where its
             // parent can only come later. The root ids are copied first for the comparison.
             auto& list = *tree_nodes(b).if_array();
             const std::string root0 = str(at(roots(b), 0), "node_id"), root1 = str(at(roots(b), 1), "node_id");
             for (std::size_t i = 0; i < list.size(); ++i)
                 if (str(list[i], "parent_id") != root0 && str(list[i], "parent_id") != root1) {
                     // Copied before the erase, which destroys the element and shifts those behind
                     // it.
                     Json moved = list[i];
                     list.erase(list.begin() + std::ptrdiff_t(i));
                     list.insert(list.begin(), std::move(moved));
                     return;
                 }
         },
         true, "E_PARENT", ""},
        {"same square twice", [](Json& b) { at(at(tree_nodes(b), 0), "uci") = "h2h2"; }, true, "E_SCHEMA",
         "tree.nodes[0].uci sai dạng: \"h2h2\""},
        {"upper-case file", [](Json& b) { at(at(tree_nodes(b), 0), "uci") = "H2e2"; }, true, "E_SCHEMA",
         "tree.nodes[0].uci sai dạng: \"H2e2\""},
        {"five characters", [](Json& b) { at(at(tree_nodes(b), 0), "uci") = "h2e2+"; }, true, "E_SCHEMA",
         "tree.nodes[0].uci sai dạng: \"h2e2+\""},
        {"node id off its path", [](Json& b) { at(at(tree_nodes(b), 0), "node_id") = "n0123456789abcdef"; }, true,
         "E_NODE_ID", "tree.nodes[0]: mã n0123456789abcdef không khớp gốc + đường nước"},
        {"node id twice", [](Json& b) { at(tree_nodes(b), 1) = at(tree_nodes(b), 0); }, true, "E_NODE_DUP", ""},
        {"node fen unreadable", [](Json& b) { at(at(tree_nodes(b), 0), "fen") = "x w"; }, true, "E_FEN",
         "FEN không đủ 10 hàng: \"x w\""},
        {"the same position spelt otherwise",
         [](Json& b) {
             // Writes one row of nine empty squares as 4 and 5. The board is the same, yet the
             // node is refused, so a node's FEN must match in spelling the one its move produces.
             std::string& fen = *at(at(tree_nodes(b), 0), "fen").if_string();
             fen.replace(fen.find('9'), 1, "45");
         },
         true, "E_EDGE", ""},
        {"a move from an empty square", [](Json& b) { set_root_move(b, first_child_of_root(b), "a1a2"); }, true,
         "E_EDGE", "không có quân ở a1 để đi a1a2"},
        {"a move of the other side", [](Json& b) { set_root_move(b, first_child_of_root(b), "a9a8"); }, true,
         "E_EDGE", "a9a8: quân ở a9 không phải của bên đang đi (w)"},
        {"main-line flag off", [](Json& b) { at(at(tree_nodes(b), 0), "mainline") = false; }, true, "E_MAINLINE",
         "tree.nodes[0]: mainline phải là true"},
        {"a second child on the main line",
         [](Json& b) {
             // Sets the flag on the first node that lacks it. Which node that is depends on the
             // generated tree, so the message is not compared.
             for (auto& n : *tree_nodes(b).if_array())
                 if (!*at(n, "mainline").if_bool()) {
                     at(n, "mainline") = true;
                     return;
                 }
         },
         true, "E_MAINLINE", ""},
        {"mainline a number", [](Json& b) { at(at(tree_nodes(b), 0), "mainline") = 1; }, true, "E_SCHEMA",
         "tree.nodes[0].mainline: sai kiểu"},
        {"initial node unknown", [](Json& b) { at(at(b, "timeline"), "initial_node_id") = "nzz"; }, true, "E_EVENT_REF",
         "timeline.initial_node_id nzz không có trong cây"},
        {"initial node left out", [](Json& b) { at(b, "timeline").if_object()->erase("initial_node_id"); }, true,
         "E_SCHEMA", "timeline: thiếu `initial_node_id`"},
        {"events not a list", [](Json& b) { events(b) = JsonObject{}; }, true, "E_SCHEMA", "timeline.events: sai kiểu"},
    };
    for (const EditCase& c : cases) {
        // A fresh bundle for each case, so that no edit carries over to the next.
        Json b = generated();
        c.edit(b);
        if (c.rehash) lesson_gen::rehash_bundle(b);
        const auto got = parse_lesson_bundle(text_of(b));
        // Stops at the first bundle wrongly accepted, because the lines below read the error,
        // which exists only on a refusal.
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().code, c.code) << c.name << ": " << got.error().message;
        if (!c.message.empty()) {
            EXPECT_EQ(got.error().message, c.message) << c.name;
        }
    }
}

TEST(LessonBundle, TextThatIsNotOneJsonValue) {
    const std::string good = text_of(generated());
    // Trailing text, a second value, a cut object, an empty text and a form feed, which JSON does
    // not count as whitespace.
    for (const std::string& bad : {good + " x", good + "{}", std::string("{"), std::string(""), good + "\f"}) {
        const auto got = parse_lesson_bundle(bad);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, "E_FORMAT");
        // Only the start is compared; what follows the colon differs with the input.
        EXPECT_TRUE(got.error().message.starts_with("không phải JSON: ")) << got.error().message;
    }
    EXPECT_TRUE(parse_lesson_bundle(good + " \t\r\n"));
    // Nesting past the reader's limit is a reader error too, not a crash.
    std::string deep = text_of(generated());
    // Inserted before the document's closing brace as an extra member. The brackets balance, so
    // the 200 levels of nesting are the only thing wrong.
    deep.insert(deep.size() - 1, ",\"deep\":" + std::string(200, '[') + std::string(200, ']'));
    EXPECT_EQ(parse_lesson_bundle(deep).error().code, "E_FORMAT");
}

TEST(LessonBundle, FrameRatesThatPass) {
    // Null stands for a variable rate, and 30000/1001 is about 29.97 frames a second. The rate
    // lies in the manifest, outside the tree and timeline digests, so nothing is rehashed.
    for (Json rate : {Json(nullptr), Json(JsonObject{{"num", 30000}, {"den", 1001}})}) {
        Json b = generated();
        at(at(at(b, "manifest"), "video"), "frame_rate") = rate;
        EXPECT_TRUE(parse_lesson_bundle(text_of(b))) << text_of(rate);
    }
}

// Events written by hand over a generated tree.
class LessonEvents : public testing::Test {
protected:
    // Picks one real edge, the first root to one of its children, and keeps its ids and move.
    // Events built from them are valid, so a case can be wrong in just the one respect it names.
    void SetUp() override {
        b = generated();
        root = str(at(roots(b), 0), "node_id");
        const std::size_t i = first_child_of_root(b);
        child = str(at(tree_nodes(b), i), "node_id");
        child_uci = str(at(tree_nodes(b), i), "uci");
        // The latest end an event may have; the cases use it exactly and one past it.
        duration = *at(at(at(b, "manifest"), "video"), "duration_ms").if_uint();
    }
    // Replaces the whole list in the shared bundle, so calls do not add up. Other edits made to
    // `b` stay in force for later calls in the same test.
    std::expected<LessonBundle, LessonBundleError> with(JsonArray list) {
        set_events(b, std::move(list));
        return parse_lesson_bundle(text_of(b));
    }
    // The edge is the same on every call; only the id, order and times vary. Two such moves in one
    // list are no fault in themselves, since the order cases are refused for their times alone.
    Json move(std::string_view id, std::uint64_t seq, std::uint64_t start, std::uint64_t end) {
        return event(id, "move", seq, start, end, {{"from_node_id", root}, {"node_id", child}, {"uci", child_uci}});
    }
    Json b;
    std::string root, child, child_uci;
    std::uint64_t duration = 0;
};

TEST_F(LessonEvents, EachEventFaultIsNamed) {
    struct Case {
        const char* name;
        JsonArray list;
        std::string code, message;
    };
    // Order is judged on the pair of start and seq. (10, 1) twice does not rise, and (9, 2) after
    // (10, 1) falls, as the start is compared before seq.
    const Case cases[] = {
        {"same start and seq", {move("a", 1, 10, 20), move("b", 1, 10, 20)}, "E_ORDER",
         "timeline.events[1]: sự kiện phải xếp theo (t_start_ms, seq) tăng dần"},
        {"an earlier start", {move("a", 1, 10, 20), move("b", 2, 9, 20)}, "E_ORDER",
         "timeline.events[1]: sự kiện phải xếp theo (t_start_ms, seq) tăng dần"},
        {"past the video", {move("a", 1, 10, duration + 1)}, "E_TIME",
         "timeline.events[0]: cần 0 ≤ t_start_ms ≤ t_end_ms ≤ duration_ms"},
        {"ends before it starts", {move("a", 1, 10, 9)}, "E_TIME",
         "timeline.events[0]: cần 0 ≤ t_start_ms ≤ t_end_ms ≤ duration_ms"},
        {"capital kind", {event("a", "Move", 1, 0, 0)}, "E_SCHEMA", "timeline.events[0].kind lạ: \"Move\""},
        {"event id twice", {move("a", 1, 10, 20), move("a", 2, 10, 20)}, "E_EVENT_DUP", "sự kiện trùng mã: a"},
        {"seq negative", {[] {
             // `event` takes seq as unsigned, so the negative number has to be set on the finished
             // object.
             Json e = event("a", "section", 0, 0, 0);
             at(e, "seq") = -1;
             return e;
         }()},
         "E_SCHEMA", "timeline.events[0].seq: phải ≥ 0"},
        {"no start", {[] {
             // Built whole and then stripped of one member, because `event` always writes the
             // start.
             Json e = event("a", "section", 0, 0, 0);
             e.if_object()->erase("t_start_ms");
             return e;
         }()},
         "E_SCHEMA", "timeline.events[0]: thiếu `t_start_ms`"},
        {"move to a root",
         {event("a", "move", 1, 0, 0, {{"from_node_id", root}, {"node_id", root}, {"uci", child_uci}})},
         "E_MOVE_EDGE", "timeline.events[0]: nước " + child_uci + " không phải cạnh " + root + " → " + root + " trong cây"},
        {"move of another uci",
         {event("a", "move", 1, 0, 0, {{"from_node_id", root}, {"node_id", child}, {"uci", "a0a1"}})}, "E_MOVE_EDGE",
         "timeline.events[0]: nước a0a1 không phải cạnh " + root + " → " + child + " trong cây"},
        {"move to no node", {event("a", "move", 1, 0, 0, {{"from_node_id", root}, {"node_id", "nx"}, {"uci", "a0a1"}})},
         "E_EVENT_REF", "timeline.events[0]: node_id nx không có trong cây"},
        {"reset from no node", {event("a", "reset", 1, 0, 0, {{"node_id", root}, {"from_node_id", "ny"}})}, "E_EVENT_REF",
         "timeline.events[0]: from_node_id ny không có trong cây"},
        {"reset without from", {event("a", "reset", 1, 0, 0, {{"node_id", root}})}, "E_SCHEMA",
         "timeline.events[0]: thiếu `from_node_id`"},
        {"arrow from an empty square", {event("a", "arrow", 1, 0, 0, {{"node_id", root}, {"uci", "a1a2"}})}, "E_ARROW",
         "timeline.events[0]: mũi tên \"a1a2\" không bắt đầu từ một quân"},
        {"arrow malformed", {event("a", "arrow", 1, 0, 0, {{"node_id", root}, {"uci", "a0"}})}, "E_ARROW",
         "timeline.events[0]: mũi tên \"a0\" không bắt đầu từ một quân"},
        {"circle on an empty square", {event("a", "circle", 1, 0, 0, {{"node_id", root}, {"square", "a1"}})}, "E_CIRCLE",
         "timeline.events[0]: ô \"a1\" không có quân"},
        {"circle beyond file i", {event("a", "circle", 1, 0, 0, {{"node_id", root}, {"square", "j0"}})}, "E_CIRCLE",
         "timeline.events[0]: ô \"j0\" không có quân"},
        {"circle on no node", {event("a", "circle", 1, 0, 0, {{"node_id", "nq"}, {"square", "a0"}})}, "E_EVENT_REF",
         "timeline.events[0]: node_id nq không có trong cây"},
        {"card unknown", {event("a", "card", 1, 0, 0, {{"card", "logo"}, {"covers_board", true}})}, "E_SCHEMA",
         "timeline.events[0].card lạ: \"logo\""},
        {"card without cover", {event("a", "card", 1, 0, 0, {{"card", "logo_in"}})}, "E_SCHEMA",
         "timeline.events[0]: thiếu `covers_board`"},
        {"section without title", {event("a", "section", 1, 0, 0, {{"section_id", "s"}, {"label", "l"}})}, "E_SCHEMA",
         "timeline.events[0]: thiếu `title`"},
    };
    for (const Case& c : cases) {
        const auto got = with(c.list);
        ASSERT_FALSE(got) << c.name;
        // Compares code and message together, so the index, ids and squares quoted in the message
        // are checked too.
        EXPECT_EQ(got.error(), (LessonBundleError{c.code, c.message})) << c.name;
    }
}

TEST_F(LessonEvents, EdgesOfWhatPasses) {
    // Seq need only rise among events with equal starts: a, b and c start at 0 with 1, 2, 3, while
    // e and f go back to 0 at later starts. The last event also shows that a zero length, 3 to 3,
    // is accepted.
    const auto ok = with({
        move("a", 1, 0, duration),  // ends exactly at the video's end
        event("b", "arrow", 2, 0, 5, {{"node_id", root}, {"uci", "a0a0"}}),  // may start and end on one square
        event("c", "circle", 3, 0, 5, {{"node_id", child}, {"square", "a9"}}),
        event("d", "card", 4, 1, 5, {{"card", "section"}, {"covers_board", false}}),
        event("e", "reset", 0, 2, 5, {{"node_id", root}, {"from_node_id", nullptr}}),
        event("f", "section", 0, 3, 3, {{"section_id", "s1"}, {"label", "Phần 1"}, {"title", "Mở đầu"}}),
    });
    ASSERT_TRUE(ok) << ok.error().text();
    ASSERT_EQ(ok->events.size(), 6u);
    EXPECT_EQ(ok->events[0].kind, TimelineEventKind::Move);
    EXPECT_EQ(ok->events[0].from_node_id, root);
    EXPECT_EQ(ok->events[4].kind, TimelineEventKind::Reset);
    // An explicit null reads as no from node. Leaving the member out is a different matter and is
    // refused in the test above.
    EXPECT_FALSE(ok->events[4].from_node_id);
    EXPECT_EQ(ok->events[5].title, "Mở đầu");
    // The six events are still in `b`. The initial node belongs to the timeline, so its digest
    // must be written again after this change.
    at(at(b, "timeline"), "initial_node_id") = nullptr;
    lesson_gen::rehash_bundle(b);
    const auto no_initial = parse_lesson_bundle(text_of(b));
    ASSERT_TRUE(no_initial);
    EXPECT_FALSE(no_initial->initial_node_id);
}

TEST_F(LessonEvents, PositionsShowFromTheEndOfWhatCameBefore) {
    // A chain root -> child -> grandchild from the tree.
    std::string grand, grand_uci;
    // Finds a node below `child`, so that the second move starts where the first one ended.
    for (auto& n : *tree_nodes(b).if_array())
        if (str(n, "parent_id") == child) {
            grand = str(n, "node_id");
            grand_uci = str(n, "uci");
            break;
        }
    ASSERT_FALSE(grand.empty());
    // Starts at 5000, well after the first move ends at 2000, which leaves a gap for cards to fall
    // in.
    const Json second = event("m2", "move", 3, 5000, 6000, {{"from_node_id", child}, {"node_id", grand}, {"uci", grand_uci}});
    struct Case {
        const char* name;
        JsonArray list;
        // One time for each move event, in order; cards and resets add no entry of their own.
        std::vector<std::uint64_t> show_from;
    };
    // A move that continues from the node on the board shows its position from the end of the
    // previous move or reset, here 2000 or 3000. A covering card in the gap delays that to its own
    // end, 4000, and a later one to 4500. A card ending at 5500, past the move's start at 5000,
    // does not count. Without continuity the position shows only from the move's own start.
    const Case cases[] = {
        // The first move continues from the initial node: its position shows from the start.
        {"two moves in a row", {move("m1", 1, 1000, 2000), second}, {0, 2000}},
        {"a covering card to the next move",
         {move("m1", 1, 1000, 2000), event("c", "card", 2, 2000, 4000, {{"card", "logo_in"}, {"covers_board", true}}),
          second},
         {0, 4000}},
        {"a card that does not cover",
         {move("m1", 1, 1000, 2000), event("c", "card", 2, 2000, 4000, {{"card", "logo_in"}, {"covers_board", false}}),
          second},
         {0, 2000}},
        {"a card running past the move is ignored",
         {move("m1", 1, 1000, 2000), event("c", "card", 2, 2000, 5500, {{"card", "logo_in"}, {"covers_board", true}}),
          second},
         {0, 2000}},
        {"cards one after another",
         {move("m1", 1, 1000, 2000), event("c", "card", 2, 2000, 3000, {{"card", "logo_in"}, {"covers_board", true}}),
          event("d", "card", 3, 2500, 4500, {{"card", "logo_out"}, {"covers_board", true}}), second},
         {0, 4500}},
        {"a move that does not continue", {second}, {5000}},
        {"after a reset to its from node",
         {event("r", "reset", 1, 100, 3000, {{"node_id", child}, {"from_node_id", nullptr}}), second},
         {3000}},
    };
    for (const Case& c : cases) {
        const auto bundle = with(c.list);
        // The list must validate first, as the positions are collected from a parsed bundle.
        ASSERT_TRUE(bundle) << c.name << ": " << bundle.error().text();
        const auto positions = collect_timeline_positions(*bundle);
        std::vector<std::uint64_t> got;
        for (const auto& p : positions) got.push_back(p.show_from_ms);
        EXPECT_EQ(got, c.show_from) << c.name;
    }
    // The same list as the first case, taken again to check the other fields of the second
    // position.
    const auto bundle = with({move("m1", 1, 1000, 2000), second});
    const auto positions = collect_timeline_positions(*bundle);
    EXPECT_EQ(positions[1].from_node_id, child);
    EXPECT_EQ(positions[1].node_id, grand);
    EXPECT_EQ(positions[1].uci, grand_uci);
    // The FEN is that of the node the move leaves, so it is the board before the move and not
    // after it.
    EXPECT_EQ(positions[1].fen, lesson_bundle_find_node(*bundle, child)->fen);
    EXPECT_EQ(positions[1].t_start_ms, 5000u);
    EXPECT_EQ(positions[1].t_end_ms, 6000u);
}

TEST(LessonBundle, NodeIdsHashTheKeyAndThePath) {
    const std::string fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
    // With no moves the separator is still hashed. The id is "n" and the first 16 hex digits of
    // the digest.
    const std::string key_only = "n" + base::sha256_hex(fen + "|").substr(0, 16);
    EXPECT_EQ(lesson_node_id(fen, {}), key_only);
    // Whatever follows the side to move is dropped from the key, so both spellings give one id.
    EXPECT_EQ(lesson_node_id(fen + " - - 0 1", {}), key_only);
    const std::vector<std::string> moves{"h2e2", "h9g7"};
    // The moves are joined by single spaces after the bar, so their order is part of the id.
    EXPECT_EQ(lesson_node_id(fen, moves), "n" + base::sha256_hex(fen + "|h2e2 h9g7").substr(0, 16));
    EXPECT_EQ(lesson_node_id(fen, moves).size(), 17u);
}

}  // namespace
}  // namespace velqa::lesson
