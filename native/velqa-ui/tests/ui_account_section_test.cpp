/*
 * Drives the account section with synthetic pointer and text input and checks which actions,
 * labels and copied text come out. A test fills an AccountView, and each frame passes it to
 * account_section together with the delete dialog's flag; returned actions pile up in one list.
 * Clicks look up a label among the widgets of the last drawn frame, so a frame must run before any
 * lookup. The view is changed by the tests and not by the actions, which are compared as data. The
 * remaining tests call the text, size and QR helpers directly, the last one through a PNG file and
 * an external decoder.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "ui_test_support.hpp"
#include "velqa-ui/account_section.hpp"

namespace velqa::ui {
namespace {

using testing::Frames;

// The section in a column, driven with synthetic input; actions of every frame are kept.
struct Section {
    // Holds the context across frames, so an open device dialog or typed text lasts from one
    // frame() to the next. A fresh Section starts without any of it.
    Frames f;
    AccountView v;
    // Lives outside the section and is changed by it: a click can set it, and a state without
    // deletion clears it.
    bool delete_open = false;
    std::vector<AccountAction> actions;
    std::string copied;
    Section() { f.screen = {700.0f, 2400.0f}; }
    void frame(std::vector<InputEvent> e = {}) {
        FullOutput out = f.frame(
            [&](Ui& ui) {
                // A frame yields at most one action. Frames without one add nothing, so the list's
                // length tells how often a button fired.
                if (auto a = account_section(ui, v, delete_open, opaque(29, 106, 84))) actions.push_back(*a);
            },
            std::move(e));
        // Kept only when something was copied; the idle frame at the end of click() would
        // otherwise wipe the text before a test reads it.
        if (!out.copied_text.empty()) copied = out.copied_text;
    }
    // Compares whole labels, not parts, and sees the last frame only. Before the first frame()
    // there is nothing to find.
    bool shown(std::string_view label) {
        for (const auto& w : f.ctx.last_widgets())
            if (w.label == label) return true;
        return false;
    }
    // The last match in drawing order matters when a dialog repeats the label of a button beneath
    // it. The result points into the context's widget list, so use it before running another
    // frame; null when the label is absent.
    const LabelledWidget* last(std::string_view label) {
        const LabelledWidget* found = nullptr;
        for (const auto& w : f.ctx.last_widgets())
            if (w.label == label) found = &w;
        return found;
    }
    // Clicks the last widget of `label` and returns the actions that followed.
    std::vector<AccountAction> click(std::string_view label) {
        // Two idle frames let a changed view be laid out and settle before positions are read.
        frame();
        frame();
        // Dropped after the idle frames, so that what is returned comes from the press, the
        // release and the frame after it.
        actions.clear();
        const LabelledWidget* w = last(label);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the null pointer is handled below.
        EXPECT_NE(w, nullptr) << label;
        if (!w) return {};
        // Copied before the next frame, which draws the widgets anew.
        const Vec2 c = w->rect.center();
        // Press and release go into separate frames, as with a real mouse: the button is seen held
        // down once before it is let go.
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(c, PointerButton::Primary, false)});
        // One more idle frame, so a dialog opened or closed by the click is already drawn or gone
        // when the caller asks shown().
        frame();
        return actions;
    }
    // Types into the approval code field, which is found by its label "ABCD-EFGH". The click gives
    // it the focus, and the text must follow in a later frame. A missing field ends this helper
    // but not the calling test.
    void type_code(std::string_view text) {
        frame();
        const LabelledWidget* w = last("ABCD-EFGH");
        ASSERT_NE(w, nullptr);
        const Vec2 c = w->rect.center();
        frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, PointerButton::Primary, true),
               InputEvent::pointer_button(c, PointerButton::Primary, false)});
        // The whole text arrives as one event, much as a paste would deliver it.
        frame({InputEvent::typed(std::string(text))});
        frame();
    }
};

// A signed-in view with a loaded list of two devices. A row holds name, device number, whether it
// is this machine, and slot; 12 and slot 2 come back in the removal action, and list version 7
// comes back in both enrolment and removal.
AccountView signed_in_with_devices() {
    AccountView v;
    v.account_state = std::uint8_t(AccountState::SignedIn);
    v.account_id = "01J9Z5W3K7";
    v.devices_enabled = true;
    v.device_list_state = 2;
    v.device_list_version = 7;
    v.device_rows = {{"Máy bàn", 11, true, 1}, {"Điện thoại cũ", 12, false, 2}};
    return v;
}

// Clicks one button per row and compares the complete action, so a wrong code, a stray payload or
// a second action fails the row.
TEST(AccountSection, ButtonsYieldTheirCodesAndPayloads) {
    struct Row {
        std::string name;
        std::function<void(AccountView&)> setup;
        std::string label;
        AccountAction expected;
    };
    // The two page buttons share code 20 and differ only in this text, so the code alone would not
    // tell them apart.
    auto with_text = [](std::uint8_t c, std::string t) {
        AccountAction a{c};
        a.text = std::move(t);
        return a;
    };
    // Only numbers[0] is set: the list version for enrolment (7), the request number for approving
    // and denying (42).
    auto with_number = [](std::uint8_t c, std::uint64_t n) {
        AccountAction a{c};
        a.numbers[0] = n;
        return a;
    };
    // A setup changes just the fields its button depends on. Where it starts from
    // signed_in_with_devices(), that assignment replaces the whole view and so has to come before
    // the other fields.
    const Row rows[] = {
        {"guest google", [](AccountView& v) { v.account_state = 1, v.google_available = true; },
         "Đăng nhập bằng Google", AccountAction{1}},
        {"guest apple", [](AccountView& v) { v.account_state = 1, v.apple_available = true; }, "Đăng nhập bằng Apple",
         AccountAction{2}},
        {"link guest", [](AccountView& v) { v.account_state = 1, v.google_available = v.can_link_guest = true; },
         "Liên kết khách với Google để giữ tiến độ", AccountAction{3}},
        {"add apple", [](AccountView& v) { v.account_state = 2, v.google_available = v.apple_available = true; },
         "Thêm cách đăng nhập Apple", AccountAction{6}},
        {"cancel sign-in", [](AccountView& v) { v.google_available = true, v.auth_progress = 3; }, "Hủy đăng nhập",
         AccountAction{7}},
        {"save progress", [](AccountView& v) { v.account_state = 1, v.show_save_progress = true; }, "Lưu lại tiến độ",
         AccountAction{0}},
        {"sign out", [](AccountView& v) { v.account_state = 2; }, "Đăng xuất trên thiết bị này", AccountAction{8}},
        {"check again", [](AccountView& v) { v.account_state = 6; }, "Kiểm tra lại", AccountAction{21}},
        {"recreate guest", [](AccountView& v) { v.account_state = 7; }, "Dùng lại tính năng cần tài khoản",
         AccountAction{22}},
        {"privacy page", [](AccountView& v) { v.account_state = 7; }, "Phạm vi xóa và dữ liệu được giữ",
         with_text(20, account_privacy_page())},
        {"support page", [](AccountView& v) { v.account_state = 8; }, "Hỗ trợ xác minh tài khoản",
         with_text(20, account_support_page())},
        {"start link", [](AccountView& v) { v.account_state = 1, v.google_available = v.link_enabled = true; },
         "Đăng nhập bằng thiết bị khác", AccountAction{13}},
        {"cancel link",
         [](AccountView& v) { v.account_state = 1, v.google_available = v.link_enabled = true, v.link.state = 1; },
         "Hủy", AccountAction{14}},
        {"new code",
         [](AccountView& v) { v.account_state = 4, v.google_available = v.link_enabled = true, v.link.state = 3; },
         "Tạo mã mới", AccountAction{13}},
        {"refresh devices", [](AccountView& v) { v = signed_in_with_devices(); }, "Làm mới danh sách",
         AccountAction{9}},
        {"enrol", [](AccountView& v) { v = signed_in_with_devices(); }, "Dùng tài khoản trên máy này",
         with_number(10, 7)},
        {"begin approval", [](AccountView& v) { v = signed_in_with_devices(), v.link_enabled = true; },
         "Nhập mã của thiết bị mới", AccountAction{15}},
        {"approve",
         [](AccountView& v) {
             // Request 42 must return in the action, which ties the answer to the request that was
             // on screen.
             v = signed_in_with_devices(), v.link_enabled = true, v.approval.state = 3, v.approval.request = 42;
         },
         "Cho phép", with_number(17, 42)},
        {"deny",
         [](AccountView& v) {
             v = signed_in_with_devices(), v.link_enabled = true, v.approval.state = 3, v.approval.request = 42;
         },
         "Từ chối", with_number(18, 42)},
        {"close approval",
         [](AccountView& v) { v = signed_in_with_devices(), v.link_enabled = true, v.approval.state = 5; }, "Đóng",
         AccountAction{19}},
        {"take local progress", [](AccountView& v) { v.account_state = 2, v.progress_offer_account = "Lan Anh"; },
         "Gộp vào tài khoản này", AccountAction{23}},
        {"keep local progress apart", [](AccountView& v) { v.account_state = 2, v.progress_offer_account = "Lan Anh"; },
         "Không gộp", AccountAction{24}},
    };
    // A new Section for each row keeps focus, dialogs and collected actions from leaking into the
    // next one.
    for (const Row& r : rows) {
        Section s;
        r.setup(s.v);
        EXPECT_EQ(s.click(r.label), (std::vector<AccountAction>{r.expected})) << r.name;
    }
}

// Checks labels without clicking. The hidden list is as important as the shown one: it holds
// buttons that must not be offered while another step is running.
TEST(AccountSection, WhatEachStateShows) {
    struct Row {
        std::string name;
        std::function<void(AccountView&)> setup;
        std::vector<std::string> shown, hidden;
    };
    // An empty list means that side is not checked for the row. The expected texts are whole
    // labels, so a changed word or number in a sentence fails it.
    const Row rows[] = {
        {"no provider",
         [](AccountView& v) { v.account_state = 1; },
         {"Ứng dụng tự tạo một tài khoản khách khi bạn vào Zuze zuv ed để đồng bộ tiến độ học. Bạn có thể xóa tài "
          "khoản "
          "này và dữ liệu gắn với nó trên máy chủ ngay tại đây."},
         {"Đăng nhập bằng Google", "Một tài khoản dùng được trên tối đa 3 thiết bị."}},
        {"opening",
         [](AccountView& v) { v.google_available = true, v.auth_progress = 6; },
         {"Đang mở tài khoản…"},
         {"Hủy đăng nhập", "Đăng nhập bằng Google"}},
        {"verify with google only",
         [](AccountView& v) { v.account_state = 2, v.google_available = true, v.auth_progress = 1; },
         {"Xác minh lại tài khoản", "Đăng nhập bằng Google", "Hủy xác minh"},
         {"Đăng nhập bằng Apple"}},
        {"signing out",
         [](AccountView& v) { v.account_state = 3, v.google_available = true; },
         {"Đang đăng xuất trên thiết bị này…"},
         {"Đăng nhập bằng Google"}},
        {"delete retry",
         [](AccountView& v) { v.account_state = 2, v.delete_message = "Không gửi được yêu cầu xóa."; },
         {"Không gửi được yêu cầu xóa.", "Thử lại xóa tài khoản"},
         {"Xóa tài khoản và dữ liệu"}},
        {"three devices still enrol",
         [](AccountView& v) {
             v = signed_in_with_devices();
             // With the third row the limit is reached but not passed: 3 / 3 still offers
             // enrolment, while the next row's 5 / 3 does not.
             v.device_rows.push_back({"Laptop", 13, false, 3});
         },
         {"Đang dùng 3 / 3 thiết bị", "Dùng tài khoản trên máy này", "1. Máy bàn · Máy này", "2. Điện thoại cũ"},
         {}},
        {"five devices",
         [](AccountView& v) {
             // Adds devices 3, 4 and 5 to the two already there, which gives the five that the
             // label counts.
             v = signed_in_with_devices();
             for (std::uint8_t i = 3; i <= 5; ++i) v.device_rows.push_back({"Máy", i, false, i});
         },
         {"Đang dùng 5 / 3 thiết bị"},
         {"Dùng tài khoản trên máy này"}},
        {"sign-in running hides device buttons",
         [](AccountView& v) { v = signed_in_with_devices(), v.auth_progress = 5; },
         {},
         {"Gỡ thiết bị", "Dùng tài khoản trên máy này", "Làm mới danh sách"}},
        {"loading list",
         [](AccountView& v) { v = signed_in_with_devices(), v.device_list_state = 1; },
         {"Đang lấy danh sách thiết bị…"},
         {}},
        {"updating list",
         [](AccountView& v) { v = signed_in_with_devices(), v.device_list_state = 3; },
         {"Đang cập nhật thiết bị…"},
         {"Xóa tài khoản và dữ liệu"}},
        {"link waiting",
         [](AccountView& v) {
             // 125 seconds left must read 2:05, the same value that the countdown test checks
             // directly.
             v.account_state = 1, v.google_available = v.link_enabled = true, v.link.state = 2;
             v.link.user_code = "ABCD-EFGH", v.link.qr_text = "tarsu://link?code=ABCD-EFGH", v.link.remaining_s = 125;
         },
         {"Mã QR đăng nhập", "ABCD-EFGH", "Mã hết hạn sau 2:05", "Đang chờ cho phép…"},
         {"Đăng nhập bằng Google", "Thiết bị đang dùng: ."}},
        {"approval busy while signing in",
         [](AccountView& v) {
             // The approval state is the one that offers allow and deny in the action table; a
             // sign-in in progress alone replaces both with the busy text.
             v = signed_in_with_devices(), v.link_enabled = true, v.approval.state = 3, v.auth_progress = 2;
         },
         {"Đang xử lý…"},
         {"Cho phép", "Từ chối"}},
        {"progress offer names the account",
         [](AccountView& v) { v.account_state = 2, v.progress_offer_account = "Lan Anh", v.progress_offer_lessons = 3; },
         {"Lan Anh",
          "Máy này còn tiến độ học của 3 bài ngoài tài khoản này (lúc chưa đăng nhập hoặc của tài khoản khách). Gộp "
          "tiến độ đó vào tài khoản trên?",
          "Gộp vào tài khoản này", "Không gộp"},
         {}},
        {"no offer", [](AccountView& v) { v.account_state = 2; }, {}, {"Gộp vào tài khoản này", "Không gộp"}},
    };
    for (const Row& r : rows) {
        Section s;
        r.setup(s.v);
        // A second frame lets anything that depends on the first layout appear before the labels
        // are checked.
        s.frame();
        s.frame();
        for (const auto& t : r.shown) EXPECT_TRUE(s.shown(t)) << r.name << ": " << t;
        for (const auto& t : r.hidden) EXPECT_FALSE(s.shown(t)) << r.name << ": " << t;
    }
}

TEST(AccountSection, CopyingTheIdYieldsNoAction) {
    Section s;
    s.v.account_state = 1;
    s.v.account_id = "01J9Z5W3K7Q4";
    // Copying is settled inside the interface: the text leaves through the frame's output, and the
    // application gets no action to handle.
    EXPECT_TRUE(s.click("Sao chép mã").empty());
    EXPECT_EQ(s.copied, "01J9Z5W3K7Q4");
}

TEST(AccountSection, DeleteConfirmation) {
    Section s;
    s.v.account_state = 2;
    // The first click only opens the confirmation. Nothing is sent until the dialog's own button
    // is pressed.
    EXPECT_TRUE(s.click("Xóa tài khoản và dữ liệu").empty());
    EXPECT_TRUE(s.delete_open);
    // The shorter label names the dialog's button; lookups compare whole labels, so the longer one
    // on the section is not hit. The code is 21, the same as for "Kiểm tra lại".
    EXPECT_EQ(s.click("Xóa tài khoản"), (std::vector<AccountAction>{AccountAction{21}}));
    EXPECT_FALSE(s.delete_open);

    Section out;
    out.v.account_state = 4;  // signed out: no deletion offered
    // Forced open as if the account had signed out while the dialog was up. A single frame has to
    // clear the flag and must not draw the dialog even once.
    out.delete_open = true;
    out.frame();
    EXPECT_FALSE(out.delete_open);
    EXPECT_FALSE(out.shown("Giữ lại"));
}

TEST(AccountSection, DeviceRemovalAfterConfirmationAndAStaleOneCloses) {
    Section s;
    s.v = signed_in_with_devices();
    // Of the row buttons the last one is hit, which belongs to slot 2. It opens the dialog,
    // recognised by its "Giữ lại" button, and yields nothing yet.
    EXPECT_TRUE(s.click("Gỡ thiết bị").empty());
    EXPECT_TRUE(s.shown("Giữ lại"));
    // Expected removal: slot 2, device number 12, and list version 7, the version the user was
    // looking at.
    AccountAction remove{11};
    remove.slot = 2;
    remove.numbers[0] = 12;
    remove.numbers[1] = 7;
    EXPECT_EQ(s.click("Gỡ thiết bị"), (std::vector<AccountAction>{remove}));  // the dialog's button is drawn last
    EXPECT_FALSE(s.shown("Giữ lại"));

    Section stale;
    stale.v = signed_in_with_devices();
    // Opens the confirmation without a click. The numbers 11, 2 and 12 are the action code, slot
    // and device number of the removal expected above.
    set_pending_device_change(stale.f.ctx, stale.v, 11, 2, 12);
    stale.frame();
    EXPECT_TRUE(stale.shown("Giữ lại"));
    stale.v.device_rows.pop_back();  // the list was fetched again without that machine
    // A newer version goes with the shortened list, as after a real fetch. The open dialog now
    // speaks of a device that is gone, so it must close by itself and send nothing.
    stale.v.device_list_version = 8;
    stale.actions.clear();
    stale.frame();
    stale.frame();
    EXPECT_FALSE(stale.shown("Giữ lại"));
    EXPECT_TRUE(stale.actions.empty());
}

TEST(AccountSection, ApprovalCodeTypedOrPasted) {
    // Lower case with a space and a full link must both end as the same eight capitals without a
    // separator.
    for (std::string_view typed : {"abcd efgh", "tarsu://link?code=ABCD-EFGH"}) {
        Section s;
        s.v = signed_in_with_devices();
        s.v.link_enabled = true;
        s.v.approval.state = 1;
        s.type_code(typed);
        AccountAction look{16};
        look.text = "ABCDEFGH";
        EXPECT_EQ(s.click("Tra mã"), (std::vector<AccountAction>{look})) << typed;
    }
    Section seven;
    seven.v = signed_in_with_devices();
    seven.v.link_enabled = true;
    seven.v.approval.state = 1;
    seven.type_code("ABCD-EFG");
    const LabelledWidget* b = seven.last("Tra mã");
    // The button has to be there but disabled; checking for its presence first keeps a missing
    // button from passing as a disabled one.
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->enabled);

    // The same reading without the interface: outer and inner spaces go, letters become capitals,
    // a link gives up its code, and seven characters yield no code at all.
    EXPECT_EQ(read_approval_code("  abcd efgh "), "ABCDEFGH");
    EXPECT_EQ(read_approval_code("tarsu://link?code=ABCD-EFGH"), "ABCDEFGH");
    EXPECT_EQ(read_approval_code("ABCDEFG"), std::nullopt);
}

TEST(AccountSection, AgesCountdownsAndSizes) {
    // Ages are cut down to whole minutes, not rounded: 179 seconds are 2 minutes, and 59 seconds
    // are still "just now".
    EXPECT_EQ(approval_age_text(59), "vừa xong");
    EXPECT_EQ(approval_age_text(60), "1 phút trước");
    EXPECT_EQ(approval_age_text(179), "2 phút trước");
    EXPECT_EQ(countdown_text(125), "2:05");
    // Seconds keep two digits and the minute stays even when it is zero.
    EXPECT_EQ(countdown_text(5), "0:05");
    // The side is held between limits: 100 is raised to 160 and 400 lowered to 240.
    EXPECT_FLOAT_EQ(link_qr_side(100), 160.0f);
    EXPECT_FLOAT_EQ(link_qr_side(400), 240.0f);
    // Modules of 8 points would take 200 and leave 20 on each side, less than the four light
    // modules a QR code needs around it; at 7 the margin of 32.5 exceeds the required 28.
    EXPECT_FLOAT_EQ(qr_module_size(240, 25), 7.0f);  // a version-2 symbol: 175 points, 32.5 of margin each side
    // The button follows the available width up to 400, so 600 is cut and 200 passes unchanged.
    EXPECT_FLOAT_EQ(signin_button_width(600), 400.0f);
    EXPECT_FLOAT_EQ(signin_button_width(200), 200.0f);
    EXPECT_FLOAT_EQ(apple_artwork_size(400).x, 280.0f);
    EXPECT_NEAR(apple_artwork_size(200).y, 31.43f, 0.01f);
}

// Proves that a reader gets the link back from the drawn symbol, which a check of the encoder's
// modules alone could not show.
TEST(AccountSection, TheLinkQrDecodesWithZbar) {
    const auto qr = encode_link_qr("tarsu://link?code=ABCD-EFGH");
    ASSERT_TRUE(qr.has_value());
    // Version 2 holds 26 bytes at level M, one too few for this link. Version 3 has 17 + 4 x 3 =
    // 29 modules a side.
    EXPECT_EQ(qr->size, 29);  // 27 bytes in byte mode: version 3 at level M
    // The skip comes after the size checks, so those still run on a machine without the decoder.
    if (std::system("command -v zbarimg > /dev/null 2>&1") != 0) GTEST_SKIP() << "zbarimg (zbar-tools) is missing";
    // The symbol as the section draws it in 240 points: 7-point modules, centred, on white.
    const int side = 240, m = int(qr_module_size(240, qr->size)), off = (side - m * qr->size) / 2;
    // Starts all white, so the margin around the symbol is already right and only dark modules
    // need painting.
    std::vector<std::uint8_t> grey(std::size_t(side) * side, 255);
    // Each dark module becomes a black square of m x m pixels, shifted by the margin in both
    // directions.
    for (int y = 0; y < qr->size; ++y)
        for (int x = 0; x < qr->size; ++x)
            if (qr->dark[std::size_t(y * qr->size + x)])
                for (int dy = 0; dy < m; ++dy)
                    for (int dx = 0; dx < m; ++dx) grey[std::size_t((off + y * m + dy) * side + off + x * m + dx)] = 0;
    const auto path = std::filesystem::temp_directory_path() / "tarsu-link-qr-test.png";
    png_image img{};
    // libpng's simplified interface refuses an image whose version field is not set; the zeroed
    // structure covers the fields left out here.
    img.version = PNG_IMAGE_VERSION;
    img.width = side;
    img.height = side;
    img.format = PNG_FORMAT_GRAY;
    // The first 0 says no conversion to 8 bits is wanted, the second lets libpng take the row
    // length from the width, and a grey image has no colour map.
    ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, grey.data(), 0, nullptr));
    // The raw option prints the bare text without the symbol type in front, and the quiet one
    // leaves out the summary.
    FILE* p = popen(("zbarimg --raw -q " + path.string()).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    // The count that was read sets the string's length below; when nothing is decoded it is 0 and
    // the comparison fails.
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    // Waits for the decoder to finish before its input file is removed.
    pclose(p);
    std::filesystem::remove(path);
    // The decoder ends a symbol's text with a line break, so the expected text has one too.
    EXPECT_EQ(std::string(buf, n), "tarsu://link?code=ABCD-EFGH\n");
}

}  // namespace
}  // namespace velqa::ui
