#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <imgui.h>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include "ui_test_support.hpp"
#include "velqa-base/text.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/font_atlas.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/text.hpp"

namespace velqa::ui {
namespace {

namespace fs = std::filesystem;

bool have(const std::string& p) { return fs::exists(p); }

class UiFonts : public ::testing::Test {
protected:
    void SetUp() override {
        real = FontSources::debian();
        for (const auto* s : {&real.inter, &real.heading, &real.cjk, &real.google_signin, &real.system_viet[1]})
            if (!have(s->path)) GTEST_SKIP() << "font missing: " << s->path;
        dir = fs::temp_directory_path() / ("ui-fonts-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        garbage = (dir / "Geneva.dfont").string();
        std::ofstream(garbage) << "not a font at all";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    FontSources with_system(std::vector<FontSource> viet, std::vector<FontSource> cjk) {
        FontSources s = real;
        s.system_viet = std::move(viet);
        s.system_cjk = std::move(cjk);
        s.system_symbols.clear();
        return s;
    }
    FontSources real;
    fs::path dir;
    std::string garbage;
};

TEST_F(UiFonts, NoSystemFontLeavesTheToolkitDefaultsLast) {
    auto d = build_font_definitions(FontDefinitions::toolkit_defaults(),
                                    with_system({{"/nonexistent/a.ttf", ""}}, {{"/nonexistent/b.ttc", ""}}));
    EXPECT_EQ(d.log_line, "[mobile] font hệ thống: viet=false cjk=false");
    EXPECT_EQ(*d.defs.proportional, (std::vector<std::string>{"mobile-inter", "mobile-cjk", "toolkit-default"}));
    EXPECT_EQ(*d.defs.monospace, (std::vector<std::string>{"toolkit-default"}));
    EXPECT_EQ(d.defs.named.at("google-signin-medium"), (std::vector<std::string>{"google-signin-medium"}));
    EXPECT_TRUE(d.missing_builtin.empty());
}

TEST_F(UiFonts, FallbackPathIsTakenWhenTheFirstIsMissingOrNotAFont) {
    for (const std::string& first : {std::string("/nonexistent/Geneva.dfont"), garbage}) {
        auto d = build_font_definitions(FontDefinitions::toolkit_defaults(),
                                        with_system({{first, ""}, real.system_viet[1]}, {}));
        EXPECT_TRUE(d.viet) << first;
        EXPECT_FALSE(d.cjk);
        EXPECT_EQ(d.defs.font_data.at("system-viet").source, real.system_viet[1].path);
        EXPECT_EQ(d.defs.proportional->back(), "system-viet");
        EXPECT_EQ(d.defs.monospace->back(), "system-viet");
        EXPECT_EQ(d.log_line, "[mobile] font hệ thống: viet=true cjk=false");
    }
}

TEST_F(UiFonts, SecondApplicationAddsNothingTwiceAndHeadingNeverFallsBack) {
    auto once = build_font_definitions(FontDefinitions::toolkit_defaults(), real);
    auto twice = build_font_definitions(once.defs, real);
    EXPECT_EQ(*twice.defs.proportional, *once.defs.proportional);
    EXPECT_EQ(*twice.defs.monospace, *once.defs.monospace);
    EXPECT_EQ(*once.defs.proportional, (std::vector<std::string>{"mobile-inter", "mobile-cjk", "toolkit-default",
                                                                 "system-viet", "system-cjk", "system-symbols"}));
    EXPECT_EQ(once.defs.named.at("mobile-heading"),
              (std::vector<std::string>{"mobile-heading", "mobile-inter", "mobile-cjk"}));
    EXPECT_EQ(once.log_line, "[mobile] font hệ thống: viet=true cjk=true");
}

TEST_F(UiFonts, CollectionFaceIsFoundByName) {
    auto sc = read_font(real.cjk);
    ASSERT_TRUE(sc);
    EXPECT_GT(sc->face_index, 0);  // SC is not the collection's first face
    EXPECT_EQ(read_font({real.cjk.path, "Nonexistent Face"}).error(), FontReadError::FaceNotFound);
    EXPECT_EQ(read_font({garbage, ""}).error(), FontReadError::NotAFont);
    EXPECT_EQ(read_font({"/nonexistent", ""}).error(), FontReadError::Unreadable);
}

TEST_F(UiFonts, AtlasCoversVietnameseAndPieceCharacters) {
    FontAtlas atlas;
    auto stats = atlas.build(testing::shared_font_definitions(), testing::small_bake(), 1.0f);
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_GT(stats->glyphs, 2500);
    const std::u32string viet =
        U"aàảãáạăằẳẵắặâầẩẫấậeèẻẽéẹêềểễếệiìỉĩíịoòỏõóọôồổỗốộơờởỡớợuùủũúụưừửữứựyỳỷỹýỵđ"
        U"AÀẢÃÁẠĂẰẲẴẮẶÂẦẨẪẤẬEÈẺẼÉẸÊỀỂỄẾỆIÌỈĨÍỊOÒỎÕÓỌÔỒỔỖỐỘƠỜỞỠỚỢUÙỦŨÚỤƯỪỬỮỨỰYỲỶỸÝỴĐ…›‹₫";
    for (FontId id : {FontId{14.0f}, FontId{16.0f}, FontId{18.0f, FontFamily::named(kHeadingFamily)}})
        for (char32_t c : viet) EXPECT_TRUE(atlas.has_glyph(id, c)) << std::hex << unsigned(c) << " at " << id.size;
    for (char32_t c : U"帥將车馬炮兵卒象士") {
        if (c == 0) continue;
        EXPECT_TRUE(atlas.has_glyph(FontId{16.0f}, c)) << std::hex << unsigned(c);
    }
    // The library's row marks: stars, the row menu, pager and folder chevrons.
    for (char32_t c : std::u32string_view(U"★☆⋯◀▶▸▾↑↓"))
        EXPECT_TRUE(atlas.has_glyph(FontId{14.0f}, c)) << std::hex << unsigned(c);
}

// A character the main face lacks is drawn by a fallback face at the main face's em: a
// Chinese name in a row of Vietnamese text is as large as the letters beside it. Inter, the
// main face, spans 1.21 em from ascender to descender; the CJK face 1.45 em.
TEST_F(UiFonts, FallbackFacesDrawAtTheMainFacesEm) {
    FontAtlas atlas;
    ASSERT_TRUE(atlas.build(testing::shared_font_definitions(), testing::small_bake(), 1.0f));
    for (float size : {14.0f, 16.0f, 20.0f}) {
        const ImFont* f = atlas.find(FontId{size});
        ASSERT_NE(f, nullptr);
        const ImFontGlyph* ideograph = f->FindGlyphNoFallback(ImWchar(U'明'));
        ASSERT_NE(ideograph, nullptr);
        const float em = size * 2816.0f / (2728.0f + 680.0f);  // Inter's em at this size
        EXPECT_NEAR(ideograph->AdvanceX, em, 0.06f * em) << size;  // an ideograph is one em wide
    }
}

// Every size of a face reads the one copy of its bytes the definitions hold: an atlas, rebuilt
// or destroyed, leaves them whole to their owner and to the next atlas.
TEST_F(UiFonts, AtlasesReadTheDefinitionsBytesAndLeaveThemToTheirOwner) {
    const FontDefinitions defs = testing::latin_font_definitions();
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const auto& [name, data] : defs.font_data)
        if (data.bytes) before[name] = *data.bytes;
    ASSERT_FALSE(before.empty());
    {
        FontAtlas atlas;
        ASSERT_TRUE(atlas.build(defs, testing::small_bake(), 1.0f));
        ASSERT_TRUE(atlas.build(defs, testing::small_bake(), 2.0f));  // the first atlas's fonts go
        EXPECT_TRUE(atlas.has_glyph(FontId{16.0f}, U'ữ'));
    }
    for (const auto& [name, bytes] : before) EXPECT_EQ(*defs.font_data.at(name).bytes, bytes) << name;
    FontAtlas next;
    ASSERT_TRUE(next.build(defs, testing::small_bake(), 1.0f));
    EXPECT_TRUE(next.has_glyph(FontId{14.0f}, U'Đ'));
}

// The coverage bytes go to the texture once and the toolkit keeps no copy of its own; asked
// again, the atlas neither bakes anew nor hands an empty picture to the texture.
TEST_F(UiFonts, TheAtlasPixelsGoToTheTextureOnce) {
    FontAtlas atlas;
    ASSERT_TRUE(atlas.build(testing::latin_font_definitions(), testing::small_bake(), 1.0f));
    const ImageRgba image = atlas.take_image();
    EXPECT_EQ(int(image.width), atlas.stats().width);
    EXPECT_EQ(int(image.height), atlas.stats().height);
    ASSERT_EQ(image.rgba.size(), std::size_t(image.width) * image.height);
    EXPECT_TRUE(std::any_of(image.rgba.begin(), image.rgba.end(), [](std::uint8_t a) { return a != 0; }));
    EXPECT_EQ(atlas.imgui_atlas()->TexPixelsAlpha8, nullptr);
    EXPECT_TRUE(atlas.imgui_atlas()->IsBuilt());
    EXPECT_TRUE(atlas.has_glyph(FontId{16.0f}, U'ữ'));
    EXPECT_EQ(atlas.take_image().width, 0u);
    EXPECT_EQ(atlas.imgui_atlas()->TexPixelsAlpha8, nullptr);

    Context ctx;
    ctx.set_fonts(testing::latin_font_definitions(), testing::small_bake());
    ASSERT_TRUE(ctx.ensure_fonts(1.0f));
    EXPECT_EQ(ImGui::GetIO().FontDefault, ctx.fonts().find(FontId{15.0f})) << "the toolkit's text is body text";
    auto delta = ctx.textures().take_delta();
    ASSERT_EQ(delta.set.size(), 1u);
    EXPECT_EQ(delta.set[0].id, kFontTexture);
    EXPECT_EQ(int(delta.set[0].image->width), ctx.fonts().stats().width);
    ASSERT_TRUE(ctx.ensure_fonts(1.0f));
    EXPECT_TRUE(ctx.textures().take_delta().set.empty());
}

// Between bakes the context holds none of the font files; a bake at another scale reads them
// again and has every glyph it had.
TEST_F(UiFonts, FontFilesAreLetGoBetweenBakes) {
    const FontDefinitions defs = testing::latin_font_definitions();
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> held;
    for (const auto& [name, data] : defs.font_data)
        if (data.bytes && !data.source.empty()) held.push_back(data.bytes);
    ASSERT_FALSE(held.empty());
    std::vector<long> outside;  // the copies held outside the context
    for (const auto& bytes : held) outside.push_back(bytes.use_count());
    Context ctx;
    ctx.set_fonts(defs, testing::small_bake());
    ASSERT_TRUE(ctx.ensure_fonts(1.0f));
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i].use_count(), outside[i]) << i;
    EXPECT_TRUE(ctx.fonts().has_glyph(FontId{16.0f}, U'ữ'));
    const int glyphs = ctx.fonts().stats().glyphs;
    ASSERT_TRUE(ctx.ensure_fonts(2.0f));
    EXPECT_EQ(ctx.fonts().pixels_per_point(), 2.0f);
    EXPECT_EQ(ctx.fonts().stats().glyphs, glyphs);
    EXPECT_TRUE(ctx.fonts().has_glyph(FontId{16.0f}, U'ữ'));
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i].use_count(), outside[i]) << i;
}

// Reading the faces again never takes the toolkit's own face or a folder for a font file
// (a folder named like the embedded face's source in the working directory once threw).
TEST_F(UiFonts, ReadingTheFacesAgainSkipsTheEmbeddedFaceAndFolders) {
    FontDefinitions defs = FontDefinitions::toolkit_defaults();
    const auto folder = std::filesystem::temp_directory_path();
    defs.font_data["folder"] = FontData{nullptr, 0, folder.string()};
    EXPECT_NO_THROW(reload_font_bytes(defs));
    for (const auto& [name, data] : defs.font_data) EXPECT_FALSE(data.bytes) << name;
}

// The window's first frames draw the loading card with a quick bake; the full set arrives
// from a worker, and a frame at another scale waits for a bake of its own.
TEST_F(UiFonts, BackgroundBakeGivesTheLoadingWordsAtOnceAndEverythingLater) {
    for (const float later_ppp : {1.0f, 2.0f}) {
        Context ctx;
        ctx.set_fonts(testing::shared_font_definitions(), testing::small_bake());
        ctx.bake_fonts_in_background(1.0f);
        const FontAtlas& quick = ctx.fonts();
        ASSERT_TRUE(quick.built());
        EXPECT_LT(quick.stats().glyphs, 300);
        for (FontId id : {FontId{20.0f}, FontId{44.0f, FontFamily::named(kHeadingFamily)}})
            for (char32_t c : std::u32string(U"TARSUCờ tướng·Ngọc&ThạchĐang chuẩn bị bàn cờ…"))
                EXPECT_TRUE(quick.has_glyph(id, c)) << std::hex << unsigned(c);
        EXPECT_FALSE(quick.has_glyph(FontId{16.0f}, U'帥'));
        for (int i = 0; i < 6000 && later_ppp == 1.0f && !ctx.fonts_ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto stats = ctx.ensure_fonts(later_ppp);
        ASSERT_TRUE(stats) << stats.error();
        EXPECT_TRUE(ctx.fonts_ready());
        EXPECT_EQ(ctx.fonts().pixels_per_point(), later_ppp);
        EXPECT_GT(ctx.fonts().stats().glyphs, 2500);
        EXPECT_TRUE(ctx.fonts().has_glyph(FontId{16.0f}, U'帥'));
    }
}

// A character that laid-out text asks for and a face holds is baked in the background at
// every size and in the heading family (above the common Chinese sizes too), while the frames
// go on drawing; one that no face holds is asked for once and keeps the fallback glyph.
TEST_F(UiFonts, CharactersAskedForAreBakedAfterTheirFirstUse) {
    testing::Frames f(false);
    FontBakeSizes sizes = testing::small_bake();
    sizes.cjk_max_size = 16.0f;
    f.ctx.set_fonts(testing::shared_font_definitions(), sizes);
    const std::string names = "許銀川 – 呂欽";
    const std::u32string wanted = U"許銀欽";
    constexpr char32_t kNoFace = 0x0378;  // unassigned
    const FontId ids[] = {FontId{14.0f}, FontId{20.0f}, FontId{18.0f, FontFamily::named(kHeadingFamily)}};
    const auto draw = [&](Ui& ui) {
        for (const FontId& id : ids) (void)layout_text(ui.ctx().fonts(), names + "\u0378", id, 1e9f, TextWrap::Truncate);
    };
    f.frame(draw);
    for (const FontId& id : ids)
        for (char32_t c : wanted) ASSERT_FALSE(f.ctx.fonts().has_glyph(id, c)) << "baked already";
    EXPECT_TRUE(f.ctx.fonts_ready());  // the frames draw on meanwhile
    const auto all_baked = [&] {
        for (const FontId& id : ids)
            for (char32_t c : wanted)
                if (!f.ctx.fonts().has_glyph(id, c)) return false;
        return true;
    };
    for (int i = 0; i < 3000 && !all_baked(); ++i) {
        f.frame(draw);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(all_baked());
    EXPECT_TRUE(f.ctx.fonts().has_glyph(FontId{16.0f}, U'帥'));  // the baked ranges stay
    EXPECT_FALSE(f.ctx.fonts().has_glyph(FontId{14.0f}, kNoFace));
    f.frame(draw);
    EXPECT_FALSE(f.ctx.adding_glyphs());  // not asked for again
}

// A full bake kept on disk reads back as the very atlas the bake made (pixels, every font's
// metrics and glyphs), a kept file is what the next bake reads, and a damaged or foreign one
// is baked again and written whole.
TEST_F(UiFonts, AKeptBakeReadsBackAsTheBakedAtlasAndADamagedOneIsBakedAgain) {
    const FontDefinitions defs = testing::shared_font_definitions();
    const FontBakeSizes sizes = testing::small_bake();
    const fs::path cache = dir / "cache";
    FontAtlas reference;
    ASSERT_TRUE(reference.build(defs, sizes, 1.0f));
    const auto pixels = [](FontAtlas& a) {
        const ImFontAtlas& im = *a.imgui_atlas();
        return std::string(reinterpret_cast<const char*>(im.TexPixelsAlpha8),
                           std::size_t(im.TexWidth) * std::size_t(im.TexHeight));
    };
    const std::u32string probe = U"Aa Đđ ữ ạ…‹›₫ 帥將炮 漢 中国 ⏮ ★ ?";
    const auto same_as_reference = [&](FontAtlas& a) {
        EXPECT_EQ(a.stats().width, reference.stats().width);
        EXPECT_EQ(a.stats().height, reference.stats().height);
        EXPECT_EQ(a.stats().fonts, reference.stats().fonts);
        EXPECT_EQ(a.stats().glyphs, reference.stats().glyphs);
        EXPECT_TRUE(pixels(a) == pixels(reference)) << "the coverage bytes differ";
        for (const FontId id : {FontId{14.0f}, FontId{20.0f}, FontId{13.0f, FontFamily::monospace()},
                                FontId{18.0f, FontFamily::named(kHeadingFamily)},
                                FontId{14.0f, FontFamily::named(kGoogleSigninFamily)}}) {
            const ImFont* f = a.find(id);
            const ImFont* r = reference.find(id);
            ASSERT_TRUE(f && r);
            EXPECT_EQ(f->FontSize, r->FontSize);
            EXPECT_EQ(f->Ascent, r->Ascent);
            EXPECT_EQ(f->Descent, r->Descent);
            EXPECT_EQ(f->FallbackChar, r->FallbackChar);
            EXPECT_EQ(f->EllipsisChar, r->EllipsisChar);
            ASSERT_EQ(f->Glyphs.Size, r->Glyphs.Size);
            for (char32_t c : probe) {
                const ImFontGlyph* g = f->FindGlyph(ImWchar(c));
                const ImFontGlyph* h = r->FindGlyph(ImWchar(c));
                ASSERT_TRUE(g && h);
                EXPECT_EQ(std::memcmp(g, h, sizeof *g), 0) << std::hex << unsigned(c) << " of " << id.size;
            }
            const char* text = "Tiếng Việt\tcờ tướng 帥";
            EXPECT_EQ(f->CalcTextSizeA(id.size, 1e9f, 0.0f, text).x, r->CalcTextSizeA(id.size, 1e9f, 0.0f, text).x);
        }
    };
    const auto kept = [&] {
        std::vector<fs::path> files;
        if (fs::exists(cache))
            for (const auto& e : fs::directory_iterator(cache)) files.push_back(e.path());
        return files;
    };

    FontAtlas first;
    ASSERT_TRUE(first.build(defs, sizes, 1.0f, cache));
    same_as_reference(first);
    ASSERT_EQ(kept().size(), 1u);
    const fs::path file = kept()[0];
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), pixels(reference).size());

    FontAtlas second;
    ASSERT_TRUE(second.build(defs, sizes, 1.0f, cache));
    same_as_reference(second);

    // The next bake takes the file's pixels as they stand: one changed shows in the atlas.
    const std::size_t at = bytes.find(pixels(reference).substr(0, 4096)) + 100;
    std::string changed = bytes;
    changed[at] = char(changed[at] ^ 0x5A);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << changed;
    FontAtlas read;
    ASSERT_TRUE(read.build(defs, sizes, 1.0f, cache));
    EXPECT_NE(pixels(read), pixels(reference));

    // Cut short, or written for other inputs under this name: baked again, and kept whole.
    for (const std::string& damaged : {bytes.substr(0, bytes.size() / 2), bytes.substr(0, bytes.size() - 1),
                                       std::string(bytes).replace(bytes.find("tarsu-font-atlas") + 30, 8, "00000000")}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        FontAtlas again;
        ASSERT_TRUE(again.build(defs, sizes, 1.0f, cache));
        same_as_reference(again);
        std::ifstream in(file, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == bytes);
    }

    // Another scale is another bake, kept beside the first.
    FontAtlas doubled;
    ASSERT_TRUE(doubled.build(defs, sizes, 2.0f, cache));
    EXPECT_GT(doubled.stats().width * doubled.stats().height, reference.stats().width * reference.stats().height);
    EXPECT_EQ(kept().size(), 2u);
}

TEST(UiText, NfcAndLayout) {
    EXPECT_EQ(base::nfc("Tie\xCC\x82\xCC\x81ng Vie\xCC\xA3\xCC\x82t"), "Tiếng Việt");
    EXPECT_EQ(base::nfc("plain"), "plain");
    EXPECT_EQ(base::nfc("a\xFF"
                        "b"),
              "a\xEF\xBF\xBD"
              "b");

    FontAtlas atlas;
    ASSERT_TRUE(atlas.build(FontDefinitions::toolkit_defaults(), testing::small_bake(), 1.0f));
    const FontId f{14.0f};
    const std::string text = "one two three four five six seven";
    const Galley whole = layout_text(atlas, text, f, 1000.0f, TextWrap::Truncate);
    EXPECT_FALSE(whole.elided);
    ASSERT_EQ(whole.rows.size(), 1u);

    const float max_w = whole.size.x / 2.0f;
    const Galley cut = layout_text(atlas, text, f, max_w, TextWrap::Truncate);
    ASSERT_EQ(cut.rows.size(), 1u);
    EXPECT_TRUE(cut.elided);
    EXPECT_LE(cut.size.x, max_w);
    EXPECT_TRUE(cut.rows[0].text.ends_with("…"));
    EXPECT_TRUE(text.starts_with(cut.rows[0].text.substr(0, cut.rows[0].text.size() - 3)));

    const Galley wrapped = layout_text(atlas, text, f, max_w, TextWrap::Wrap);
    ASSERT_GE(wrapped.rows.size(), 2u);
    std::string joined;
    for (const auto& r : wrapped.rows) {
        EXPECT_LE(r.width, max_w);
        joined += (joined.empty() ? "" : " ") + r.text;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(wrapped.size.y, 14.0f * float(wrapped.rows.size()));

    // A width below one glyph still makes progress, one code point per row.
    EXPECT_EQ(layout_text(atlas, "abc", f, 1.0f, TextWrap::Wrap).rows.size(), 3u);
    EXPECT_EQ(layout_text(atlas, "a\nb", f, 0.0f, TextWrap::None).rows.size(), 2u);
}

}  // namespace
}  // namespace velqa::ui

namespace velqa::ui {
namespace {

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Record names and comments reach the painters from outside files: any bytes must lay
// out without harm, cut rows must fit, and rows must stay valid UTF-8.
TEST(UiText, SeededMutationsOfOutsideText) {
    FontAtlas atlas;
    ASSERT_TRUE(atlas.build(FontDefinitions::toolkit_defaults(), testing::small_bake(), 1.0f));
    const std::string seeds[] = {"Tiếng Việt có dấu", "帥將 楚河漢界", "a\nb\n\nc", "Pháo đầu đối Bình phong mã (12)"};
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const float ellipsis = text_size(atlas, "…", FontId{14.0f}).x;
    for (int round = 0; round < 3000; ++round) {
        std::string s = seeds[next() % 4];
        const int edits = int(next() % 6);
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const std::size_t at = next() % s.size();
            switch (next() % 3) {
                case 0: s[at] = char(next() & 0xFF); break;
                case 1: s.erase(at, 1 + next() % 3); break;
                default: s.insert(at, 1, char(next() & 0xFF)); break;
            }
        }
        const float width = float(next() % 300);
        const Galley cut = layout_text(atlas, s, FontId{14.0f}, width, TextWrap::Truncate);
        ASSERT_EQ(cut.rows.size(), 1u) << round;
        if (width >= ellipsis) {
            EXPECT_LE(cut.size.x, width + 0.01f) << round;
        }
        EXPECT_TRUE(valid_utf8(cut.rows[0].text)) << round;
        const Galley wrapped = layout_text(atlas, s, FontId{14.0f}, width, TextWrap::Wrap);
        for (const auto& r : wrapped.rows) EXPECT_TRUE(valid_utf8(r.text)) << round;
    }
}

}  // namespace
}  // namespace velqa::ui
