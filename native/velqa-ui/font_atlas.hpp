// The baked font atlas: every (family, size) the interface uses, rasterised through
// FreeType at size x pixels-per-point into one texture, with the Vietnamese and common
// Chinese ranges. The toolkit draws by code point, so text must be NFC (text.hpp).
// Fonts of a family are merged in list order: a glyph comes from the first font that has it.
#pragma once
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include "velqa-ui/fonts.hpp"
#include "velqa-ui/textures.hpp"

struct ImFont;
struct ImFontAtlas;

namespace velqa::ui {

// The sizes the screens use; other sizes draw scaled from the nearest one. Sizes above
// `cjk_max_size` (large titles, codes) get the Latin, Vietnamese and piece glyphs only,
// which keeps the atlas within one texture.
struct FontBakeSizes {
    std::vector<float> proportional{11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 18.0f, 20.0f, 26.0f};
    std::vector<float> monospace{13.0f, 22.0f, 34.0f};
    std::map<std::string, std::vector<float>> named{
        {std::string(kHeadingFamily), {18.0f, 23.0f, 28.0f, 44.0f}},
        {std::string(kGoogleSigninFamily), {14.0f}},
    };
    float cjk_max_size = 28.0f;
    // Code points text asked for beyond the ranges above: baked at every size, in every family
    // (a face that lacks one simply adds nothing).
    std::vector<char32_t> extra_chars;
    // When not empty, only these characters are baked (the loading card's few words).
    std::string only_text;
};

// What the loading card draws with: two sizes a family, Latin and Vietnamese only, baked in
// a small fraction of the full set's time.
FontBakeSizes loading_card_font_sizes();

struct AtlasStats {
    int width = 0;
    int height = 0;
    int fonts = 0;  // baked (family, size) pairs
    int glyphs = 0;
    double build_ms = 0.0;
};

class FontAtlas {
public:
    FontAtlas();
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;
    FontAtlas(FontAtlas&&) noexcept;
    FontAtlas& operator=(FontAtlas&&) noexcept;

    // Rebuilds everything; the previous fonts stay valid when it fails. With `cache_dir`, a
    // bake of the same inputs is read from there, and a new one written there.
    std::expected<AtlasStats, std::string> build(const FontDefinitions& defs, const FontBakeSizes& sizes,
                                                 float pixels_per_point, const std::filesystem::path& cache_dir = {});
    bool built() const;
    const AtlasStats& stats() const;
    float pixels_per_point() const;
    // The baked font nearest in size of the family (the proportional family when the
    // family is unknown); never null once built.
    ImFont* find(const FontId& id) const;
    bool has_glyph(const FontId& id, char32_t c) const;
    // Remembers the code points of `text` that the font of `id` has no glyph for (laid-out
    // text reports them here), and hands them over once.
    void note_missing(const FontId& id, std::string_view text) const;
    std::vector<char32_t> take_missing();
    // Whether text asked for a character without a glyph that is not in `asked`.
    bool missing_beyond(const std::set<char32_t>& asked) const;
    ImFontAtlas* imgui_atlas();
    // The atlas as coverage bytes (white at that alpha), one channel, handed over once: the
    // toolkit's own copy is freed (the texture holds them), so later calls give an empty image.
    ImageRgba take_image();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velqa::ui
