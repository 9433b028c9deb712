// Baked font atlases kept on disk, so processes that bake the same set (every window test)
// bake it once: a file per bake, named by a digest of everything the bake reads.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "velqa-ui/font_atlas.hpp"

namespace velqa::ui {

// One baked font of an atlas: what `FontAtlas::find` looks it up by.
struct CachedFontKey {
    int kind = 0;
    std::string name;
    float size = 0.0f;
};

// The digest of a bake's inputs: the faces' bytes, the families, the sizes, the scale, the
// code point ranges, the toolkit's and FreeType's versions.
std::string font_atlas_cache_key(const FontDefinitions& defs, const FontBakeSizes& sizes, float pixels_per_point,
                                 std::span<const ImWchar> ranges, std::span<const ImWchar> latin_ranges);

std::filesystem::path font_atlas_cache_file(const std::filesystem::path& dir, const std::string& key);

// Fills an empty `atlas` (texture, custom rectangles, fonts and their glyphs) from the file
// written for `key`; the keys of `atlas.Fonts` in order. Nothing when the file is missing,
// for another key, or damaged (then the atlas is left empty).
std::optional<std::vector<CachedFontKey>> load_font_atlas(const std::filesystem::path& file, const std::string& key,
                                                          ImFontAtlas& atlas);

// Writes a built atlas (its coverage bytes still held) whole, beside and then over the file.
void store_font_atlas(const std::filesystem::path& file, const std::string& key, const ImFontAtlas& atlas,
                      const std::vector<CachedFontKey>& keys);

}  // namespace velqa::ui
