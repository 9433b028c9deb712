/*
 * Renders a sound recipe into one mono float buffer by adding up three kinds of component. The
 * buffer is sized once from the latest component end; then partials, noise bands and sub-layers
 * are generated sample by sample and added from their onset. Noise comes from a generator seeded
 * by list position and filtering from a Biquad that keeps its own history, while the sub-layers
 * take pitch, cutoff and level from sound_curve_value.
 */
#include "velqa-shell-desktop/platform/synth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velqa::shell {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// A state of zero would stay zero for ever, hence the | 1 on the seeds below.
std::uint64_t xorshift(std::uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// 2u - 1 with u = x / 2^64.
double noise_value(std::uint64_t& x) { return 2.0 * (static_cast<double>(xorshift(x)) / 18446744073709551616.0) - 1.0; }

// trunc(seconds * rate) in single precision, as the board world counts recipe lengths;
// negative and not-a-number give 0.
std::int64_t frames_of(float seconds, float rate) {
    const float n = seconds * rate;
    if (!(n > 0.0f)) return 0;
    return static_cast<std::int64_t>(std::min(n, kMaxSynthSeconds * rate));
}

// Start sample of a component; a negative start counts back from the buffer's beginning.
std::int64_t start_of(float seconds, float rate) {
    const float s = seconds * rate;
    if (std::isnan(s)) return 0;
    return static_cast<std::int64_t>(std::clamp(s, -kMaxSynthSeconds * rate, kMaxSynthSeconds * rate));
}

struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
    // Coefficients are divided by a0 here, so step need not do it. The history is left alone,
    // which lets a cutoff change in mid-sound without restarting the filter.
    void set(double w0, double q_div, bool high_pass) {
        const double c = std::cos(w0), alpha = std::sin(w0) / q_div, a0 = 1.0 + alpha;
        if (high_pass) {
            b0 = b2 = (1.0 + c) / 2.0 / a0;
            b1 = -(1.0 + c) / a0;
        } else {
            b0 = b2 = (1.0 - c) / 2.0 / a0;
            b1 = (1.0 - c) / a0;
        }
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }
};

void add_at(std::vector<float>& buf, std::int64_t at, double v) {
    if (at >= 0 && at < static_cast<std::int64_t>(buf.size()))
        buf[static_cast<std::size_t>(at)] += static_cast<float>(v);
}

}  // namespace

double sound_curve_value(std::span<const std::pair<float, float>> points, double t) {
    if (points.empty()) return 0.0;
    if (t <= points.front().first) return points.front().second;
    for (std::size_t k = 1; k < points.size(); ++k) {
        const double ta = points[k - 1].first, tb = points[k].first;
        // tb > ta keeps two points at one time from dividing by zero. Such a pair acts as a step:
        // t equal to that time takes the earlier point's value, and anything later starts from the
        // second.
        if (!(ta < t && t <= tb && tb > ta)) continue;
        const double va = points[k - 1].second, vb = points[k].second;
        const double u = (t - ta) / (tb - ta);
        // Geometric needs two values of one sign; across zero it would be NaN or infinite.
        if (va != 0.0 && (va > 0.0) == (vb > 0.0) && vb != 0.0) return va * std::pow(vb / va, u);
        // Reached when either value is 0 or the signs differ: from 1 to 0, halfway gives 0.5,
        // while 1 to 0.01 takes the geometric path and gives 0.1.
        return va + (vb - va) * u;
    }
    return points.back().second;
}

std::vector<float> render_sound_recipe(const world::SoundRecipe& recipe, std::uint32_t sample_rate) {
    const float srf = static_cast<float>(sample_rate);
    const double sr = sample_rate;
    float end = 0.0f;  // std::max keeps the first argument against a NaN
    for (const auto& p : recipe.partials) end = std::max(end, p.onset + p.length);
    for (const auto& n : recipe.noise_bands) end = std::max(end, n.onset + n.length);
    for (const auto& v : recipe.sub_layers) end = std::max(end, v.onset + v.length);
    std::vector<float> buf(static_cast<std::size_t>(frames_of(end, srf)), 0.0f);
    const auto size = static_cast<std::int64_t>(buf.size());

    for (const auto& p : recipe.partials) {
        // The amplitude must be above 0 because the envelope below divides by it.
        if (!(p.amplitude > 0.0f && p.length > 0.0f)) continue;
        const std::int64_t n = frames_of(p.length, srf);
        const std::int64_t s0 = start_of(p.onset, srf);
        const double f0 = std::max(static_cast<double>(p.frequency), 1.0);
        // The pitch glides to 46% of its start, with a floor of 25 Hz: 440 ends at 202.4, while 40
        // ends at 25 rather than 18.4.
        const double f1 = std::max(0.46 * f0, 25.0);
        const double amp = p.amplitude, dur = p.length;
        double phase = 0.0;
        for (std::int64_t i = 0; i < n && s0 + i < size; ++i) {
            const double t = std::min(static_cast<double>(i) / sr / dur, 1.0);
            // The phase is summed step by step because the frequency changes with each sample.
            phase += f0 * std::pow(f1 / f0, t) * kTwoPi / sr;
            double w = std::sin(phase);
            // asin of a sine is a triangle between -pi/2 and pi/2; the factor scales it to about
            // -1 to 1.
            if (p.triangle) w = std::asin(w) * 0.63661975;
            // Exponential fade from amp to 0.0001: with amp 1, the halfway level is 0.01.
            add_at(buf, s0 + i, amp * std::pow(0.0001 / amp, t) * w);
        }
    }

    for (std::size_t k = 0; k < recipe.noise_bands.size(); ++k) {
        const auto& b = recipe.noise_bands[k];
        if (!(b.length > 0.0f && b.amplitude > 0.0f)) continue;
        const std::int64_t n = frames_of(b.length, srf);
        std::uint64_t x = (static_cast<std::uint64_t>(k) * kGolden) | 1;
        Biquad lp;
        lp.set(kTwoPi * b.cutoff / sr, 2.0, false);
        const std::int64_t s0 = start_of(b.onset, srf);
        for (std::int64_t j = 0; j < n; ++j) {
            const double raw = std::exp(-static_cast<double>(b.decay) * static_cast<double>(j) /
                                        static_cast<double>(n)) *
                               noise_value(x);
            // The filter also advances for samples before the buffer's start, so a negative onset
            // cuts off the beginning without changing the rest.
            add_at(buf, s0 + j, b.amplitude * lp.step(raw));
        }
    }

    for (std::size_t k = 0; k < recipe.sub_layers.size(); ++k) {
        const auto& v = recipe.sub_layers[k];
        const std::int64_t n = frames_of(v.length, srf);
        if (n == 0) continue;
        const std::int64_t s0 = start_of(v.onset, srf);
        // The added constant gives voice k a different noise seed from band k.
        std::uint64_t x = (static_cast<std::uint64_t>(k) * kGolden + 0x6BE3062F3862F449ull) | 1;
        Biquad filter;
        double phase = 0.0;
        for (std::int64_t i = 0; i < n && s0 + i < size; ++i) {
            const double t = static_cast<double>(i) / sr;
            double s;
            if (v.flag_a) {
                s = noise_value(x);
            } else {
                phase += sound_curve_value(v.curve_a, t) * kTwoPi / sr;
                s = std::sin(phase);
            }
            if (v.flag_b != 0) {
                // The cutoff follows its curve in steps of 32 samples, about 0.73 ms at 44,100 Hz.
                // i = 0 is included, so the filter has coefficients before its first step.
                if (i % 32 == 0) {
                    const double c = sound_curve_value(v.curve_b, t);
                    // The NaN test is needed because std::clamp would let a NaN through; the upper
                    // limit keeps the cutoff below half the sample rate.
                    const double f = std::isnan(c) ? 10.0 : std::clamp(c, 10.0, 0.49 * sr);
                    filter.set(kTwoPi * f / sr, 2.244037, v.flag_b != 1);
                }
                s = filter.step(s);
            }
            add_at(buf, s0 + i, s * sound_curve_value(v.curve_c, t));
        }
    }
    return buf;
}

}  // namespace velqa::shell
