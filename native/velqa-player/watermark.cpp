/*
 * Checks the watermark values once, stores them in a frame stamped with the uptime, and from that
 * frame works out the corner, the wait until the next move and the label's rectangle. No state is
 * kept between calls, so a skipped or repeated call shifts nothing. Later uptimes must come from
 * the same clock as the frame's origin, since only their difference counts.
 */
#include "velqa-player/watermark.hpp"

#include "velqa-base/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace velqa::player {
namespace {

constexpr std::string_view kCodeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

bool refused_character(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    if (c == 0x200E || c == 0x200F) return true;
    if (c >= 0x2028 && c <= 0x202E) return true;
    return c >= 0x2066 && c <= 0x2069;
}

bool finite_margin(float v) { return std::isfinite(v) && v >= 0.0f; }

// Wants a non-empty name, the separator and a six-character code, as in "Lan · 7K3M9Q". The last
// separator counts, so a name may contain one itself. The limit of 256 is in bytes.
bool text_acceptable(std::string_view text) {
    if (text.size() > 256) return false;
    if (!base::is_valid_utf8(text) || text.find('@') != std::string_view::npos) return false;
    for (std::size_t i = 0; i < text.size();)
        if (refused_character(base::next_char(text, i))) return false;
    constexpr std::string_view sep = " \xC2\xB7 ";
    const std::size_t at = text.rfind(sep);
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view code = text.substr(at + sep.size());
    if (code.size() != 6) return false;
    return std::all_of(code.begin(), code.end(), [](char c) { return kCodeAlphabet.find(c) != std::string_view::npos; });
}

}  // namespace

// A refusal returns with accepted false and no text. An empty text is accepted before the other
// values are looked at.
ValidatedWatermark validate_watermark(const accounthost::PlayerWatermark& v, double uptime) {
    ValidatedWatermark out;
    if (v.text.empty()) {
        out.accepted = true;
        return out;
    }
    if (v.starting_corner < 0 || v.starting_corner > 3) return out;
    if (v.period_ms < 1 || v.period_ms > 4294967295ull) return out;
    if (v.first_delay_ms < 1 || v.first_delay_ms > v.period_ms) return out;
    if (!std::isfinite(v.opacity) || !(v.opacity > 0.0f) || v.opacity > 1.0f) return out;
    if (!std::isfinite(v.font_size) || !(v.font_size > 0.0f) || v.font_size > 255.0f) return out;
    if (!finite_margin(v.top) || !finite_margin(v.left) || !finite_margin(v.right) || !finite_margin(v.bottom))
        return out;
    if (!(v.left + v.right < 1.0f) || !(v.top + v.bottom < 1.0f)) return out;
    if (!text_acceptable(v.text)) return out;
    out.accepted = true;
    out.text = v.text;
    out.frame = {v.starting_corner, v.first_delay_ms, v.period_ms, v.opacity, v.font_size,
                 v.top,             v.left,           v.right,     v.bottom,  uptime};
    return out;
}

double system_uptime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The first move comes after first_delay_ms, hence the + 1. With corner 2, a first delay of 5 s, a
// period of 10 s and 27 s elapsed, k is floor(22 / 10) = 2 and the corner is (2 + 2 + 1) % 4 = 1.
std::int32_t watermark_corner(const WatermarkFrame& f, double uptime) {
    const double e = std::max(uptime - f.origin, 0.0);
    const double first = double(f.first_delay_ms) / 1000.0;
    if (e < first || f.period_ms == 0) return f.corner;
    const double k = std::floor((e - first) / (double(f.period_ms) / 1000.0));
    // Reduced while still a double, so the cast only sees 0 to 3 however long the uptime.
    const auto steps = static_cast<std::int64_t>(std::fmod(k, 4.0));
    return static_cast<std::int32_t>((f.corner + steps + 1) % 4);
}

// Exactly on a move the wait is a full period, not 0. With the values of the example above it is
// 10 - 2 = 8 s.
double watermark_delay(const WatermarkFrame& f, double uptime) {
    const double e = std::max(uptime - f.origin, 0.0);
    const double first = double(f.first_delay_ms) / 1000.0;
    const double period = double(f.period_ms) / 1000.0;
    if (e < first) return first - e;
    return period - std::fmod(e - first, period);
}

WatermarkPlacement place_watermark(const WatermarkFrame& f, std::string_view text, WatermarkRect video,
                                   double uptime, const MeasureText& measure) {
    WatermarkPlacement out;
    const float aw = video.w * (1.0f - f.left - f.right);
    const float ah = video.h * (1.0f - f.top - f.bottom);
    if (!std::isfinite(aw) || !std::isfinite(ah) || !(aw > 0.0f) || !(ah > 0.0f) || text.size() < 6) return out;
    // The code is the last six bytes, which the size check above makes present. A code 200 wide in
    // a room 100 wide halves the font, if the height allows that much.
    const auto [cw, ch] = measure(text.substr(text.size() - 6), f.font_pt);
    out.font_pt = f.font_pt * std::min({aw / std::max(cw, 1.0f), ah / std::max(ch, 1.0f), 1.0f});
    const auto [tw, th] = measure(text, out.font_pt);
    const float lw = std::min(tw, aw), lh = std::min(th, ah);
    const std::int32_t corner = watermark_corner(f, uptime);
    const bool right = corner == 1 || corner == 3, top = corner == 0 || corner == 1;
    out.label.x = right ? video.x + video.w - video.w * f.right - lw : video.x + video.w * f.left;
    out.label.y = top ? video.y + video.h * f.top : video.y + video.h - video.h * f.bottom - lh;
    out.label.w = lw;
    out.label.h = lh;
    out.shown = true;
    return out;
}

}  // namespace velqa::player
