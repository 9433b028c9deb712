// Frameless text editors bound to a std::string, for screens that paint their own field
// around them: one line or several, under a fixed toolkit id (so the hint or the place may
// change without losing the caret), with a hint while empty, a font size, colours and a
// desired width. The response says whether the text changed, whether the editor has the
// keyboard and whether editing ended this frame (`lost_focus`). The widget is listed as a
// TextInput under its hint (or its id when there is none). Main thread, inside a frame.
#pragma once
#include <string>
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::ui {

struct TextEditorLook {
    float text_size = 16.0f;
    Color32 text;
    Color32 hint;
    float desired_width = 0.0f;  // 0: the rectangle's width
};

// One line in `rect`, vertically centred.
Response text_line_editor(Ui& ui, std::string& text, std::string_view id, Rect rect, std::string_view hint,
                          const TextEditorLook& look);
// Several lines filling `rect`; Enter starts a new line.
Response text_block_editor(Ui& ui, std::string& text, std::string_view id, Rect rect, std::string_view hint,
                           const TextEditorLook& look);

}  // namespace velqa::ui
