/*
 * Generates a lesson scene from options and encodes it as one binary document with its audio and
 * image objects beside it. generate_scene works in a fixed order because later parts lean on
 * earlier ones: cue times need the length of the narration, cues point at positions of the move
 * tree, and image layers pick from the images made. One Rng runs through the tree, the cues and
 * the layers, so an added or moved draw changes what is drawn after it. Narration is either
 * synthetic frames made here or audio from espeak-ng and ffmpeg, started through run_program. The
 * encoders make no choices of their own and write the document they are handed.
 */
#include "scene_gen.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <jpeglib.h>
#include <webp/encode.h>

#include "asset-kit/noise.hpp"
#include "asset-kit/png.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-lesson/fen_grid.hpp"
#include "velqa-lesson/scene2/profile.hpp"
#include "velqa-lesson/scene_format.hpp"

extern char** environ;

namespace lesson_gen {

using namespace velqa::lesson;
namespace core = velqa::core;

namespace {

// Holds placement and side to move only; the remaining fields are appended when the root position
// is written out.
constexpr std::string_view kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
// At 48 kHz one tick is one sample, which is why sample counts are added to tick times below
// without conversion.
constexpr std::uint64_t kTicksPerMs = 48;

// splitmix64, as the bundle generator: the same sequence on every platform.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n of 0 it returns 0 without advancing the state, so such a call does
    // not shift later draws.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
    // True for draws 0 to percent - 1: chance(65) holds for 65 of the 100 remainders, chance(0)
    // for none.
    bool chance(unsigned percent) { return below(100) < percent; }
};

// ---- encoding ----------------------------------------------------------------------------

void put_u8(std::string& o, std::uint64_t v) { o += char(std::uint8_t(v)); }
// Writes the low `bytes` bytes, highest first, and drops the rest: 300 in two bytes is 01 2C.
void put_be(std::string& o, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) o += char(std::uint8_t(v >> (8 * i)));
}
template <class Array>
void put_raw(std::string& o, const Array& a) {
    // Writes no length, so it suits fields of fixed size or ones whose length was written just
    // before.
    for (const auto b : a) o += char(b);
}
// The length is in bytes, not characters, and has two bytes of room, so the text must stay below
// 65,536 bytes.
void put_text(std::string& o, std::string_view t) {
    put_be(o, t.size(), 2);
    o += t;
}

// ---- outside programs ----------------------------------------------------------------------

// A file in a private directory of its own (mkdtemp, mode 0700), so that nothing another
// user placed in the temporary folder is followed; both go when it does.
struct TempFile {
    std::filesystem::path dir, path;
    explicit TempFile(std::string_view ext) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lesson-gen-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, which is why the template is a modifiable
        // local. On failure `dir` stays empty, and ok() reports that.
        if (::mkdtemp(tmpl.data())) {
            dir = tmpl;
            path = dir / fmt::format("data.{}", ext);
        }
    }
    ~TempFile() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    // To be checked before `path` is used, since `path` is empty too when the directory could not
    // be made.
    bool ok() const { return !dir.empty(); }
    std::string str() const { return path.string(); }
};

std::expected<std::string, std::string> read_whole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::unexpected("không đọc được " + p.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::expected<std::string, std::string> encode_pcm_aac(const std::string& pcm) {
    TempFile raw("s16"), aac("aac");
    if (!raw.ok() || !aac.ok()) return std::unexpected("không tạo được thư mục tạm");
    {
        // The stream has a block of its own so that it is flushed and closed before ffmpeg opens
        // the file.
        std::ofstream out(raw.path, std::ios::binary);
        out.write(pcm.data(), std::streamsize(pcm.size()));
        if (!out) return std::unexpected("không ghi được " + raw.str());
    }
    // Raw PCM has no header, so sample form, rate and channel count are stated ahead of -i. They
    // have to match what tone_pcm and speak produce.
    const auto run = run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "s16le", "-ar", "48000",
                                  "-ac", "1", "-i", raw.str(), "-c:a", "aac", "-b:a", "64k", "-ar", "48000", "-bitexact",
                                  "-f", "adts", aac.str()});
    if (!run) return std::unexpected(run.error());
    return read_whole(aac.path);
}

// Speech as 48 kHz mono s16 samples.
std::expected<std::string, std::string> speak(const std::string& text) {
    TempFile wav("wav"), raw("s16");
    if (!wav.ok() || !raw.ok()) return std::unexpected("không tạo được thư mục tạm");
    // The "--" ends the options, so a text that starts with a dash is spoken and not read as a
    // switch.
    if (auto r = run_program({"espeak-ng", "-v", "vi", "-w", wav.str(), "--", text}); !r) return std::unexpected(r.error());
    // Brings the speech to 48 kHz mono whatever rate the WAV has, because the scene counts one
    // sample as one tick.
    if (auto r = run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav.str(), "-ar", "48000", "-ac",
                              "1", "-bitexact", "-f", "s16le", raw.str()});
        !r)
        return std::unexpected(r.error());
    return read_whole(raw.path);
}

// Returns mono s16 samples, two bytes each: 1500 ms is 72,000 samples and 144,000 bytes. Zero
// samples give an empty string.
std::string tone_pcm(std::uint64_t samples, double hertz) {
    std::string pcm;
    pcm.reserve(samples * 2);
    for (std::uint64_t i = 0; i < samples; ++i) {
        // Ramps over 480 samples, 10 ms, at both ends so that the tone doesn't start or stop with
        // a click: sample 0 is silent and sample 240 has half the volume.
        const double fade = std::min({1.0, double(i) / 480.0, double(samples - i) / 480.0});
        const auto v = std::int16_t(std::lround(9000.0 * fade * std::sin(2 * M_PI * hertz * double(i) / 48000.0)));
        // Low byte first, as the s16le input of encode_pcm_aac expects.
        pcm += char(std::uint16_t(v) & 0xFF);
        pcm += char(std::uint16_t(v) >> 8);
    }
    return pcm;
}

// ---- images --------------------------------------------------------------------------------

std::vector<std::uint8_t> draw_rgb(std::uint64_t seed, std::uint32_t w, std::uint32_t h) {
    // Three bytes a pixel with no padding between rows; the encoders below rely on that row length
    // of w * 3.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    const auto s = std::uint32_t(seed);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The seed reaches the red channel alone. Green and blue are plain gradients across
            // and down, so images of one size differ in red.
            const double n = velqa::assetkit::fbm(x / 9.0, y / 9.0, s, 3);
            std::uint8_t* p = &px[(std::size_t(y) * w + x) * 3];
            p[0] = std::uint8_t(60 + 150 * n);
            p[1] = std::uint8_t(40 + 120 * double(x) / w);
            p[2] = std::uint8_t(80 + 100 * double(y) / h);
        }
    return px;
}

std::string encode_jpeg(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, so there is no error return
    // to handle here.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    // libjpeg allocates the output and may move it as it grows; `buf` and `len` are final only
    // after jpeg_finish_compress.
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs the input colour space set above, and has to precede the quality, which it would
    // otherwise reset.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // The cast is needed because libjpeg's row type is not const; the compressor only reads
        // the pixels.
        JSAMPROW row = const_cast<JSAMPROW>(&px[std::size_t(c.next_scanline) * w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<const char*>(buf), len);
    jpeg_destroy_compress(&c);
    // The buffer from jpeg_mem_dest belongs to the caller and is not released by
    // jpeg_destroy_compress, hence the copy first and the free here.
    std::free(buf);
    return out;
}

// Format 1 is PNG, 2 is JPEG and other values are WebP, the numbers SceneImage carries in the
// document.
std::string encode_image(std::uint8_t format, std::uint64_t seed, std::uint32_t w, std::uint32_t h) {
    const auto px = draw_rgb(seed, w, h);
    if (format == 1) {
        const auto png = velqa::assetkit::encode_png(px, int(w), int(h), 3);
        return std::string(png.begin(), png.end());
    }
    if (format == 2) return encode_jpeg(px, w, h);
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeRGB(px.data(), int(w), int(h), int(w * 3), 80.0f, &out);
    std::string s(reinterpret_cast<const char*>(out), n);
    // libwebp allocated the buffer, so it goes back through WebPFree once copied.
    WebPFree(out);
    return s;
}

// ---- the lesson tree -----------------------------------------------------------------------

struct TreeNode {
    // Nodes refer to each other by index into the tree's vector, because pointers would dangle
    // when the vector grows.
    std::uint32_t parent = scene_format::kNoParent;
    std::string uci, fen;
    core::Position position;
    bool mainline = true;
    std::vector<std::uint32_t> children;
};

// Draws a piece of the side to move and one of its legal destinations, for at most twice as many
// tries as that side has pieces. None can therefore mean bad luck and not only that no new move
// exists; the caller counts it and tries again.
std::optional<std::string> random_move(Rng& rng, const TreeNode& n, const std::vector<TreeNode>& all) {
    const auto& pieces = n.position.pieces;
    std::vector<std::size_t> own;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].side == n.position.side_to_move) own.push_back(i);
    for (std::size_t tries = 0; tries < own.size() * 2 && !own.empty(); ++tries) {
        const core::Piece& p = pieces[own[rng.below(own.size())]];
        const auto dests = core::legal_destinations(pieces, p);
        if (dests.empty()) continue;
        const core::Square d = dests[rng.below(dests.size())];
        const std::string uci = core::format_move_uci(pieces, core::Move{d.file, d.rank, p.id});
        bool used = false;
        // Siblings must differ in their move, so one already played from this node is passed over.
        for (const auto c : n.children) used = used || all[c].uci == uci;
        if (!used) return uci;
    }
    return std::nullopt;
}

// Appends the position reached from `parent` by `uci`. Everything that can fail comes before the
// tree is touched, so an error leaves it unchanged.
std::expected<void, std::string> add_child(std::vector<TreeNode>& tree, std::uint32_t parent, const std::string& uci) {
    TreeNode n;
    n.parent = parent;
    n.uci = uci;
    const auto fen = apply_uci_to_fen(tree[parent].fen, uci);
    if (!fen) return std::unexpected(fen.error().text());
    n.fen = *fen;
    auto pos = core::parse_fen_position(n.fen);
    if (!pos) return std::unexpected("FEN " + n.fen);
    n.position = *pos;
    // The first child of a main line node continues the main line and later ones are variations.
    // This has to be worked out before the node is added to its parent's children.
    n.mainline = tree[parent].mainline && tree[parent].children.empty();
    // The size before the push is the index the new node is about to get.
    tree[parent].children.push_back(std::uint32_t(tree.size()));
    tree.push_back(std::move(n));
    return {};
}

// Hashes text such as "position:7:0" and keeps the first 16 bytes. The label keeps positions, cues
// and the script apart when their numbers are equal.
SceneId id_from(std::string_view label, std::uint64_t a, std::uint64_t b) {
    velqa::base::Sha256 h;
    h.update(label);
    h.update(fmt::format(":{}:{}", a, b));
    const auto d = h.digest();
    SceneId id{};
    std::copy_n(d.begin(), 16, id.begin());
    return id;
}

// ---- the presentation's parts ----------------------------------------------------------------

Rect random_rect(Rng& rng) {
    // Sides run from 500 to 4499, and the offsets are limited so that the rectangle stays within 0
    // to 10000: a width of 4499 allows x up to 5501. The size is drawn first because the offsets
    // depend on it.
    const auto w = std::uint16_t(500 + rng.below(4000)), h = std::uint16_t(500 + rng.below(4000));
    return {std::uint16_t(rng.below(10000u - w + 1)), std::uint16_t(rng.below(10000u - h + 1)), w, h};
}

Transition random_transition(Rng& rng) {
    Transition t;
    t.effect = TransitionEffect(rng.below(6));
    t.ease = TransitionEase(rng.below(2));
    // A cut takes no time and uses no draw. Other effects last 2400 to 26,399 ticks, from 50 ms to
    // just under 550 ms.
    t.ticks = t.effect == TransitionEffect::Cut ? 0 : 2400 + rng.below(24000);
    return t;
}

// Picked with rng.below(6) in several places, so the number of texts and those calls have to
// change together.
const char* const kTexts[] = {"Pháo đầu", "Mã bình phong", "Thế trận giữa", "Xe ra sớm", "Tốt qua sông", "Chiếu tướng"};

// Panels are the scene's sections: the n-th is "Phần n". Described layers (`layer_kinds`)
// lie over the board where a learner sees them, and a colour layer there washes the board;
// seeded ones fall anywhere.
LayerKind layer_content(Rng& rng, std::string_view kind, const std::vector<std::uint32_t>& images,
                        const std::vector<std::uint32_t>& ids, std::size_t section, bool described) {
    // Drawn before the kind is looked at, so four draws are used up even where a fixed rectangle
    // takes its place.
    const Rect r = random_rect(rng);
    const Rect full{0, 0, 10000, 10000};
    if (kind == "panel")
        return Panel{described ? Rect{2500, 6900, 5000, 2300} : r, "Phần " + std::to_string(section),
                     kTexts[rng.below(6)], std::uint32_t(1 + rng.below(40)), "h2e2", std::uint8_t(rng.below(3)),
                     described ? "Nghe kỹ rồi xem bàn cờ." : "", 0x202830E0u, 0xFFFFFFFFu};
    if (kind == "card") {
        const char* const templates[] = {"section", "plain", "logo"};
        return Card{described ? Rect{2700, 3600, 4600, 2600} : r, described ? "section" : templates[rng.below(3)],
                    kTexts[rng.below(6)], "Bài học", 0x303040F0u, 0xF0F0F0FFu};
    }
    // Needs at least one image number, which generate_scene provides. The rotation falls between
    // -3600 and 3600.
    if (kind == "image")
        return Image{images[rng.below(images.size())], r, full, ImageFit(rng.below(3)),
                     std::int16_t(std::int64_t(rng.below(7201)) - 3600), 0xFFFFFFFFu};
    if (kind == "shared_image")
        return SharedImage{"tarsu-seal-v1", described ? Rect{4000, 1200, 2000, 3200} : r, full,
                           described ? ImageFit::Contain : ImageFit(rng.below(3)), 0, 0xFFFFFFFFu};
    if (kind == "geometry") return Geometry{r, full};
    // Only "color" is left at this point, since generate_scene turns away unknown kinds before
    // calling.
    if (described) return Color{1, -3000, 8500, 10000, 0x28406A50u};
    // Targets 0 and 1 are not layer ids, which start at 2. Otherwise the target is a layer made
    // earlier, as `ids` does not yet hold the one being built; with no earlier layer the chance is
    // not even drawn.
    const std::uint32_t target = ids.empty() || rng.chance(40) ? std::uint32_t(rng.below(2)) : ids[rng.below(ids.size())];
    return Color{target, std::int16_t(std::int64_t(rng.below(4001)) - 2000), std::uint16_t(rng.below(20001)),
                 std::uint16_t(rng.below(20001)), 0x80808080u};
}

// `event` is the index of the cue the mark belongs to. Only z, width and the two flags vary with
// the seed, using four draws a mark.
MarkStyle mark_for(Rng& rng, std::uint32_t event) {
    MarkStyle m;
    m.event = event;
    m.z = std::int16_t(rng.below(5));
    m.rgba = 0xE04040FFu;
    m.outline = 0x000000A0u;
    m.glow = 0xFF804060u;
    m.width = std::uint16_t(20 + rng.below(60));
    m.outline_width = 6;
    m.glow_radius = 30;
    m.radius = 400;
    m.head = 180;
    m.glow_width = 40;
    m.end_inset = 60;
    m.head_angle = 700;
    m.head_tip = 5000;
    m.head_outline = 4;
    m.filled = rng.chance(50);
    m.dashed = rng.chance(20);
    return m;
}

}  // namespace

// ---- public encoders -----------------------------------------------------------------------

SceneValue scene_map(std::vector<std::pair<std::string, SceneValue>> entries) {
    // Sorting by key makes the encoded bytes independent of the order in which a caller lists the
    // entries: a rectangle goes out as height, width, x, y.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return SceneValue(SceneMap(std::move(entries)));
}

namespace {

SceneValue num(std::uint64_t v) { return SceneValue(v); }
// Negative numbers have a type of their own, while zero and above use the unsigned one, so each
// value has a single encoding.
SceneValue i16(std::int16_t v) { return v < 0 ? SceneValue(SceneNegative{v}) : SceneValue(std::uint64_t(v)); }
SceneValue str(std::string s) { return SceneValue(std::move(s)); }
SceneValue rect_value(const Rect& r) {
    return scene_map({{"x", num(r.x)}, {"y", num(r.y)}, {"width", num(r.width)}, {"height", num(r.height)}});
}
SceneValue name(TransitionEffect e) {
    // Indexed by the enum's number, so the order must follow TransitionEffect.
    static const char* const names[] = {"cut", "fade", "slide_left", "slide_right", "slide_up", "slide_down"};
    return str(names[std::size_t(e)]);
}
SceneValue name(TransitionEase e) { return str(e == TransitionEase::Linear ? "linear" : "smoothstep"); }
SceneValue name(ImageFit f) {
    // The order must follow ImageFit, for the same reason.
    static const char* const names[] = {"contain", "cover", "stretch"};
    return str(names[std::size_t(f)]);
}

SceneValue transition_value(const Transition& t) {
    return scene_map({{"effect", name(t.effect)},
                      {"ticks", num(t.ticks)},
                      {"ease", name(t.ease)}});
}

SceneValue layer_kind_value(const LayerKind& k) {
    return std::visit(
        [](const auto& c) -> SceneValue {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Panel>)
                return scene_map({{"kind", str("panel")}, {"rect", rect_value(c.rect)}, {"section_label", str(c.section_label)},
                                  {"title", str(c.title)}, {"move_no", num(c.move_no)}, {"move_text", str(c.move_text)},
                                  {"side", num(c.side)}, {"caption", str(c.caption)}, {"rgba", num(c.rgba)},
                                  {"text_rgba", num(c.text_rgba)}});
            else if constexpr (std::is_same_v<T, Card>)
                return scene_map({{"kind", str("card")}, {"rect", rect_value(c.rect)}, {"template", str(c.template_name)},
                                  {"title", str(c.title)}, {"subtitle", str(c.subtitle)}, {"rgba", num(c.rgba)},
                                  {"text_rgba", num(c.text_rgba)}});
            else if constexpr (std::is_same_v<T, Image> || std::is_same_v<T, SharedImage>) {
                // Both image kinds share these entries and differ in where the picture comes from:
                // an object number of the scene or the name of a shared asset. Entries added at
                // the end still land in key order through scene_map.
                std::vector<std::pair<std::string, SceneValue>> e = {
                    {"rect", rect_value(c.rect)}, {"crop", rect_value(c.crop)}, {"fit", name(c.fit)},
                    {"rotation", i16(c.rotation)}, {"tint", num(c.tint)}};
                if constexpr (std::is_same_v<T, Image>) {
                    e.emplace_back("kind", str("image"));
                    e.emplace_back("resource", num(c.resource));
                } else {
                    e.emplace_back("kind", str("shared_image"));
                    e.emplace_back("asset", str(c.asset));
                }
                return scene_map(std::move(e));
            } else if constexpr (std::is_same_v<T, Geometry>)
                return scene_map({{"kind", str("geometry")}, {"rect", rect_value(c.rect)}, {"crop", rect_value(c.crop)}});
            else
                return scene_map({{"kind", str("color")}, {"target", num(c.target)}, {"brightness", i16(c.brightness)},
                                  {"contrast", num(c.contrast)}, {"saturation", num(c.saturation)}, {"tint", num(c.tint)}});
        },
        k);
}

}  // namespace

SceneValue presentation_value(const Presentation& p) {
    SceneArray grid;
    // A grid point is a two-element array of x and y, not a map, in the order of the board's
    // points.
    for (const auto& pt : p.grid) grid.push_back(SceneArray{num(pt[0]), num(pt[1])});
    SceneArray motions, marks, layers;
    for (const Motion& m : p.motions) {
        SceneValue detail;
        if (const auto* mv = std::get_if<Move>(&m.detail))
            detail = scene_map({{"kind", str("move")}, {"natural_ticks", num(mv->natural_ticks)},
                                {"speed_num", num(mv->speed_num)}, {"speed_den", num(mv->speed_den)},
                                {"fps_num", num(mv->fps_num)}, {"fps_den", num(mv->fps_den)}});
        else {
            // A detail that is not a Move must be a Reset; with a third alternative std::get would
            // throw here.
            const auto& r = std::get<Reset>(m.detail);
            detail = scene_map({{"kind", str("reset")}, {"from", num(r.from)}, {"fade_ticks", num(r.fade_ticks)}});
        }
        motions.push_back(scene_map({{"event", num(m.event)}, {"detail", std::move(detail)}}));
    }
    for (const MarkStyle& m : p.marks)
        marks.push_back(scene_map({{"event", num(m.event)}, {"z", i16(m.z)}, {"rgba", num(m.rgba)},
                                   {"outline", num(m.outline)}, {"glow", num(m.glow)}, {"width", num(m.width)},
                                   {"outline_width", num(m.outline_width)}, {"glow_radius", num(m.glow_radius)},
                                   {"radius", num(m.radius)}, {"head", num(m.head)}, {"glow_width", num(m.glow_width)},
                                   {"end_inset", num(m.end_inset)}, {"head_angle", num(m.head_angle)},
                                   {"head_tip", num(m.head_tip)}, {"head_outline", num(m.head_outline)},
                                   {"filled", SceneValue(m.filled)}, {"dashed", SceneValue(m.dashed)}}));
    for (const Layer& l : p.layers)
        layers.push_back(scene_map({{"id", num(l.id)}, {"z", i16(l.z)}, {"start", num(l.start)}, {"end", num(l.end)},
                                    {"opacity", num(l.opacity)}, {"enter", transition_value(l.enter)},
                                    {"exit", transition_value(l.exit)}, {"content", layer_kind_value(l.content)}}));
    return scene_map({{"version", num(p.version)},
                      {"canvas", SceneArray{num(p.canvas[0]), num(p.canvas[1])}},
                      {"board", rect_value(p.board)},
                      {"crop", rect_value(p.crop)},
                      {"grid", std::move(grid)},
                      {"board_style", str(p.board_style)},
                      {"piece_style", str(p.piece_style)},
                      {"font_style", str(p.font_style)},
                      {"view", str(p.view)},
                      {"background", num(p.background)},
                      {"thumbnail", num(p.thumbnail)},
                      {"motions", std::move(motions)},
                      {"marks", std::move(marks)},
                      {"layers", std::move(layers)}});
}

// Writes a tag byte and then the content, recursing into arrays and maps; counts and lengths take
// four bytes. The string "cut" becomes 05 00 00 00 03 63 75 74.
void encode_scene_value(const SceneValue& v, std::string& out) {
    if (v.is_null()) return put_u8(out, 0);
    if (const bool* b = v.if_bool()) return put_u8(out, *b ? 2 : 1);
    if (const auto* u = v.if_unsigned()) {
        put_u8(out, 3);
        return put_be(out, *u, 8);
    }
    if (const auto* n = v.if_negative()) {
        put_u8(out, 4);
        // Sign-extended two's complement in eight bytes: -3000 ends in F4 48 after six bytes of
        // FF.
        return put_be(out, std::uint64_t(n->value), 8);
    }
    if (const auto* s = v.if_string()) {
        put_u8(out, 5);
        put_be(out, s->size(), 4);
        out += *s;
        return;
    }
    if (const auto* a = v.if_array()) {
        put_u8(out, 6);
        put_be(out, a->size(), 4);
        for (const auto& e : *a) encode_scene_value(e, out);
        return;
    }
    // A map is what remains after the tests above, so a new value type needs its own branch before
    // this line.
    const auto& m = *v.if_map();
    put_u8(out, 7);
    put_be(out, m.size(), 4);
    for (const auto& [k, e] : m) {
        // Keys are written as full string values, tag and length included. The count above is of
        // pairs, so twice as many values follow.
        encode_scene_value(SceneValue(k), out);
        encode_scene_value(e, out);
    }
}

// Writes a header and then the records, with no padding or offsets: a reader finds a field only by
// going through those before it, so order and widths here are the format.
std::string encode_scene_script(const SceneScript& s) {
    std::string o = "TSC1";
    put_be(o, 0, 4);
    put_be(o, s.total_ticks, 8);
    put_raw(o, s.renderer_profile_sha256);
    put_raw(o, s.script_id);
    put_be(o, s.asset_rev, 4);
    put_be(o, scene_format::kTickRate, 4);
    // The counts stand in the order positions, cues, objects, but the records follow as positions,
    // objects, cues.
    put_be(o, s.positions.size(), 4);
    put_be(o, s.cues.size(), 4);
    put_be(o, s.objects.size(), 4);
    for (const ScenePosition& p : s.positions) {
        put_raw(o, p.id);
        put_be(o, p.parent, 4);
        put_u8(o, p.mainline);
        put_raw(o, p.uci);
        put_text(o, p.fen);
    }
    for (const SceneObject& ob : s.objects) {
        put_be(o, ob.number, 4);
        put_u8(o, ob.kind());
        // The kind byte just written tells a reader which of the two field lists follows; size and
        // digest after them are common to both.
        if (const SceneImage* im = ob.image()) {
            put_u8(o, im->format);
            put_be(o, im->width, 4);
            put_be(o, im->height, 4);
        } else {
            // An object that is not an image is taken to be audio, without a further test.
            const SceneAudio& a = *ob.audio();
            put_u8(o, a.codec);
            put_be(o, a.sample_rate, 4);
            put_u8(o, a.channels);
            put_be(o, a.start, 8);
            put_be(o, a.end, 8);
            put_be(o, a.decode_from, 8);
            put_be(o, a.lead_in, 4);
            put_be(o, a.trail, 4);
            put_be(o, a.config.size(), 2);
            put_raw(o, a.config);
        }
        put_be(o, ob.stored_bytes, 4);
        put_raw(o, ob.sha256);
    }
    for (const SceneCue& q : s.cues) {
        put_raw(o, q.id);
        put_be(o, q.start, 8);
        put_be(o, q.end, 8);
        // The kind decides the layout of the rest of the cue, as no length is written for it.
        put_u8(o, std::uint8_t(q.kind()));
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, MoveCue>) {
                    put_be(o, c.from, 4), put_be(o, c.to, 4), put_be(o, c.anim_start, 8), put_be(o, c.anim_end, 8);
                    put_be(o, c.ordinal, 2);
                } else if constexpr (std::is_same_v<T, ResetCue>) {
                    put_be(o, c.position, 4), put_u8(o, c.mode);
                } else if constexpr (std::is_same_v<T, ArrowCue>) {
                    put_be(o, c.position, 4), put_u8(o, c.from_square), put_u8(o, c.to_square), put_u8(o, c.style);
                } else if constexpr (std::is_same_v<T, CircleCue>) {
                    put_be(o, c.position, 4), put_u8(o, c.square), put_u8(o, c.style);
                } else if constexpr (std::is_same_v<T, TextCue>) {
                    put_text(o, c.text);
                } else if constexpr (std::is_same_v<T, FlaggedTextCue>) {
                    put_text(o, c.text), put_u8(o, c.flag);
                } else if constexpr (std::is_same_v<T, ImageCue>) {
                    put_be(o, c.object, 4), put_be(o, c.x, 2), put_be(o, c.y, 2), put_be(o, c.width, 2);
                    put_be(o, c.height, 2), put_u8(o, c.byte);
                } else if constexpr (std::is_same_v<T, ByteCue>) {
                    put_u8(o, c.value);
                } else {
                    // Cue types without a branch of their own end up here and need a `value` that
                    // fits in two bytes.
                    put_be(o, c.value, 2);
                }
            },
            q.detail);
    }
    return o;
}

// Signature, the two part lengths, then the parts. The lengths include the marks "TSC1" and
// "TSV1". The value is passed separately, so a caller can pair a script with a value that was not
// made from a presentation.
std::string encode_scene_document(const SceneScript& s, const SceneValue& value) {
    const std::string script = encode_scene_script(s);
    std::string val = "TSV1";
    encode_scene_value(value, val);
    std::string o;
    o.reserve(24 + script.size() + val.size());
    put_raw(o, scene_format::kSignature);
    put_be(o, script.size(), 4);
    put_be(o, val.size(), 4);
    return o + script + val;
}

std::string encode_scene_document(const SceneDocument& d) {
    // The cast picks the two-argument overload with the script part of the document; the
    // presentation is turned into a value first.
    return encode_scene_document(static_cast<const SceneScript&>(d), presentation_value(d.presentation));
}

// Makes ADTS frames with well-formed headers around random payload, so they can be split into
// packets without an encoder but carry no real sound.
std::string synthetic_adts(std::uint64_t seed, std::size_t frames, std::size_t payload, std::uint8_t rate_index,
                           std::uint8_t channels, bool crc) {
    Rng rng{seed};
    std::string o;
    const std::size_t header = crc ? 9 : 7;
    for (std::size_t f = 0; f < frames; ++f) {
        // The frame length counts the header and has 13 bits, so header and payload together must
        // stay below 8192 bytes.
        const std::size_t len = header + payload;
        put_u8(o, 0xFF);
        put_u8(o, crc ? 0xF0 : 0xF1);
        put_u8(o, (1 << 6) | (rate_index << 2) | (channels >> 2));
        // The length is spread over three bytes: 2 high bits here, 8 in the next and 3 in the one
        // after. With 200 bytes of payload and no CRC it is 207, giving 0, 25 and 7.
        put_u8(o, ((channels & 3) << 6) | ((len >> 11) & 3));
        put_u8(o, (len >> 3) & 0xFF);
        put_u8(o, ((len & 7) << 5) | 0x1F);
        put_u8(o, 0xFC);  // buffer fullness low bits, one raw data block
        // Random bits in the checksum's place, not a sum over the frame.
        if (crc) put_be(o, rng.next() & 0xFFFF, 2);
        for (std::size_t i = 0; i < payload; ++i) put_u8(o, rng.next());
    }
    return o;
}

// Runs a program without a shell, so arguments need no quoting, and returns what it wrote to
// standard output. `argv` must hold at least the program's name, which is looked up in PATH.
std::expected<std::string, std::string> run_program(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe(fds) != 0) return std::unexpected("không tạo được ống dẫn cho " + argv[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Empty input, so the program cannot wait for the terminal or take input meant for this
    // process. Standard error is left as it is and its messages reach the user.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    // The pointers lead into `argv`, which outlives the spawn; the cast only satisfies the older
    // signature.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::unexpected("không chạy được " + argv[0]);
    }
    std::string out;
    char buf[4096];
    // read returns 0 once the write ends are closed, which is why the parent closed its own copy
    // above; with it open this loop would wait forever.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    // Waiting comes after reading, since a program with more output than the pipe holds would
    // block on writing and not exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Death by a signal counts as failure just like a non-zero exit, and the output collected so
    // far is dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(argv[0] + " kết thúc với lỗi");
    return out;
}

std::expected<std::string, std::string> ffmpeg_tone_adts(std::uint64_t samples, double hertz) {
    return encode_pcm_aac(tone_pcm(samples, hertz));
}

// ---- the generator -------------------------------------------------------------------------

std::expected<GeneratedScene, std::string> generate_scene(const SceneGenOptions& opt) {
    Rng rng{opt.seed * 0x2545F4914F6CDD1Dull + 29};
    GeneratedScene g;
    SceneDocument& d = g.document;

    // The lesson tree.
    std::vector<TreeNode> tree(1);
    tree[0].fen = std::string(kStartFen);
    // Taken without a test because the start position is a constant; a change to it has to stay
    // parseable.
    tree[0].position = *core::parse_fen_position(tree[0].fen);
    if (!opt.moves.empty()) {
        for (const auto& m : opt.moves) {
            if (!is_uci_move_text(m)) return std::unexpected("nước đi không hợp lệ: " + m);
            // Given moves form a single line, with the last node as parent, so move i leads from
            // node i to node i + 1. The cue loop depends on that.
            if (auto ok = add_child(tree, std::uint32_t(tree.size() - 1), m); !ok) return std::unexpected(ok.error());
        }
    } else {
        std::uint32_t main_end = 0;
        // `stuck` counts failed draws over the whole loop and is not reset, so the tree may end up
        // with fewer positions than asked for.
        for (std::size_t stuck = 0; tree.size() < std::max<std::size_t>(opt.positions, 1) && stuck < 1000;) {
            // About two thirds of the moves extend the line that main_end follows; the others
            // branch from a node drawn from the whole tree.
            const bool extend = rng.chance(65);
            const auto parent = extend ? main_end : std::uint32_t(rng.below(tree.size()));
            const auto move = random_move(rng, tree[parent], tree);
            if (!move) {
                ++stuck;
                continue;
            }
            if (auto ok = add_child(tree, parent, *move); !ok) return std::unexpected(ok.error());
            if (extend) main_end = std::uint32_t(tree.size() - 1);
        }
    }
    for (std::size_t i = 0; i < tree.size(); ++i) {
        ScenePosition p;
        p.id = id_from("position", opt.seed, i);
        p.parent = tree[i].parent;
        p.mainline = tree[i].mainline ? 1 : 0;
        // The root has no move to copy.
        if (!p.is_root()) std::copy_n(tree[i].uci.begin(), 4, p.uci.begin());
        // The root in its six-field form, the others as the move leaves them.
        p.fen = p.is_root() ? tree[i].fen + " - - 0 1" : tree[i].fen;
        d.positions.push_back(std::move(p));
    }

    // Narration segments tile the scene, then the images.
    std::uint32_t number = 0;
    // Speech makes one segment a text and ignores the `segments` option.
    const std::size_t segments = opt.narration == Narration::Speech ? opt.say.size() : opt.segments;
    if (segments == 0) return std::unexpected("cần ít nhất một đoạn lời dẫn");
    for (std::size_t i = 0; i < segments; ++i) {
        std::string bytes;
        std::uint64_t samples = opt.segment_ms * kTicksPerMs;
        if (opt.narration == Narration::Frames) {
            // Enough frames for the samples plus 1024 of priming, rounded up: 3000 ms is 144,000
            // samples and takes 142 frames.
            const std::size_t frames = (samples + 1024 + 1023) / 1024;
            // Few frames get larger payloads, so that together they carry more than 141 bytes: 6
            // frames get 24 bytes each, while 142 frames get the minimum of 8.
            bytes = synthetic_adts(opt.seed * 131 + i, frames, std::max<std::size_t>(8, 141 / frames + 1));
        } else {
            auto pcm = opt.narration == Narration::Speech ? speak(opt.say[i]) : tone_pcm(samples, 440.0 + 110.0 * double(i));
            if (!pcm) return std::unexpected(pcm.error());
            // The real length replaces the requested one, which matters for speech, whose length
            // is known only now. A sample has two bytes.
            samples = pcm->size() / 2;
            auto aac = encode_pcm_aac(*pcm);
            if (!aac) return std::unexpected(aac.error());
            bytes = std::move(*aac);
        }
        // Synthetic and encoded audio are read back the same way, so the record's rate, channels
        // and configuration come from the bytes themselves.
        const auto packets =
            decode_scene_aac_packets(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!packets) return std::unexpected(fmt::format("đoạn {}: khung ADTS không đọc được", i + 1));
        // The encoder primes 1,024 samples before the first one; the rest of the last frame trails.
        const std::uint64_t decoded = packets->frames.size() * 1024ull;
        // Also protects the unsigned subtraction for `trail` below, which would wrap if fewer
        // samples were decoded.
        if (samples == 0 || decoded < samples + 1024) return std::unexpected(fmt::format("đoạn {}: quá ngắn", i + 1));
        if (packets->frames.size() > 1500) return std::unexpected(fmt::format("đoạn {}: quá 1500 khung", i + 1));
        SceneAudio a;
        a.codec = 1;
        a.sample_rate = packets->sample_rate;
        a.channels = packets->channels;
        // Starts where the previous segment ended, which leaves neither gap nor overlap.
        a.start = d.total_ticks;
        a.end = a.start + samples;
        a.lead_in = 1024;
        // Decoding begins one frame early where there is room: a segment at 144,000 decodes from
        // 142,976, and the first one stays at 0.
        a.decode_from = a.start > a.lead_in ? a.start - a.lead_in : 0;
        // What the last frame holds past the end: 142 frames decode to 145,408 samples, and less
        // 144,000 and 1024 that leaves 384.
        a.trail = std::uint32_t(decoded - samples - 1024);
        a.config.assign(packets->audio_specific_config.begin(), packets->audio_specific_config.end());
        d.total_ticks = a.end;
        SceneObject o;
        // Numbers start at 1 and run on through the images, so a number is unique across both
        // kinds.
        o.number = ++number;
        o.detail = std::move(a);
        o.stored_bytes = std::uint32_t(bytes.size());
        o.sha256 = [&] {
            velqa::base::Sha256 h;
            h.update(bytes);
            return h.digest();
        }();
        d.objects.push_back(std::move(o));
        // The bytes are moved away here, so their size and digest had to be taken before.
        g.objects.push_back({number, "aac", std::move(bytes)});
    }
    std::vector<std::uint32_t> images;
    // At least one image is made even when none is asked for, because the thumbnail and image
    // layers need one.
    for (std::size_t i = 0; i < std::max<std::size_t>(opt.images, 1); ++i) {
        // Formats take turns as PNG, JPEG and WebP; the extensions below follow the same order.
        const auto format = std::uint8_t(1 + i % 3);
        std::string bytes = encode_image(format, opt.seed * 7 + i, opt.image_width, opt.image_height);
        SceneObject o;
        o.number = ++number;
        o.detail = SceneImage{format, opt.image_width, opt.image_height};
        o.stored_bytes = std::uint32_t(bytes.size());
        velqa::base::Sha256 h;
        h.update(bytes);
        o.sha256 = h.digest();
        d.objects.push_back(o);
        images.push_back(number);
        const char* const ext[] = {"png", "jpg", "webp"};
        g.objects.push_back({number, ext[i % 3], std::move(bytes)});
    }

    d.renderer_profile_sha256 = renderer_profile_digest();
    d.script_id = id_from("script", opt.seed, 0);
    d.asset_rev = 1;

    // Cues walk the tree; each move or reset gets its motion, each arrow or circle its mark.
    Presentation& p = d.presentation;
    const std::uint64_t T = d.total_ticks;
    // Given moves need an opening text and then a move and a circle for each: two moves make five
    // cues. Otherwise the count is the option's, or four a position when that is zero.
    const std::size_t ncues = !opt.moves.empty() ? opt.moves.size() * 2 + 1 : (opt.cues ? opt.cues : tree.size() * 4);
    const std::uint64_t slot = std::max<std::uint64_t>(T / (ncues + 1), 1);
    if (T < ncues + 1) return std::unexpected("cảnh quá ngắn cho ngần ấy tín hiệu");
    std::uint32_t current = 0;
    for (std::size_t i = 0; i < ncues; ++i) {
        SceneCue q;
        q.id = id_from("cue", opt.seed, i);
        // Cues are one slot long and start half a slot in. With 288,000 ticks and five cues a slot
        // is 48,000: the first cue runs from 24,000 to 72,000 and the last one ends at 264,000.
        q.start = slot * (i + 1) - slot / 2;
        q.end = std::min(q.start + slot, T);
        // The index this cue gets when it is pushed at the end of the loop; motions and marks
        // refer to it.
        const auto cue_index = std::uint32_t(d.cues.size());
        enum { kMove, kReset, kArrow, kCircle, kText } kind;
        if (!opt.moves.empty())
            kind = i == 0 ? kText : (i % 2 == 1 ? kMove : kCircle);
        else {
            const auto roll = rng.below(100);
            kind = roll < 35 ? kMove : roll < 45 ? kReset : roll < 65 ? kArrow : roll < 85 ? kCircle : kText;
            // The last position of a line has no move to play, so the cue becomes a reset.
            if (kind == kMove && tree[current].children.empty()) kind = kReset;
        }
        if (kind == kMove) {
            const auto& kids = tree[current].children;
            const std::uint32_t to = opt.moves.empty() ? kids[rng.below(kids.size())] : current + 1;
            const std::uint64_t natural = std::clamp<std::uint64_t>(slot / 2, 1, kSceneMaxTransitionTicks);
            // Ends a move cue at most 96,000 ticks, two seconds, after its animation, even if the
            // slot is longer.
            q.end = std::min(q.end, q.start + natural + 96'000);
            MoveCue m{current, to, q.start, q.start + std::min(natural, q.end - q.start),
                      std::uint16_t(1 + i % 500)};
            q.detail = m;
            p.motions.push_back({cue_index, Move{natural, 1, 1, 60, 1}});
            current = to;
        } else if (kind == kReset) {
            const auto to = std::uint32_t(rng.below(tree.size()));
            const std::uint64_t fade = std::min<std::uint64_t>((q.end - q.start) / 2, kSceneMaxTransitionTicks);
            // Without time to fade only mode 0 is possible. Mode 0 in turn records a fade of 0 in
            // the motion, so the two agree.
            const auto mode = std::uint8_t(fade == 0 ? 0 : rng.below(3));
            q.detail = ResetCue{to, mode};
            // The motion records the position being left, so `current` may change only after this
            // line.
            p.motions.push_back({cue_index, Reset{current, mode == 0 ? 0 : fade}});
            current = to;
        } else if (kind == kArrow) {
            const auto from = std::uint8_t(rng.below(90));
            // The offset runs from 1 to 89, so an arrow never ends where it starts: from 80 with a
            // draw of 20 it goes to 11.
            q.detail = ArrowCue{current, from, std::uint8_t((from + 1 + rng.below(89)) % 90), std::uint8_t(rng.below(4))};
            p.marks.push_back(mark_for(rng, cue_index));
        } else if (kind == kCircle) {
            q.detail = CircleCue{current, std::uint8_t(rng.below(90)), std::uint8_t(rng.below(4))};
            p.marks.push_back(mark_for(rng, cue_index));
        } else {
            q.detail = TextCue{kTexts[rng.below(6)]};
        }
        d.cues.push_back(std::move(q));
    }

    // Presentation: a 1920 x 1080 canvas with the board in the middle.
    p.version = 1;
    p.canvas = {1920, 1080};
    p.board = {2200, 500, 5600, 9000};
    p.crop = {0, 0, 10000, 10000};
    // Points count along the ranks from the bottom left, nine to a rank, and sit in the middle of
    // their cell. Point 0 lands at 2511, 9050 and point 89 at 7488, 950; y is taken from the lower
    // edge because it grows downwards.
    for (int point = 0; point < 90; ++point) {
        const int file = point % 9, rank = point / 9;
        p.grid.push_back({std::uint16_t(p.board.x + (2 * file + 1) * p.board.width / 18),
                          std::uint16_t(p.board.y + p.board.height - (2 * rank + 1) * p.board.height / 20)});
    }
    p.board_style = "board-wood";
    p.piece_style = "pieces-classic";
    p.font_style = "tarsu-default-v1";
    p.view = "overview";
    p.background = 0x101820FFu;
    p.thumbnail = images.front();
    std::vector<std::string> kinds = opt.layer_kinds;
    const char* const all_kinds[] = {"panel", "card", "image", "shared_image", "geometry", "color"};
    // Without described kinds the first six layers show one of each kind and later ones are drawn.
    if (kinds.empty())
        for (std::size_t i = 0; i < opt.layers; ++i) kinds.push_back(all_kinds[i < 6 ? i : rng.below(6)]);
    std::vector<std::uint32_t> ids;
    std::size_t sections = 0;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // Checked here because layer_content would treat an unknown kind as a colour layer.
        if (std::find(std::begin(all_kinds), std::end(all_kinds), kinds[i]) == std::end(all_kinds))
            return std::unexpected("loại lớp không biết: " + kinds[i]);
        Layer l;
        // Ids start at 2, which leaves 0 and 1 for the colour targets that are not layers.
        l.id = std::uint32_t(2 + i);
        l.z = std::int16_t(std::int64_t(rng.below(9)) - 4);
        if (!opt.layer_kinds.empty()) {
            // Described layers: one after another, each fading in over half a second.
            l.start = T * i / kinds.size();
            // The layers divide the scene evenly, and the lower bound keeps one from being empty
            // when there are more layers than ticks.
            l.end = std::max(T * (i + 1) / kinds.size(), l.start + 1);
            l.enter = {TransitionEffect::Fade, std::min<std::uint64_t>(24'000, l.end - l.start), TransitionEase::Smoothstep};
            l.exit = {TransitionEffect::Cut, 0, TransitionEase::Linear};
        } else {
            l.start = rng.below(T);
            // The end falls between start + 1 and T, so the layer is at least one tick long and
            // stays within the scene.
            l.end = l.start + 1 + rng.below(T - l.start);
            l.enter = random_transition(rng);
            l.exit = random_transition(rng);
        }
        l.opacity = !opt.layer_kinds.empty() || rng.chance(50) ? 10000 : std::uint16_t(rng.below(10001));
        // Counted before the content is made, so the first panel is section 1.
        if (kinds[i] == "panel") ++sections;
        l.content = layer_content(rng, kinds[i], images, ids, sections, !opt.layer_kinds.empty());
        // Added after the content is made, so a colour layer cannot choose itself as its target.
        ids.push_back(l.id);
        p.layers.push_back(std::move(l));
    }
    // Encoded last, since the document is complete only now; later changes to it need a new
    // encoding.
    g.bytes = encode_scene_document(d);
    return g;
}

}  // namespace lesson_gen
