/*
 * Builds the board of a running scene lesson from the scene's document and keeps it in step with
 * the session. The document is flattened into a track of nodes, marks and sections, the track is
 * validated into a lesson bundle, and the opened board is stored on the host. The step function
 * advances the session first, then rebuilds only when the document's revision differs from the one
 * last tried. A failed build posts a notice and stops the lesson.
 */
#include "velqa-account-host/scene/scene_board.hpp"

#include <algorithm>
#include <unordered_set>

#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-content/id.hpp"
#include "velqa-lesson/scene2/profile.hpp"

namespace velqa::accounthost {
namespace {

using lesson::TimelineEvent;
using lesson::TimelineEventKind;

std::unexpected<lesson::LessonBundleError> scene_fault(std::string_view message) {
    return std::unexpected(lesson::LessonBundleError{"E_SCENE", std::string(message)});
}

// Nine files per rank, counted from 0: square 40 is "e4" and square 89 is "i9".
std::string square_text(std::uint8_t s) { return std::string(1, char('a' + s % 9)) + std::to_string(s / 9); }

std::array<std::uint8_t, 32> digest_of_manifest(const SceneSource& source) {
    if (source.release)
        if (const auto d = content::parse_sha256_hex(source.release->release.manifest.root_sha256)) return d->bytes;
    return {};
}

// The document of a live session, or none.
const lesson::SceneDocument* session_document(const SceneSession& s) {
    if (!s.source || !s.source->release) return nullptr;
    const auto scene = content::borrow_scene(*s.source->release);
    return scene ? &(*scene)->document : nullptr;
}

// Every step that can fail comes before the host is touched, so on failure the previous board
// stays in place.
bool build_board(AccountHost& h, SceneSession& s) {
    const auto guard_ok = [&] { return !s.guard || content::session_guard_current(*s.guard); };
    if (!guard_ok() || !scene_session_live(s)) return false;
    const lesson::SceneDocument* doc = session_document(s);
    if (!doc) return false;
    SceneBoardTrack track = scene_board_track(*doc, digest_of_manifest(*s.source), s.lesson_key);
    // Asked again after the track is made, so no board is opened if the guard lapsed or the
    // document became unreadable in the meantime.
    if (!guard_ok() || !session_document(s)) return false;
    auto bundle = scene_board_from_document(track);
    if (!bundle) return false;
    auto board = app::open_lesson_board(std::move(*bundle));
    if (!board) return false;
    auto held = std::make_unique<SceneBoard>();
    held->board = std::move(*board);
    held->lesson_key = s.lesson_key;
    held->item_id = s.item_id;
    held->flags = s.free_item ? 1 : 0;
    h.scene_board = std::move(held);
    h.view_dirty = true;
    return true;
}

}  // namespace

// Flattens the document without validating it; the checks are left to scene_board_from_document.
SceneBoardTrack scene_board_track(const lesson::SceneDocument& doc, const std::array<std::uint8_t, 32>& digest,
                                  std::string lesson_key) {
    SceneBoardTrack t;
    t.digest = digest;
    t.revision = doc.asset_rev;
    t.length = doc.total_ticks;
    t.lesson_key = std::move(lesson_key);
    t.nodes.reserve(doc.positions.size());
    for (const lesson::ScenePosition& p : doc.positions) {
        SceneTrackNode n;
        n.id = p.id;
        n.text = p.fen;
        if (!p.is_root()) n.parent = p.parent;
        std::copy(p.uci.begin(), p.uci.end(), reinterpret_cast<char*>(n.move.data()));
        n.flag = p.mainline;
        t.nodes.push_back(std::move(n));
    }
    for (const lesson::SceneCue& q : doc.cues) {
        SceneTrackMark m;
        // Shifted down by one to the numbering the bundle builder switches on: 0 move, 1 reset, 2
        // arrow, anything else up to 3 a circle.
        m.kind = std::uint8_t(std::uint8_t(q.kind()) - 1);
        m.id = q.id;
        m.start = q.start;
        m.end = q.end;
        if (const auto* c = std::get_if<lesson::MoveCue>(&q.detail)) {
            // Both nodes are the position reached; the builder finds the one moved from through
            // its parent.
            m.node_a = m.node_b = c->to;
        } else if (const auto* c = std::get_if<lesson::ResetCue>(&q.detail)) {
            m.node_a = m.node_b = c->position;
        } else if (const auto* c = std::get_if<lesson::ArrowCue>(&q.detail)) {
            m.node_a = m.node_b = c->position;
            m.squares = {c->from_square, c->to_square};
        } else if (const auto* c = std::get_if<lesson::CircleCue>(&q.detail)) {
            m.node_a = m.node_b = c->position;
            m.squares = {c->square, 0};
        } else {
            // Cues of other types leave no mark on the board.
            continue;
        }
        t.marks.push_back(m);
    }
    for (const lesson::Layer& l : doc.presentation.layers)
        if (const auto* panel = std::get_if<lesson::Panel>(&l.content))
            t.sections.push_back({true, panel->section_label, panel->title, l.start});
    return t;
}

// Converts a track into a bundle, refusing it whole when a node or mark is inconsistent. Nodes
// come first because marks refer to them by index; events are then merged, sorted and numbered.
std::expected<lesson::LessonBundle, lesson::LessonBundleError> scene_board_from_document(const SceneBoardTrack& t) {
    lesson::LessonBundle b;
    const std::size_t n = t.nodes.size();
    std::vector<std::string> ids(n);
    for (std::size_t i = 0; i < n; ++i) ids[i] = "n" + lesson::position_id_hex(t.nodes[i].id);
    std::unordered_set<std::string> seen;
    b.nodes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SceneTrackNode& node = t.nodes[i];
        lesson::LessonTreeNode out;
        out.node_id = ids[i];
        out.fen = node.text;
        out.mainline = node.flag != 0;
        if (node.parent) {
            // Parents must come earlier in the list, which rules out cycles and means node 0 can
            // have no parent. That is why the first node can serve as the initial one below.
            if (*node.parent >= i) return scene_fault("nút cha phải đứng trước nút con");
            const std::string move(node.move.begin(), node.move.end());
            if (!base::is_valid_utf8(move)) return scene_fault("nước đi sai mã");
            out.parent_id = ids[*node.parent];
            out.uci = move;
        }
        if (!seen.insert(ids[i]).second) return scene_fault("nút trùng");
        b.node_index[ids[i]] = i;
        b.nodes.push_back(std::move(out));
    }

    std::vector<TimelineEvent> marks;
    for (const SceneTrackMark& m : t.marks) {
        // Unknown kinds are passed over, while a known kind with a bad reference fails the whole
        // bundle.
        if (m.kind > 3) continue;
        TimelineEvent e;
        e.event_id = "e" + lesson::position_id_hex(m.id);
        // 48 ticks make a millisecond, rounded down: a mark from 96,000 to 96,030 starts and ends
        // at 2,000 ms. The maximum below keeps an end from preceding its start.
        e.t_start_ms = m.start / 48;
        e.t_end_ms = std::max(e.t_start_ms, m.end / 48);
        // The second node is checked only for moves, the one kind that reads it.
        if (m.node_a >= n || (m.kind == 0 && m.node_b >= n)) return scene_fault("sự kiện trỏ tới nút không có");
        e.node_id = ids[m.node_a];
        switch (m.kind) {
            case 0: {
                const lesson::LessonTreeNode& reached = b.nodes[m.node_b];
                // A move needs a position to come from, and a node without a parent has none.
                if (!reached.parent_id) return scene_fault("nước đi tới gốc");
                e.kind = TimelineEventKind::Move;
                e.from_node_id = reached.parent_id;
                e.uci = b.nodes[m.node_a].uci.value_or("");
                break;
            }
            case 1: e.kind = TimelineEventKind::Reset; break;
            case 2:
                // The board has 90 squares, 0 to 89; the limit keeps square_text within ranks 0 to
                // 9.
                if (m.squares[0] >= 90 || m.squares[1] >= 90) return scene_fault("mũi tên ngoài bàn");
                e.kind = TimelineEventKind::Arrow;
                e.uci = square_text(m.squares[0]) + square_text(m.squares[1]);
                break;
            default:
                if (m.squares[0] >= 90) return scene_fault("vòng tròn ngoài bàn");
                e.kind = TimelineEventKind::Circle;
                e.square = square_text(m.squares[0]);
                break;
        }
        marks.push_back(std::move(e));
    }

    std::vector<const SceneTrackSection*> present;
    for (const SceneTrackSection& s : t.sections)
        if (s.present && (!s.title.empty() || !s.text.empty())) present.push_back(&s);
    // Stable, so sections with equal starts keep the order of the layers.
    std::stable_sort(present.begin(), present.end(), [](const auto* a, const auto* b) { return a->start < b->start; });
    std::vector<TimelineEvent> sections;
    const SceneTrackSection* last = nullptr;
    for (const SceneTrackSection* s : present) {
        // Compared with the last one kept, so only neighbouring repeats merge: A, A, B, A gives
        // three sections.
        if (last && last->title == s->title && last->text == s->text) continue;
        last = s;
        TimelineEvent e;
        e.kind = TimelineEventKind::Section;
        // Counts the sections kept, so the ids run on without gaps after merging.
        e.event_id = e.section_id = "s" + std::to_string(sections.size());
        e.title = s->text.empty() ? s->title : s->text;
        e.label = s->title;
        e.t_start_ms = e.t_end_ms = s->start / 48;
        sections.push_back(std::move(e));
    }

    // Sections first, so that at equal starts they come before the marks.
    b.events = std::move(sections);
    b.events.insert(b.events.end(), std::make_move_iterator(marks.begin()), std::make_move_iterator(marks.end()));
    std::stable_sort(b.events.begin(), b.events.end(),
                     [](const TimelineEvent& x, const TimelineEvent& y) { return x.t_start_ms < y.t_start_ms; });
    // At least 1 ms, even for a track shorter than 48 ticks.
    const std::uint64_t length_ms = std::max<std::uint64_t>(t.length / 48, 1);
    for (std::size_t i = 0; i < b.events.size(); ++i) {
        TimelineEvent& e = b.events[i];
        // Numbered only now, after sorting, so that seq follows the final order.
        e.seq = i;
        e.t_start_ms = std::min(e.t_start_ms, length_ms);
        e.t_end_ms = std::min(e.t_end_ms, length_ms);
    }
    if (!b.nodes.empty()) b.initial_node_id = b.nodes.front().node_id;
    b.lesson_key = t.lesson_key;
    b.revision = std::max<std::uint64_t>(t.revision, 1);
    b.video_sha256 = content::format_sha256_hex(content::Sha256Digest{t.digest});
    b.duration_ms = length_ms;
    return b;
}

// Null when the host has no board or its board is of another type.
SceneBoard* scene_board_of(AccountHost& h) { return dynamic_cast<SceneBoard*>(h.scene_board.get()); }

void scene_step(AccountHost& h) {
    // Noted before the step, which may create the session; the comparison afterwards detects one
    // that has just appeared.
    const bool existed = h.scene_session != nullptr;
    const std::array<std::uint8_t, 32> digest = h.scene.renderer_digest.value_or(lesson::renderer_profile_digest());
    if (step_scene_session(h, digest, h.clocks.wall_ms ? h.clocks.wall_ms() : 0)) h.view_dirty = true;
    SceneSession* s = running_scene_session(h);
    if (!existed && h.scene_session) close_lesson_player(h);  // a scene lesson replaces a video lesson
    if (!s) {
        // Cleared so that the next session gets a board even if its document has the same
        // revision.
        h.scene.board_built = false;
        return;
    }
    // A document that can no longer be read (its session stopped) is no new revision.
    const lesson::SceneDocument* doc = session_document(*s);
    if (h.scene.board_built && (!doc || h.scene.board_revision == doc->asset_rev)) return;
    // Recorded before the build, so the same revision is not taken for a new one at the next step.
    // If no document can be read for a first build, the revision is 0 and build_board fails, which
    // leads to the notice and the stop below.
    h.scene.board_built = true;
    h.scene.board_revision = doc ? doc->asset_rev : 0;
    if (build_board(h, *s)) return;
    h.store_view.store_notices.emplace_back(kSceneBoardNotice);
    stop_scene_lesson(h);
}

}  // namespace velqa::accounthost
