/*
 * Renders sound recipes to samples at 44100 Hz and checks them against values worked out by hand.
 * A recipe is built from partials, noise bands and sub-layers, which are placed by their start
 * times and added into one buffer. Since noise is random by nature but repeatable here, tests
 * compare whole buffers for equality and use loose limits for its level.
 */
#include "velqa-shell-desktop/platform/synth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velqa::shell {
namespace {

using world::SoundNoiseBand;
using world::SoundPartial;
using world::SoundRecipe;
using world::SoundSubLayer;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Each partial is written as frequency, duration, amplitude, start and triangle flag, with times
// in seconds.
SoundRecipe partials(std::vector<SoundPartial> p) {
    SoundRecipe r;
    r.partials = std::move(p);
    return r;
}

// Zero counts as positive, so a wave that touches zero without going below adds nothing. A full
// cycle gives two changes, hence the factor 2 where cycles are compared.
std::size_t sign_changes(const std::vector<float>& s, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

TEST(Synth, Lengths) {
    SoundRecipe layers_only;
    layers_only.layers = {{3, 1.0f, 1.0f}};
    struct Case {
        const char* name;
        SoundRecipe recipe;
        std::size_t samples;
    };
    // The length is the latest end times the rate: a start of 0.2 s plus 0.5 s gives 30870
    // samples, even at amplitude 0. Sample layers add no length. A NaN end loses the comparison,
    // leaving 0.1 s, or 4410.
    const std::vector<Case> cases = {
        {"knock", world::impact_sound_recipe(), 12348},
        {"clink", world::clink_sound_recipe(), 28664},
        {"sample layers only", layers_only, 0},
        {"nothing", SoundRecipe{}, 0},
        {"silent partial still counts", partials({{440, 0.5f, 0.0f, 0.2f, 0}}), 30870},
        {"zero-length partial still counts", partials({{440, 0.0f, 1.0f, 0.25f, 0}}), 11025},
        {"a NaN end never wins", partials({{440, 0.1f, 1.0f, 0.0f, 0}, {440, kNan, 1.0f, 0.0f, 0}}), 4410},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = render_sound_recipe(c.recipe, 44100);
        EXPECT_EQ(out.size(), c.samples);
        // The silence check is chosen by the case's name, so renaming such a case would quietly
        // drop it.
        if (std::string_view(c.name).find("still counts") != std::string_view::npos) {
            for (float v : out) ASSERT_EQ(v, 0.0f);
        }
    }
}

TEST(Synth, PartialsGlideDownExponentially) {
    // Over one second the phase of f0 * (f1/f0)^t runs (f1 - f0) / ln(f1 / f0) cycles.
    struct Case {
        float frequency;
        double f0, f1;
        std::uint8_t triangle;
    };
    // The end pitch has a floor of 25 Hz: 100 falls to 46, but 40 stops at 25. A frequency of 0.5
    // is raised to 1 at the start and then climbs. The triangle must cross zero as often as the
    // sine.
    for (const Case& c : {Case{100, 100, 46, 0}, Case{40, 40, 25, 0}, Case{0.5f, 1, 25, 0}, Case{100, 100, 46, 1}}) {
        SCOPED_TRACE(c.frequency);
        const auto out = render_sound_recipe(partials({{c.frequency, 1.0f, 1.0f, 0.0f, c.triangle}}), 44100);
        ASSERT_EQ(out.size(), 44100u);
        const double cycles = (c.f1 - c.f0) / std::log(c.f1 / c.f0);
        // For 100 Hz this is 54 / 0.7765, about 69.5 cycles or 139 sign changes. The margin covers
        // a crossing gained or lost at the edges.
        EXPECT_NEAR(static_cast<double>(sign_changes(out, 0, out.size())), 2 * cycles, 1.5);
        // In the last tenth of a second the pitch is within a few per cent of f1.
        const double late = (c.f1 - c.f0 * std::pow(c.f1 / c.f0, 0.9)) / std::log(c.f1 / c.f0);
        EXPECT_NEAR(static_cast<double>(sign_changes(out, 39690, 44100)), 2 * late, 1.5);
    }
    // The level falls from the amplitude towards 0.0001.
    const auto out = render_sound_recipe(partials({{1000, 1.0f, 0.5f, 0.0f, 0}}), 44100);
    // At 1000 Hz, 500 samples hold about eleven cycles, enough for each window to contain a peak
    // close to the level there.
    float early = 0, late = 0;
    for (std::size_t i = 0; i < 500; ++i) early = std::max(early, std::fabs(out[i]));
    for (std::size_t i = 43600; i < 44100; ++i) late = std::max(late, std::fabs(out[i]));
    EXPECT_NEAR(early, 0.5f, 0.01f);
    EXPECT_LT(late, 0.0002f);
}

TEST(Synth, ComponentsAddWithoutClampingAndLeaveGapsSilent) {
    // The first partial ends at sample 4410 and the second runs from 13230 to 17640. The check
    // after the gap looks ten samples in, because a sine starting at phase zero has 0 as its first
    // sample.
    const auto gap = render_sound_recipe(partials({{300, 0.1f, 0.5f, 0.0f, 0}, {300, 0.1f, 0.5f, 0.3f, 0}}), 44100);
    ASSERT_EQ(gap.size(), 17640u);
    for (std::size_t i = 4410; i < 13230; ++i) ASSERT_EQ(gap[i], 0.0f) << i;
    EXPECT_NE(gap[13240], 0.0f);

    // Two equal partials in phase add up to nearly 1.6. The limit of 1.2 leaves room for the
    // decay, yet a sum clamped to 1 would fail.
    const auto loud = render_sound_recipe(partials({{300, 0.1f, 0.8f, 0.0f, 0}, {300, 0.1f, 0.8f, 0.0f, 0}}), 44100);
    float peak = 0;
    for (float v : loud) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1.2f);
}

TEST(Synth, NoiseIsSeededByListPosition) {
    SoundRecipe one;
    one.noise_bands = {{0.1f, 0.5f, 3000.0f, 5.0f, 0.0f}};
    SoundRecipe two = one;
    // The silent band is not rendered but still takes place 0, so the audible one is seeded as
    // number 1. Reordering a recipe's bands therefore changes how it sounds.
    two.noise_bands.insert(two.noise_bands.begin(), SoundNoiseBand{0.1f, 0.0f, 3000.0f, 5.0f, 0.0f});  // skipped
    const auto a = render_sound_recipe(one, 44100);
    EXPECT_EQ(a, render_sound_recipe(one, 44100));
    const auto b = render_sound_recipe(two, 44100);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a, b);  // the same band one place later draws other noise
    EXPECT_EQ(render_sound_recipe(world::clink_sound_recipe(), 44100),
              render_sound_recipe(world::clink_sound_recipe(), 44100));
    float peak = 0;
    for (float v : a) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);
    EXPECT_LT(peak, 0.5f);
}

TEST(Synth, CurveValues) {
    using P = std::vector<std::pair<float, float>>;
    struct Case {
        const char* name;
        P points;
        double t;
        double want;
    };
    // Between two points of equal sign the value moves by a constant ratio: from 1 to 100, halfway
    // is 10. With a zero or a change of sign no such ratio exists, so the step is linear. Points
    // sharing a time form a segment of no width, which has to be passed over.
    const std::vector<Case> cases = {
        {"no points", {}, 0.3, 0.0},
        {"before the first", {{0.5f, 7.0f}, {1.0f, 9.0f}}, 0.1, 7.0},
        {"at the first", {{0.5f, 7.0f}, {1.0f, 9.0f}}, 0.5, 7.0},
        {"after the last", {{0.0f, 7.0f}, {1.0f, 9.0f}}, 3.0, 9.0},
        {"geometric", {{0.0f, 1.0f}, {1.0f, 100.0f}}, 0.5, 10.0},
        {"geometric, negative", {{0.0f, -1.0f}, {1.0f, -100.0f}}, 0.5, -10.0},
        {"from zero: linear", {{0.0f, 0.0f}, {1.0f, 2.0f}}, 0.25, 0.5},
        {"to zero: linear", {{0.0f, 2.0f}, {1.0f, 0.0f}}, 0.25, 1.5},
        {"across zero: linear", {{0.0f, -1.0f}, {1.0f, 1.0f}}, 0.75, 0.5},
        {"repeated time skipped", {{0.0f, 1.0f}, {0.0f, 5.0f}, {1.0f, 5.0f}}, 0.5, 5.0},
        {"third segment", {{0.0f, 1.0f}, {1.0f, 2.0f}, {2.0f, 8.0f}}, 1.5, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(sound_curve_value(c.points, c.t), c.want, 1e-9);
    }
}

TEST(Synth, Voices) {
    // Builds a recipe of one sub-layer lasting 0.2 s. A noise value of 1 replaces the tone with
    // white noise; filter 1 is the low-pass and 2 the high-pass.
    auto voice = [](std::vector<std::pair<float, float>> freq, std::vector<std::pair<float, float>> cutoff,
                    std::vector<std::pair<float, float>> gain, std::uint8_t noise, std::uint8_t filter) {
        SoundRecipe r;
        r.sub_layers.push_back(
            SoundSubLayer{std::move(freq), std::move(cutoff), std::move(gain), 0.0f, 0.2f, noise, filter});
        return render_sound_recipe(r, 44100);
    };
    auto peak = [](const std::vector<float>& s) {
        float p = 0;
        for (float v : s) {
            // Checked sample by sample because std::max(p, NaN) returns p, so a NaN would vanish
            // from the peak unnoticed.
            EXPECT_TRUE(std::isfinite(v));
            p = std::max(p, std::fabs(v));
        }
        return p;
    };
    EXPECT_EQ(peak(voice({{0.0f, 440.0f}}, {}, {}, 0, 0)), 0.0f);  // no gain points: silent
    EXPECT_EQ(peak(voice({}, {}, {{0.0f, 1.0f}}, 0, 0)), 0.0f);    // no frequency: sin 0
    EXPECT_NEAR(peak(voice({{0.0f, 440.0f}}, {}, {{0.0f, 0.5f}}, 0, 0)), 0.5f, 1e-3f);
    // Gains through zero and a cutoff curve from zero stay finite.
    EXPECT_GT(peak(voice({}, {{0.0f, 0.0f}, {0.2f, 4000.0f}}, {{0.0f, -0.5f}, {0.2f, 0.5f}}, 1, 1)), 0.05f);
    // A low-pass at 200 Hz takes most of white noise away; a high-pass there keeps most of it.
    const float lp = peak(voice({}, {{0.0f, 200.0f}}, {{0.0f, 1.0f}}, 1, 1));
    // Cutoff, gain and source match the low-pass voice above, so the difference in level comes
    // from the filter.
    const float hp = peak(voice({}, {{0.0f, 200.0f}}, {{0.0f, 1.0f}}, 1, 2));
    EXPECT_LT(lp, 0.3f);
    EXPECT_GT(hp, 0.6f);
}

}  // namespace
}  // namespace velqa::shell
