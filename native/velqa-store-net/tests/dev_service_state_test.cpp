// The development service over restarts on one state folder: accounts, tokens and devices
// kept, and each account's study progress answered apart.
#include <gtest/gtest.h>

#include "catalog_fixture.hpp"
#include "auth_routes.hpp"
#include "loopback_service.hpp"
#include "oidc_routes.hpp"
#include "velqa-base/json.hpp"
#include "velqa-store-net/device/enrollment.hpp"
#include "velqa-store-net/device/list.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;

// Runs the development service in process and talks to it over its HTTP routes, with the content
// and state folders held by the fixture instead of the service. A test writes state through call()
// or issue_session, calls restart(), and reads again: whatever still answers must have come from
// the state folder. Answers are compared as exact text, so key order and number format count too.
class DevServiceState : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_catalog_fixture(content.path);
        // Seeds one progress row at 30000 ms for the second item. The sample learners start with
        // this row and guests must not see it.
        testing::write_fixture_file(content.path / "progress.json",
                                    R"({"items":[{"item_id":"01HZ0000000000000000000002","position_ms":30000,)"
                                    R"("completed":false,"updated_ms":5}]})");
        restart();
    }
    // Called by SetUp and again in mid-test. It returns void because the ASSERT macros need that.
    void restart() {
        // The old service is destroyed before the next one starts, so the two never have the state
        // folder open together and nothing held in memory carries over.
        service = nullptr;
        devservice::Options o;
        o.content_dir = content.path;
        o.state_dir = state.path;
        service = testing::start_loopback_service(o);
        ASSERT_NE(service, nullptr);
        // The new service may listen at another address, so the endpoint is worked out again on
        // each restart; an endpoint kept from before could point at nothing.
        auto e = service_endpoint_for_base_url(service->address());
        ASSERT_TRUE(e);
        endpoint = *e;
    }
    // The body, or "STATUS" of a refusal.
    std::string call(std::string_view method, std::string_view path, std::optional<std::string> token,
                     std::string body = {}) {
        const std::vector<std::uint8_t> bytes(body.begin(), body.end());
        // An empty body is sent as no body at all. The span views `bytes`, which lives until the
        // call has returned.
        const auto got = service_json_call(
            endpoint, method, path, token,
            body.empty() ? std::nullopt : std::optional(std::span<const std::uint8_t>(bytes)), kMaxAuthorizedReply);
        // A refusal becomes its status in digits, such as "401", so one string comparison covers
        // both success and refusal.
        if (!got) return std::to_string(got.error().status);
        return std::string(got->begin(), got->end());
    }
    struct Guest {
        std::string access, refresh;
    };
    Guest guest(std::string_view device_hex) {
        const auto doc = base::parse_json(call("POST", "/v1/auth/guest", std::nullopt,
                                               R"({"device_id":")" + std::string(device_hex) +
                                                   R"(","display_name":"Khách"})"));
        // EXPECT instead of ASSERT, since a function that returns a value cannot use the fatal
        // form.
        EXPECT_TRUE(doc);
        const auto& o = *doc->if_object();
        return {*o.at("access_token").if_string(), *o.at("refresh_token").if_string()};
    }
    static std::string saved(std::string_view id, std::uint64_t ms) {
        return R"({"item_id":")" + std::string(id) + R"(","position_ms":)" + std::to_string(ms) +
               R"(,"completed":false,"updated_ms":9})";
    }

    // Declared before `service`, so the folders are destroyed after it and outlast a running
    // service.
    testing::ScratchDir content, state;
    std::unique_ptr<devservice::DevService> service;
    ServiceEndpoint endpoint;
};

constexpr std::string_view kLesson = "01HZ0000000000000000000001";
constexpr std::string_view kSeeded = "01HZ0000000000000000000002";

TEST_F(DevServiceState, EachAccountsProgressIsItsOwnAndOutlivesARestart) {
    const Guest a = guest("00112233445566778899aabbccddeeff");
    const Guest b = guest("ffeeddccbbaa99887766554433221100");
    const auto& learners = devservice::sample_learners();
    // Learner sessions are issued directly on the service object, without a sign-in request. The
    // same tokens are used after restart(), so they have to be kept as well.
    const std::string learner1 = service->auth_routes().issue_session(learners[0].id).first;
    const std::string learner2 = service->auth_routes().issue_session(learners[1].id).first;

    EXPECT_EQ(call("GET", "/v1/store/progress", std::nullopt), "401");
    EXPECT_EQ(call("PUT", "/v1/store/progress/" + std::string(kLesson), std::nullopt, saved(kLesson, 1)), "401");
    EXPECT_EQ(call("GET", "/v1/store/progress", "at-unknown"), "401");
    // Two accounts write the same item with different positions, 4000 and 50000. If rows were
    // keyed by item alone, the second write would replace the first and the reports below would
    // differ.
    EXPECT_EQ(call("PUT", "/v1/store/progress/" + std::string(kLesson), a.access, saved(kLesson, 4000)), R"({"ok":true})");
    EXPECT_EQ(call("PUT", "/v1/store/progress/" + std::string(kLesson), learner1, saved(kLesson, 50000)),
              R"({"ok":true})");

    // The seeded row keeps updated_ms 5 while rows written by the test carry 9, so the expected
    // text also shows which source a row came from.
    const std::string seed_row =
        R"({"item_id":")" + std::string(kSeeded) + R"(","position_ms":30000,"completed":false,"updated_ms":5})";
    const auto row = [](std::string_view id, std::uint64_t ms) {
        return R"({"item_id":")" + std::string(id) + R"(","position_ms":)" + std::to_string(ms) +
               R"(,"completed":false,"updated_ms":9})";
    };
    // The same four reports run before and after the restart, so the restart may not change a byte
    // of them. Learner 1 gets its own row followed by the seeded one; learner 2, who wrote
    // nothing, gets the seeded row alone.
    const auto expect_reports = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(call("GET", "/v1/store/progress", a.access), R"({"items":[)" + row(kLesson, 4000) + "]}");
        // A guest never gets the sample learners' rows.
        EXPECT_EQ(call("GET", "/v1/store/progress", b.access), R"({"items":[]})");
        EXPECT_EQ(call("GET", "/v1/store/progress", learner1),
                  R"({"items":[)" + row(kLesson, 50000) + "," + seed_row + "]}");
        EXPECT_EQ(call("GET", "/v1/store/progress", learner2), R"({"items":[)" + seed_row + "]}");
    };
    expect_reports("first run");

    restart();
    expect_reports("after a restart");
    // The count includes the two guests made before the restart, so it is restored and does not
    // begin again at zero.
    EXPECT_EQ(service->guests_made(), 2u);
    // The refresh token kept still rotates, and the one it replaced is refused.
    const auto rotated = base::parse_json(call("POST", "/v1/auth/refresh", std::nullopt,
                                               R"({"refresh_token":")" + a.refresh + R"("})"));
    ASSERT_TRUE(rotated) << "refresh after restart";
    // This restart falls between the rotation and the replay of the old token, so the refusal must
    // come from saved state and not from the memory of the service that rotated it.
    restart();
    EXPECT_EQ(call("POST", "/v1/auth/refresh", std::nullopt, R"({"refresh_token":")" + a.refresh + R"("})"), "401");
    // The rotated access token was also issued before the second restart, and must lead to the
    // same account, whose row is still at 4000.
    const std::string next_access = *rotated->if_object()->at("access_token").if_string();
    EXPECT_EQ(call("GET", "/v1/store/progress", next_access), R"({"items":[)" + row(kLesson, 4000) + "]}");
    // Masking with perms::all leaves the nine read, write and execute bits, so equality means
    // exactly 0600: nothing for group or others.
    EXPECT_EQ(fs::status(state.path / "accounts.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(state.path / "account-progress.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// An enrolled device keeps its slot and epoch over a restart, and epochs go on counting.
TEST_F(DevServiceState, DevicesOutliveARestart) {
    const auto& learner = devservice::sample_learners()[0].id;
    const std::string token = service->auth_routes().issue_session(learner).first;
    const auto provider = new_linux_key_provider(state.path / "machine", KeyStoreChoice::Files);
    // Each n gives a device id of fifteen zero bytes and n, hence its own key scope: enroll(1) and
    // enroll(2) are two devices of one learner. The keys are created before the handle is opened
    // for enrolment.
    const auto enroll = [&](std::uint8_t n) {
        Id16 device{};
        device[15] = n;
        const auto scope = build_key_scope(endpoint.service_id, content::parse_canonical_ulid(learner)->bytes, device);
        EXPECT_TRUE(scope && provider->create_device_keys(*scope));
        return enroll_device(endpoint, token, *provider->open_credential_keys(*scope), std::nullopt,
                             system_worker_clock());
    };
    const auto first = enroll(1);
    ASSERT_TRUE(first);
    restart();
    // The list comes from the restarted service, while `first` holds what the earlier one answered
    // at enrolment.
    const auto listed = list_devices(endpoint, token);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].device_id, first->device_id);
    EXPECT_EQ((*listed)[0].slot, first->registration.slot);
    EXPECT_EQ((*listed)[0].epoch, first->registration.epoch);
    const auto second = enroll(2);
    ASSERT_TRUE(second);
    // A counter that began again after the restart would hand out an epoch already used. The slot
    // must differ because the first device still holds its own.
    EXPECT_GT(second->registration.epoch, first->registration.epoch);
    EXPECT_NE(second->registration.slot, first->registration.slot);
}

TEST_F(DevServiceState, ADeletedAccountStaysDeletedOverARestart) {
    const Guest a = guest("00112233445566778899aabbccddeeff");
    // Both tokens of the guest are tried after the restart: the refresh token must not bring the
    // account back, and the access token must not outlive it.
    EXPECT_EQ(call("DELETE", "/v1/me", a.access), R"({"status":"deleted"})");
    restart();
    EXPECT_EQ(call("POST", "/v1/auth/refresh", std::nullopt, R"({"refresh_token":")" + a.refresh + R"("})"), "401");
    EXPECT_EQ(call("GET", "/v1/store/progress", a.access), "401");
}

}  // namespace
}  // namespace velqa::storenet
