/*
 * Checks premultiplied colour arithmetic, the palette functions that choose a value by the theme
 * byte, and that reading those colours touches no heap. The global operator new is replaced for
 * the whole binary, but it counts only on a thread where a CountAllocations scope has set its
 * flag. The theme byte is thread state that outlives a test, so tests that change it hold a
 * PaletteThemeGuard to put it back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include "velqa-ui/colour.hpp"
#include "velqa-ui/palette.hpp"

// Allocation counting, active only inside a CountAllocations scope on this thread, so
// the other tests of the binary are not disturbed.
namespace {
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};
// Scopes must not nest: an inner one would zero the shared counter, and its end would stop
// counting for the outer one too. The total stays readable after the scope closes, until the next
// scope resets it.
struct CountAllocations {
    CountAllocations() {
        g_allocations = 0;
        t_counting = true;
    }
    ~CountAllocations() { t_counting = false; }
};
void* counted(std::size_t n) {
    if (t_counting) ++g_allocations;
    // malloc(0) may return null, which would look like exhausted memory here, so a zero request
    // asks for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

// The whole unaligned family is replaced, so that memory from any of these forms is
// released by the matching one (a partial set mismatches under AddressSanitizer).
void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
// Does its own malloc instead of calling counted, whose bad_alloc would end the program on leaving
// a noexcept function. Failure is reported as null.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (t_counting) ++g_allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (t_counting) ++g_allocations;
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace velqa::ui {
namespace {

struct PaletteThemeGuard {
    // The initialiser runs when the guard is constructed, so the guard must be declared before the
    // first set_ui_theme of a test.
    std::uint8_t saved = ui_theme();
    ~PaletteThemeGuard() { set_ui_theme(saved); }
};

TEST(UiPremultiply, ExamplesAndSpecialAlphas) {
    // Each channel is scaled by alpha / 255 and rounded: 200 * 112 / 255 = 87.8 gives 88, 169
    // gives 74.2 and so 74, 98 gives 43. Alpha itself is kept.
    EXPECT_EQ(premultiplied(200, 169, 98, 112), (Color32{88, 74, 43, 112}));
    EXPECT_EQ(premultiplied(255, 255, 255, 210), (Color32{210, 210, 210, 210}));
    EXPECT_EQ(premultiplied(24, 61, 52, 46), (Color32{4, 11, 9, 46}));
    EXPECT_EQ(premultiplied(12, 200, 99, 255), (Color32{12, 200, 99, 255}));
    for (int c : {0, 1, 128, 255}) EXPECT_EQ(premultiplied(c, 255 - c, c, 0), kTransparent) << c;
}

TEST(UiPremultiply, WholeTableFollowsTheSinglePrecisionRule) {
    const auto& t = premultiply_table();
    // Counted and checked once at the end, so a wrong rule gives one failure with a total instead
    // of thousands of lines.
    int mismatches = 0;
    for (int a = 0; a < 256; ++a) {
        const float fa = float(a) / 255.0f;
        for (int c = 0; c < 256; ++c) {
            volatile float prod = float(c) * fa;  // no fused or wider arithmetic
            const auto want = std::uint8_t(std::floor(prod + 0.5f));
            // Alpha selects a row of 256 entries and the channel value the place in it.
            if (t[std::size_t(c + 256 * a)] != want) ++mismatches;
            // Alpha 0 and 255 are compared through the table alone here; the test above covers
            // what premultiplied returns for them.
            if (a > 0 && a < 255) {
                const Color32 got = premultiplied(std::uint8_t(c), 0, std::uint8_t(255 - c), std::uint8_t(a));
                const auto want_b = std::uint8_t(std::floor(float(255 - c) * fa + 0.5f));
                if (got.r != want || got.g != 0 || got.b != want_b || got.a != a) ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(UiPremultiply, ColourTimesFactorRoundsEveryChannel) {
    EXPECT_EQ(gamma_multiply(theme_text_muted.light, 0.6f), (Color32{42, 59, 54, 153}));
    EXPECT_EQ(gamma_multiply(theme_accent.light, 0.25f), (Color32{9, 29, 23, 64}));
    // Alpha is scaled with the colour: 169 * 0.6 = 101.4 gives 101, 173 * 0.6 = 103.8 gives 104,
    // and 255 * 0.6 = 153.
    EXPECT_EQ(gamma_multiply(opaque(169, 184, 173), 0.6f), (Color32{101, 110, 104, 153}));
    EXPECT_EQ(gamma_multiply(opaque(1, 2, 3), 0.0f), kTransparent);
    EXPECT_EQ(gamma_multiply(opaque(1, 2, 3), 1.0f), opaque(1, 2, 3));
}

struct TokenCase {
    const char* name;
    Color32 (*token)();
    Color32 light, dark;
};

TEST(UiPalette, TokensFollowTheThemeByteOnEveryCall) {
    PaletteThemeGuard guard;
    const TokenCase cases[] = {
        {"ink", palette_ink, premultiplied(255, 255, 255, 210), premultiplied(22, 41, 34, 240)},
        {"ink_medium", palette_ink_medium, premultiplied(255, 255, 255, 220), premultiplied(15, 29, 24, 230)},
        {"ink_strong", palette_ink_strong, premultiplied(250, 252, 250, 242), premultiplied(13, 25, 21, 244)},
        {"accent_veil", palette_accent_veil, Color32{4, 11, 9, 46}, Color32{88, 74, 43, 112}},
        {"accent_veil_soft", palette_accent_veil_soft, premultiplied(24, 61, 52, 24), premultiplied(200, 169, 98, 56)},
        {"deep_accent", palette_deep_accent, premultiplied(47, 143, 114, 56), premultiplied(74, 63, 28, 204)},
    };
    for (const auto& c : cases) {
        // Both themes go through the same function pointer, so a token that remembered its first
        // answer would fail on the second check.
        set_ui_theme(1);
        EXPECT_EQ(c.token(), c.light) << c.name;
        set_ui_theme(0);
        EXPECT_EQ(c.token(), c.dark) << c.name;
    }
    // A byte above 1 reads back as 1, so the light value is picked.
    set_ui_theme(7);
    EXPECT_EQ(ui_theme(), 1);
    EXPECT_EQ(theme_gold.pick(), opaque(198, 168, 106));
    set_ui_theme(0);
    EXPECT_EQ(theme_gold.pick(), opaque(168, 140, 82));
}

TEST(UiPalette, ThemeByteIsPerThread) {
    PaletteThemeGuard guard;
    set_ui_theme(0);
    // Neither theme value, so the check fails if the thread never wrote its answer. The join makes
    // the write visible before it is read.
    std::uint8_t other = 0xff;
    std::thread([&] { other = ui_theme(); }).join();
    EXPECT_EQ(other, 1);  // a fresh thread starts in liquid-light
    EXPECT_EQ(ui_theme(), 0);
}

TEST(UiPalette, CardFillPerTheme) {
    PaletteThemeGuard guard;
    set_ui_theme(1);
    FrameStyle light = palette_card_fill();
    EXPECT_EQ(light.fill, premultiplied(250, 253, 251, 235));
    EXPECT_EQ(light.fill.a, 235);
    EXPECT_EQ(light.stroke, (Stroke{1.0f, premultiplied(85, 124, 106, 70)}));
    EXPECT_EQ(light.inner_margin, Margin::same(18.0f));
    EXPECT_EQ(light.corner_radius, CornerRadius::same(14));
    EXPECT_EQ(light.outer_margin, Margin{});
    EXPECT_TRUE(light.shadow.is_none());
    set_ui_theme(0);
    FrameStyle dark = palette_card_fill();
    EXPECT_EQ(dark.fill, opaque(0, 37, 29));
    EXPECT_EQ(dark.stroke, (Stroke{1.0f, opaque(43, 81, 67)}));
}

TEST(UiPalette, TokensAllocateNothing) {
    PaletteThemeGuard guard;
    (void)premultiply_table();  // the one-time build may allocate; reading must not
    std::uint32_t sink = 0;
    {
        CountAllocations count;
        for (int i = 0; i < 1000; ++i) {
            // Alternates dark and light, so both branches of each token are read 500 times.
            set_ui_theme(std::uint8_t(i & 1));
            sink += pack(palette_ink()) ^ pack(palette_ink_medium()) ^ pack(palette_ink_strong()) ^
                    pack(palette_accent_veil()) ^ pack(palette_accent_veil_soft()) ^ pack(palette_deep_accent()) ^
                    pack(theme_text.pick()) ^ pack(palette_card_fill().fill);
        }
    }
    // Read after the scope has closed, so that nothing the test framework allocates is included.
    EXPECT_EQ(g_allocations.load(), 0);
    // The counter itself works.
    {
        CountAllocations count;
        void* p = ::operator new(sizeof sink);  // a call, unlike a new-expression, is never elided
        ::operator delete(p);
    }
    // The second scope started again from zero, so this 1 is the direct call alone. Without it,
    // the zero above could also come from a counter that never counts.
    EXPECT_EQ(g_allocations.load(), 1);
}

}  // namespace
}  // namespace velqa::ui
