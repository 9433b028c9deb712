/*
 * Paints a faint line of text in a corner of the content area and keeps frames coming while it
 * does. content_watermark_text runs the path: it asks for the next repaint, shortens the text to
 * the area's width with the current fonts, turns the corner number into an anchor and paints
 * clipped to the area. The helpers hold no state of their own.
 */
#include "velqa-screens/lesson/content_watermark.hpp"

#include <vector>

#include "velqa-base/utf8.hpp"
#include "velqa-ui/text.hpp"

namespace velqa::screens {

using ui::Align;
using ui::FontAtlas;
using ui::FontFamily;
using ui::FontId;
using ui::Painter;
using ui::Rect;
using ui::text_size;
using ui::Ui;

namespace {

constexpr std::string_view kSeparator = " · ";

std::string utf8_of(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) base::append_utf8(out, chars[i]);
    return out;
}

}  // namespace

std::string shortened_watermark_text(std::string_view text, float max_width,
                                     const std::function<float(std::string_view)>& measure) {
    std::string current(text);
    const std::size_t sep = text.find(kSeparator);
    if (sep == std::string_view::npos) return current;
    // Split into code points, so that removing one never cuts a multi-byte letter in half.
    std::vector<char32_t> first;
    for (std::size_t i = 0; i < sep;) first.push_back(base::next_char(text, i));
    if (first.size() <= 1) return current;
    const std::string_view rest = text.substr(sep + kSeparator.size());
    // Takes out one character per round and rebuilds the line from what is left, so "…" is added
    // once however many are gone. With "abcde" the rounds give "ab…de", "a…be", "a…e" and "…a";
    // that last form is returned unmeasured, so it may still exceed the limit.
    for (;;) {
        if (measure(current) <= 0.86f * max_width) break;
        const std::size_t m = first.size();
        first.erase(first.begin() + std::ptrdiff_t(m / 2));
        const std::size_t head = (m - 1) / 2;
        current = utf8_of(first, 0, head) + "…" + utf8_of(first, head, first.size()) + std::string(kSeparator) +
                  std::string(rest);
        if (m <= 2) break;
    }
    return current;
}

WatermarkPlacement watermark_placement(Rect area, std::uint8_t corner) {
    const float w = area.width(), h = area.height();
    switch (corner) {
        case 0: return {{area.min.x + 0.08f * w, area.min.y + 0.08f * h}, {Align::Min, Align::Min}};
        case 1: return {{area.max.x - 0.06f * w, area.min.y + 0.08f * h}, {Align::Max, Align::Min}};
        case 2: return {{area.max.x - 0.06f * w, area.max.y - 0.10f * h}, {Align::Max, Align::Max}};
        default: return {{area.min.x + 0.08f * w, area.max.y - 0.10f * h}, {Align::Min, Align::Max}};
    }
}

void content_watermark_text(Ui& ui, Rect area, const app::ContentWatermark& watermark) {
    if (!(area.max.x > area.min.x) || !(area.max.y > area.min.y)) return;
    // Asked for before the text is looked at, so a watermark without text still gets another frame
    // after `refresh_ms`; 2500 becomes 2.5 seconds.
    ui.ctx().request_repaint_after(double(watermark.refresh_ms) / 1000.0);
    if (!watermark.text) return;
    const FontId font{kWatermarkTextSize, FontFamily::proportional()};
    const FontAtlas& fonts = ui.ctx().fonts();
    const std::string text = shortened_watermark_text(
        *watermark.text, area.width(), [&](std::string_view t) { return text_size(fonts, t, font).x; });
    const WatermarkPlacement at = watermark_placement(area, watermark.corner);
    Painter p = ui.painter().with_clip_rect(area);
    p.text(at.anchor, at.align, text, font, kWatermarkColour);
}

}  // namespace velqa::screens
