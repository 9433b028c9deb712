// The frame inside the shelf's modal window ("shelf"): the dialog look of the shelf (spacing,
// ink text, field and selection colours, outlines), the title as a dialog heading with its
// rule, then the open dialog's body. Call it inside modal_dialog's content every frame the
// dialog is shown; the style it pushes is undone when that content returns.
#pragma once

#include <functional>
#include <string_view>

namespace velqa::ui {
class Ui;
}

namespace velqa::screens {

void shelf_dialog_frame(ui::Ui& ui, std::string_view title, bool wide, const std::function<void(ui::Ui&)>& body);

}  // namespace velqa::screens
