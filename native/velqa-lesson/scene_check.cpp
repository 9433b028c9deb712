// The checks of a scene document: the script's own rules, then the presentation's ranges and
// its cross-checks against the script (motions, marks, the board's cue chain, layers).
#include <algorithm>

#include "velqa-lesson/fen_grid.hpp"
#include "velqa-lesson/scene.hpp"
#include "velqa-lesson/scene_format.hpp"

namespace velqa::lesson {

namespace layout = scene_format;

namespace {

using Check = std::expected<void, SceneError>;

// The two helpers differ in the error they return, which tells a caller whether the script or the
// presentation was refused; the rule text names the exact check.
Check script_fail(SceneWhy* why, std::string_view rule) {
    return std::unexpected(scene_fail(why, SceneError::Script, rule));
}
Check pres_fail(SceneWhy* why, std::string_view rule) {
    return std::unexpected(scene_fail(why, SceneError::Presentation, rule));
}

// An empty span counts as all zero.
bool all_zero(std::span<const std::uint8_t> b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; });
}

// A decimal u32 with an optional leading "+".
std::optional<std::uint32_t> decimal_u32(std::string_view s) {
    // Only one sign is dropped, and a lone "+" is refused by the next test. Leading zeros are
    // accepted: "+007" reads as 7.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(ch - '0');
        // Tested after each digit, so v is at most 32 bits wide before the next multiplication and
        // the 64-bit sum cannot overflow however long the text is. 4294967295 passes; 4294967296
        // fails at its last digit.
        if (v > 0xFFFF'FFFFull) return std::nullopt;
    }
    return std::uint32_t(v);
}

// Fields split on single spaces (an empty field where two spaces meet).
std::vector<std::string_view> space_fields(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Runs one step past the last character to close the final field. "a b" gives two fields, and
    // an empty string gives one empty field. The views point into `s` and need its text to stay
    // alive.
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == ' ') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Checks one position's text and, unless it is a root, that its move really leads from the
// parent's board to its own. It relies on being called in ascending order, so that the parent has
// already passed.
Check check_position(const SceneScript& s, std::size_t i, SceneWhy* why) {
    const ScenePosition& p = s.positions[i];
    if (p.fen.empty() || p.fen.size() > layout::kMaxFenBytes) return script_fail(why, "position: fen length");
    for (const char ch : p.fen)
        if (ch < 0x20 || ch > 0x7E) return script_fail(why, "position: fen not printable ASCII");
    const auto f = space_fields(p.fen);
    if (f.size() != 2 && f.size() != 6) return script_fail(why, "position: fen not 2 or 6 fields");
    for (const auto field : f)
        if (field.empty()) return script_fail(why, "position: fen has an empty field");
    if (f.size() == 6) {
        const auto fullmove = decimal_u32(f[5]);
        // In the six-field form the third and fourth fields must be "-", the fifth any u32 and the
        // sixth at least 1, so a tail of "- - 0 1" passes and "- - 0 0" fails.
        if (f[2] != "-" || f[3] != "-" || !decimal_u32(f[4]) || !fullmove || *fullmove < 1)
            return script_fail(why, "position: fen counters");
    }
    const auto grid = parse_fen_grid(p.fen);
    if (!grid) return script_fail(why, "position: fen does not read");
    // Writing the parsed grid out again must give the same text, so a board has one accepted
    // spelling. The comparison with the parent's board below is textual and depends on this.
    if (fen_grid_board_text(*grid) != f[0]) return script_fail(why, "position: fen board not canonical");
    // The move is taken as exactly four characters, with no terminator expected.
    const std::string_view uci(p.uci.data(), 4);
    if (p.is_root()) {
        // The length is given because a plain literal would end at its first zero byte and compare
        // as empty.
        if (uci != std::string_view("\0\0\0\0", 4)) return script_fail(why, "position: root with a move");
        return {};
    }
    // Keeps the tree free of cycles and the parent index in range. Nothing comes before index 0,
    // so the first position has to be a root.
    if (p.parent >= i) return script_fail(why, "position: parent not before it");
    if (!is_uci_move_text(uci) || uci.substr(0, 2) == uci.substr(2, 2))
        return script_fail(why, "position: move not two different squares");
    const auto moved = apply_uci_to_fen(s.positions[p.parent].fen, uci);
    if (!moved) return script_fail(why, "position: move does not apply to the parent");
    // Compares the result with "board side" without building that string. The size test comes
    // first so that the separator at f[0].size() is inside the text. The counters of a six-field
    // fen play no part.
    if (moved->size() != f[0].size() + 1 + f[1].size() || !moved->starts_with(f[0]) ||
        (*moved)[f[0].size()] != ' ' || !moved->ends_with(f[1]))
        return script_fail(why, "position: fen is not the parent after the move");
    return {};
}

// Checks one object against those before it. `previous` is the last object's number and `tiling`
// the tick up to which audio covers the scene; only an audio object moves `tiling`, so images may
// stand between segments.
Check check_object(const SceneScript& s, const SceneObject& o, std::uint32_t previous, std::uint64_t& tiling,
                   SceneWhy* why) {
    // The caller starts from 0, so numbers begin at 1 or higher. Strict ascent also makes them
    // unique and lets `find_object` search by halves.
    if (o.number <= previous) return script_fail(why, "object: number not increasing");
    if (const SceneImage* im = o.image()) {
        if (im->format < 1 || im->format > 3) return script_fail(why, "image: format");
        // Each side may reach 8192, but the area has its own limit: 8192 x 2048 is exactly
        // 16,777,216 and passes, 8192 x 2049 does not.
        if (im->width < 1 || im->width > 8192 || im->height < 1 || im->height > 8192 ||
            std::uint64_t(im->width) * im->height > 16'777'216)
            return script_fail(why, "image: size");
        if (o.stored_bytes < layout::kMinStoredBytes || o.stored_bytes > layout::kMaxImageStoredBytes)
            return script_fail(why, "image: stored_bytes");
    } else {
        const SceneAudio& a = *o.audio();
        if (a.codec != 1 && a.codec != 2) return script_fail(why, "audio: codec");
        if (a.sample_rate < 8000 || a.sample_rate > 96'000) return script_fail(why, "audio: sample_rate");
        if (a.codec == 2 && a.sample_rate != 48'000) return script_fail(why, "audio: codec 2 not at 48000");
        if (a.channels != 1 && a.channels != 2) return script_fail(why, "audio: channels");
        // Segments must meet without gap or overlap: after one covering 0 to 48000, the next has
        // to start at 48000. Looking up the narration at a tick relies on this order.
        if (a.start != tiling) return script_fail(why, "audio: segments do not tile the scene");
        if (a.end <= a.start || a.end > s.total_ticks) return script_fail(why, "audio: end");
        // Decoding may begin before the segment is heard, but not after.
        if (a.decode_from > a.start) return script_fail(why, "audio: decode_from after start");
        if (a.config.empty() || a.config.size() > layout::kMaxConfigBytes) return script_fail(why, "audio: config");
        if (o.stored_bytes < layout::kMinStoredBytes || o.stored_bytes > layout::kMaxAudioStoredBytes)
            return script_fail(why, "audio: stored_bytes");
        tiling = a.end;
    }
    if (all_zero(o.sha256)) return script_fail(why, "object: sha256 all zero");
    return {};
}

// A binary search, valid only once `check_object` has passed for the whole list. Returns a pointer
// into the script's own list, or null when no object has the number.
const SceneObject* find_object(const SceneScript& s, std::uint32_t number) {
    const auto it = std::lower_bound(s.objects.begin(), s.objects.end(), number,
                                     [](const SceneObject& o, std::uint32_t n) { return o.number < n; });
    return it != s.objects.end() && it->number == number ? &*it : nullptr;
}

bool is_image_object(const SceneScript& s, std::uint32_t number) {
    const SceneObject* o = find_object(s, number);
    return o && o->image();
}

// Checks the fields of one cue by its kind. Positions and objects must have been checked already,
// since cues refer to both; how cues follow each other is left to the caller and to the cue chain.
Check check_cue(const SceneScript& s, const SceneCue& q, SceneWhy* why) {
    const std::size_t npos = s.positions.size();
    switch (q.kind()) {
        case SceneCueKind::Move: {
            const auto& m = std::get<MoveCue>(q.detail);
            // The range test has to precede the lookup of `to` on the next line.
            if (m.from >= npos || m.to >= npos) return script_fail(why, "move cue: position");
            if (s.positions[m.to].parent != m.from) return script_fail(why, "move cue: to is not a child of from");
            // The animation may be empty and may touch either end of the cue, but may not reach
            // beyond it.
            if (!(q.start <= m.anim_start && m.anim_start <= m.anim_end && m.anim_end <= q.end))
                return script_fail(why, "move cue: animation outside the cue");
            if (m.ordinal == 0) return script_fail(why, "move cue: ordinal 0");
            return {};
        }
        case SceneCueKind::Reset: {
            const auto& m = std::get<ResetCue>(q.detail);
            if (m.position >= npos || m.mode > 2) return script_fail(why, "reset cue: position or mode");
            return {};
        }
        case SceneCueKind::Arrow: {
            const auto& m = std::get<ArrowCue>(q.detail);
            // Squares are indexes 0 to 89, one for each of the 90 grid points of the board. An
            // arrow needs two different ones.
            if (m.position >= npos || m.from_square >= 90 || m.to_square >= 90 || m.from_square == m.to_square ||
                m.style > 3)
                return script_fail(why, "arrow cue: fields");
            return {};
        }
        case SceneCueKind::Circle: {
            const auto& m = std::get<CircleCue>(q.detail);
            if (m.position >= npos || m.square >= 90 || m.style > 3) return script_fail(why, "circle cue: fields");
            return {};
        }
        case SceneCueKind::Text: return {};
        case SceneCueKind::FlaggedText:
            if (std::get<FlaggedTextCue>(q.detail).flag > 1) return script_fail(why, "flagged text cue: flag");
            return {};
        case SceneCueKind::Image: {
            const auto& m = std::get<ImageCue>(q.detail);
            if (!is_image_object(s, m.object)) return script_fail(why, "image cue: not an image object");
            // Added as 32-bit values, so the sum cannot wrap in a narrower type. x = 9000 with
            // width 1000 reaches 10000 and passes; width 1001 fails.
            if (m.width < 1 || m.height < 1 || std::uint32_t(m.x) + m.width > 10000 ||
                std::uint32_t(m.y) + m.height > 10000)
                return script_fail(why, "image cue: rectangle");
            return {};
        }
        case SceneCueKind::Byte:
            if (std::get<ByteCue>(q.detail).value > 3) return script_fail(why, "byte cue: value");
            return {};
        case SceneCueKind::Count: {
            const auto v = std::get<CountCue>(q.detail).value;
            if (v < 1 || v > 4) return script_fail(why, "count cue: value");
            return {};
        }
    }
    // The switch has no default, so a kind without a case of its own ends here and is refused.
    return script_fail(why, "cue: kind");
}

// Ids are unique when no two of the sorted copies are equal.
template <class List>
bool unique_nonzero_ids(const List& list) {
    // Sorting works on copies because the list's own order carries meaning: cues, positions and
    // parents are referred to by index.
    std::vector<SceneId> ids;
    ids.reserve(list.size());
    for (const auto& item : list) {
        if (all_zero(item.id)) return false;
        ids.push_back(item.id);
    }
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

// Checks one layer's time span, its transitions and the fields of its content. `ids` must hold the
// ids of all layers in ascending order, because a color layer's target is looked up in it by
// binary search.
Check check_layer(const SceneDocument& d, const Layer& l, const std::vector<std::uint32_t>& ids, SceneWhy* why) {
    // An empty span is refused, and the end may equal total_ticks because it is exclusive.
    if (l.start >= l.end || l.end > d.total_ticks) return pres_fail(why, "layer: start and end");
    if (l.opacity > 10000) return pres_fail(why, "layer: opacity");
    if (!is_valid_transition(l.enter) || !is_valid_transition(l.exit)) return pres_fail(why, "layer: transition");
    // Shared by the two image kinds, which have the same rectangle, crop and rotation fields and
    // differ in how they name their picture.
    const auto image_ok = [&](const auto& im) {
        return is_valid_rect(im.rect) && is_valid_rect(im.crop) && im.rotation >= -3600 && im.rotation <= 3600;
    };
    if (const auto* p = std::get_if<Panel>(&l.content)) {
        if (!is_valid_rect(p->rect) || !is_display_text(p->section_label, 256) || !is_display_text(p->title, 512) ||
            !is_display_text(p->move_text, 256) || p->side > 2 || !is_display_text(p->caption, 512))
            return pres_fail(why, "panel layer: fields");
    } else if (const auto* c = std::get_if<Card>(&l.content)) {
        const auto& t = c->template_name;
        if (!is_valid_rect(c->rect) || (t != "section" && t != "plain" && t != "logo") ||
            !is_display_text(c->title, 512) || !is_display_text(c->subtitle, 512))
            return pres_fail(why, "card layer: fields");
    } else if (const auto* im = std::get_if<Image>(&l.content)) {
        if (!is_image_object(d, im->resource)) return pres_fail(why, "image layer: resource not an image object");
        if (!image_ok(*im)) return pres_fail(why, "image layer: fields");
    } else if (const auto* sh = std::get_if<SharedImage>(&l.content)) {
        if (!is_style_name(sh->asset) || !image_ok(*sh)) return pres_fail(why, "shared image layer: fields");
    } else if (const auto* g = std::get_if<Geometry>(&l.content)) {
        if (!is_valid_rect(g->rect) || !is_valid_rect(g->crop)) return pres_fail(why, "geometry layer: rectangles");
    } else {
        // The last kind of content left; a new kind needs its own branch above, or this `get`
        // throws.
        const auto& c = std::get<Color>(l.content);
        // Targets 0 and 1 are accepted without a lookup, which is why layer ids start at 2. Any
        // larger target must be the id of a layer in this document, before or after this one.
        if (c.target > 1 && !std::binary_search(ids.begin(), ids.end(), c.target))
            return pres_fail(why, "color layer: target names no layer");
        if (c.brightness < -10000 || c.brightness > 10000 || c.contrast > 40000 || c.saturation > 40000)
            return pres_fail(why, "color layer: fields");
    }
    return {};
}

// Checks the timing of a move against its cue. The lower limits of 1 matter to evaluation, which
// divides by natural_ticks and speed_den.
Check check_move_motion(const Move& m, const SceneCue& cue, SceneWhy* why) {
    if (m.natural_ticks < 1 || m.natural_ticks > kSceneMaxTransitionTicks) return pres_fail(why, "move: natural_ticks");
    if (m.speed_num < 1 || m.speed_num > 100'000 || m.speed_den < 1 || m.speed_den > 100'000)
        return pres_fail(why, "move: speed");
    // Holds the rate between 1 and 240 frames per second without dividing: 30000/1001 passes,
    // since 30000 >= 1001 and 30000 <= 240,240.
    if (m.fps_den < 1 || m.fps_den > 1001 || m.fps_num < 1 || m.fps_num > 240'000 || m.fps_num < m.fps_den ||
        std::uint64_t(m.fps_num) > 240ull * m.fps_den)
        return pres_fail(why, "move: frame rate");
    using u128 = unsigned __int128;
    // The script check has already shown end > start, so this cannot wrap.
    const u128 d = cue.end - cue.start;
    // Both sides are multiplied by speed_num to stay in exact integers. With natural_ticks 48000
    // at speed 2/1 the animation takes 24000 ticks, so the cue may last 24000 + 96000 = 120,000:
    // both sides are then 240,000 and it passes.
    if (d * m.speed_num > u128(m.natural_ticks) * m.speed_den + u128(96'000) * m.speed_num)
        return pres_fail(why, "move: cue outlasts the animation by more than two seconds");
    return {};
}

}  // namespace

// Goes through header, positions, objects and cues in that order, since each later part refers to
// earlier ones, and stops at the first rule broken. `why` is handed to every check to report that
// rule.
std::expected<void, SceneError> validate_scene_script(const SceneScript& s, SceneWhy* why) {
    if (s.total_ticks < 1 || s.total_ticks > layout::kMaxTotalTicks) return script_fail(why, "header: total_ticks");
    if (all_zero(s.renderer_profile_sha256)) return script_fail(why, "header: renderer profile digest all zero");
    if (all_zero(s.script_id)) return script_fail(why, "header: script_id all zero");
    if (s.asset_rev < 1) return script_fail(why, "header: asset_rev 0");
    // Cues may be absent, but positions and objects may not.
    if (s.positions.empty() || s.positions.size() > layout::kMaxPositions || s.cues.size() > layout::kMaxCues ||
        s.objects.empty() || s.objects.size() > layout::kMaxObjects)
        return script_fail(why, "header: count out of range");

    if (!unique_nonzero_ids(s.positions)) return script_fail(why, "position: id zero or repeated");
    for (std::size_t i = 0; i < s.positions.size(); ++i)
        if (auto ok = check_position(s, i, why); !ok) return ok;

    // Starting values for the walk: object numbers must exceed 0, and the first audio segment must
    // start at tick 0.
    std::uint32_t previous = 0;
    std::uint64_t tiling = 0;
    for (const SceneObject& o : s.objects) {
        if (auto ok = check_object(s, o, previous, tiling, why); !ok) return ok;
        previous = o.number;
    }
    // total_ticks is at least 1, so this also refuses a script with no audio at all.
    if (tiling != s.total_ticks) return script_fail(why, "audio: segments do not reach total_ticks");

    if (!unique_nonzero_ids(s.cues)) return script_fail(why, "cue: id zero or repeated");
    std::uint64_t last_start = 0;
    for (const SceneCue& q : s.cues) {
        // Equal starts and overlapping cues are allowed, but a step back is not: the search for
        // the current motion in evaluation depends on starts that never decrease.
        if (q.start < last_start) return script_fail(why, "cue: start before the previous cue's");
        if (q.start >= q.end || q.end > s.total_ticks) return script_fail(why, "cue: start and end");
        last_start = q.start;
        if (auto ok = check_cue(s, q, why); !ok) return ok;
    }
    return {};
}

std::expected<void, SceneError> check_scene_document(const SceneDocument& d, SceneWhy* why) {
    // Comes first because everything below uses cue, position and object references that only a
    // passed script makes valid.
    if (auto ok = validate_scene_script(d, why); !ok) return ok;
    const Presentation& p = d.presentation;
    const std::size_t ncues = d.cues.size();

    // 1. Top-level fields and counts.
    if (p.version != 1) return pres_fail(why, "presentation: version");
    if (p.canvas[0] < 1 || p.canvas[0] > 8192 || p.canvas[1] < 1 || p.canvas[1] > 8192)
        return pres_fail(why, "presentation: canvas");
    if (!is_valid_rect(p.board) || !is_valid_rect(p.crop)) return pres_fail(why, "presentation: board or crop");
    if (!is_style_name(p.board_style) || !is_style_name(p.piece_style) || !is_style_name(p.font_style))
        return pres_fail(why, "presentation: style name");
    if (p.view != "overview" && p.view != "topview" && p.view != "closeup") return pres_fail(why, "presentation: view");
    if (p.grid.size() != 90) return pres_fail(why, "presentation: grid not 90 points");
    for (const auto& pt : p.grid)
        if (pt[0] > 10000 || pt[1] > 10000) return pres_fail(why, "presentation: grid point off the canvas");
    // Each motion and each mark belongs to a cue of its own, so neither list can be longer than
    // the cues.
    if (p.layers.size() > kSceneMaxLayers || p.motions.size() > ncues || p.marks.size() > ncues)
        return pres_fail(why, "presentation: list longer than allowed");
    if (!is_image_object(d, p.thumbnail)) return pres_fail(why, "presentation: thumbnail not an image object");

    // 2. Motions.
    constexpr std::uint32_t kNone = 0xFFFF'FFFF;
    // The reverse lookup, from cue to motion. It catches a repeated event here and tells step 4
    // which motion a cue has.
    std::vector<std::uint32_t> motion_of(ncues, kNone);
    for (std::size_t i = 0; i < p.motions.size(); ++i) {
        const Motion& m = p.motions[i];
        // The range is tested first, so the second half never reads past the end of `motion_of`.
        if (m.event >= ncues || motion_of[m.event] != kNone) return pres_fail(why, "motion: event unknown or repeated");
        motion_of[m.event] = std::uint32_t(i);
        const SceneCue& cue = d.cues[m.event];
        if (const Move* mv = std::get_if<Move>(&m.detail)) {
            // Motion and cue must be of the same kind; evaluation fills in the node and progress
            // only for matching pairs.
            if (cue.kind() != SceneCueKind::Move) return pres_fail(why, "motion: move names no move cue");
            if (auto ok = check_move_motion(*mv, cue, why); !ok) return ok;
        } else {
            const Reset& r = std::get<Reset>(m.detail);
            if (cue.kind() != SceneCueKind::Reset) return pres_fail(why, "motion: reset names no reset cue");
            if (r.from >= d.positions.size() || r.fade_ticks > kSceneMaxTransitionTicks)
                return pres_fail(why, "reset: from or fade_ticks");
            // The two must agree: mode 0 with a fade of 100 fails, and so does mode 1 with a fade
            // of 0.
            if ((r.fade_ticks == 0) != (std::get<ResetCue>(cue.detail).mode == 0))
                return pres_fail(why, "reset: fade_ticks 0 exactly when mode 0");
        }
    }

    // 3. Marks.
    std::vector<bool> marked(ncues, false);
    for (const MarkStyle& m : p.marks) {
        if (m.event >= ncues || marked[m.event]) return pres_fail(why, "mark: event unknown or repeated");
        marked[m.event] = true;
        const auto k = d.cues[m.event].kind();
        // Only these two kinds of cue carry the position by which evaluation decides whether a
        // mark is shown.
        if (k != SceneCueKind::Arrow && k != SceneCueKind::Circle) return pres_fail(why, "mark: names no arrow or circle");
        if (m.width < 1 || m.width > 1000 || m.outline_width > 1000 || m.glow_radius > 1000 || m.radius > 2000 ||
            m.head > 2000 || m.glow_width > 2000 || m.end_inset > 2000 || m.head_angle > 3142 || m.head_tip > 10000 ||
            m.head_outline > 1000)
            return pres_fail(why, "mark: sizes");
    }

    // 4. The cue chain: every move and reset continues from where the board was left.
    std::uint32_t current = 0;
    // The tick at which the board is free for the next move or reset. It is 0 at first, so the
    // first motion may start at once.
    std::uint64_t earliest = 0;
    for (std::size_t i = 0; i < ncues; ++i) {
        const SceneCue& q = d.cues[i];
        switch (q.kind()) {
            case SceneCueKind::Move: {
                const auto& m = std::get<MoveCue>(q.detail);
                if (motion_of[i] == kNone) return pres_fail(why, "cue chain: move without a motion");
                // The chain begins at position 0, the node a frame shows before any motion. A gap
                // here would make the board jump between positions with no cue to explain it.
                if (m.from != current) return pres_fail(why, "cue chain: move not from the current position");
                if (q.start < earliest) return pres_fail(why, "cue chain: move before the previous one ended");
                current = m.to;
                // The end of the animation counts, not the end of the cue: with anim_end 5000 and
                // a cue end of 8000 the next motion may start at 5000, and evaluation then turns
                // to it.
                earliest = m.anim_end;
                break;
            }
            case SceneCueKind::Reset: {
                const auto& c = std::get<ResetCue>(q.detail);
                if (motion_of[i] == kNone) return pres_fail(why, "cue chain: reset without a motion");
                // Step 2 has matched the kinds, so this motion is sure to hold a Reset.
                const Reset& r = std::get<Reset>(p.motions[motion_of[i]].detail);
                if (r.from != current) return pres_fail(why, "cue chain: reset not from the current position");
                if (q.start < earliest) return pres_fail(why, "cue chain: reset before the previous one ended");
                current = c.position;
                // A fade is cut off where its cue ends: start 1000, fade 5000 and end 4000 free
                // the board at 4000, the tick at which evaluation shows it settled.
                earliest = std::min(q.start + r.fade_ticks, q.end);
                break;
            }
            case SceneCueKind::Arrow:
            case SceneCueKind::Circle:
                if (!marked[i]) return pres_fail(why, "cue chain: arrow or circle without a mark style");
                break;
            case SceneCueKind::Text: break;
            // The flagged text, image, byte and count kinds pass the script check but are refused
            // in a full document.
            default: return pres_fail(why, "cue chain: a kind no accepted document holds");
        }
    }

    // 5. Layers.
    std::vector<std::uint32_t> ids;
    // Collected and sorted before any layer is checked in full, because a color layer may target
    // one that comes later in the list.
    ids.reserve(p.layers.size());
    for (const Layer& l : p.layers) {
        if (l.id < 2) return pres_fail(why, "layer: id below 2");
        ids.push_back(l.id);
    }
    std::sort(ids.begin(), ids.end());
    // Unique ids also give the drawing order its final tie-break.
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) return pres_fail(why, "layer: id repeated");
    for (const Layer& l : p.layers)
        if (auto ok = check_layer(d, l, ids, why); !ok) return ok;
    return {};
}

}  // namespace velqa::lesson
