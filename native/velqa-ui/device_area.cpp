// The account's learning devices: the list, enrolment, and removal or replacement after a
// confirmation dialog. The change awaiting confirmation is kept per account id.
#include <fmt/format.h>

#include "velqa-ui/account_section.hpp"
#include "velqa-ui/account_widgets.hpp"
#include "velqa-ui/modal_dialog.hpp"

namespace velqa::ui {

using namespace account_ui;

namespace {

// A row is identified by slot and epoch together: the same slot with another epoch does not match.
// The version is that of the list on screen when the change was chosen.
struct PendingDeviceChange {
    std::uint8_t kind = 0;  // 11 remove, 12 replace
    std::uint8_t slot = 0;
    std::uint64_t epoch = 0, version = 0;
};

// With the account id in the key, a change begun under one account is not found under the next.
Id pending_id(const AccountView& v) {
    if (!v.account_id) return make_id("device-change", "no-account");
    return make_id("device-change", *v.account_id);
}

// Decides whether a stored change may still be shown. It fails while auth_progress is non-zero,
// while the list is not in state 2, or once the list version has moved: a change stored at version
// 7 is dropped when the view comes with version 8. Its row must also still exist and not be this
// machine.
bool still_valid(const PendingDeviceChange& c, const AccountView& v) {
    if (v.auth_progress != 0 || v.device_list_state != 2) return false;
    if ((c.kind != 11 && c.kind != 12) || c.version != v.device_list_version) return false;
    for (const DeviceRow& r : v.device_rows)
        if (r.slot == c.slot && r.epoch == c.epoch && !r.this_device) return true;
    return false;
}

const DeviceRow* row_of(const AccountView& v, const PendingDeviceChange& c) {
    for (const DeviceRow& r : v.device_rows)
        if (r.slot == c.slot && r.epoch == c.epoch) return &r;
    return nullptr;
}

}  // namespace

void set_pending_device_change(Context& ctx, const AccountView& v, std::uint8_t kind, std::uint8_t slot,
                               std::uint64_t epoch) {
    // Stamped with the current list version, so the next device_area call can judge through
    // still_valid whether to open the dialog or drop the entry.
    ctx.data().insert(pending_id(v), PendingDeviceChange{kind, slot, epoch, v.device_list_version});
}

std::optional<AccountAction> device_area(Ui& ui, const AccountView& v, Color32 accent) {
    std::optional<AccountAction> out;
    IdTypeMap& store = ui.ctx().data();
    const Id id = pending_id(v);
    std::optional<PendingDeviceChange> pending;
    // The rest of the function works on a copy and writes it back at the end. A stale change is
    // not copied, and so gets removed there.
    if (auto* p = store.get<PendingDeviceChange>(id); p && still_valid(*p, v)) pending = *p;
    const bool quiet = v.auth_progress == 0;

    ui.add_space(12.0f);
    separator(ui);
    strong(ui, "Thiết bị học");
    switch (v.device_list_state) {
        case 0:
            if (button(ui, "Xem thiết bị của tôi", kSecondary)) out = AccountAction{9};
            break;
        case 2:
            plain(ui, fmt::format("Đang dùng {} / {} thiết bị", v.device_rows.size(), kAccountDeviceLimit));
            note(ui, "Gỡ hoặc thay một máy không làm mất tiến độ của tài khoản.");
            for (const DeviceRow& r : v.device_rows) {
                ui.add_space(8.0f);
                plain(ui, fmt::format("{}. {}{}{}", r.slot, r.label, r.since.empty() ? "" : " · " + r.since,
                                      r.this_device ? " · Máy này" : ""));
                if (r.this_device || !quiet) continue;
                // The rows repeat the same button labels, so slot and epoch go into the id scope
                // to keep their widgets apart.
                ui.with_id(fmt::format("device-{}-{}", r.slot, r.epoch), [&](Ui& scoped) {
                    scoped.horizontal([&](Ui& row) {
                        // A click here sends no action yet: it fills pending, and the dialog
                        // further down opens in the same frame.
                        if (!v.this_device_registered &&
                            themed_button(row, "Thay bằng máy này", kSecondary, true, false))
                            pending = PendingDeviceChange{12, r.slot, r.epoch, v.device_list_version};
                        if (themed_button(row, "Gỡ thiết bị", kSecondary, true, false))
                            pending = PendingDeviceChange{11, r.slot, r.epoch, v.device_list_version};
                    });
                });
            }
            ui.add_space(8.0f);
            if (quiet && v.device_rows.size() < 5 && !v.this_device_registered &&
                button(ui, "Dùng tài khoản trên máy này", kSecondary)) {
                AccountAction a{10};
                a.numbers[0] = v.device_list_version;
                out = a;
            }
            if (quiet && button(ui, "Làm mới danh sách", kSecondary)) out = AccountAction{9};
            break;
        default:
            busy_row(ui, v.device_list_state == 1 ? "Đang lấy danh sách thiết bị…" : "Đang cập nhật thiết bị…");
            break;
    }
    if (v.device_message) accent_text(ui, accent, *v.device_message);

    if (pending) {
        const bool remove = pending->kind == 11;
        const char* title = remove ? "Gỡ thiết bị học?" : "Thay thiết bị học?";
        const DeviceRow* r = row_of(v, *pending);
        const std::string name = r ? fmt::format("{}. {}", r->slot, r->label) : fmt::format("{}", pending->slot);
        // The callback changes out and pending by reference, and the code below relies on both
        // being final when modal_dialog returns.
        modal_dialog(ui.ctx(), title, "device-mutation", false, [&](Ui& d) {
            apply_dialog_content_style(d, DialogStyle::Full);
            dialog_header(d, title, wide_layout());
            plain(d, remove ? fmt::format("Gỡ thiết bị {} khỏi tài khoản?", name)
                            : fmt::format("Thay thiết bị {} bằng máy này?", name));
            note(d, "Máy cũ vẫn giữ dữ liệu đã lưu trên máy nhưng không còn đồng bộ với tài khoản.");
            if (button(d, remove ? "Gỡ thiết bị" : "Thay bằng máy này", kDanger)) {
                // The kind doubles as the action code. The fields are copied before the reset
                // empties pending. Here numbers hold the epoch, then the version, whereas action
                // 10 puts the version first.
                AccountAction a{pending->kind};
                a.slot = pending->slot;
                a.numbers[0] = pending->epoch;
                a.numbers[1] = pending->version;
                out = a;
                pending.reset();
            }
            if (pending && button(d, "Giữ lại", kSecondary)) pending.reset();
        });
    }
    // A fresh click, a confirmation, a cancel and a stale entry are all settled here; without the
    // removal an answered dialog would come back next frame.
    if (pending)
        store.insert(id, *pending);
    else
        store.remove(id);

    // An action from the approval area replaces one chosen above in the same frame.
    if (v.link_enabled)
        if (auto a = approval_area(ui, v, accent)) out = std::move(a);
    return out;
}

}  // namespace velqa::ui
