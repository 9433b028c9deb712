// Pointer extras of custom-painted controls: a tooltip shown while the pointer rests on a
// control, and the double click. Main thread, inside a frame.
#pragma once
#include <string_view>

#include "velqa-ui/context.hpp"

namespace velqa::ui {

// Shows `text` beside the pointer while `target` is hovered.
void hover_tooltip(Ui& ui, const Response& target, std::string_view text);
// True in the frame of the second primary press of a double click on `target`.
bool double_clicked(Ui& ui, const Response& target);

}  // namespace velqa::ui
