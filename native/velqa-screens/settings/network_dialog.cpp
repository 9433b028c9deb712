/*
 * Lays out the body of the dialog for using an outside network file and reports what the user
 * pressed. Nothing is carried out here: network_dialog_body reads a view of the current state,
 * draws from it, and returns command bytes, an optional link and a close flag for its caller to
 * act on. The help text sits in a scrolling part with the link buttons, while consent, file
 * choice, revert and close stay below it. Consent is not stored here either, so a tick lasts only
 * if the view passed on later frames carries it.
 */
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "velqa-engine/outside_network.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/settings/settings_page.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"

#ifndef VELQA_NETWORK_RELEASE_LINK
// The build may define this address itself; this value is used only when it does not.
#define VELQA_NETWORK_RELEASE_LINK "https://code.test/engine-projects/engine-nnue/releases"
#endif
#ifndef VELQA_NETWORK_HOME_LINK
#define VELQA_NETWORK_HOME_LINK "https://engine.test/"
#endif

namespace velqa::screens {

using ui::apply_dialog_content_style;
using ui::Color32;
using ui::CornerRadius;
using ui::dialog_accent;
using ui::dialog_heading;
using ui::dialog_scroll_body;
using ui::DialogStyle;
using ui::FontId;
using ui::Galley;
using ui::is_liquid_light;
using ui::kPrimary;
using ui::kSecondary;
using ui::kTransparent;
using ui::opaque;
using ui::Painter;
using ui::Rect;
using ui::Response;
using ui::Sense;
using ui::TextWrap;
using ui::themed_button;
using ui::Ui;
using ui::WidgetRole;

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view network_release_link() { return VELQA_NETWORK_RELEASE_LINK; }
std::string_view network_home_link() { return VELQA_NETWORK_HOME_LINK; }

namespace {

// There are five steps: the two adjacent literals without a comma between them form the fourth.
// The numbers are added when the steps are drawn, so the texts carry none.
constexpr std::string_view kSteps[] = {
    "Mở trang phát hành chính thức ở dưới, tải gói bản mới nhất (tệp .7z).",
    "Giải nén, chỉ cần lấy tệp mạng pikafish.nnue (khoảng 50 MB). Không cần và không dùng chương trình trong gói.",
    "Đọc cảnh báo và phần từ chối trách nhiệm, đánh dấu đồng ý.",
    "Bấm “Chọn tệp mạng NNUE…” và chọn pikafish.nnue. Tarsu tự kiểm mạng (nạp, đi thử, tìm đúng nước chiếu hết) rồi "
    "mới bật.",
    "Muốn quay lại mạng của Tarsu, bấm “Dùng mạng của Tarsu B”.",
};

// The theme is looked up on each call, so a theme change shows the next time the dialog is drawn.
Color32 dialog_text() { return is_liquid_light() ? opaque(24, 61, 52) : opaque(242, 234, 214); }
Color32 muted_line() { return is_liquid_light() ? opaque(70, 98, 90) : opaque(169, 184, 173); }
Color32 warning_line() { return is_liquid_light() ? opaque(154, 90, 18) : opaque(232, 150, 120); }

// A tick box with its label; true when toggled this frame.
bool consent_box(Ui& ui, bool& on, std::string_view label) {
    const FontId font{15.0f};
    Painter p = ui.painter();
    // The 34 points are the 30 before the text and 4 at its right. The lower bound keeps the wrap
    // width from going negative in a narrow dialog.
    Galley g = p.layout(label, font, std::max(0.0f, ui.available_width() - 34.0f), TextWrap::Wrap);
    // The label is laid out first because its wrapped height sets the row height, which is never
    // under 28 so that the 20 point box fits.
    const Rect r = ui.allocate_exact_size({ui.available_width(), std::max(28.0f, g.size.y)});
    // The whole row is the click target, label included, not just the box.
    const Response resp = ui.interact(r, ui.id_of(label), Sense::clicks(), label, WidgetRole::Checkbox, on);
    const Rect box = Rect::from_min_size({r.min.x, r.min.y + 4.0f}, {20.0f, 20.0f});
    p.rect(box, CornerRadius::same(4), on ? dialog_accent() : kTransparent, {1.5f, dialog_accent()});
    if (on) {
        const Color32 tick = is_liquid_light() ? opaque(255, 255, 255) : opaque(13, 25, 21);
        // The tick is two strokes meeting at one point. Relative to the 20 point box they run from
        // (4, 10) to (8.5, 15) and then up to (16, 5).
        p.line_segment({box.min.x + 4.0f, box.center().y}, {box.min.x + 8.5f, box.max.y - 5.0f}, {2.0f, tick});
        p.line_segment({box.min.x + 8.5f, box.max.y - 5.0f}, {box.max.x - 4.0f, box.min.y + 5.0f}, {2.0f, tick});
    }
    p.galley({r.min.x + 30.0f, r.min.y + 2.0f}, std::move(g), dialog_text());
    // Flipped only after painting, so the box shows the old value for this frame while the caller
    // already sees the new one.
    if (resp.clicked) on = !on;
    return resp.clicked;
}

}  // namespace

// Returns the address of the link button pressed in this frame, or nothing. It opens no page
// itself.
std::optional<std::string> network_help_text(Ui& ui) {
    std::optional<std::string> link;
    for (std::size_t i = 0; i < std::size(kSteps); ++i)
        ui.label(fmt::format("{}. {}", i + 1, kSteps[i]), FontId{16.0f}, dialog_text());
    if (themed_button(ui, "Pikafish — trang phát hành chính thức (GitHub)", kSecondary, true, true))
        link = std::string(network_release_link());
    if (themed_button(ui, "Pikafish — trang chủ", kSecondary, true, true)) link = std::string(network_home_link());
    ui.label(
        "Cảnh báo: chỉ chọn tệp mạng tải từ nguồn chính thức. Mạng ngoài thay mạng chấm thế cờ của Tarsu B khi "
        "làm đối thủ và gợi ý, nên sức cờ và phong cách có thể khác; tính năng Đánh giá ván vẫn dùng mạng của "
        "Tarsu B.",
        FontId{15.0f}, warning_line());
    ui.label(
        "Từ chối trách nhiệm: tệp mạng NNUE ngoài là dữ liệu của bên thứ ba. Tarsu không phát triển, không phân "
        "phối, không tải hộ và không bảo đảm nguồn gốc, độ chính xác hay khả năng tương thích của tệp đó, và "
        "không chịu trách nhiệm về bất kỳ lỗi hay thiệt hại nào phát sinh khi bạn sử dụng. Việc tải và dùng tệp "
        "mạng do bạn tự quyết định và tự chịu trách nhiệm, kể cả việc tuân theo điều khoản của nhà phát triển.",
        FontId{16.0f}, dialog_text());
    return link;
}

NetworkDialogResult network_dialog_body(Ui& ui, std::string_view title, const OutsideNetworkView& net) {
    using Net = engine::OutsideNetworkAction;
    // The result carries plain bytes, so each enum value is narrowed here.
    auto command = [](Net a) { return std::uint8_t(a); };
    NetworkDialogResult out;
    apply_dialog_content_style(ui, DialogStyle::Full);
    dialog_heading(ui, title, true);
    ui.add_space(4.0f);
    ui.label(net.label, FontId{15.0f}, muted_line());
    if (net.report) ui.label(*net.report, FontId{15.0f}, muted_line());
    // The scrolling part is given 45% of the screen height, for example 360 points on a screen 800
    // high, which leaves room for the buttons below it.
    dialog_scroll_body(ui, 0.45f * ui.ctx().screen_size().y, [&](Ui& body) { out.link = network_help_text(body); });
    // A local copy, because consent_box writes to its argument and the view is read-only. The
    // changed value leaves only as a ConsentOn or ConsentOff command.
    bool accepted = net.accepted;
    if (consent_box(ui, accepted, "Tôi đã đọc cảnh báo và đồng ý phần từ chối trách nhiệm"))
        out.commands.push_back(command(accepted ? Net::ConsentOn : Net::ConsentOff));
    // During a test the progress line replaces both the last failure and the file button, so a
    // second file cannot be chosen from here.
    if (net.testing) {
        ui.label("Đang tự kiểm mạng (nạp, đi thử, tìm nước chiếu hết)…", FontId{15.0f}, muted_line());
    } else {
        if (net.failure) ui.label(*net.failure, FontId{15.0f}, warning_line());
        // Takes net.accepted, not the local copy, so a tick made in this frame does not count for
        // the button until the view reports it.
        if (themed_button(ui, "Chọn tệp mạng NNUE…", kPrimary, net.accepted, true))
            out.commands.push_back(command(Net::ChooseFile));
    }
    // Reverting and closing are drawn outside the branch above, so both remain available while a
    // test is running.
    if (themed_button(ui, "Dùng mạng của Tarsu B", kSecondary, true, true)) out.commands.push_back(command(Net::Revert));
    if (themed_button(ui, "Đóng", kSecondary, true, true)) out.close = true;
    return out;
}

}  // namespace velqa::screens
