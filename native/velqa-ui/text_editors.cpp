/*
 * Draws an ImGui text input straight over a std::string, stripped of its frame so that the
 * caller's own field shows through. Both public editors go through one routine that pushes font
 * and style, submits the widget, pops the style and then reads the item's state into a Response.
 * The string's own storage is ImGui's edit buffer, and a resize callback keeps its length and
 * address in step while typing.
 */
#include "velqa-ui/text_editors.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace velqa::ui {
namespace {

// ImGui calls this when the edited length changes. The resize may move the storage, so the new
// address has to go back through Buf, or ImGui would go on writing to the old one.
int grow_editor_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(std::size_t(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

ImU32 packed(Color32 c) { return pack(c); }

Response run_text_editor(Ui& ui, std::string& text, std::string_view id, Rect rect, std::string_view hint,
                const TextEditorLook& look, bool multi_line) {
    const std::string toolkit_id = "##editor-" + std::string(id);
    const float width = look.desired_width > 0.0f ? look.desired_width : rect.width();
    // Stays null until the atlas is built, and the current ImGui font is used. The pop further
    // down tests the same pointer, which keeps push and pop paired.
    ImFont* font = ui.ctx().fonts().built() ? ui.ctx().fonts().find(FontId{look.text_size}) : nullptr;
    if (font) ImGui::PushFont(font);
    // Equal padding above and below centres the line: a 40 high rectangle with a 16 font gets 12
    // on each side. The font must be pushed first, because GetFontSize reads the current one.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        {0.0f, multi_line ? 0.0f : std::max(0.0f, (rect.height() - ImGui::GetFontSize()) * 0.5f)});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // Zero is fully transparent in all three frame states. The five colours and two style
    // variables pushed here must match the counts popped below.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0u);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0u);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0u);
    ImGui::PushStyleColor(ImGuiCol_Text, packed(look.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, packed(look.hint));
    ImGui::SetCursorScreenPos({rect.min.x, rect.min.y});
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    bool changed = false;
    if (multi_line) {
        // The size includes the terminator, hence capacity plus one. Sizes are kept at 1 or more
        // because ImGui gives zero and negative ones a special meaning.
        changed = ImGui::InputTextMultiline(toolkit_id.c_str(), text.data(), text.capacity() + 1,
                                            {std::max(1.0f, width), std::max(1.0f, rect.height())}, flags,
                                            grow_editor_string, &text);
        // The multi-line input has no hint of its own, so it is painted by hand. It goes away as
        // soon as the editor is active, while the one-line hint stays until something is typed.
        if (text.empty() && !hint.empty() && !ImGui::IsItemActive()) {
            const std::string hint_z(hint);
            ImGui::GetWindowDrawList()->AddText({rect.min.x + ImGui::GetStyle().FramePadding.x, rect.min.y},
                                                packed(look.hint), hint_z.c_str());
        }
    } else {
        const std::string hint_z(hint);
        ImGui::SetNextItemWidth(std::max(1.0f, width));
        changed = ImGui::InputTextWithHint(toolkit_id.c_str(), hint_z.c_str(), text.data(), text.capacity() + 1,
                                           flags, grow_editor_string, &text);
    }
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);
    if (font) ImGui::PopFont();
    Response r;
    // The item queries from here on describe the last submitted item, so no other widget may come
    // between the input and these reads.
    r.id = ImGui::GetItemID();
    r.rect = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
              {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    r.enabled = ui.is_enabled();
    r.changed = changed;
    r.hovered = ImGui::IsItemHovered();
    r.has_focus = ImGui::IsItemActive();
    // True only in the frame where editing ends, whether or not the text changed.
    r.lost_focus = ImGui::IsItemDeactivated();
    ui.ctx().note_widget({std::string(hint.empty() ? id : hint), WidgetRole::TextInput, r.rect, r.enabled, false, r.id});
    return r;
}

}  // namespace

Response text_line_editor(Ui& ui, std::string& text, std::string_view id, Rect rect, std::string_view hint,
                          const TextEditorLook& look) {
    return run_text_editor(ui, text, id, rect, hint, look, false);
}

Response text_block_editor(Ui& ui, std::string& text, std::string_view id, Rect rect, std::string_view hint,
                           const TextEditorLook& look) {
    return run_text_editor(ui, text, id, rect, hint, look, true);
}

}  // namespace velqa::ui
