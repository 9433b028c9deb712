#include "velqa-ui/font_atlas.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "velqa-base/utf8.hpp"
#include "velqa-ui/font_atlas_cache.hpp"

namespace velqa::ui {
namespace {

// Letters and marks beyond Latin-1 that Vietnamese text uses, punctuation such as "…",
// "‹", "›" and "₫", and the CJK punctuation and full-width forms.
constexpr ImWchar kBaseRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0100, 0x024F,  // Latin Extended-A and -B (Ă ă Đ đ Ơ ơ Ư ư)
    0x0300, 0x036F,  // combining marks, should text arrive decomposed after all
    0x1E00, 0x1EFF,  // Latin Extended Additional (ạ ả ấ ầ ... ỹ)
    0x2000, 0x206F,  // General Punctuation
    0x20A0, 0x20CF,  // currency signs
    0x2190, 0x21FF,  // arrows
    0x2212, 0x2212,  // minus sign (steppers)
    0x221E, 0x221E,  // infinity (a clock without a limit)
    0x22EF, 0x22EF,  // midline ellipsis (row menus)
    0x23E9, 0x23FA,  // media controls (⏮ ⏭ of the record screen)
    0x25A0, 0x25FF,  // geometric shapes
    0x2605, 0x2606,  // stars (ratings)
    0x26A0, 0x26A0,  // warning sign
    0x2713, 0x2713,  // check mark
    0x3000, 0x30FF,  // CJK punctuation, kana
    0xFF00, 0xFFEF,  // half- and full-width forms
    0xFFFD, 0xFFFD, 0,
};

// Piece names in both scripts and other Xiangqi words that the common simplified set
// lacks.
constexpr const char* kExtraText =
    "帥將仕士相象傌馬俥車炮砲兵卒帅将马车楚河漢界汉界紅黑红黑先後后勝負和"
    "屏风風馬仙人指路飞飛相局顺順列手反宫宮过過士角起挺卒对對中进進退平"
    "一二三四五六七八九１２３４５６７８９";

// Everything, Chinese included, and the Latin, Vietnamese, punctuation and piece characters.
void build_ranges(const FontBakeSizes& sizes, ImFontAtlas& atlas, ImVector<ImWchar>& ranges,
                  ImVector<ImWchar>& latin_ranges) {
    ImFontGlyphRangesBuilder b;
    for (char32_t c : sizes.extra_chars)
        if (c <= 0xFFFF) b.AddChar(ImWchar(c));
    if (!sizes.only_text.empty()) {
        b.AddText(sizes.only_text.c_str());
        b.BuildRanges(&latin_ranges);
        b.BuildRanges(&ranges);
    } else {
        b.AddRanges(kBaseRanges);
        b.AddText(kExtraText);
        b.BuildRanges(&latin_ranges);
        b.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
        b.BuildRanges(&ranges);
    }
}

// A face's ascender-to-descender span in ems (0 when it cannot be read). The toolkit's
// FreeType builder makes that span the asked pixel size, so faces of unlike proportions
// come out with unlike em sizes at one size: the CJK face's 1.45 em against the main
// face's 1.21 drew its characters a sixth smaller than the letters beside them.
float span_per_em(const FontData& data) {
    if (!data.bytes) return 0.0f;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return 0.0f;
    float span = 0.0f;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, data.bytes->data(), FT_Long(data.bytes->size()), data.face_index, &face) == 0) {
        if (face->units_per_EM > 0) span = float(face->ascender - face->descender) / float(face->units_per_EM);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return span;
}

}  // namespace

struct FontAtlas::Impl {
    // Nested, not file-local: a member of an externally visible class.
    struct FontKey {
        int kind;
        std::string name;
        float size;
        auto operator<=>(const FontKey&) const = default;
    };

    // The atlas reads the faces from `defs` instead of copying them per size (a copy of each
    // face for each size came to a third of a gigabyte), so it must not free them. The default
    // face's bytes are the toolkit's own copy, which it frees.
    ~Impl() { disown_faces(); }
    void disown_faces() {
        for (ImFontConfig& c : atlas.ConfigData)
            for (const auto& [name, data] : defs.font_data)
                if (data.bytes && c.FontData == data.bytes->data()) c.FontDataOwnedByAtlas = false;
    }
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ImFontAtlas atlas;
    ImVector<ImWchar> ranges;        // everything, Chinese included
    ImVector<ImWchar> latin_ranges;  // Latin, Vietnamese, punctuation, piece characters
    FontDefinitions defs;            // keeps the font bytes alive while the atlas is baked from them
    std::map<FontKey, ImFont*> fonts;
    AtlasStats stats;
    float ppp = 1.0f;
    bool built = false;
    bool pixels_taken = false;  // the coverage bytes went to the texture
    std::set<char32_t> missing;  // asked for by laid-out text, no glyph baked
};

FontAtlas::FontAtlas() : impl_(std::make_unique<Impl>()) {}
FontAtlas::~FontAtlas() = default;
FontAtlas::FontAtlas(FontAtlas&&) noexcept = default;
FontAtlas& FontAtlas::operator=(FontAtlas&&) noexcept = default;

FontBakeSizes loading_card_font_sizes() {
    FontBakeSizes s;
    s.proportional = {14.0f, 20.0f};
    s.monospace = {};
    s.named = {{std::string(kHeadingFamily), {23.0f, 44.0f}}};
    s.cjk_max_size = 0.0f;
    s.only_text = "TARSUCờtướng·Ngọc&ThạĐanguẩnbịbàn…0123456789 ?";
    return s;
}

bool FontAtlas::built() const { return impl_->built; }
const AtlasStats& FontAtlas::stats() const { return impl_->stats; }
float FontAtlas::pixels_per_point() const { return impl_->ppp; }
ImFontAtlas* FontAtlas::imgui_atlas() { return &impl_->atlas; }

std::expected<AtlasStats, std::string> FontAtlas::build(const FontDefinitions& defs, const FontBakeSizes& sizes,
                                                        float pixels_per_point, const std::filesystem::path& cache_dir) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!(pixels_per_point > 0.0f)) pixels_per_point = 1.0f;
    const auto finish = [&](std::unique_ptr<Impl> next) {
        ImFontAtlas& atlas = next->atlas;
        atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(kFontTexture)));
        // Baked: the glyphs are in the fonts and the picture, the faces are no longer read.
        next->disown_faces();
        atlas.ClearInputData();
        next->defs = FontDefinitions{};
        AtlasStats st;
        st.width = atlas.TexWidth;
        st.height = atlas.TexHeight;
        st.fonts = int(next->fonts.size());
        for (ImFont* f : atlas.Fonts) st.glyphs += f->Glyphs.Size;
        st.build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        next->stats = st;
        next->built = true;
        impl_ = std::move(next);
        return st;
    };
    // The loading card's few glyphs bake quicker than a file is read.
    std::string cache_key;
    std::filesystem::path cache_file;
    if (!cache_dir.empty() && sizes.only_text.empty()) {
        auto next = std::make_unique<Impl>();
        build_ranges(sizes, next->atlas, next->ranges, next->latin_ranges);
        cache_key = font_atlas_cache_key(defs, sizes, pixels_per_point,
                                         std::span<const ImWchar>(next->ranges.Data, std::size_t(next->ranges.Size)),
                                         std::span<const ImWchar>(next->latin_ranges.Data,
                                                                  std::size_t(next->latin_ranges.Size)));
        cache_file = font_atlas_cache_file(cache_dir, cache_key);
        if (auto keys = load_font_atlas(cache_file, cache_key, next->atlas)) {
            next->defs = defs;
            next->ppp = pixels_per_point;
            for (std::size_t i = 0; i < keys->size(); ++i)
                next->fonts[Impl::FontKey{(*keys)[i].kind, (*keys)[i].name, (*keys)[i].size}] =
                    next->atlas.Fonts[int(i)];
            return finish(std::move(next));
        }
    }
    // GPUs take textures up to 16384 on a side: widen the atlas until its height fits.
    constexpr int kMaxSide = 16384;
    std::unique_ptr<Impl> next;
    for (int width : {4096, 8192, kMaxSide}) {
        next = std::make_unique<Impl>();
        next->defs = defs;
        next->ppp = pixels_per_point;
        build_ranges(sizes, next->atlas, next->ranges, next->latin_ranges);
        ImFontAtlas& atlas = next->atlas;
        atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        // Unhinted outlines keep the faces' own shapes and spacing at small sizes (hinting
        // rounded Inter's advances to whole pixels) and bake in two thirds of the time.
        atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
        atlas.TexDesiredWidth = width;
        atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

        std::map<std::pair<const void*, int>, float> spans;  // per face, read once a bake
        auto bake = [&](int kind, const std::string& name, const std::vector<std::string>& list, float size) {
            ImFont* base = nullptr;
            float base_span = 0.0f;
            std::vector<std::pair<const void*, int>> faces;  // a face merged twice adds no glyph
            const ImWchar* ranges = size > sizes.cjk_max_size ? next->latin_ranges.Data : next->ranges.Data;
            for (const auto& font_name : list) {
                auto it = next->defs.font_data.find(font_name);
                if (it == next->defs.font_data.end()) continue;
                const std::pair<const void*, int> face{it->second.bytes.get(), it->second.face_index};
                if (std::find(faces.begin(), faces.end(), face) != faces.end()) continue;
                // A face opens in tens of milliseconds: the loading card's words need the first.
                if (!sizes.only_text.empty() && !faces.empty()) break;
                faces.push_back(face);
                ImFontConfig cfg;
                cfg.MergeMode = base != nullptr;
                cfg.SizePixels = std::round(size * pixels_per_point);
                // A merged face gets the em of the first: one size of text, whatever face draws it.
                auto span = spans.find(face);
                if (span == spans.end()) span = spans.emplace(face, span_per_em(it->second)).first;
                if (!base)
                    base_span = span->second;
                else if (base_span > 0.0f && span->second > 0.0f)
                    cfg.SizePixels = std::round(cfg.SizePixels * span->second / base_span);
                cfg.OversampleH = cfg.OversampleV = 1;
                cfg.GlyphRanges = ranges;
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", font_name.c_str(), size);
                ImFont* f = nullptr;
                if (!it->second.bytes) {
                    f = atlas.AddFontDefault(&cfg);
                } else {
                    // Owned as far as the toolkit knows, which then takes the bytes as they are.
                    cfg.FontDataOwnedByAtlas = true;
                    cfg.FontNo = it->second.face_index;
                    auto& bytes = *it->second.bytes;
                    f = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes.data()), int(bytes.size()),
                                                   cfg.SizePixels, &cfg, cfg.GlyphRanges);
                }
                if (!base) base = f;
            }
            if (base) next->fonts[Impl::FontKey{kind, name, size}] = base;
        };
        if (defs.proportional)
            for (float s : sizes.proportional) bake(0, "", *defs.proportional, s);
        if (defs.monospace)
            for (float s : sizes.monospace) bake(1, "", *defs.monospace, s);
        for (const auto& [family, list] : defs.named) {
            auto it = sizes.named.find(family);
            if (it == sizes.named.end()) continue;
            for (float s : it->second) bake(2, family, list, s);
        }
        if (next->fonts.empty()) return std::unexpected(std::string("không có phông chữ nào để dựng"));
        if (!atlas.Build()) return std::unexpected(std::string("dựng bảng phông chữ thất bại"));
        if (atlas.TexHeight <= kMaxSide) break;
        if (width == kMaxSide) return std::unexpected(std::string("bảng phông chữ vượt cỡ ảnh lớn nhất"));
    }
    if (!cache_key.empty()) {
        std::vector<CachedFontKey> keys;
        for (ImFont* f : next->atlas.Fonts)
            for (const auto& [k, font] : next->fonts)
                if (font == f) keys.push_back({k.kind, k.name, k.size});
        store_font_atlas(cache_file, cache_key, next->atlas, keys);
    }
    return finish(std::move(next));
}

ImFont* FontAtlas::find(const FontId& id) const {
    int kind = id.family.kind == FontFamily::Kind::Monospace ? 1 : id.family.kind == FontFamily::Kind::Named ? 2 : 0;
    std::string name(kind == 2 ? id.family.name : std::string_view{});
    auto nearest = [&](int k, const std::string& n) -> ImFont* {
        ImFont* best = nullptr;
        float best_d = 1e9f;
        for (auto it = impl_->fonts.lower_bound(Impl::FontKey{k, n, -1.0f}); it != impl_->fonts.end(); ++it) {
            if (it->first.kind != k || it->first.name != n) break;
            const float d = std::fabs(it->first.size - id.size);
            if (d < best_d) best_d = d, best = it->second;
        }
        return best;
    };
    if (ImFont* f = nearest(kind, name)) return f;
    if (ImFont* f = nearest(0, "")) return f;
    return impl_->fonts.empty() ? nullptr : impl_->fonts.begin()->second;
}

bool FontAtlas::has_glyph(const FontId& id, char32_t c) const {
    ImFont* f = find(id);
    return f && c <= 0xFFFF && f->FindGlyphNoFallback(ImWchar(c)) != nullptr;
}

void FontAtlas::note_missing(const FontId& id, std::string_view text) const {
    ImFont* f = nullptr;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = base::next_char(text, i);
        if (c < 0x80 || c > 0xFFFF || c == 0xFFFD) continue;
        if (!f && !(f = find(id))) return;
        if (!f->FindGlyphNoFallback(ImWchar(c))) impl_->missing.insert(c);
    }
}

std::vector<char32_t> FontAtlas::take_missing() {
    std::vector<char32_t> out(impl_->missing.begin(), impl_->missing.end());
    impl_->missing.clear();
    return out;
}

bool FontAtlas::missing_beyond(const std::set<char32_t>& asked) const {
    return std::ranges::any_of(impl_->missing, [&](char32_t c) { return !asked.contains(c); });
}

ImageRgba FontAtlas::take_image() {
    ImageRgba img;
    img.channels = 1;
    // Asked for once the pixels are gone, the toolkit would bake the whole atlas again.
    if (!impl_->built || impl_->pixels_taken) return img;
    unsigned char* alpha = nullptr;
    int w = 0, h = 0;
    impl_->atlas.GetTexDataAsAlpha8(&alpha, &w, &h);
    img.width = std::uint32_t(w);
    img.height = std::uint32_t(h);
    img.rgba.assign(alpha, alpha + std::size_t(w) * std::size_t(h));
    impl_->atlas.ClearTexData();
    impl_->pixels_taken = true;
    return img;
}

}  // namespace velqa::ui
