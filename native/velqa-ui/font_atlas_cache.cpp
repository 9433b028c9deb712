/*
 * Flattens a baked atlas into one byte string on disk and rebuilds it from there, so that a later
 * process can skip the bake. The inputs are hashed into a key, the key gives the file name, and
 * loading accepts a file only if it carries the same key. Writing and reading share no schema:
 * store_font_atlas appends fields with the put functions and load_font_atlas takes them back
 * through Reader, so the order and the types must match step by step. Anything unexpected while
 * reading gives no result instead of a partly filled atlas.
 */
#include "velqa-ui/font_atlas_cache.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>

#include <fmt/format.h>

#include "velqa-base/file_io.hpp"
#include "velqa-base/sha256.hpp"

namespace velqa::ui {
namespace {

// Raised whenever the bake or this layout changes what a file holds.
constexpr std::string_view kMagic = "tarsu-font-atlas 2";

// Arrays of these two types go to the file and back as plain bytes, which the language allows only
// for trivially copyable types.
static_assert(std::is_trivially_copyable_v<ImFontGlyph>);
static_assert(std::is_trivially_copyable_v<ImFontAtlasCustomRect>);

// Appends the object's own bytes in this machine's byte order and padding, so the reading side
// must ask for exactly the same T.
template <class T>
void put(std::string& out, const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
// The 64-bit count comes first: the 18 characters of kMagic take 26 bytes in the file.
void put_bytes(std::string& out, const void* p, std::size_t n) {
    put(out, std::uint64_t(n));
    out.append(static_cast<const char*>(p), n);
}
void put_text(std::string& out, std::string_view s) { put_bytes(out, s.data(), s.size()); }

// Once a read fails, ok stays false, so a caller can read several values in a row and test it
// once. The failed read itself gives a zeroed value or an empty run.
struct Reader {
    std::string_view in;
    bool ok = true;
    template <class T>
    T get() {
        T v{};
        if (in.size() < sizeof v) {
            ok = false;
            return v;
        }
        // After a run of odd length the position may not be aligned for T, so the bytes are copied
        // out, not cast in place.
        std::memcpy(&v, in.data(), sizeof v);
        in.remove_prefix(sizeof v);
        return v;
    }
    // A counted run of bytes, at most `limit` long.
    std::string_view bytes(std::uint64_t limit) {
        const auto n = get<std::uint64_t>();
        // The count is compared as 64 bits before it is narrowed, so a damaged one cannot reach
        // past the end of the input.
        if (!ok || n > limit || n > in.size()) {
            ok = false;
            return {};
        }
        std::string_view s = in.substr(0, std::size_t(n));
        in.remove_prefix(std::size_t(n));
        return s;
    }
};

// The closing mark keeps neighbouring lists apart: {11, 12} then {13} would otherwise hash the
// same as {11} then {12, 13}.
void key_floats(base::Sha256& h, const std::vector<float>& v) {
    h.update(std::string_view(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float)));
    h.update("|");
}
// An absent list hashes as "none|", an empty one as "|", and a list holding just the name "none"
// as "none,|", so the three differ.
void key_names(base::Sha256& h, const std::optional<std::vector<std::string>>& v) {
    if (!v) return h.update("none|");
    for (const auto& n : *v) h.update(n), h.update(",");
    h.update("|");
}

}  // namespace

std::string font_atlas_cache_key(const FontDefinitions& defs, const FontBakeSizes& sizes, float pixels_per_point,
                                 std::span<const ImWchar> ranges, std::span<const ImWchar> latin_ranges) {
    base::Sha256 h;
    h.update(kMagic);
    h.update(fmt::format("|imgui {} freetype {}.{}.{}|", IMGUI_VERSION_NUM, FREETYPE_MAJOR, FREETYPE_MINOR,
                         FREETYPE_PATCH));
    h.update(std::string_view(reinterpret_cast<const char*>(&pixels_per_point), sizeof pixels_per_point));
    key_floats(h, sizes.proportional);
    key_floats(h, sizes.monospace);
    for (const auto& [family, list] : sizes.named) h.update(family), key_floats(h, list);
    h.update(std::string_view(reinterpret_cast<const char*>(&sizes.cjk_max_size), sizeof sizes.cjk_max_size));
    h.update(sizes.only_text), h.update("|");
    key_names(h, defs.proportional);
    key_names(h, defs.monospace);
    for (const auto& [family, list] : defs.named) h.update(family), key_names(h, list);
    for (const auto& [name, data] : defs.font_data) {
        h.update(fmt::format("{}#{}:", name, data.face_index));
        // The key must be made while the faces still hold their bytes: after let_go_font_bytes a
        // face read from a file would hash as "toolkit" too.
        if (data.bytes)
            h.update(base::sha256_hex(std::span(data.bytes->data(), data.bytes->size())));
        else
            h.update("toolkit");
        h.update("|");
    }
    for (auto r : {ranges, latin_ranges})
        h.update(std::string_view(reinterpret_cast<const char*>(r.data()), r.size_bytes())), h.update("|");
    return h.hex();
}

// Half of the 64 hex digits name the file. The whole key is stored inside and compared on loading,
// so two keys with the same first half would replace each other's file but not be mistaken for one
// another.
std::filesystem::path font_atlas_cache_file(const std::filesystem::path& dir, const std::string& key) {
    return dir / ("atlas-" + key.substr(0, 32) + ".bin");
}

std::optional<std::vector<CachedFontKey>> load_font_atlas(const std::filesystem::path& file, const std::string& key,
                                                          ImFontAtlas& atlas) {
    const base::FileRead read = base::read_file_if_present(file);
    if (read.kind != base::FileRead::Kind::Read) return std::nullopt;
    const std::string& bytes = read.bytes;
    // The reader and the runs taken from it, pixels and rects included, point into read.bytes, so
    // read has to live until the last copy below.
    Reader r{bytes};
    if (r.bytes(64) != kMagic || r.bytes(64) != key) return std::nullopt;
    const auto w = r.get<std::int32_t>(), h = r.get<std::int32_t>();
    // With both sides capped at 16384 the product is at most 268,435,456, far from overflowing.
    if (!r.ok || w <= 0 || h <= 0 || w > 16384 || h > 16384) return std::nullopt;
    const std::string_view pixels = r.bytes(std::uint64_t(w) * std::uint64_t(h));
    // The limit passed above stops only longer runs; a shorter one would leave the texture copy
    // with fewer bytes than its width and height promise.
    if (pixels.size() != std::size_t(w) * std::size_t(h)) return std::nullopt;
    const auto uv_scale = r.get<ImVec2>(), white = r.get<ImVec2>();
    ImVec4 lines[IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1];
    for (auto& l : lines) l = r.get<ImVec4>();
    const auto pack_cursors = r.get<int>(), pack_lines = r.get<int>();
    const std::string_view rects = r.bytes(std::uint64_t(1) << 20);
    if (!r.ok || rects.size() % sizeof(ImFontAtlasCustomRect) != 0) return std::nullopt;
    const auto font_count = r.get<std::uint32_t>();
    if (!r.ok || font_count == 0 || font_count > 4096) return std::nullopt;

    std::vector<CachedFontKey> keys;
    for (std::uint32_t i = 0; i < font_count; ++i) {
        CachedFontKey k;
        k.kind = r.get<std::int32_t>();
        k.name = std::string(r.bytes(256));
        k.size = r.get<float>();
        auto* font = IM_NEW(ImFont)();
        // The atlas owns the font from here on, so Clear() below frees it even when the rest of
        // its record is bad.
        atlas.Fonts.push_back(font);
        font->ContainerAtlas = &atlas;
        font->FontSize = r.get<float>();
        font->Scale = r.get<float>();
        font->Ascent = r.get<float>();
        font->Descent = r.get<float>();
        font->FallbackChar = r.get<ImWchar>();
        font->EllipsisChar = r.get<ImWchar>();
        font->DotChar = r.get<ImWchar>();
        font->MetricsTotalSurface = r.get<int>();
        const std::string_view glyphs = r.bytes(std::uint64_t(sizeof(ImFontGlyph)) << 20);
        // Leaving here puts a font in the atlas without its key, which the count check after the
        // loop turns into a failed load.
        if (!r.ok || glyphs.empty() || glyphs.size() % sizeof(ImFontGlyph) != 0) break;
        font->Glyphs.resize(int(glyphs.size() / sizeof(ImFontGlyph)));
        std::memcpy(font->Glyphs.Data, glyphs.data(), glyphs.size());
        // The lookup index is not in the file. It is derived from the glyphs and the fallback
        // character, so both must be set before this call.
        font->BuildLookupTable();
        keys.push_back(std::move(k));
    }
    // Leftover bytes count as damage too. The earlier returns need no Clear() because nothing had
    // been added to the atlas yet.
    if (!r.ok || keys.size() != font_count || !r.in.empty()) {
        atlas.Clear();
        return std::nullopt;
    }
    atlas.TexWidth = w;
    atlas.TexHeight = h;
    // The atlas frees its pixels with the toolkit's allocator, so they must come from it.
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixels.size()));
    std::memcpy(atlas.TexPixelsAlpha8, pixels.data(), pixels.size());
    atlas.TexUvScale = uv_scale;
    atlas.TexUvWhitePixel = white;
    std::memcpy(atlas.TexUvLines, lines, sizeof lines);
    atlas.PackIdMouseCursors = pack_cursors;
    atlas.PackIdLines = pack_lines;
    atlas.CustomRects.resize(int(rects.size() / sizeof(ImFontAtlasCustomRect)));
    if (!rects.empty()) std::memcpy(atlas.CustomRects.Data, rects.data(), rects.size());
    for (auto& rect : atlas.CustomRects) rect.Font = nullptr;  // glyph rectangles are not kept
    atlas.TexReady = true;
    return keys;
}

void store_font_atlas(const std::filesystem::path& file, const std::string& key, const ImFontAtlas& atlas,
                      const std::vector<CachedFontKey>& keys) {
    // Nothing can be stored once the coverage bytes are freed, and keys[i] must describe Fonts[i],
    // so the counts have to agree.
    if (!atlas.TexPixelsAlpha8 || keys.size() != std::size_t(atlas.Fonts.Size)) return;
    std::string out;
    put_text(out, kMagic);
    put_text(out, key);
    put(out, std::int32_t(atlas.TexWidth));
    put(out, std::int32_t(atlas.TexHeight));
    put_bytes(out, atlas.TexPixelsAlpha8, std::size_t(atlas.TexWidth) * std::size_t(atlas.TexHeight));
    put(out, atlas.TexUvScale);
    put(out, atlas.TexUvWhitePixel);
    for (const auto& l : atlas.TexUvLines) put(out, l);
    put(out, atlas.PackIdMouseCursors);
    put(out, atlas.PackIdLines);
    put_bytes(out, atlas.CustomRects.Data, std::size_t(atlas.CustomRects.Size) * sizeof(ImFontAtlasCustomRect));
    put(out, std::uint32_t(keys.size()));
    for (int i = 0; i < atlas.Fonts.Size; ++i) {
        const ImFont& font = *atlas.Fonts[i];
        put(out, std::int32_t(keys[std::size_t(i)].kind));
        put_text(out, keys[std::size_t(i)].name);
        put(out, keys[std::size_t(i)].size);
        put(out, font.FontSize);
        put(out, font.Scale);
        put(out, font.Ascent);
        put(out, font.Descent);
        put(out, font.FallbackChar);
        put(out, font.EllipsisChar);
        put(out, font.DotChar);
        put(out, font.MetricsTotalSurface);
        put_bytes(out, font.Glyphs.Data, std::size_t(font.Glyphs.Size) * sizeof(ImFontGlyph));
    }
    // Window tests start together and each may write the same bake: each writes a temporary of
    // its own and renames it over the file, so a reader sees one whole file or another. A cache
    // needs no flush: a file lost or cut short is found out and baked again.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path tmp = file;
    // The suffix goes after the full name, as in atlas-….bin.4321.tmp, which keeps the temporary
    // in the same directory and the rename within one file system.
    tmp += fmt::format(".{}.tmp", ::getpid());
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(out.data(), std::streamsize(out.size()));
        // A directory that could not be made, a failed open and a short write all show up here,
        // before the rename can put a bad file in place.
        if (!f.flush()) {
            f.close();
            std::filesystem::remove(tmp, ec);
            return;
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) std::filesystem::remove(tmp, ec);
}

}  // namespace velqa::ui
