/*
 * Checks how the account screen and the device host exchange data: screen actions become device
 * actions with the right fields, enrolment times become local text, and host state is copied into
 * the view. The tests build the state by hand and compare plain values, with no network or stored
 * account involved.
 */
#include "velqa-shell-desktop/hosts/account_devices.hpp"

#include <gtest/gtest.h>

#include "velqa-account-host/account/device_link.hpp"

namespace velqa::shell {
namespace {

// The number pair is read differently by tag. Tag 11 takes epoch 7 and revision 41 from {7, 41},
// while tags 10 and 17 take the revision from the first number.
TEST(AccountDevices, SectionActionsCarryTheirPayload) {
    ui::AccountAction remove{11, 2, {7, 41}, {}};
    const auto r = device_action_of(remove);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->slot, 2);
    EXPECT_EQ(r->epoch, 7);
    EXPECT_EQ(r->revision, 41u);
    const auto enrol = device_action_of(ui::AccountAction{10, 0, {5, 0}, {}});
    ASSERT_TRUE(enrol);
    EXPECT_EQ(enrol->revision, 5u);
    const auto approve = device_action_of(ui::AccountAction{17, 0, {9, 0}, {}});
    ASSERT_TRUE(approve);
    EXPECT_EQ(approve->revision, 9u);
    const auto code = device_action_of(ui::AccountAction{16, 0, {0, 0}, "ABCDEFGH"});
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text, "ABCDEFGH");
    // These tags must yield no device action. The cast to int makes a failure print the number,
    // since a uint8_t would be streamed as a character.
    for (std::uint8_t tag : {0, 8, 13, 14, 20, 21}) EXPECT_FALSE(device_action_of(ui::AccountAction{tag})) << int(tag);
}

// The expected texts are seven hours ahead of UTC and drop the seconds, so 03:06:40 reads 10:06.
// The last two rows are one millisecond apart and pin the change of date at local midnight. Zero
// and negative times give empty text.
TEST(AccountDevices, EnrolmentTimesReadOnTheLearnersClock) {
    const struct {
        std::int64_t ms;
        std::string_view text;
    } rows[] = {
        {0, ""},
        {-5, ""},
        {1'798'600'000'000, "đăng ký 30/12/2026 10:06"},  // 03:06:40 UTC
        {1'798'563'599'999, "đăng ký 29/12/2026 23:59"},  // 16:59:59.999 UTC
        {1'798'563'600'000, "đăng ký 30/12/2026 00:00"},
    };
    for (const auto& r : rows) EXPECT_EQ(device_registered_text(r.ms), r.text) << r.ms;
}

TEST(AccountDevices, ViewFieldsFollowTheHost) {
    accounthost::AccountHost h;
    // device_state gives a reference into the host, so these assignments are what fill_device_view
    // later reads from h.
    accounthost::DeviceState& d = accounthost::device_state(h);
    d.rows = {{"Máy bàn", 1, true, 1, 4, 0}, {"Laptop", 2, false, 3, 9, 1'798'600'000'000}};
    d.list_revision = 6;
    d.list_state = 2;
    d.this_device_listed = true;
    d.error_text = "lỗi";
    d.approval_state = 3;
    d.form_revision = 12;
    d.code_text = "ABCD-EFGH";
    d.platform_name = "Linux";
    accounthost::DeviceLinkState& l = accounthost::link_state(h);
    l.phase = 2;
    l.code_text = "K7QM-2X9P";
    l.qr_text = "tarsu://link?code=K7QM-2X9P";
    l.seconds_left = 90;
    ui::AccountView v;
    fill_device_view(h, v);
    // An ASSERT, because the checks below index the rows and must not run on a shorter list.
    ASSERT_EQ(v.device_rows.size(), 2u);
    EXPECT_EQ(v.device_rows[1].slot, 3);
    EXPECT_EQ(v.device_rows[1].epoch, 9u);
    EXPECT_TRUE(v.device_rows[0].this_device);
    // Two machines of one label are told apart by when they were enrolled.
    EXPECT_EQ(v.device_rows[0].since, "");
    EXPECT_EQ(v.device_rows[1].since, device_registered_text(1'798'600'000'000));
    EXPECT_EQ(v.device_list_version, 6u);
    EXPECT_EQ(v.device_list_state, 2);
    EXPECT_TRUE(v.this_device_registered);
    EXPECT_EQ(v.device_message, "lỗi");
    EXPECT_EQ(v.approval.request, 12u);
    EXPECT_EQ(v.approval.machine_detail, "Linux");
    EXPECT_EQ(v.link.state, 2);
    EXPECT_EQ(v.link.remaining_s, 90u);
    EXPECT_EQ(v.link.qr_text, "tarsu://link?code=K7QM-2X9P");
    // Nobody signed in, linking never confirmed: neither area is offered.
    EXPECT_FALSE(v.devices_enabled);
    EXPECT_FALSE(v.link_enabled);
}

}  // namespace
}  // namespace velqa::shell
