// The linked session's commit cut short after each of its durable steps (a forked child ends
// there): a restart finds no account, or the new one whole, and the new one passes its first
// selection check, which clears the pending record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "identity_fixtures.hpp"
#include "velqa-store-net/device/jobs.hpp"
#include "velqa-store-net/disk/durable_io.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/service_client.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;

// Turn n runs the whole commit in a child that ends at its n-th durable step, then looks at the
// folder as a restart would. The turns go on until a child gets through without reaching its step,
// so new steps in the commit are covered without a change here.
TEST(LinkCommitCrash, EveryStepLeavesNoAccountOrTheNewOneWhole) {
    const std::string service(testing::kService);
    std::uint64_t whole = 0, none = 0;
    for (std::uint64_t n = 1;; ++n) {
        // Ends the test if the commit never completes; the loop has no other bound.
        ASSERT_LT(n, 200u);
        testing::ScratchDir dir;
        const auto credentials = std::make_shared<CredentialContext>(
            CredentialContext{dir.path, service, new_linux_key_provider(dir.path, KeyStoreChoice::Files)});
        const LinkDevice record{1, service, testing::id16(0x60), testing::id16(0x70)};
        ASSERT_TRUE(credentials->key_provider->create_device_keys(*build_key_scope(service, record.owner, record.device)));
        ASSERT_TRUE(open_account_lock(dir.path));
        // Keys, lock and link record are written by the parent before the fork, so they do not
        // count as steps of the commit.
        ASSERT_TRUE(write_identity_file_atomic(link_device_file_path(dir.path, service), serialize_link_device(record)));
        std::atomic<std::uint64_t> generation{7};
        const auto snapshot = read_identity_digests_locked(dir.path, generation);
        ASSERT_TRUE(snapshot);
        WorkerClock clock = system_worker_clock();
        LinkCompletion done;
        done.user_id = *content::parse_canonical_ulid(testing::kUserId);
        done.display_name = "Lan";
        done.access_token = "v1.a.b";
        done.refresh_token = std::string(42, 'r') + "A";
        done.epoch = 4;
        done.slot = 2;
        done.access_deadline = clock.monotonic() + std::chrono::seconds(900);

        const pid_t child = ::fork();
        if (child == 0) {
            // Set up in the child only, so the parent's own reads and writes are never cut short.
            DurableFaults plan(DurableFaultPlan{n, DurableFaultPlan::Action::Exit});
            // The child leaves through _exit, which runs no destructors, so the scratch folder
            // stays for the parent to examine.
            const bool ok = commit_linked_session(*credentials, done, record, *snapshot, generation, clock).has_value();
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // 86 marks the planned end; 0 and 1 are the commit's own result.
        const bool crashed = WEXITSTATUS(status) == 86;
        if (!crashed) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << n;
        }
        const auto start = read_startup_account(dir.path, 1);
        if (start.account) {
            ++whole;
            EXPECT_EQ(start.account->user_id, testing::kUserId) << "step " << n;
            ASSERT_TRUE(start.account->secure) << "step " << n;
            // Slot 2 and epoch 4, as set in the completion above.
            EXPECT_EQ(start.account->secure->registration, (Registration{2, 4})) << "step " << n;
            // Has to run before the next check, since it is this call that clears the pending
            // record.
            EXPECT_TRUE(verify_account_selection(*credentials, start.account)) << "step " << n;
            EXPECT_FALSE(fs::exists(dir.path / "identity" / "pending.json")) << "step " << n;
        } else {
            ++none;
            EXPECT_FALSE(fs::exists(dir.path / "account.json")) << "step " << n;
        }
        if (!crashed) {
            EXPECT_FALSE(fs::exists(link_device_file_path(dir.path, service)));
            EXPECT_TRUE(fs::exists(device_file_path(dir.path, service, testing::kUserId)));
            break;
        }
    }
    // The completed run adds one to whole, so more than one means that at least one interrupted
    // commit also left the full account.
    EXPECT_GT(whole, 1u);
    EXPECT_GT(none, 1u);
}

}  // namespace
}  // namespace velqa::storenet
