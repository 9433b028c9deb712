/*
 * Turns a string into painted rows: the input is normalised to NFC, split or cut into rows by the
 * chosen wrap mode, then measured and stacked from the top. Every width comes from the same font
 * at the same size, so breaking, cutting and the final size agree with each other. text_size is
 * the unwrapped layout with its rows thrown away. Nothing is kept between calls.
 */
#include "velqa-ui/text.hpp"

#include <imgui.h>

#include <cmath>

#include "velqa-base/text.hpp"
#include "velqa-ui/font_atlas.hpp"

namespace velqa::ui {
namespace {

float width_of(ImFont* f, float size, std::string_view s) {
    // ImGui takes a null end pointer as "measure up to the terminator", and an empty view may hold
    // null, so it never gets that far.
    if (s.empty()) return 0.0f;
    return f->CalcTextSizeA(size, 1e9f, 0.0f, s.data(), s.data() + s.size()).x;
}

// Byte length of the UTF-8 sequence starting with `c` (1 for a stray byte).
std::size_t seq_len(unsigned char c) {
    // The lead byte alone decides: 0xE1, which starts many Vietnamese letters, masks to 0xE0 and
    // gives 3. Continuation bytes (0x80 to 0xBF) match no pattern and count as 1.
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

constexpr std::string_view kEllipsis = "…";

// Appends at least one row, even for an empty line, so blank lines keep their height. Each pass
// consumes at least one byte, which is what ends the loop.
void wrap_line(ImFont* f, float size, std::string_view line, float max_width, std::vector<std::string>& rows) {
    while (true) {
        if (width_of(f, size, line) <= max_width || line.empty()) {
            rows.emplace_back(line);
            return;
        }
        const char* end = f->CalcWordWrapPositionA(size / f->FontSize, line.data(), line.data() + line.size(),
                                                   max_width);
        std::size_t n = std::size_t(end - line.data());
        if (n == 0) n = seq_len((unsigned char)line[0]);  // not even one glyph fits: take one
        std::string_view head = line.substr(0, n);
        while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
        rows.emplace_back(head);
        line.remove_prefix(n);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        // Only spaces were left after the break, and they earn no row of their own.
        if (line.empty()) return;
    }
}

}  // namespace

Galley layout_text(const FontAtlas& fonts, std::string_view raw, FontId font, float max_width, TextWrap mode) {
    Galley g;
    g.font = font;
    ImFont* f = fonts.find(font);
    // An unknown font gives a galley with no rows and zero size, not an error.
    if (!f) return g;
    const std::string text = base::nfc(raw);
    fonts.note_missing(font, text);
    const float size = font.size;
    const float line_h = size;  // the toolkit's own line advance
    std::vector<std::string> rows;
    if (mode == TextWrap::Truncate) {
        std::string_view line = text;
        if (auto nl = line.find('\n'); nl != std::string_view::npos) line = line.substr(0, nl);
        // Text after a newline counts as cut, so the ellipsis appears even when the first line
        // fits.
        const bool cut_line = line.size() != text.size();
        if (!cut_line && width_of(f, size, line) <= max_width) {
            rows.emplace_back(line);
        } else {
            // Longest prefix, on a code point boundary, that fits with the ellipsis.
            const float budget = max_width - width_of(f, size, kEllipsis);
            // Stays 0 when the ellipsis alone uses up the width; the row is then just the
            // ellipsis.
            std::size_t fit = 0;
            float w = 0.0f;
            for (std::size_t i = 0; i < line.size();) {
                // Clamped so that a sequence cut short at the end of the line is not read past.
                const std::size_t n = std::min(seq_len((unsigned char)line[i]), line.size() - i);
                // The whole prefix is measured again each time rather than adding up glyph widths.
                w = width_of(f, size, line.substr(0, i + n));
                if (w > budget) break;
                i += n;
                fit = i;
            }
            std::string row(line.substr(0, fit));
            while (!row.empty() && row.back() == ' ') row.pop_back();
            rows.push_back(row + std::string(kEllipsis));
            g.elided = true;
        }
    } else {
        std::string_view rest = text;
        while (true) {
            const auto nl = rest.find('\n');
            // With no newline left, npos takes the rest of the text. "a\n" gives two rows, the
            // second one empty.
            const std::string_view line = rest.substr(0, nl);
            if (mode == TextWrap::Wrap) {
                wrap_line(f, size, line, max_width, rows);
            } else {
                rows.emplace_back(line);
            }
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
    }
    float y = 0.0f;
    for (auto& r : rows) {
        // Measured before the string is moved into the galley.
        const float w = width_of(f, size, r);
        g.size.x = std::max(g.size.x, w);
        g.rows.push_back(GalleyRow{std::move(r), {0.0f, y}, w});
        y += line_h;
    }
    g.size.y = y;
    return g;
}

Vec2 text_size(const FontAtlas& fonts, std::string_view text, FontId font) {
    return layout_text(fonts, text, font, 0.0f, TextWrap::None).size;
}

}  // namespace velqa::ui
