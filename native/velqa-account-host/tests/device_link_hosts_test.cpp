// Two hosts on one development service, each over a real account worker the test runs
// between passes: B asks for a code, A looks it up and allows it, B is signed in, A lists
// both machines and removes B.
#include <gtest/gtest.h>

#include <thread>

#include "device_rig.hpp"
#include "velqa-account-host/account/device_link.hpp"
#include "velqa-account-host/account/devices.hpp"
#include "velqa-account-host/account/sign_in.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

namespace velqa::accounthost {
namespace {

using namespace std::chrono_literals;

// Stands in for the worker's thread: handles what is queued on the caller's thread, then returns.
// The replies wait in their channels, so a result shows in the host's state only after its next
// poll pass.
void hosts_run_worker(storenet::AccountWorker& worker, const store::ClientLink& link) {
    while (auto c = link.commands->try_receive()) storenet::handle_account_command(worker, std::move(*c));
}

// Splits one count into whole seconds and the rest: 1'500'000'000 ns gives {1, 500'000'000}.
content::Instant hosts_instant(std::chrono::nanoseconds since_boot) {
    return {since_boot.count() / 1'000'000'000, std::uint32_t(since_boot.count() % 1'000'000'000)};
}

TEST(DeviceLinkHosts, ANewMachineJoinsAndIsRemoved) {
    storenet::testing::DeviceRig rig;
    ASSERT_TRUE(rig.enrolled);
    rig.worker.signed_in->store(true);
    ASSERT_TRUE(storenet::device_bound_access_token(rig.worker));
    const std::string address = rig.service->address();

    AccountHost a;
    // A uses the rig's own link, so running rig.worker answers A's commands. Its owner fields are
    // set by hand because A goes through no sign-in here.
    a.service = rig.link;
    a.store_dir = rig.dir.path;
    a.service_address = address;
    a.owner_known = true;
    a.owner_id = rig.user;
    a.device_registered->store(true);

    storenet::testing::ScratchDir b_dir;
    store::ClientLink b_link = store::new_client_link();
    // B gets its own link, directory and key provider and shares just the service address with A,
    // so that the service sees a second machine.
    storenet::AccountWorker b_worker = storenet::new_account_worker(
        b_link, address, b_dir.path,
        std::make_shared<storenet::CredentialContext>(storenet::CredentialContext{
            b_dir.path, "tarsu-content-local-v1",
            storenet::new_linux_key_provider(b_dir.path, storenet::KeyStoreChoice::Files)}));
    AccountHost b;
    b.service = b_link;
    b.store_dir = b_dir.path;
    b.service_address = address;
    // B's clock runs ahead when the test skips a poll interval.
    std::chrono::nanoseconds skew{0};
    // skew is captured by reference, so raising it later moves B's clock at once.
    b.clocks.monotonic = [&skew] { return hosts_instant(std::chrono::steady_clock::now().time_since_epoch() + skew); };

    // The probe thread asks the service whether it links.
    for (int i = 0; i < 500 && !link_offered(b); ++i) {
        (void)poll_devices(b);
        // The answer comes from another thread, so the passes are spread out: 500 rounds of 2 ms
        // give it at least one second.
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(link_offered(b));
    device_link_action(b, 13);
    // The start command waits in the link until here; the pass that follows takes the ticket and
    // shows the code.
    hosts_run_worker(b_worker, b_link);
    (void)poll_devices(b);
    ASSERT_EQ(link_state(b).phase, 2);
    const std::string code = link_state(b).code_text;
    EXPECT_EQ(link_state(b).qr_text, "tarsu://link?code=" + code);
    EXPECT_GT(link_state(b).seconds_left, 200u);

    device_action(a, DeviceAction{15});
    // Action 15 opens the code form and 16 submits the text. B's code goes in exactly as B
    // displays it.
    device_action(a, DeviceAction{16, 0, 0, 0, code});
    hosts_run_worker(rig.worker, rig.link);
    (void)poll_devices(a);
    // A reference into A's state, so the checks further down see what later passes changed.
    DeviceState& d = device_state(a);
    ASSERT_EQ(d.approval_state, 3) << d.approval_message.value_or("");
    EXPECT_EQ(d.platform_name, "Linux");
    EXPECT_EQ(d.code_text, code);
    // An approval names the form revision it was made on, and one that names another revision is
    // ignored.
    device_action(a, DeviceAction{17, 0, 0, d.form_revision});
    hosts_run_worker(rig.worker, rig.link);
    (void)poll_devices(a);
    EXPECT_EQ(d.approval_state, 5);

    // B's next poll finds the approval and the worker signs it in.
    skew += std::chrono::milliseconds(link_state(b).poll_interval) + 1ms;
    (void)poll_devices(b);
    // The pass before this sends the poll, the worker performs it, and the pass after it applies
    // the answer.
    hosts_run_worker(b_worker, b_link);
    (void)poll_devices(b);
    EXPECT_EQ(link_state(b).phase, 0);
    EXPECT_EQ(link_state(b).text, std::string(kLinkedText));
    EXPECT_TRUE(b_worker.signed_in->load());

    device_action(a, DeviceAction{9});
    hosts_run_worker(rig.worker, rig.link);
    (void)poll_devices(a);
    ASSERT_EQ(d.list_state, 2) << d.error_text.value_or("");
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_TRUE(d.this_device_listed);
    // Copied, because the rows are replaced when the list is fetched again. The order of the two
    // machines is not assumed.
    const DeviceRow other = d.rows[0].is_this_device ? d.rows[1] : d.rows[0];
    EXPECT_FALSE(other.is_this_device);

    device_action(a, DeviceAction{11, other.slot, other.epoch, d.list_revision});
    EXPECT_EQ(d.list_state, 3);
    hosts_run_worker(rig.worker, rig.link);
    (void)poll_devices(a);  // removed: the list is asked for again
    EXPECT_EQ(d.list_state, 1);
    hosts_run_worker(rig.worker, rig.link);
    (void)poll_devices(a);
    EXPECT_EQ(d.list_state, 2);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_TRUE(d.rows[0].is_this_device);
    // The list is fetched once before and once after the removal, but the revocation itself goes
    // out a single time.
    EXPECT_EQ(rig.requests_to("/v1/devices/revoke"), 1u);
}

// The learner cancels the code while a poll is with the worker and at once signs in with
// Google: the sign-in starts, the late poll changes nothing.
TEST(DeviceLinkHosts, ASignInRightAfterCancellingDuringAPollStarts) {
    storenet::testing::DeviceRig rig;
    const std::string address = rig.service->address();
    storenet::testing::ScratchDir b_dir;
    store::ClientLink b_link = store::new_client_link();
    storenet::AccountWorker b_worker = storenet::new_account_worker(
        b_link, address, b_dir.path,
        std::make_shared<storenet::CredentialContext>(storenet::CredentialContext{
            b_dir.path, "tarsu-content-local-v1",
            storenet::new_linux_key_provider(b_dir.path, storenet::KeyStoreChoice::Files)}));
    AccountHost b;
    b.service = b_link;
    b.store_dir = b_dir.path;
    b.service_address = address;
    std::chrono::nanoseconds skew{0};
    b.clocks.monotonic = [&skew] { return hosts_instant(std::chrono::steady_clock::now().time_since_epoch() + skew); };
    // Takes the place of the browser launch, so the sign-in can start without opening a page.
    sign_in_slot(b).opener = [](const std::string&) { return 0; };

    for (int i = 0; i < 500 && !link_offered(b); ++i) {
        (void)poll_devices(b);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(link_offered(b));
    device_link_action(b, 13);
    hosts_run_worker(b_worker, b_link);
    (void)poll_devices(b);
    ASSERT_EQ(link_state(b).phase, 2);
    skew += std::chrono::milliseconds(link_state(b).poll_interval) + 1ms;
    (void)poll_devices(b);
    // The worker is not run after this pass, which leaves the poll command in the queue when the
    // cancel comes.
    ASSERT_TRUE(link_state(b).poll_job);  // with the worker, not yet answered

    const std::uint64_t before = b.service.generation->load();
    device_link_action(b, 14);
    EXPECT_GT(b.service.generation->load(), before);  // the late answer is stale
    // Starting must not depend on the late poll being finished: no worker has run since the
    // cancel, so that poll is still queued.
    const auto started = start_sign_in_job(b, store::kPurposeSignIn);
    ASSERT_TRUE(started) << started.error().group << "/" << started.error().code;
    // This run meets the stale poll as well as the new sign-in command.
    hosts_run_worker(b_worker, b_link);
    // The stale poll must leave no completion mark behind, because the host takes a nonzero mark
    // as a busy worker and holds its polls back.
    EXPECT_EQ((*b_link.running)[store::kRunningCompletion].load(), 0u);
    // No sleep is needed, since the worker has already run and its answer is waiting. The bound of
    // 50 passes ends the loop if the state never leaves 2.
    for (int i = 0; i < 50 && sign_in_state(b) == 2; ++i) (void)poll_sign_in(b);
    EXPECT_EQ(sign_in_state(b), 3) << b.account_notice.value_or("no notice");
    (void)poll_devices(b);
    EXPECT_EQ(link_state(b).phase, 0);
    EXPECT_FALSE(b_worker.signed_in->load());
    // Ends the sign-in that was started, so none is still open when B is destroyed.
    cancel_sign_in(b);
}

}  // namespace
}  // namespace velqa::accounthost
