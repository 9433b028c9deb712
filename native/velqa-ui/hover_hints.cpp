#include "velqa-ui/hover_hints.hpp"

#include <imgui.h>

#include <string>

#include "velqa-ui/palette.hpp"

namespace velqa::ui {

void hover_tooltip(Ui& ui, const Response& target, std::string_view text) {
    if (!target.hovered || text.empty()) return;
    ImGui::BeginTooltip();
    Ui tip(ui.ctx());
    // One line: a new tooltip has no width yet to wrap at.
    tip.horizontal([&](Ui& row) { row.label(text, FontId{14.0f}, theme_text.pick()); });
    ImGui::EndTooltip();
}

bool double_clicked(Ui&, const Response& target) {
    return target.enabled && target.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
}

}  // namespace velqa::ui
