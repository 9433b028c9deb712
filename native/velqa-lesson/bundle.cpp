/*
 * Turns the JSON text of a lesson bundle into a LessonBundle, or into the first error met, as a
 * code plus a message. Validation runs in a fixed order: format and version, manifest, the hashes
 * over tree and timeline, then tree nodes, then events. Each stage leans on the one before it:
 * nodes find their parents in node_index, and events find their nodes there. The finished bundle
 * then serves lookups by node id and the listing of the position that stood before each move. That
 * listing relies on what validation has settled, such as the event order and the fields a move
 * carries.
 */
#include "velqa-lesson/bundle.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "velqa-base/sha256.hpp"
#include "velqa-base/text.hpp"
#include "velqa-lesson/canonical_json.hpp"
#include "velqa-lesson/fen_grid.hpp"

namespace velqa::lesson {

namespace {

using base::Json;
using base::JsonArray;
using base::JsonObject;
template <class T>
using Result = std::expected<T, LessonBundleError>;

constexpr std::string_view kFormat = "tarsu-lesson-bundle";

// The std::unexpected it returns converts to a Result of whatever value type, so the same call
// serves each function here that can fail.
std::unexpected<LessonBundleError> fail(std::string_view code, std::string message) {
    return std::unexpected(LessonBundleError{std::string(code), std::move(message)});
}

// Members are read from an object in a named context; every reading failure is "E_SCHEMA".
class Members {
public:
    // A null container or a value that is not an object leaves object_ null. Later reads then
    // report the key as missing, so callers need not check the container first. Only a pointer
    // into the JSON is kept, so the document must outlive this reader.
    Members(const Json* container, std::string ctx) : object_(container ? container->if_object() : nullptr), ctx_(std::move(ctx)) {}
    const std::string& ctx() const { return ctx_; }

    Result<const JsonObject*> object(std::string_view key) const {
        auto v = present(key);
        if (!v) return std::unexpected(v.error());
        if (const auto* o = (*v)->if_object()) return o;
        return wrong_type(key);
    }
    // Returns the Json value itself, not the object inside it, because canonical_json and the
    // Members constructor both take a Json.
    Result<const Json*> object_value(std::string_view key) const {
        auto v = present(key);
        if (!v) return std::unexpected(v.error());
        if ((*v)->if_object()) return *v;
        return wrong_type(key);
    }
    Result<const JsonArray*> array(std::string_view key) const {
        auto v = present(key);
        if (!v) return std::unexpected(v.error());
        if (const auto* a = (*v)->if_array()) return a;
        return wrong_type(key);
    }
    Result<const std::string*> string(std::string_view key) const {
        auto v = present(key);
        if (!v) return std::unexpected(v.error());
        if (const auto* s = (*v)->if_string()) return s;
        return wrong_type(key);
    }
    // A JSON null succeeds with a null pointer, while an absent key is an error. Callers must
    // therefore test the pointer before using it.
    Result<const std::string*> string_or_null(std::string_view key) const {
        auto v = present(key);
        if (!v) return std::unexpected(v.error());
        if ((*v)->is_null()) return nullptr;
        if (const auto* s = (*v)->if_string()) return s;
        return wrong_type(key);
    }
    Result<bool> boolean(std::string_view key) const {
        auto v = present(key);
        if (!v) return std::unexpected(v.error());
        if (const auto* b = (*v)->if_bool()) return *b;
        return wrong_type(key);
    }
    // The number may be held as unsigned or as signed, so both forms are tried. A signed 5 gives
    // 5, a signed -1 gets its own message, and a value held as neither is refused as not an
    // integer.
    Result<std::uint64_t> uint(std::string_view key) const {
        auto v = present(key);
        if (!v) return std::unexpected(v.error());
        if (const auto* u = (*v)->if_uint()) return *u;
        if (const auto* i = (*v)->if_int()) {
            if (*i >= 0) return std::uint64_t(*i);
            return fail("E_SCHEMA", fmt::format("{}.{}: phải ≥ 0", ctx_, key));
        }
        return fail("E_SCHEMA", fmt::format("{}.{}: phải là số nguyên", ctx_, key));
    }
    // The only lookup that reports no error: null means the key is absent or the container is no
    // object. A key whose value is JSON null still gives a non-null pointer, which lets the caller
    // tell the two apart.
    const Json* find(std::string_view key) const {
        if (!object_) return nullptr;
        const auto it = object_->find(key);
        return it == object_->end() ? nullptr : &it->second;
    }

private:
    Result<const Json*> present(std::string_view key) const {
        if (const Json* v = find(key)) return v;
        return fail("E_SCHEMA", fmt::format("{}: thiếu `{}`", ctx_, key));
    }
    std::unexpected<LessonBundleError> wrong_type(std::string_view key) const {
        return fail("E_SCHEMA", fmt::format("{}.{}: sai kiểu", ctx_, key));
    }

    const JsonObject* object_;
    std::string ctx_;
};

// Evaluates expr once, returns its error from the enclosing function, or else declares var with a
// copy of the value. It expands to several statements and two declarations, so it cannot be the
// unbraced body of an if, and a switch case that uses it needs its own braces. Only the Result is
// tested, so a null pointer inside a successful one passes through.
#define LB_TRY(var, expr)                                    \
    auto var##_r = (expr);                                   \
    if (!var##_r) return std::unexpected(var##_r.error());   \
    auto var = *var##_r

// Upper-case digits are refused, so that a hash has just one spelling and can be compared as plain
// text.
bool is_lower_hex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// What validation keeps of a recorded node while it runs.
struct Work {
    std::size_t root = 0;      // index of its root in the bundle's nodes
    base::Sha256 path_hash;    // over the position key, "|" and the moves so far
    // Decides whether a space goes before the next move: the first move follows "|" directly,
    // later ones are separated.
    bool empty_path = true;
    // Starts true for a root, so that the first child recorded under it continues the main line.
    bool mainline = true;
    // Set once a child has been accepted, which makes later siblings variations.
    bool has_child = false;
};

// The id is "n" plus the first 16 hex digits, 17 characters in all. The hash is taken by const
// reference, since a node's running hash is still copied and extended for its children after its
// id has been read.
std::string id_from_hash(const base::Sha256& h) { return "n" + h.hex().substr(0, 16); }

// The match is exact, case included, and an unknown kind gives none, which the caller turns into
// an error.
std::optional<TimelineEventKind> kind_from_text(std::string_view k) {
    static constexpr std::pair<std::string_view, TimelineEventKind> kKinds[] = {
        {"move", TimelineEventKind::Move},     {"reset", TimelineEventKind::Reset},
        {"arrow", TimelineEventKind::Arrow},   {"circle", TimelineEventKind::Circle},
        {"section", TimelineEventKind::Section}, {"card", TimelineEventKind::Card},
    };
    for (const auto& [name, kind] : kKinds)
        if (name == k) return kind;
    return std::nullopt;
}

}  // namespace

// Hashes the whole path at once, and must give the same id as the step-by-step hash in
// validate_lesson_bundle. With position key K and moves e2e4 and e7e5 the text is "K|e2e4 e7e5";
// with no moves it is "K|", the id of a root. Changing the separators in one place only would make
// every multi-move id differ.
std::string lesson_node_id(std::string_view root_fen, std::span<const std::string> moves) {
    std::string text = fen_position_key(root_fen) + "|";
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (i > 0) text += ' ';
        text += moves[i];
    }
    return "n" + base::sha256_hex(text).substr(0, 16);
}

std::expected<LessonBundle, LessonBundleError> parse_lesson_bundle(std::string_view text,
                                                                   std::optional<std::string_view> expected_video_sha256) {
    // Duplicate keys are settled here, at parsing. A caller that hands its own Json to
    // validate_lesson_bundle has already made that choice.
    auto value = base::parse_json(text, {.keep_last_duplicate = true});
    if (!value) return fail("E_FORMAT", "không phải JSON: " + value.error().text());
    return validate_lesson_bundle(*value, expected_video_sha256);
}

// The checks stop at the first failure, so their order decides which code a bundle with several
// faults gets. The bundle is filled in as checks pass, but is returned only when all of them have.
std::expected<LessonBundle, LessonBundleError> validate_lesson_bundle(const Json& value,
                                                                      std::optional<std::string_view> expected_video_sha256) {
    const Members doc(&value, "bundle");
    {
        // Uses find instead of the typed readers, because a wrong or missing format or version
        // must give "E_FORMAT" and not "E_SCHEMA".
        const Json* format = doc.find("format");
        if (!value.if_object() || !format || !format->if_string() || *format->if_string() != kFormat)
            return fail("E_FORMAT", "không phải tarsu-lesson-bundle");
        const Json* version = doc.find("schema_version");
        if (!version || !version->if_uint() || *version->if_uint() != 1)
            return fail("E_FORMAT", "schema_version không được hỗ trợ");
    }
    LB_TRY(manifest_obj, doc.object_value("manifest"));
    LB_TRY(tree_obj, doc.object_value("tree"));
    LB_TRY(timeline_obj, doc.object_value("timeline"));

    LessonBundle bundle;
    const Members manifest(manifest_obj, "manifest");
    LB_TRY(lesson_key, manifest.string("lesson_key"));
    LB_TRY(revision, manifest.uint("revision"));
    if (revision == 0) return fail("E_SCHEMA", "manifest.revision phải ≥ 1");
    bundle.lesson_key = *lesson_key;
    bundle.revision = revision;

    LB_TRY(video_obj, manifest.object_value("video"));
    const Members video(video_obj, "manifest.video");
    LB_TRY(video_sha, video.string("sha256"));
    if (!is_lower_hex64(*video_sha)) return fail("E_SCHEMA", "manifest.video.sha256 phải là 64 ký tự hex thường");
    LB_TRY(duration_ms, video.uint("duration_ms"));
    if (duration_ms == 0) return fail("E_SCHEMA", "manifest.video.duration_ms phải > 0");
    bundle.video_sha256 = *video_sha;
    bundle.duration_ms = duration_ms;
    {
        // The key must be present, but null is accepted for a variable frame rate. That is why it
        // is read with find and each case is told apart by hand. The rate is checked only, not
        // stored in the bundle.
        const Json* rate = video.find("frame_rate");
        if (!rate) return fail("E_SCHEMA", "manifest.video: thiếu `frame_rate`");
        if (rate->if_object()) {
            const Members fr(rate, "manifest.video.frame_rate");
            // Both reads are made before either is tested, so a missing, mistyped or zero part
            // gives the same message.
            const auto num = fr.uint("num"), den = fr.uint("den");
            if (!num || !den || *num == 0 || *den == 0)
                return fail("E_SCHEMA", "manifest.video.frame_rate phải là {num, den} dương hoặc null (VFR)");
        } else if (!rate->is_null()) {
            return fail("E_SCHEMA", "manifest.video.frame_rate sai kiểu");
        }
    }
    LB_TRY(tree_sha, manifest.string("tree_sha256"));
    // The hash covers the canonical form of the parsed value, not the bytes of the file. It is
    // compared before anything inside the tree is read, so a changed tree is reported as a hash
    // mismatch and not as whatever the change broke.
    if (*tree_sha != base::sha256_hex(canonical_json(*tree_obj)))
        return fail("E_HASH_TREE", "manifest.tree_sha256 không khớp nội dung");
    LB_TRY(timeline_sha, manifest.string("timeline_sha256"));
    if (*timeline_sha != base::sha256_hex(canonical_json(*timeline_obj)))
        return fail("E_HASH_TIMELINE", "manifest.timeline_sha256 không khớp nội dung");
    // Compares text exactly. The bundle's hash is known to be lower-case hex by now, so the caller
    // must pass its own in lower case too.
    if (expected_video_sha256 && *expected_video_sha256 != bundle.video_sha256)
        return fail("E_VIDEO_MISMATCH", "gói bài học không thuộc video này");

    // The tree.
    const Members tree(tree_obj, "tree");
    LB_TRY(roots, tree.array("roots"));
    if (roots->empty()) return fail("E_SCHEMA", "tree.roots rỗng");
    // Runs parallel to bundle.nodes: work[i] describes nodes[i], so both must be pushed together
    // and in the same order.
    std::vector<Work> work;
    std::unordered_set<std::string> root_keys;
    bundle.nodes.reserve(roots->size());
    for (std::size_t i = 0; i < roots->size(); ++i) {
        const Members root(&(*roots)[i], fmt::format("tree.roots[{}]", i));
        LB_TRY(node_id, root.string("node_id"));
        LB_TRY(fen, root.string("fen"));
        LB_TRY(origin, root.string("origin"));
        if (*origin != "initial" && *origin != "setup")
            return fail("E_SCHEMA", root.ctx() + ".origin phải là initial|setup");
        if (auto grid = parse_fen_grid(*fen); !grid) return std::unexpected(grid.error());
        const std::string key = fen_position_key(*fen);
        Work w;
        w.root = bundle.nodes.size();
        // Key and "|" form the prefix shared by each path below this root. Children copy this
        // state and add their moves, so no path is hashed again from its start.
        w.path_hash.update(key);
        w.path_hash.update("|");
        if (*node_id != id_from_hash(w.path_hash)) return fail("E_NODE_ID", fmt::format("gốc {} sai mã", *node_id));
        // Two roots may share neither an id nor a position key, as their subtrees would otherwise
        // produce the same ids.
        if (bundle.node_index.contains(*node_id) || !root_keys.insert(key).second)
            return fail("E_NODE_DUP", fmt::format("gốc trùng: {}", *node_id));
        bundle.node_index.emplace(*node_id, bundle.nodes.size());
        bundle.nodes.push_back({*node_id, *fen, std::nullopt, std::nullopt, true});
        work.push_back(std::move(w));
    }

    LB_TRY(nodes, tree.array("nodes"));
    bundle.nodes.reserve(roots->size() + nodes->size());
    work.reserve(roots->size() + nodes->size());
    for (std::size_t j = 0; j < nodes->size(); ++j) {
        const Members node(&(*nodes)[j], fmt::format("tree.nodes[{}]", j));
        LB_TRY(node_id, node.string("node_id"));
        LB_TRY(parent_id, node.string("parent_id"));
        LB_TRY(uci, node.string("uci"));
        LB_TRY(fen, node.string("fen"));
        LB_TRY(mainline, node.boolean("mainline"));
        if (bundle.node_index.contains(*node_id)) return fail("E_NODE_DUP", fmt::format("nút trùng: {}", *node_id));
        // Only nodes already accepted are in the index, so a parent must be listed before its
        // children. This also rules out cycles and a node that is its own parent.
        const auto parent_it = bundle.node_index.find(*parent_id);
        if (parent_it == bundle.node_index.end())
            return fail("E_PARENT", fmt::format("{}: cha {} chưa có (cha phải đứng trước con)", node.ctx(), *parent_id));
        // The form is checked first because substr(2, 2) throws on a text shorter than two
        // characters. The second test refuses a move that ends where it starts, such as e2e2.
        if (!is_uci_move_text(*uci) || uci->substr(0, 2) == uci->substr(2, 2))
            return fail("E_SCHEMA", fmt::format("{}.uci sai dạng: {}", node.ctx(), base::quoted_form(*uci)));
        const std::size_t parent = parent_it->second;
        // Copies the parent's hash state, so siblings extend the same prefix without disturbing
        // each other.
        Work w{work[parent].root, work[parent].path_hash, false, false, false};
        if (!work[parent].empty_path) w.path_hash.update(" ");
        w.path_hash.update(*uci);
        if (*node_id != id_from_hash(w.path_hash))
            return fail("E_NODE_ID", fmt::format("{}: mã {} không khớp gốc + đường nước", node.ctx(), *node_id));
        if (auto grid = parse_fen_grid(*fen); !grid) return std::unexpected(grid.error());
        // Plays the move on the parent's FEN and compares the result with the position key of the
        // node's own FEN. A FEN that is valid in itself is still refused if the move does not lead
        // to it.
        auto after = apply_uci_to_fen(bundle.nodes[parent].fen, *uci);
        if (!after) return std::unexpected(after.error());
        if (*after != fen_position_key(*fen))
            return fail("E_EDGE", fmt::format("{}: đi {} từ thế cha không ra thế của nút", node.ctx(), *uci));
        // A node is on the main line only if its parent is and no earlier child was recorded
        // there. If a root has children A then B, A must say true and B false, and a child of B
        // must say false even when it is B's first.
        const bool expected_mainline = work[parent].mainline && !work[parent].has_child;
        if (mainline != expected_mainline)
            return fail("E_MAINLINE", fmt::format("{}: mainline phải là {}", node.ctx(), expected_mainline));
        work[parent].has_child = true;
        w.mainline = expected_mainline;
        bundle.node_index.emplace(*node_id, bundle.nodes.size());
        bundle.nodes.push_back({*node_id, *fen, *parent_id, *uci, mainline});
        work.push_back(std::move(w));
    }
    work.clear();

    // The timeline.
    const Members timeline(timeline_obj, "timeline");
    LB_TRY(initial, timeline.string_or_null("initial_node_id"));
    if (initial) {
        if (!bundle.node_index.contains(*initial))
            return fail("E_EVENT_REF", fmt::format("timeline.initial_node_id {} không có trong cây", *initial));
        bundle.initial_node_id = *initial;
    }
    LB_TRY(events, timeline.array("events"));
    bundle.events.reserve(events->size());
    std::unordered_set<std::string> event_ids;
    // The pointers it returns point into bundle.nodes, which no longer grows at this stage. Adding
    // nodes after this point could leave them dangling.
    const auto node_of = [&](const Members& ev, const std::string& id) -> Result<const LessonTreeNode*> {
        const auto it = bundle.node_index.find(id);
        if (it == bundle.node_index.end())
            return fail("E_EVENT_REF", fmt::format("{}: node_id {} không có trong cây", ev.ctx(), id));
        return &bundle.nodes[it->second];
    };
    for (std::size_t k = 0; k < events->size(); ++k) {
        const Members ev(&(*events)[k], fmt::format("timeline.events[{}]", k));
        LB_TRY(event_id, ev.string("event_id"));
        LB_TRY(kind_text, ev.string("kind"));
        LB_TRY(seq, ev.uint("seq"));
        LB_TRY(t_start, ev.uint("t_start_ms"));
        LB_TRY(t_end, ev.uint("t_end_ms"));
        const auto kind = kind_from_text(*kind_text);
        if (!kind) return fail("E_SCHEMA", fmt::format("{}.kind lạ: {}", ev.ctx(), base::quoted_form(*kind_text)));
        if (!event_ids.insert(*event_id).second)
            return fail("E_EVENT_DUP", fmt::format("sự kiện trùng mã: {}", *event_id));
        // Both ends may touch the limits: an event may last 0 ms, and may end exactly at
        // duration_ms.
        if (t_start > t_end || t_end > bundle.duration_ms)
            return fail("E_TIME", ev.ctx() + ": cần 0 ≤ t_start_ms ≤ t_end_ms ≤ duration_ms");
        if (!bundle.events.empty()) {
            const TimelineEvent& prev = bundle.events.back();
            // Compares start time first and seq second, and the pair must strictly grow. After
            // (1000, 1), the pair (1000, 2) is accepted, while (1000, 1) again or (900, 5) is
            // refused. End times are not ordered, so events may overlap.
            if (std::pair(t_start, seq) <= std::pair(prev.t_start_ms, prev.seq))
                return fail("E_ORDER", ev.ctx() + ": sự kiện phải xếp theo (t_start_ms, seq) tăng dần");
        }
        TimelineEvent e;
        e.event_id = *event_id;
        e.kind = *kind;
        e.seq = seq;
        e.t_start_ms = t_start;
        e.t_end_ms = t_end;
        switch (*kind) {
            case TimelineEventKind::Move: {
                LB_TRY(from, ev.string("from_node_id"));
                LB_TRY(node_id, ev.string("node_id"));
                LB_TRY(uci, ev.string("uci"));
                LB_TRY(node, node_of(ev, *node_id));
                // The stored parent and move are optional and empty for a root, so a root never
                // matches and cannot be the target of a move. A match also proves that
                // from_node_id exists, since it equals a parent id checked with the tree.
                if (node->parent_id != *from || node->uci != *uci)
                    return fail("E_MOVE_EDGE", fmt::format("{}: nước {} không phải cạnh {} → {} trong cây", ev.ctx(),
                                                           *uci, *from, *node_id));
                e.from_node_id = *from;
                e.node_id = *node_id;
                e.uci = *uci;
                break;
            }
            case TimelineEventKind::Reset: {
                LB_TRY(node_id, ev.string("node_id"));
                // Looked up only to make sure the node exists; a reset may jump to any node of the
                // tree, with no edge needed.
                LB_TRY(node, node_of(ev, *node_id));
                (void)node;
                // The key must be present, but null is allowed and leaves from_node_id empty.
                LB_TRY(from, ev.string_or_null("from_node_id"));
                if (from && !bundle.node_index.contains(*from))
                    return fail("E_EVENT_REF", fmt::format("{}: from_node_id {} không có trong cây", ev.ctx(), *from));
                e.node_id = *node_id;
                if (from) e.from_node_id = *from;
                break;
            }
            case TimelineEventKind::Arrow: {
                LB_TRY(node_id, ev.string("node_id"));
                LB_TRY(uci, ev.string("uci"));
                LB_TRY(node, node_of(ev, *node_id));
                // The form test comes first so that substr gets a well-formed move. A failed
                // square lookup counts as no piece, and only the starting square is looked at, on
                // the board of the named node.
                const bool starts_on_piece = is_uci_move_text(*uci) && piece_at_square(node->fen, uci->substr(0, 2)).value_or(false);
                if (!starts_on_piece)
                    return fail("E_ARROW", fmt::format("{}: mũi tên {} không bắt đầu từ một quân", ev.ctx(),
                                                       base::quoted_form(*uci)));
                e.node_id = *node_id;
                e.uci = *uci;
                break;
            }
            case TimelineEventKind::Circle: {
                LB_TRY(node_id, ev.string("node_id"));
                LB_TRY(square, ev.string("square"));
                LB_TRY(node, node_of(ev, *node_id));
                // As with arrows, a malformed square is refused before the board is asked, and a
                // failed lookup counts as an empty square.
                const bool on_piece = is_square_text(*square) && piece_at_square(node->fen, *square).value_or(false);
                if (!on_piece)
                    return fail("E_CIRCLE", fmt::format("{}: ô {} không có quân", ev.ctx(), base::quoted_form(*square)));
                e.node_id = *node_id;
                e.square = *square;
                break;
            }
            case TimelineEventKind::Section: {
                LB_TRY(section_id, ev.string("section_id"));
                LB_TRY(label, ev.string("label"));
                LB_TRY(title, ev.string("title"));
                e.section_id = *section_id;
                e.label = *label;
                e.title = *title;
                break;
            }
            case TimelineEventKind::Card: {
                LB_TRY(card, ev.string("card"));
                if (*card != "logo_in" && *card != "logo_out" && *card != "section")
                    return fail("E_SCHEMA", fmt::format("{}.card lạ: {}", ev.ctx(), base::quoted_form(*card)));
                // Required for each kind of card, because collect_timeline_positions uses it to
                // decide which cards hide the board.
                LB_TRY(covers, ev.boolean("covers_board"));
                e.card = *card;
                e.covers_board = covers;
                break;
            }
        }
        bundle.events.push_back(std::move(e));
    }
    return bundle;
}

#undef LB_TRY

// Returns null for an unknown id. The pointer goes into bundle.nodes, so it holds only while the
// bundle lives and its nodes are not changed.
const LessonTreeNode* lesson_bundle_find_node(const LessonBundle& bundle, std::string_view node_id) {
    const auto it = bundle.node_index.find(std::string(node_id));
    return it == bundle.node_index.end() ? nullptr : &bundle.nodes[it->second];
}

// Gives one entry per move: the position before it, and the span from when that position came up
// until the move starts. current is the node on the board and t the time since which it has stood
// there. Only moves and resets change them; arrows, circles, sections and cards pass through
// without effect.
std::vector<LessonPosition> collect_timeline_positions(const LessonBundle& bundle) {
    std::vector<LessonPosition> out;
    // The board-covering cards, looked at for every move.
    std::vector<const TimelineEvent*> covering;
    for (const TimelineEvent& c : bundle.events)
        if (c.kind == TimelineEventKind::Card && c.covers_board) covering.push_back(&c);
    // With an initial node, the wait before the first move counts from 0. Without one, current is
    // empty and the first move takes its own start time.
    std::optional<std::string> current = bundle.initial_node_id;
    std::uint64_t t = 0;
    for (const TimelineEvent& e : bundle.events) {
        if (e.kind == TimelineEventKind::Move) {
            // If the move does not start from the node on the board, it is unknown how long its
            // position was visible, so the span shrinks to nothing at the move's start.
            if (!current || *current != e.from_node_id) t = e.t_start_ms;
            // Skip stretches hidden behind board-covering cards that end before the move.
            for (;;) {
                // Repeated because a skip may land inside another card. With t at 1000, cards over
                // 900–3000 and 2500–4000 and a move at 6000, t goes to 3000, then 4000, and the
                // span is 4000–6000. Each skip moves t forward, as a card must end after t to
                // count, so the loop ends.
                std::optional<std::uint64_t> next;
                for (const TimelineEvent* c : covering)
                    if (c->t_start_ms <= t && t < c->t_end_ms && c->t_end_ms <= e.t_start_ms)
                        next = std::max(next.value_or(0), c->t_end_ms);
                if (!next) break;
                t = *next;
            }
            // Events may overlap, so t can lie past this move's start. If the last move ended at
            // 2000 and this one starts at 1800, the min gives the empty span 1800–1800 instead of
            // one that runs backwards. Validation has filled from_node_id for each move, which the
            // dereference relies on.
            if (const LessonTreeNode* from = lesson_bundle_find_node(bundle, *e.from_node_id))
                out.push_back({*e.from_node_id, e.node_id, e.uci, from->fen, std::min(t, e.t_start_ms), e.t_start_ms,
                               e.t_end_ms});
            current = e.node_id;
            t = e.t_end_ms;
        } else if (e.kind == TimelineEventKind::Reset) {
            // A reset puts its node on the board once it ends, so the wait for the next move is
            // counted from there.
            current = e.node_id;
            t = e.t_end_ms;
        }
    }
    return out;
}

}  // namespace velqa::lesson
