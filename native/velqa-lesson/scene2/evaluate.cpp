/*
 * Prepares sorted index lists from a scene document once, then reads them to work out the picture
 * at a given tick. Building refuses a document that fails its check, so evaluation can index cues
 * and divide by speeds and durations without testing them again. Within a frame the current motion
 * is settled first, because the choice of marks reads the node and phase it leaves behind; the
 * visible layers come before the board rectangle, which they may replace. Marks, layers and audio
 * segments count from their start up to but not including their end, while a motion stays current
 * until the next one starts.
 */
#include "velqa-lesson/scene2/evaluate.hpp"

#include <algorithm>

namespace velqa::lesson {

namespace {

// Insertion sort for short lists (the common case of a frame). Every key here is unique, so
// any correct sort gives the same order: longer lists use std::sort, which unlike a stable
// merge needs no buffer of its own.
template <class T, class Less>
void sort_small(std::vector<T>& v, Less less) {
    // Both branches need a strict ordering from `less`. An empty list takes the first branch,
    // where the loop starts at 1 and does nothing.
    if (v.size() < 21) {
        for (std::size_t i = 1; i < v.size(); ++i)
            for (std::size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
    } else {
        std::sort(v.begin(), v.end(), less);
    }
}

// Smoothstep starts and ends slowly: p = 0.25 gives 0.0625 * 2.5 = 0.15625. Both curves map 0 to 0
// and 1 to 1, so a transition begins and ends at the same values under either.
double eased(double p, TransitionEase ease) { return ease == TransitionEase::Smoothstep ? p * p * (3 - 2 * p) : p; }

std::uint32_t cue_position(const SceneCue& c) {
    if (const auto* a = std::get_if<ArrowCue>(&c.detail)) return a->position;
    if (const auto* r = std::get_if<CircleCue>(&c.detail)) return r->position;
    // No position has this index, so a cue without one can never match the shown node.
    return 0xFFFF'FFFF;
}

// The caller must have found the layer visible (start <= t < end); otherwise the unsigned `t -
// l.start` would wrap.
ActiveLayer active_layer(const Layer& l, std::uint64_t t) {
    double alpha_in = 1, dx_in = 0, dy_in = 0;
    if (l.enter.ticks > 0) {
        const double p = std::min(double(t - l.start) / double(l.enter.ticks), 1.0);
        // `r` is the part of the entrance still to run. A slide begins a full extent away on its
        // named side and closes to 0, while an exit moves out towards its named side.
        const double e = eased(p, l.enter.ease), r = 1 - e;
        switch (l.enter.effect) {
            case TransitionEffect::Cut: break;
            case TransitionEffect::Fade: alpha_in = e; break;
            case TransitionEffect::SlideLeft: dx_in = -r; break;
            case TransitionEffect::SlideRight: dx_in = r; break;
            case TransitionEffect::SlideUp: dy_in = -r; break;
            case TransitionEffect::SlideDown: dy_in = r; break;
        }
    }
    double alpha_out = 1, dx_out = 0, dy_out = 0;
    // Subtracting only when the end is larger avoids unsigned wrap. The maximum below then keeps
    // the exit inside the layer: with start 100, end 150 and an exit of 80 ticks it begins at 100,
    // not 70, and is cut off at 50/80 of its course.
    const std::uint64_t exit_from_end = l.end > l.exit.ticks ? l.end - l.exit.ticks : 0;
    const std::uint64_t exit_start = std::max(l.start, exit_from_end);
    if (l.exit.ticks > 0 && t >= exit_start) {
        const double q = std::min(double(t - exit_start) / double(l.exit.ticks), 1.0);
        const double e = eased(q, l.exit.ease);
        switch (l.exit.effect) {
            case TransitionEffect::Cut: break;
            case TransitionEffect::Fade: alpha_out = 1 - e; break;
            case TransitionEffect::SlideLeft: dx_out = -e; break;
            case TransitionEffect::SlideRight: dx_out = e; break;
            case TransitionEffect::SlideUp: dy_out = -e; break;
            case TransitionEffect::SlideDown: dy_out = e; break;
        }
    }
    // Opacity counts in ten-thousandths, and the fades multiply it: 5000 halfway through a linear
    // fade-in gives 0.5 * 0.5 = 0.25. Entrance and exit may overlap, so both always contribute.
    return {&l, alpha_out * alpha_in * double(l.opacity) / 10000.0, dx_in + dx_out, dy_in + dy_out};
}

}  // namespace

std::expected<Scene, SceneError> build_scene(SceneDocument document) {
    // Must come first: the sorted lists rely on motion and mark events being valid, unrepeated cue
    // indexes.
    if (auto ok = check_scene_document(document); !ok) return std::unexpected(ok.error());
    Scene s;
    const auto& motions = document.presentation.motions;
    s.motion_index.reserve(motions.size());
    for (std::size_t i = 0; i < motions.size(); ++i) s.motion_index.emplace_back(motions[i].event, std::uint32_t(i));
    sort_small(s.motion_index, [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const SceneObject& o : document.objects)
        if (const SceneAudio* a = o.audio()) s.audio_segments.push_back({a->start, a->end, o.number});
    const auto& layers = document.presentation.layers;
    const auto& marks = document.presentation.marks;
    s.layer_order.resize(layers.size());
    s.mark_order.resize(marks.size());
    for (std::uint32_t i = 0; i < s.layer_order.size(); ++i) s.layer_order[i] = i;
    for (std::uint32_t i = 0; i < s.mark_order.size(); ++i) s.mark_order[i] = i;
    // Start and then id break ties in z; layer ids are unique, so the order is total.
    sort_small(s.layer_order, [&](std::uint32_t a, std::uint32_t b) {
        const Layer &x = layers[a], &y = layers[b];
        if (x.z != y.z) return x.z < y.z;
        if (x.start != y.start) return x.start < y.start;
        return x.id < y.id;
    });
    sort_small(s.mark_order, [&](std::uint32_t a, std::uint32_t b) {
        return marks[a].z != marks[b].z ? marks[a].z < marks[b].z : marks[a].event < marks[b].event;
    });
    // Moved last, because `motions`, `layers`, `marks` and the comparators refer to the parameter.
    // The lists hold indexes rather than pointers, so they stay right after the move.
    s.document = std::move(document);
    return s;
}

SceneFrame evaluate_scene_timeline(const Scene& scene, std::uint64_t tick) {
    const SceneDocument& d = scene.document;
    const Presentation& p = d.presentation;
    SceneFrame f;
    const std::uint64_t t = std::min(tick, d.total_ticks);
    f.tick = t;

    // Current motion: the last motion whose cue has started (cue starts never decrease).
    const auto k = std::size_t(
        std::partition_point(scene.motion_index.begin(), scene.motion_index.end(),
                             [&](const auto& pair) { return d.cues[pair.first].start <= t; }) -
        scene.motion_index.begin());
    // With k = 0 no motion has started and the frame keeps node 0, the position from which the
    // checked cue chain starts. When two motions start on the same tick, the later cue wins.
    if (k > 0) {
        const auto [ci, mi] = scene.motion_index[k - 1];
        const SceneCue& c = d.cues[ci];
        const Motion& m = p.motions[mi];
        f.has_motion = true;
        f.motion_cue = ci;
        if (const auto* mc = std::get_if<MoveCue>(&c.detail); mc && std::holds_alternative<Move>(m.detail)) {
            const Move& mv = std::get<Move>(m.detail);
            const std::uint64_t elapsed = std::min(t - c.start, c.end - c.start);
            // Cue time is scaled to the animation's own time, in 128 bits so the product cannot
            // overflow. At speed 3/2, 1000 elapsed ticks become 1500; with natural_ticks 3000 the
            // progress is 0.5.
            const auto natural = std::uint64_t((unsigned __int128)elapsed * mv.speed_num / mv.speed_den);
            f.progress = std::min(double(natural) / double(mv.natural_ticks), 1.0);
            f.motion_ticks = std::min(natural, mv.natural_ticks);
            // The node switches when the animation starts, not when it ends; until then the piece
            // has yet to leave `from`.
            f.node = t >= mc->anim_start ? mc->to : mc->from;
            f.from_node = mc->from;
            f.to_node = mc->to;
            f.phase = t < c.end ? 1 : 0;
        } else if (const auto* rc = std::get_if<ResetCue>(&c.detail); rc && std::holds_alternative<Reset>(m.detail)) {
            const Reset& r = std::get<Reset>(m.detail);
            const std::uint64_t elapsed = t - c.start;
            f.progress = 1;
            // A fade of 4800 ticks is at 0.25 after 1200, still showing `from` in phase 2. Once
            // the fade or the cue is over, progress is 1 and the new position is settled.
            if (r.fade_ticks > 0 && t < c.end)
                f.progress = std::min(double(elapsed) / double(r.fade_ticks), 1.0);
            f.node = f.progress >= 1 ? rc->position : r.from;
            f.from_node = r.from;
            f.to_node = rc->position;
            f.phase = f.progress >= 1 ? 0 : 2;
            f.motion_ticks = std::min(elapsed, r.fade_ticks);
        }
    }

    // Marks of the shown position, and while moving of the position moved into; walked in
    // drawing order, so the matches come out sorted by z, then cue.
    for (const std::uint32_t i : scene.mark_order) {
        const MarkStyle& m = p.marks[i];
        const SceneCue& c = d.cues[m.event];
        if (c.start > t || t >= c.end) continue;
        const std::uint32_t pos = cue_position(c);
        if (pos == f.node || (f.phase == 1 && pos == f.to_node)) f.marks.push_back(&m);
    }

    // Visible layers, in drawing order (z, then start, then id).
    for (const std::uint32_t i : scene.layer_order) {
        const Layer& l = p.layers[i];
        if (l.start <= t && t < l.end) f.layers.push_back(active_layer(l, t));
    }

    f.board_rect = p.board;
    f.board_crop = p.crop;
    // A visible geometry layer replaces the document's rectangles; with several, the last in
    // drawing order wins.
    for (const ActiveLayer& a : f.layers)
        if (const auto* g = std::get_if<Geometry>(&a.layer->content)) {
            f.board_rect = g->rect;
            f.board_crop = g->crop;
        }

    // Finds the first segment starting after t, so the one before it is the only candidate. At
    // total_ticks the last segment has ended and the frame names none.
    const auto seg = std::upper_bound(scene.audio_segments.begin(), scene.audio_segments.end(), t,
                                      [](std::uint64_t v, const SceneAudioEntry& e) { return v < e.start; });
    if (seg != scene.audio_segments.begin() && t < std::prev(seg)->end) f.audio_segment = std::prev(seg)->number;
    return f;
}

}  // namespace velqa::lesson
