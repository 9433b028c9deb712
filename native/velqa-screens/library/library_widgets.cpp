/*
 * Draws the thin rule and the compact text field of the library's narrow pieces. The field lets
 * ImGui edit a std::string in place: the input call hands over the string's own buffer, and the
 * resize callback keeps the string's length and the buffer pointer in step.
 */
#include "velqa-screens/library/library_widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace velqa::screens {

using ui::palette_accent_veil;
using ui::Rect;
using ui::Response;
using ui::Stroke;
using ui::Ui;
using ui::WidgetRole;

namespace {

int grow_compact_field(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // Resizing may move the characters to a new allocation, so ImGui must be given the new
        // pointer before it writes on.
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(std::size_t(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

}  // namespace

void library_separator(Ui& ui) {
    const Rect r = ui.allocate_exact_size({ui.available_width(), 1.0f});
    ui.painter().hline(r.min.x, r.max.x, r.center().y, Stroke{1.0f, palette_accent_veil()});
}

Response compact_text_field(Ui& ui, std::string& text, std::string_view hint, float width) {
    Response r;
    // In a scope, so that the field keeps to a row like the toolkit's own items.
    ui.scope([&](Ui& s) {
        const std::string id = "##compact-" + std::string(hint);
        // ImGui expects a terminated string, which a string_view doesn't promise, hence the copy.
        const std::string hint_z(hint);
        // Four points of margin: a year still fits in a 48-point field.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {4.0f, 6.0f});
        ImGui::SetNextItemWidth(width);
        r.changed = ImGui::InputTextWithHint(id.c_str(), hint_z.c_str(), text.data(), text.capacity() + 1,
                                             ImGuiInputTextFlags_CallbackResize, grow_compact_field, &text);
        ImGui::PopStyleVar();
        // These queries describe the last submitted item, so they must stay ahead of any other
        // widget.
        r.id = ImGui::GetItemID();
        r.rect = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                  {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
        r.enabled = s.is_enabled();
        r.hovered = ImGui::IsItemHovered();
        r.has_focus = ImGui::IsItemActive();
        r.lost_focus = ImGui::IsItemDeactivated();
        s.ctx().note_widget({std::string(hint), WidgetRole::TextInput, r.rect, r.enabled, false, r.id});
    });
    return r;
}

}  // namespace velqa::screens
