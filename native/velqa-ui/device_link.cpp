// The device-link sign-in of this machine and its QR code.
#include <qrcodegen/qrcodegen.hpp>

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "velqa-ui/account_section.hpp"
#include "velqa-ui/account_widgets.hpp"

namespace velqa::ui {

using namespace account_ui;

// The lower bound wins over the space given: 100 available still yields 160, while 300 yields 240.
float link_qr_side(float available) { return std::clamp(available, 160.0f, 240.0f); }

// The 8 adds four blank modules on either side, the quiet zone of the QR standard. Flooring keeps
// modules a whole size: side 240 with 29 modules is 240 / 37, so 6. The minimum of 1 keeps them
// drawable when the side is too small.
float qr_module_size(float side, int modules) { return std::max(std::floor(side / float(modules + 8)), 1.0f); }

// Minutes are not folded into hours: 125 gives "2:05" and 3600 gives "60:00".
std::string countdown_text(std::uint32_t s) { return fmt::format("{}:{:02}", s / 60, s % 60); }

std::optional<QrSymbol> encode_link_qr(std::string_view text) {
    try {
        // encodeText takes a null-terminated string, which a string_view does not promise, hence
        // the copy.
        const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(std::string(text).c_str(),
                                                                   qrcodegen::QrCode::Ecc::MEDIUM);
        QrSymbol s;
        s.size = qr.getSize();
        // Stored row by row; link_qr_code reads it back with the same index formula.
        s.dark.resize(std::size_t(s.size) * std::size_t(s.size));
        for (int y = 0; y < s.size; ++y)
            for (int x = 0; x < s.size; ++x)
                s.dark[std::size_t(y) * std::size_t(s.size) + std::size_t(x)] = qr.getModule(x, y);
        return s;
    } catch (const std::exception&) {  // the library throws when the text does not fit
        return std::nullopt;
    }
}

void link_qr_code(Ui& ui, const LinkView& link, float side) {
    const Response r = ui.allocate_response({side, side}, Sense::hover(), "Mã QR đăng nhập", WidgetRole::Label);
    Painter p = ui.painter();
    // Fixed white instead of a theme colour, so the black modules and the blank margin keep their
    // contrast. If encoding fails the square stays empty, and the user code below is still shown.
    p.rect_filled(r.rect, CornerRadius::same(6), opaque(255, 255, 255));
    if (auto qr = encode_link_qr(link.qr_text)) {
        // Flooring leaves spare room, which is split evenly: 29 modules of 6 are 174 wide, so in a
        // side of 240 the symbol starts 33 in from the edges.
        const float m = qr_module_size(side, qr->size), w = m * float(qr->size);
        const Vec2 o{r.rect.min.x + (side - w) / 2.0f, r.rect.min.y + (side - w) / 2.0f};
        for (int y = 0; y < qr->size; ++y)
            for (int x = 0; x < qr->size; ++x)
                if (qr->dark[std::size_t(y) * std::size_t(qr->size) + std::size_t(x)])
                    p.rect_filled(Rect::from_min_size({o.x + float(x) * m, o.y + float(y) * m}, {m, m}), {},
                                  opaque(0, 0, 0));
    }
    ui.add_space(8.0f);
    ui.label(link.user_code, FontId{34.0f, FontFamily::monospace()}, theme_text.pick());
    plain(ui, fmt::format("Mã hết hạn sau {}", countdown_text(link.remaining_s)));
}

// The slot is written on a click alone, so otherwise an action the caller already put there stays.
// Action 13 asks for a code and 14 cancels.
void device_link_signin(Ui& ui, const AccountView& v, Color32 accent, std::optional<AccountAction>& slot) {
    const LinkView& l = v.link;
    switch (l.state) {
        case 0:
            ui.add_space(6.0f);
            if (button(ui, "Đăng nhập bằng thiết bị khác", kSecondary)) slot = AccountAction{13};
            note(ui,
                 "Dùng điện thoại hoặc máy tính đã đăng nhập Tarsu để cho phép máy này bằng mã QR hoặc mã 8 ký tự.");
            if (l.message) accent_text(ui, accent, *l.message);
            break;
        case 1:
            busy_row(ui, "Đang tạo mã đăng nhập…");
            if (button(ui, "Hủy", kSecondary)) slot = AccountAction{14};
            break;
        case 2:
            strong(ui, "Đăng nhập bằng thiết bị khác");
            note(ui,
                 "Trên thiết bị đã đăng nhập: Cài đặt › Tài khoản › Thêm thiết bị bằng mã, rồi nhập mã dưới đây (hoặc "
                 "quét "
                 "QR).");
            ui.add_space(6.0f);
            link_qr_code(ui, l, link_qr_side(ui.available_width()));
            busy_row(ui, "Đang chờ cho phép…");
            if (l.message) accent_text(ui, accent, *l.message);
            if (!l.devices_in_use.empty())
                ui.label(fmt::format("Thiết bị đang dùng: {}.", fmt::join(l.devices_in_use, ", ")), FontId{12.5f},
                         theme_text_muted.pick());
            note(ui, "Mã chỉ dùng một lần. Không gửi mã cho người khác.");
            if (button(ui, "Hủy", kSecondary)) slot = AccountAction{14};
            // The countdown has to move without input; half a second is shorter than its
            // one-second step.
            ui.ctx().request_repaint_after(0.5);
            break;
        default:
            strong(ui, "Đăng nhập bằng thiết bị khác");
            // State 3 has a fixed text that takes precedence over the message; other states
            // landing here show the message if there is one.
            if (l.state == 3)
                accent_text(ui, accent, "Mã đã hết hạn.");
            else if (l.message)
                accent_text(ui, accent, *l.message);
            if (button(ui, "Tạo mã mới", kPrimary)) slot = AccountAction{13};
            if (button(ui, "Hủy", kSecondary)) slot = AccountAction{14};
            break;
    }
}

}  // namespace velqa::ui
