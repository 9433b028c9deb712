/*
 * Turns a decoded tree of scene values into a `Presentation`, accepting records and tagged
 * variants in either map or array form. `read_presentation` walks the fields in declared order:
 * `record_fields` first collects pointers to the field nodes, then typed readers convert them one
 * after another. They share a `Reader`, which reports the broken rule, and a false result stops
 * the whole chain. Reading tests shape, type and number width; limits on rectangles, texts and
 * transitions are separate predicates at the end, which the readers do not call.
 */
#include "velqa-lesson/presentation.hpp"

#include <limits>
#include <optional>

#include "velqa-base/utf8.hpp"

namespace velqa::lesson {

namespace {

// Reading state: the first failure's rule goes to `why`, every reader returns false after it.
struct Reader {
    // Borrowed from the caller and handed to `scene_fail` as it is.
    SceneWhy* why;
    // Returns false so that a reader can report and leave in one statement. Callers must stop at
    // that point, or a later failure would be reported as well.
    bool fail(std::string_view rule) {
        scene_fail(why, SceneError::Presentation, rule);
        return false;
    }
};

// A `Names` table and the `Nodes` filled from it run in parallel: slot i holds the value of the
// field called names[i]. Inserting a name therefore shifts the index used for the fields after it.
template <std::size_t N>
using Names = std::array<std::string_view, N>;
// The pointers refer into the decoded tree, which must stay alive and unchanged while they are
// read.
template <std::size_t N>
using Nodes = std::array<const SceneValue*, N>;

// Rule 1 (map form without `skip`, or array form from element `first`): the fields' nodes in
// their declared order.
template <std::size_t N>
bool record_fields(Reader& r, const SceneValue& node, const Names<N>& names, Nodes<N>& out,
                   std::string_view skip_key = {}, std::size_t first = 0) {
    out.fill(nullptr);
    if (const auto* a = node.if_array()) {
        // The array form has no names, so its length must match exactly; there are no optional or
        // trailing fields. For a variant with two fields and `first` = 1, the length is 3.
        if (a->size() != N + first) return r.fail("record: array of the wrong length");
        for (std::size_t i = 0; i < N; ++i) out[i] = &(*a)[first + i];
        return true;
    }
    const auto* m = node.if_map();
    if (!m) return r.fail("record: neither map nor array");
    std::size_t found = 0;
    for (const auto& [key, value] : *m) {
        // The skipped key is not counted in `found`, which has to reach N from the declared fields
        // alone.
        if (!skip_key.empty() && key == skip_key) continue;
        std::size_t i = 0;
        while (i < N && names[i] != key) ++i;
        if (i == N) return r.fail("record: unknown key");
        out[i] = &value;  // keys of a decoded map are unique
        ++found;
    }
    // With unique, known keys, a count of N means that no slot is still null. The readers rely on
    // this, since they dereference the nodes without a test.
    if (found != N) return r.fail("record: missing field");
    return true;
}

template <class T>
bool read_uint(Reader& r, const SceneValue* node, T& out) {
    const auto* n = node->if_unsigned();
    if (!n) return r.fail("number: not an unsigned number");
    // Compared at full width before the cast, since narrowing would wrap silently. For a 16-bit T,
    // 65535 passes and 65536 is refused.
    if (*n > std::numeric_limits<T>::max()) return r.fail("number: out of its width");
    out = T(*n);
    return true;
}

// Signed fields arrive as two kinds of node, unsigned and negative. Each branch tests its own end
// of the range before narrowing: 32767 and -32768 pass, 32768 and -32769 fail.
bool read_i16(Reader& r, const SceneValue* node, std::int16_t& out) {
    if (const auto* n = node->if_unsigned()) {
        if (*n > 32767) return r.fail("number: out of i16");
        out = std::int16_t(*n);
        return true;
    }
    if (const auto* n = node->if_negative()) {
        if (n->value < -32768) return r.fail("number: out of i16");
        out = std::int16_t(n->value);
        return true;
    }
    return r.fail("number: not a number");
}

bool read_bool(Reader& r, const SceneValue* node, bool& out) {
    const auto* b = node->if_bool();
    if (!b) return r.fail("bool: not a bool");
    out = *b;
    return true;
}

bool read_string(Reader& r, const SceneValue* node, std::string& out) {
    const auto* s = node->if_string();
    if (!s) return r.fail("string: not a string");
    out = *s;
    return true;
}

template <class T>
bool read_pair(Reader& r, const SceneValue* node, std::array<T, 2>& out) {
    const auto* a = node->if_array();
    if (!a || a->size() != 2) return r.fail("pair: not an array of two");
    // The second number is read only if the first succeeds, so `out` may be half written on
    // failure.
    return read_uint(r, &(*a)[0], out[0]) && read_uint(r, &(*a)[1], out[1]);
}

// Rule 6: a name, or a map of one entry {name: null}.
template <class E, std::size_t N>
bool read_unit(Reader& r, const SceneValue* node, const Names<N>& names, E& out) {
    const std::string* name = node->if_string();
    // In map form the size is tested first, so `front()` is never called on an empty map. The
    // value must be null: {"fade": null} reads like "fade", while {"fade": 1} is refused.
    if (const auto* m = node->if_map()) {
        if (m->size() != 1 || !m->front().second.is_null()) return r.fail("enumeration: map not {name: null}");
        name = &m->front().first;
    }
    if (!name) return r.fail("enumeration: neither name nor map");
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == *name) {
            // The table index is cast straight to the enumeration, so the names must stand in the
            // order of its enumerators.
            out = E(i);
            return true;
        }
    return r.fail("enumeration: unknown name");
}

// Rule 7: the variant's index and its field nodes are found by `read_variant`.
template <std::size_t V>
std::optional<std::size_t> tagged_variant(Reader& r, const SceneValue& node, const Names<V>& variants) {
    // Points at the name inside the node, at element 0 of an array or under "kind" in a map. The
    // result is the index in `variants`, which callers compare with literal numbers.
    const std::string* name = nullptr;
    if (const auto* a = node.if_array()) {
        if (a->empty() || !(*a)[0].if_string()) {
            r.fail("tagged: array without a variant name");
            return std::nullopt;
        }
        name = (*a)[0].if_string();
    } else if (const auto* m = node.if_map()) {
        // A "kind" that is not a string leaves `name` null and fails in the same way as a missing
        // one.
        for (const auto& [k, v] : *m)
            if (k == "kind") name = v.if_string();
        if (!name) {
            r.fail("tagged: map without a string kind");
            return std::nullopt;
        }
    } else {
        r.fail("tagged: neither map nor array");
        return std::nullopt;
    }
    for (std::size_t i = 0; i < V; ++i)
        if (variants[i] == *name) return i;
    r.fail("tagged: unknown variant");
    return std::nullopt;
}

template <std::size_t N>
bool variant_fields(Reader& r, const SceneValue& node, const Names<N>& names, Nodes<N>& out) {
    // The array form keeps the variant name in element 0, so the fields start at 1. A reset is
    // thus ["reset", from, fade_ticks], or a map with "kind", "from" and "fade_ticks" side by
    // side.
    if (node.if_array()) return record_fields(r, node, names, out, {}, 1);
    return record_fields(r, node, names, out, "kind");
}

bool read_rect(Reader& r, const SceneValue* node, Rect& out) {
    static constexpr Names<4> names = {"x", "y", "width", "height"};
    Nodes<4> f;
    // The order of this chain matters: `record_fields` must succeed before f is dereferenced. A
    // rectangle of zero width still reads here; `is_valid_rect` is what refuses it.
    return record_fields(r, *node, names, f) && read_uint(r, f[0], out.x) && read_uint(r, f[1], out.y) &&
           read_uint(r, f[2], out.width) && read_uint(r, f[3], out.height);
}

// `read_unit` turns positions in these tables into enumerators: "slide_left" is found at index 2
// and becomes the effect with value 2. Reordering the names would change the meaning of documents
// without any error.
constexpr Names<6> kEffects = {"cut", "fade", "slide_left", "slide_right", "slide_up", "slide_down"};
constexpr Names<2> kEases = {"linear", "smoothstep"};
constexpr Names<3> kFits = {"contain", "cover", "stretch"};

// Whether effect and ticks fit together is not decided here but by `is_valid_transition`.
bool read_transition(Reader& r, const SceneValue* node, Transition& out) {
    static constexpr Names<3> names = {"effect", "ticks", "ease"};
    Nodes<3> f;
    return record_fields(r, *node, names, f) && read_unit(r, f[0], kEffects, out.effect) &&
           read_uint(r, f[1], out.ticks) && read_unit(r, f[2], kEases, out.ease);
}

bool read_motion(Reader& r, const SceneValue& node, Motion& out) {
    static constexpr Names<2> names = {"event", "detail"};
    static constexpr Names<2> variants = {"move", "reset"};
    Nodes<2> f;
    if (!record_fields(r, node, names, f) || !read_uint(r, f[0], out.event)) return false;
    const auto v = tagged_variant(r, *f[1], variants);
    if (!v) return false;
    // The index follows `variants`: 0 is "move", and the only other value that can be returned is
    // 1, "reset".
    if (*v == 0) {
        static constexpr Names<5> mf = {"natural_ticks", "speed_num", "speed_den", "fps_num", "fps_den"};
        Nodes<5> g;
        Move m;
        if (!variant_fields(r, *f[1], mf, g) || !read_uint(r, g[0], m.natural_ticks) ||
            !read_uint(r, g[1], m.speed_num) || !read_uint(r, g[2], m.speed_den) || !read_uint(r, g[3], m.fps_num) ||
            !read_uint(r, g[4], m.fps_den))
            return false;
        // `detail` is assigned once the variant has been read in full, so a failure never leaves a
        // partly read one in it. `out.event` may already be set by then.
        out.detail = m;
        return true;
    }
    static constexpr Names<2> rf = {"from", "fade_ticks"};
    Nodes<2> g;
    Reset m;
    if (!variant_fields(r, *f[1], rf, g) || !read_uint(r, g[0], m.from) || !read_uint(r, g[1], m.fade_ticks))
        return false;
    out.detail = m;
    return true;
}

bool read_mark(Reader& r, const SceneValue& node, MarkStyle& m) {
    // This order is also the order of the array form, where element 1 is z and element 16 is
    // dashed. Names, indexes in the chain below and N have to change together.
    static constexpr Names<17> names = {"event",      "z",          "rgba",      "outline",      "glow",
                                        "width",      "outline_width", "glow_radius", "radius",    "head",
                                        "glow_width", "end_inset",  "head_angle", "head_tip",   "head_outline",
                                        "filled",     "dashed"};
    Nodes<17> f;
    return record_fields(r, node, names, f) && read_uint(r, f[0], m.event) && read_i16(r, f[1], m.z) &&
           read_uint(r, f[2], m.rgba) && read_uint(r, f[3], m.outline) && read_uint(r, f[4], m.glow) &&
           read_uint(r, f[5], m.width) && read_uint(r, f[6], m.outline_width) && read_uint(r, f[7], m.glow_radius) &&
           read_uint(r, f[8], m.radius) && read_uint(r, f[9], m.head) && read_uint(r, f[10], m.glow_width) &&
           read_uint(r, f[11], m.end_inset) && read_uint(r, f[12], m.head_angle) && read_uint(r, f[13], m.head_tip) &&
           read_uint(r, f[14], m.head_outline) && read_bool(r, f[15], m.filled) && read_bool(r, f[16], m.dashed);
}

template <class T>
bool read_image_like(Reader& r, const SceneValue& node, std::string_view first, T& out) {
    // Built on each call because the first name is a parameter: "resource" for an `Image`, "asset"
    // for a `SharedImage`. The other five fields are common to both.
    const Names<6> names = {first, "rect", "crop", "fit", "rotation", "tint"};
    Nodes<6> f;
    if (!variant_fields(r, node, names, f)) return false;
    bool ok;
    // The choice is made at compile time, so the branch not taken is never instantiated and
    // neither type needs the other's member. A resource is a number, an asset a string.
    if constexpr (std::is_same_v<T, Image>)
        ok = read_uint(r, f[0], out.resource);
    else
        ok = read_string(r, f[0], out.asset);
    // `ok` leads the chain so that the remaining fields are not read, and no second rule is
    // reported, after the first field has failed.
    return ok && read_rect(r, f[1], out.rect) && read_rect(r, f[2], out.crop) && read_unit(r, f[3], kFits, out.fit) &&
           read_i16(r, f[4], out.rotation) && read_uint(r, f[5], out.tint);
}

bool read_layer_kind(Reader& r, const SceneValue& node, LayerKind& out) {
    static constexpr Names<6> variants = {"panel", "card", "image", "shared_image", "geometry", "color"};
    const auto v = tagged_variant(r, node, variants);
    if (!v) return false;
    // The case numbers are positions in `variants`. A new variant needs its own case, because
    // `default` reads whatever remains as a color.
    switch (*v) {
        case 0: {
            static constexpr Names<9> names = {"rect", "section_label", "title", "move_no", "move_text",
                                               "side", "caption",       "rgba",  "text_rgba"};
            Nodes<9> f;
            Panel p;
            if (!variant_fields(r, node, names, f) || !read_rect(r, f[0], p.rect) ||
                !read_string(r, f[1], p.section_label) || !read_string(r, f[2], p.title) ||
                !read_uint(r, f[3], p.move_no) || !read_string(r, f[4], p.move_text) || !read_uint(r, f[5], p.side) ||
                !read_string(r, f[6], p.caption) || !read_uint(r, f[7], p.rgba) || !read_uint(r, f[8], p.text_rgba))
                return false;
            // Each case fills a local value and hands it over at the end, so `out` keeps its
            // former content when a field fails.
            out = std::move(p);
            return true;
        }
        case 1: {
            static constexpr Names<6> names = {"rect", "template", "title", "subtitle", "rgba", "text_rgba"};
            Nodes<6> f;
            Card c;
            if (!variant_fields(r, node, names, f) || !read_rect(r, f[0], c.rect) ||
                !read_string(r, f[1], c.template_name) || !read_string(r, f[2], c.title) ||
                !read_string(r, f[3], c.subtitle) || !read_uint(r, f[4], c.rgba) || !read_uint(r, f[5], c.text_rgba))
                return false;
            out = std::move(c);
            return true;
        }
        case 2: {
            Image i;
            if (!read_image_like(r, node, "resource", i)) return false;
            out = i;
            return true;
        }
        case 3: {
            SharedImage s;
            if (!read_image_like(r, node, "asset", s)) return false;
            out = std::move(s);
            return true;
        }
        case 4: {
            static constexpr Names<2> names = {"rect", "crop"};
            Nodes<2> f;
            Geometry g;
            if (!variant_fields(r, node, names, f) || !read_rect(r, f[0], g.rect) || !read_rect(r, f[1], g.crop))
                return false;
            out = g;
            return true;
        }
        default: {
            static constexpr Names<5> names = {"target", "brightness", "contrast", "saturation", "tint"};
            Nodes<5> f;
            Color c;
            if (!variant_fields(r, node, names, f) || !read_uint(r, f[0], c.target) ||
                !read_i16(r, f[1], c.brightness) || !read_uint(r, f[2], c.contrast) ||
                !read_uint(r, f[3], c.saturation) || !read_uint(r, f[4], c.tint))
                return false;
            out = c;
            return true;
        }
    }
}

bool read_layer(Reader& r, const SceneValue& node, Layer& l) {
    static constexpr Names<8> names = {"id", "z", "start", "end", "opacity", "enter", "exit", "content"};
    Nodes<8> f;
    // The times and the opacity are taken as plain numbers here; that `start` precedes `end` is
    // not tested in this chain.
    return record_fields(r, node, names, f) && read_uint(r, f[0], l.id) && read_i16(r, f[1], l.z) &&
           read_uint(r, f[2], l.start) && read_uint(r, f[3], l.end) && read_uint(r, f[4], l.opacity) &&
           read_transition(r, f[5], l.enter) && read_transition(r, f[6], l.exit) &&
           read_layer_kind(r, *f[7], l.content);
}

// `read` is called with the reader, the element and a fresh item. The list stops at the first
// element that fails, with the earlier ones left in `out`; an empty array gives an empty list.
template <class T, class Read>
bool read_list(Reader& r, const SceneValue* node, std::vector<T>& out, Read read) {
    const auto* a = node->if_array();
    if (!a) return r.fail("list: not an array");
    out.clear();
    out.reserve(a->size());  // the decoded tree holds at least as many values
    for (const auto& e : *a) {
        // Value-initialised for each element, so nothing carries over from the one before.
        T item{};
        if (!read(r, e, item)) return false;
        out.push_back(std::move(item));
    }
    return true;
}

}  // namespace

std::expected<Presentation, SceneError> read_presentation(const SceneValue& root, SceneWhy* why) {
    static constexpr Names<14> names = {"version",    "canvas",     "board",     "crop",       "grid",
                                        "board_style", "piece_style", "font_style", "view",       "background",
                                        "thumbnail",  "motions",    "marks",     "layers"};
    Reader r{why};
    Nodes<14> f;
    Presentation p;
    // Fields are read in the order of `names`, so with several bad values the earliest in this
    // order sets the reported rule, wherever it stood in a map. Faults in the set of keys come
    // before them all.
    const bool ok =
        record_fields(r, root, names, f) && read_uint(r, f[0], p.version) && read_pair(r, f[1], p.canvas) &&
        read_rect(r, f[2], p.board) && read_rect(r, f[3], p.crop) &&
        read_list(r, f[4], p.grid,
                  [](Reader& rr, const SceneValue& e, std::array<std::uint16_t, 2>& pt) { return read_pair(rr, &e, pt); }) &&
        read_string(r, f[5], p.board_style) && read_string(r, f[6], p.piece_style) &&
        read_string(r, f[7], p.font_style) && read_string(r, f[8], p.view) && read_uint(r, f[9], p.background) &&
        read_uint(r, f[10], p.thumbnail) && read_list(r, f[11], p.motions, read_motion) &&
        read_list(r, f[12], p.marks, read_mark) && read_list(r, f[13], p.layers, read_layer);
    // The error code is the same for all failures; what tells them apart is the rule passed to
    // `why`. The partly filled `p` is dropped.
    if (!ok) return std::unexpected(SceneError::Presentation);
    return p;
}

bool is_valid_rect(const Rect& r) {
    // The far edge may touch 10000 but not pass it: x 1 with width 9999 is valid, x 2 with width
    // 9999 is not. Sums are taken in 32 bits, so 60000 + 6000 is 66000 and refused.
    return r.width >= 1 && r.height >= 1 && std::uint32_t(r.x) + r.width <= 10000 &&
           std::uint32_t(r.y) + r.height <= 10000;
}

bool is_display_text(std::string_view text, std::size_t limit) {
    // The limit counts bytes, not characters, so a two-byte letter uses up two. UTF-8 is checked
    // before the loop decodes anything. Empty text passes.
    if (text.size() > limit || !base::is_valid_utf8(text)) return false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = base::next_char(text, i);
        // Refuses the control ranges on both sides of ASCII, tab and newline included; a no-break
        // space (0xA0) is the first character past the upper range and passes.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    }
    return true;
}

bool is_valid_transition(const Transition& t) {
    // The two tests must agree: a cut has zero ticks and any other effect has at least one. A cut
    // of 5 ticks fails, and so does a fade of 0.
    return t.ticks <= kSceneMaxTransitionTicks && ((t.ticks == 0) == (t.effect == TransitionEffect::Cut));
}

}  // namespace velqa::lesson
