// asset-gen-sounds OUT_DIR: writes the program's recorded-sound pack and its ambient
// track, all our own synthesis, deterministic (fixed seeds, no clock):
//   sample-00.wav ... sample-16.wav  RIFF/WAVE, PCM 16-bit, mono, 44,100 Hz, with the
//                                    exact frame counts the player expects; 0-11 also
//                                    carry a LIST/INFO chunk (34 bytes) before "data";
//   ambient.flac                     a 24 s mono loop whose end meets its start.
// Short indices are knocks, clinks and taps; 5, 8, 9, 10, 11 and 16 are longer swells
// (the sounds the ambient track ducks under).
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "asset-kit/random.hpp"

namespace fs = std::filesystem;
using velqa::assetkit::Rng;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

constexpr std::array<std::uint32_t, 17> kFrames = {5733,   14112,  8427,   4410,  5292,  48510,  167580, 12672, 149940,
                                                   220500, 233471, 176400, 52920, 39690, 176400, 52920,  220500};

// White noise in [-1, 1).
double noise_sample(Rng& rng) { return 2 * rng.unit() - 1; }

// Two-pole low-pass (Q about 0.7) run in place.
void low_pass(std::vector<double>& x, double cutoff) {
    const double w0 = 2 * kPi * cutoff / kRate, c = std::cos(w0), a = std::sin(w0) / 1.414, a0 = 1 + a;
    const double b0 = (1 - c) / 2 / a0, b1 = (1 - c) / a0, a1 = -2 * c / a0, a2 = (1 - a) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : x) {
        const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = v, y2 = y1, y1 = y, v = y;
    }
}

using Buf = std::vector<double>;

// A decaying partial: frequency f (gliding by `glide` over the sound), level a, decay time d (s).
void add_partial(Buf& b, double f, double a, double d, double start = 0, double glide = 1.0) {
    double phase = 0;
    const std::size_t s0 = static_cast<std::size_t>(start * kRate);
    for (std::size_t i = s0; i < b.size(); ++i) {
        const double t = static_cast<double>(i - s0) / kRate;
        const double u = static_cast<double>(i - s0) / static_cast<double>(b.size() - s0);
        phase += 2 * kPi * f * std::pow(glide, u) / kRate;
        b[i] += a * std::exp(-t / d) * std::sin(phase) * std::min(1.0, t * 2000.0);
    }
}

// A filtered noise burst decaying over d seconds.
void add_noise(Buf& b, Rng& rng, double a, double d, double cutoff, double start = 0) {
    Buf n(b.size(), 0.0);
    const std::size_t s0 = static_cast<std::size_t>(start * kRate);
    for (std::size_t i = s0; i < n.size(); ++i) {
        n[i] = noise_sample(rng) * std::exp(-static_cast<double>(i - s0) / kRate / d);
    }
    low_pass(n, cutoff);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] += a * n[i];
}

// A held tone under a swell envelope: rises for `attack` s, holds, and falls to silence at the end.
void add_swell(Buf& b, double f, double a, double attack, double vibrato = 0.0) {
    double phase = 0;
    const double len = static_cast<double>(b.size()) / kRate;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double rise = std::min(1.0, t / attack);
        const double fall = std::min(1.0, (len - t) / (0.45 * len));
        const double env = std::sin(rise * kPi / 2) * std::sin(rise * kPi / 2) * std::max(0.0, fall);
        phase += 2 * kPi * f * (1 + vibrato * std::sin(2 * kPi * 5.1 * t)) / kRate;
        // A little second harmonic warms the tone.
        b[i] += a * env * (std::sin(phase) + 0.18 * std::sin(2 * phase));
    }
}

// A swell of noise with a rising (or falling) filter, as for a whoosh.
void add_whoosh(Buf& b, Rng& rng, double a, double from_hz, double to_hz) {
    double y1 = 0, y2 = 0;
    const double n = static_cast<double>(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        const double u = static_cast<double>(i) / n;
        const double f = from_hz * std::pow(to_hz / from_hz, u);
        const double r = 0.995, th = 2 * kPi * f / kRate;  // a resonator swept along
        const double y = noise_sample(rng) * (1 - r) * 4 + 2 * r * std::cos(th) * y1 - r * r * y2;
        y2 = y1, y1 = y;
        b[i] += a * std::sin(kPi * u) * std::sin(kPi * u) * y;
    }
}

Buf make_sample(int index) {
    Buf b(kFrames[static_cast<std::size_t>(index)], 0.0);
    Rng rng{(0x5EED0000ull + static_cast<std::uint64_t>(index) * 0x9E3779B97F4A7C15ull) | 1};
    switch (index) {
        case 0:  // selection tap
            add_partial(b, 1250, 0.5, 0.018);
            add_partial(b, 2710, 0.2, 0.008);
            add_noise(b, rng, 0.5, 0.006, 5200);
            break;
        case 1:  // wooden knock of a piece set down
            add_partial(b, 182, 0.6, 0.07, 0, 0.9);
            add_partial(b, 431, 0.35, 0.035);
            add_partial(b, 1020, 0.12, 0.015);
            add_noise(b, rng, 0.7, 0.012, 2600);
            break;
        case 2:  // clink of breaking stone
            for (double f : {2120.0, 3390.0, 4870.0, 6210.0}) add_partial(b, f, 0.16, 0.045);
            add_noise(b, rng, 0.6, 0.03, 7800);
            add_noise(b, rng, 0.3, 0.02, 3000, 0.05);
            break;
        case 3:  // light contact tap
            add_partial(b, 760, 0.35, 0.012);
            add_noise(b, rng, 0.5, 0.005, 4200);
            break;
        case 4:  // set-up piece placed
            add_partial(b, 240, 0.5, 0.03);
            add_partial(b, 610, 0.25, 0.018);
            add_noise(b, rng, 0.5, 0.009, 3300);
            break;
        case 5:  // check: a short rising alarm swell
            add_swell(b, 440, 0.3, 0.35, 0.004);
            add_swell(b, 659.25, 0.22, 0.4, 0.004);
            add_swell(b, 880, 0.12, 0.45, 0.004);
            break;
        case 6:  // deep boom of a result
            add_partial(b, 52, 0.8, 0.9, 0, 0.7);
            add_partial(b, 78, 0.35, 0.6, 0, 0.8);
            add_noise(b, rng, 1.4, 0.8, 260);
            break;
        case 7:  // soft pluck
            add_partial(b, 587.3, 0.4, 0.08);
            add_partial(b, 1174.7, 0.15, 0.04);
            add_noise(b, rng, 0.15, 0.004, 6000);
            break;
        case 8:  // new game: an open fifth swelling in
            for (auto [f, a] : {std::pair{196.0, 0.22}, {293.66, 0.2}, {392.0, 0.14}, {587.33, 0.06}})
                add_swell(b, f, a, 1.0, 0.002);
            break;
        case 9:  // win: a major chord with a bright bell on top
            for (auto [f, a] : {std::pair{261.63, 0.2}, {329.63, 0.17}, {392.0, 0.16}, {523.25, 0.08}})
                add_swell(b, f, a, 0.8, 0.003);
            for (int k = 0; k < 4; ++k) add_partial(b, 1046.5 * (1 + 0.25 * k), 0.08, 0.6, 0.25 * k);
            break;
        case 10:  // loss: a minor chord sinking
            for (auto [f, a] : {std::pair{220.0, 0.22}, {261.63, 0.17}, {329.63, 0.15}, {110.0, 0.12}})
                add_swell(b, f, a, 1.2, 0.002);
            add_partial(b, 440, 0.1, 1.5, 0, 0.94);
            break;
        case 11:  // draw: a suspended chord
            for (auto [f, a] : {std::pair{246.94, 0.2}, {329.63, 0.17}, {369.99, 0.15}, {493.88, 0.07}})
                add_swell(b, f, a, 0.9, 0.002);
            break;
        case 12:  // launch: whoosh
            add_whoosh(b, rng, 0.9, 300, 3800);
            break;
        case 13:  // launch: bell tick
            add_partial(b, 1568, 0.3, 0.25);
            add_partial(b, 3951, 0.1, 0.1);
            add_partial(b, 784, 0.15, 0.35);
            break;
        case 14:  // launch: rising swell of air and tone
            add_whoosh(b, rng, 0.7, 120, 2400);
            add_swell(b, 130.81, 0.18, 2.8);
            break;
        case 15:  // launch: heavy hit
            add_partial(b, 64, 0.8, 0.35, 0, 0.75);
            add_partial(b, 128, 0.3, 0.2);
            add_noise(b, rng, 1.0, 0.2, 900);
            break;
        case 16:  // launch: the closing chord
            for (auto [f, a] : {std::pair{130.81, 0.2}, {196.0, 0.18}, {261.63, 0.16}, {329.63, 0.12}, {392.0, 0.08}})
                add_swell(b, f, a, 1.4, 0.002);
            add_partial(b, 65.41, 0.4, 1.2);
            break;
        default: break;
    }
    // Peak at 0.8 with 4 ms fades at both ends so nothing clicks.
    double peak = 0;
    for (double v : b) peak = std::max(peak, std::fabs(v));
    const double g = peak > 0 ? 0.8 / peak : 0;
    const std::size_t fade = std::min<std::size_t>(176, b.size() / 2);
    for (std::size_t i = 0; i < b.size(); ++i) {
        double e = 1;
        if (i < fade) e = static_cast<double>(i) / static_cast<double>(fade);
        if (b.size() - 1 - i < fade) e = std::min(e, static_cast<double>(b.size() - 1 - i) / static_cast<double>(fade));
        b[i] *= g * e;
    }
    return b;
}

std::int16_t to_pcm(double v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); }

void put_u32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

// RIFF/WAVE bytes: "fmt " (16), an optional LIST/INFO with one 14-byte ISFT text, "data".
std::string wav_bytes(const Buf& b, bool info) {
    std::string body;
    body += "WAVEfmt ";
    put_u32(body, 16);
    put_u16(body, 1);
    put_u16(body, 1);
    put_u32(body, kRate);
    put_u32(body, kRate * 2);
    put_u16(body, 2);
    put_u16(body, 16);
    if (info) {
        body += "LIST";
        put_u32(body, 26);
        body += "INFOISFT";
        put_u32(body, 14);
        body.append("tarsu sounds\0\0", 14);
    }
    body += "data";
    put_u32(body, static_cast<std::uint32_t>(b.size() * 2));
    for (double v : b) put_u16(body, static_cast<std::uint16_t>(to_pcm(v)));
    std::string out = "RIFF";
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

// 24 s of slow pentatonic pads. Every frequency and every envelope period divides the
// loop length, so the last sample runs straight into the first.
Buf make_ambient() {
    constexpr double kLoop = 24.0;
    Buf b(static_cast<std::size_t>(kLoop * kRate), 0.0);
    struct Tone {
        double hz, level, lfo_cycles, lfo_phase;
    };
    const Tone tones[] = {{110, 0.22, 1, 0.0},   {164.8, 0.16, 2, 1.3}, {220, 0.13, 3, 2.1},  {246.9, 0.08, 2, 4.0},
                          {329.6, 0.07, 3, 0.7}, {440, 0.045, 4, 3.3},  {587.3, 0.03, 6, 5.1}};
    for (const Tone& t : tones) {
        const double hz = std::round(t.hz * kLoop) / kLoop;  // whole cycles per loop
        for (std::size_t i = 0; i < b.size(); ++i) {
            const double s = static_cast<double>(i) / kRate;
            const double lfo = 0.55 + 0.45 * std::sin(2 * kPi * t.lfo_cycles * s / kLoop + t.lfo_phase);
            b[i] += t.level * lfo * std::sin(2 * kPi * hz * s);
        }
    }
    double peak = 0;
    for (double v : b) peak = std::max(peak, std::fabs(v));
    for (double& v : b) v *= 0.5 / peak;
    return b;
}

bool write_file(const fs::path& p, const std::string& bytes) {
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool write_flac(const fs::path& p, const Buf& b) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<short> pcm(b.size());
    std::transform(b.begin(), b.end(), pcm.begin(), to_pcm);
    const bool ok = sf_write_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size())) ==
                    static_cast<sf_count_t>(pcm.size());
    return sf_close(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: asset-gen-sounds OUT_DIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code ec;
    fs::create_directories(out, ec);
    for (int i = 0; i < 17; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "sample-%02d.wav", i);
        if (!write_file(out / name, wav_bytes(make_sample(i), i <= 11))) {
            std::fprintf(stderr, "asset-gen-sounds: cannot write %s\n", (out / name).c_str());
            return 1;
        }
    }
    if (!write_flac(out / "ambient.flac", make_ambient())) {
        std::fprintf(stderr, "asset-gen-sounds: cannot write %s\n", (out / "ambient.flac").c_str());
        return 1;
    }
    return 0;
}
