// Approving a new machine by the code it shows. The code field's text lives in the
// toolkit's per-id storage until a new approval begins.
#include <imgui.h>

#include <fmt/format.h>

#include "velqa-content/link_code.hpp"
#include "velqa-ui/account_section.hpp"
#include "velqa-ui/account_widgets.hpp"
#include "velqa-ui/font_atlas.hpp"

namespace velqa::ui {

using namespace account_ui;

namespace {

// The value kept under kCodeFieldId. In states 1 and 2 approval_area copies it out, lets the field
// edit the copy and inserts it back.
struct CodeField {
    std::string text;
};
const Id kCodeFieldId = make_id("device-link-code-input", 0);

// ImGui edits a raw buffer and knows nothing of std::string, so on a resize event the string takes
// the new length. Resizing may move the characters, so Buf must be pointed at them again or ImGui
// would write to the old memory.
int grow_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(std::size_t(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

// The single-line field: monospace at 22 points, at most 32 characters.
Response code_field(Ui& ui, std::string& text) {
    // The lookup waits until the atlas is built; without a font the field uses the current one.
    // The pop below tests the same pointer, which keeps push and pop paired.
    ImFont* font = ui.ctx().fonts().built() ? ui.ctx().fonts().find(FontId{22.0f, FontFamily::monospace()}) : nullptr;
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {12.0f, 10.0f});
    ImGui::SetNextItemWidth(ui.available_width());
    const char* id = "##device-link-code";
    const ImGuiID iid = ImGui::GetID(id);
    // ImGui is told the buffer holds 33 bytes, 32 characters plus the terminator, so the string
    // must have that capacity before data() is taken.
    text.reserve(32);
    const bool changed = ImGui::InputTextWithHint(id, "ABCD-EFGH", text.data(), 33, ImGuiInputTextFlags_CallbackResize,
                                                  grow_string, &text);
    // The resize callback lets a long paste grow past the initial buffer, so the limit of 32 bytes
    // is applied again here.
    if (text.size() > 32) text.resize(32);
    ImGui::PopStyleVar();
    if (font) ImGui::PopFont();
    Response r;
    r.id = iid;
    // These ImGui queries refer to the item drawn last, so they have to come before any other
    // widget.
    r.rect = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
              {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    r.changed = changed;
    r.has_focus = ImGui::IsItemActive();
    ui.ctx().note_widget({"ABCD-EFGH", WidgetRole::TextInput, r.rect, ui.is_enabled(), false, iid});
    return r;
}

AccountAction with_request(std::uint8_t code, std::uint64_t request) {
    AccountAction a{code};
    a.numbers[0] = request;
    return a;
}

}  // namespace

std::optional<std::string> read_approval_code(std::string_view field) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!field.empty() && space(field.front())) field.remove_prefix(1);
    while (!field.empty() && space(field.back())) field.remove_suffix(1);
    if (field.starts_with(kLinkPrefix)) field.remove_prefix(kLinkPrefix.size());
    auto code = content::normalize_link_user_code(field);
    if (!code || code->size() != 8) return std::nullopt;
    return code;
}

// Whole minutes, rounded down: 59 s still reads "vừa xong", 119 s gives 1 and 120 s gives 2.
std::string approval_age_text(std::uint32_t age_s) {
    if (age_s >= 60) return fmt::format("{} phút trước", age_s / 60);
    return "vừa xong";
}

// Draws one screen per state and only reports clicks. It never changes the state itself, so the
// same screen returns each frame until the view carries another one.
std::optional<AccountAction> approval_area(Ui& ui, const AccountView& v, Color32 accent) {
    std::optional<AccountAction> out;
    IdTypeMap& store = ui.ctx().data();
    const ApprovalView& a = v.approval;
    const std::uint8_t state = a.state <= 6 ? a.state : 0;

    ui.add_space(12.0f);
    separator(ui);
    strong(ui, "Thêm thiết bị bằng mã");
    switch (state) {
        case 0:
            note(ui,
                 "Cho phép một máy mới đăng nhập cùng tài khoản: trên máy mới chọn Đăng nhập bằng thiết bị khác để lấy "
                 "mã.");
            if (button(ui, "Nhập mã của thiết bị mới", kSecondary)) {
                // Dropping the stored text makes the next approval open with an empty field;
                // otherwise the previous code would still be there.
                store.remove(kCodeFieldId);
                out = AccountAction{15};
            }
            break;
        case 1:
        case 2: {
            note(ui, "Nhập 8 ký tự đang hiện trên máy mới (dạng ABCD-EFGH).");
            // The field is drawn in state 2 as well, so the typed text stays visible during the
            // lookup, but only state 1 offers the controls that yield an action.
            CodeField field = store.get<CodeField>(kCodeFieldId) ? *store.get<CodeField>(kCodeFieldId) : CodeField{};
            const Response r = code_field(ui, field.text);
            // Must be read right after the field, since it too asks about the last item and the
            // buttons below would replace it.
            const bool lost_focus = ImGui::IsItemDeactivated();
            store.insert(kCodeFieldId, field);
            const auto code = read_approval_code(field.text);
            if (a.message) accent_text(ui, accent, *a.message);
            if (state == 1) {
                // Enter ends editing in a single-line field, so it counts as a submit only in the
                // frame the field is left. Leaving it by a click elsewhere looks nothing up.
                const bool enter = lost_focus && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
                const bool look_up = button(ui, "Tra mã", kPrimary, code.has_value());
                // The button is disabled without a valid code, but Enter bypasses the button, so
                // the code is tested here for both.
                if ((look_up || enter) && code) {
                    AccountAction l{16};
                    l.text = *code;
                    out = l;
                }
                if (button(ui, "Đóng", kSecondary)) out = AccountAction{19};
            } else {
                busy_row(ui, "Đang tìm yêu cầu đăng nhập…");
            }
            (void)r;
            break;
        }
        case 3:
        case 4:
            plain(ui, fmt::format("Máy: {} ({})", a.machine_label, a.machine_detail));
            plain(ui, fmt::format("Yêu cầu tạo {}, còn hiệu lực {}.", approval_age_text(a.age_s),
                                  countdown_text(a.remaining_s)));
            ui.label(fmt::format("Mã {}", a.code), FontId{14.0f, FontFamily::monospace()}, theme_text.pick());
            note(ui, fmt::format(
                         "Chỉ cho phép khi chính bạn đang cầm máy mới. Máy được thêm dùng chung tài khoản (tối đa {} "
                         "thiết bị) và có thể gỡ bất cứ lúc nào.",
                         kAccountDeviceLimit));
            if (a.message) accent_text(ui, accent, *a.message);
            // The answer buttons give way to the spinner while an approval or any sign-in step is
            // running, so no second answer can be given meanwhile.
            if (v.auth_progress != 0 || state == 4) {
                busy_row(ui, "Đang xử lý…");
            } else {
                // The answer carries the number of the request whose machine and code are on
                // screen, tying it to what the person has just read.
                if (button(ui, "Cho phép", kPrimary)) out = with_request(17, a.request);
                if (button(ui, "Từ chối", kDanger)) out = with_request(18, a.request);
            }
            break;
        // Reached by states 5 and 6 only, as larger values were turned into 0 above. Starting
        // again clears the field just as state 0 does.
        default:
            if (a.message) accent_text(ui, accent, *a.message);
            if (button(ui, "Thêm thiết bị khác", kSecondary)) {
                store.remove(kCodeFieldId);
                out = AccountAction{15};
            }
            if (button(ui, "Đóng", kSecondary)) out = AccountAction{19};
            break;
    }
    return out;
}

}  // namespace velqa::ui
