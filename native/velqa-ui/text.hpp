// Text for painting: NFC normalisation (the toolkit draws by code point, so Vietnamese
// needs precomposed letters and no shaping) and layout into rows, either wrapped at a
// width or cut to one row ending in "…".
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "velqa-ui/fonts.hpp"
#include "velqa-ui/geometry.hpp"

namespace velqa::ui {

class FontAtlas;

enum class TextWrap : std::uint8_t {
    None,      // one row per "\n"-separated line, whatever its width
    Wrap,      // break at spaces (or anywhere in a long word) to fit the width
    Truncate,  // a single row cut to fit the width, ending in "…"
};

struct GalleyRow {
    std::string text;
    Vec2 offset;  // top-left of the row within the galley
    float width = 0.0f;
};

struct Galley {
    std::vector<GalleyRow> rows;
    Vec2 size;
    FontId font;
    bool elided = false;
};

// `text` is normalised to NFC first. `max_width` is ignored for TextWrap::None.
Galley layout_text(const FontAtlas& fonts, std::string_view text, FontId font, float max_width, TextWrap mode);
// Width and height of text laid out on one line.
Vec2 text_size(const FontAtlas& fonts, std::string_view text, FontId font);

}  // namespace velqa::ui
