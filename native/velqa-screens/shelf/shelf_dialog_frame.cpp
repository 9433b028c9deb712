#include "velqa-screens/shelf/shelf_dialog_frame.hpp"

#include "velqa-ui/modal_dialog.hpp"

namespace velqa::screens {

using ui::apply_dialog_content_style;
using ui::dialog_header;
using ui::DialogStyle;
using ui::Ui;

void shelf_dialog_frame(Ui& ui, std::string_view title, bool wide, const std::function<void(Ui&)>& body) {
    // The full dialog style carries the shelf's values: 10 x 10 spacing, 14 x 10 button
    // margins, 44-point controls, ink text, white (dark teal) fields, green (gold) outlines.
    apply_dialog_content_style(ui, DialogStyle::Full);
    dialog_header(ui, title, wide);
    if (body) body(ui);
}

}  // namespace velqa::screens
