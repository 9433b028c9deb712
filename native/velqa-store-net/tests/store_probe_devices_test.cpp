// store-probe devices and revoke on a device-bound account of the development service: the
// list names this machine, its slot and label; removing the other machine takes it off the
// next list; this machine is never removed.
#include <gtest/gtest.h>

#include "device_rig.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;

TEST(StoreProbeDevices, ListsThisMachineAndRevokesAnother) {
    const fs::path tool = fs::path(VELQA_BINARY_DIR) / "tools/store-probe/store-probe";
    if (!fs::exists(tool)) GTEST_SKIP() << "store-probe not built";
    testing::DeviceRig rig(false);
    ASSERT_TRUE(rig.enrolled);
    // A second machine of the account, enrolled with the same access token.
    const auto endpoint = *service_endpoint_for_base_url(rig.service->address());
    const auto other_keys = new_linux_key_provider(rig.dir.path / "other", KeyStoreChoice::Files);
    const auto scope = build_key_scope(endpoint.service_id, content::parse_canonical_ulid(rig.user)->bytes,
                                       *random_nonzero_u128());
    ASSERT_TRUE(scope && other_keys->create_device_keys(*scope));
    const auto other = enroll_device(endpoint, *rig.worker.account->access_token,
                                     *other_keys->open_credential_keys(*scope), std::nullopt, rig.worker.clock);
    ASSERT_TRUE(other);
    rig.bind_session();

    const std::string probe = "TARSU_API=" + rig.service->address() + " env -u DBUS_SESSION_BUS_ADDRESS " +
                              testing::quoted(tool) + " ";
    const std::string dir = testing::quoted(rig.dir.path);
    const std::string mine = content::encode_b64url(rig.enrolled->device_id);
    const std::string theirs = content::encode_b64url(other->device_id);
    const auto listed = testing::run_shell(probe + "devices " + dir + " 2>&1");
    ASSERT_EQ(listed.status, 0) << listed.out;
    EXPECT_NE(listed.out.find("2 thiết bị"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("slot 1: Linux, epoch " + std::to_string(rig.enrolled->registration.epoch) + ", " + mine +
                              " (máy này)"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("slot 2: Linux"), std::string::npos) << listed.out;

    const auto own = testing::run_shell(probe + "revoke " + dir + " " + mine + " 2>&1");
    EXPECT_EQ(own.status, 1) << own.out;
    EXPECT_EQ(rig.requests_to("/v1/devices/revoke"), 0u);
    const auto revoked = testing::run_shell(probe + "revoke " + dir + " " + theirs + " 2>&1");
    ASSERT_EQ(revoked.status, 0) << revoked.out;
    EXPECT_NE(revoked.out.find("đã gỡ thiết bị " + theirs + " (slot 2)"), std::string::npos) << revoked.out;
    const auto after = testing::run_shell(probe + "devices " + dir + " 2>&1");
    EXPECT_NE(after.out.find("1 thiết bị"), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find(theirs), std::string::npos) << after.out;
    // No token on any line it printed.
    EXPECT_EQ((listed.out + revoked.out + after.out).find("v1."), std::string::npos);
}

}  // namespace
}  // namespace velqa::storenet
