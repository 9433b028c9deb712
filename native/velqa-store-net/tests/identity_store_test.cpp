/*
 * Exercises the on-disk side of identity storage in a real scratch folder: lock files, the
 * size-capped reader, the durable writers, the account markers, derived file names and the
 * adoption of a legacy snapshot. Results are judged from the file system itself, by bytes, modes
 * and listings, with shell tools as an independent party for locking and digests. DurableFaults
 * numbers the steps of a write or removal and fails or ends the process at a chosen one, which
 * exposes the states in between. Locks are tied to the thread and to the life of the returned
 * object, so the scope of a lock matters to the order of calls.
 */
#include "velqa-store-net/identity/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "identity_fixtures.hpp"
#include "velqa-store-net/disk/durable_io.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// SetUp makes the store root but leaves the identity folder out, because several tests check that
// the code creates it, or that a refused call does not. Tests that write there directly make it
// first.
class IdentityStore : public ::testing::Test {
protected:
    // Members are initialised in declaration order and the two paths below are built from this
    // one, so it has to stay first.
    ScratchDir scratch;
    fs::path root = scratch.path / "store";
    fs::path identity = root / "identity";
    void SetUp() override { fs::create_directories(root); }
};

// --- locks ---

TEST_F(IdentityStore, BadLockNamesAndRelativeFoldersAreRefusedBeforeTheDisk) {
    // This folder is absent on purpose: if a refused name had touched the disk, it would exist
    // afterwards.
    const fs::path dir = root / "never-made";
    for (const std::string& name : {std::string(101, 'a'), std::string(), std::string("a/b"), std::string("lock file"),
                                    std::string("khóa")}) {
        const auto lock = open_private_lock_file(dir, name);
        ASSERT_FALSE(lock) << name;
        EXPECT_EQ(lock.error(), (AccountError{9, 0})) << name;
    }
    // Relative and empty folders are refused as well, so a lock never depends on the current
    // directory.
    EXPECT_FALSE(open_private_lock_file("relative/dir", "a.lock"));
    EXPECT_FALSE(open_private_lock_file("", "a.lock"));
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists("relative"));
    // One hundred characters is the longest name accepted. This call creates the folder, so it has
    // to follow the check that the folder is absent.
    EXPECT_TRUE(open_private_lock_file(dir, std::string(100, 'a')));
}

TEST_F(IdentityStore, LockFoldersAreMadePrivateAndRefusedOtherwise) {
    {
        // The inner block ends the lock before the calls below open the same file on this thread,
        // which would otherwise be refused as a second taking.
        const auto lock = open_account_lock(root);
        ASSERT_TRUE(lock);
        EXPECT_EQ(mode_text(identity), "700");
        EXPECT_EQ(mode_text(identity / "account.lock"), "600");
    }
    // Missing parents are created too, and with the same private mode. The lock is a temporary
    // here and ends with the statement.
    const fs::path deep = root / "a" / "b" / "c";
    ASSERT_TRUE(open_private_lock_file(deep, "x.lock"));
    EXPECT_EQ(mode_text(deep), "700");
    EXPECT_EQ(mode_text(root / "a"), "700");

    // A folder that exists with a wider mode is refused, not tightened. The same cause shows as
    // kind 9 from the general opener and as kind 10 from open_account_lock, which also holds for
    // the link below.
    ASSERT_EQ(::chmod(identity.c_str(), 0755), 0);
    EXPECT_EQ(open_private_lock_file(identity, "account.lock").error().kind, 9);
    EXPECT_EQ(open_account_lock(root).error().kind, 10);
    ASSERT_EQ(::chmod(identity.c_str(), 0700), 0);
    EXPECT_TRUE(open_account_lock(root));

    // A link in place of the lock file or of the folder, a folder in place of the file.
    write_bytes(root / "elsewhere.txt", "");
    fs::remove(identity / "account.lock");
    fs::create_symlink(root / "elsewhere.txt", identity / "account.lock");
    EXPECT_EQ(open_private_lock_file(identity, "account.lock").error().kind, 9);
    EXPECT_EQ(open_account_lock(root).error().kind, 10);
    fs::create_directory(identity / "dir.lock");
    EXPECT_EQ(open_private_lock_file(identity, "dir.lock").error().kind, 9);
    // The link leads to a folder that was accepted a moment ago, so it is the link itself that
    // causes the refusal.
    fs::create_directory_symlink(identity, root / "linked");
    EXPECT_EQ(open_private_lock_file(root / "linked", "other.lock").error().kind, 9);
    write_bytes(root / "plain-file", "");
    EXPECT_EQ(open_private_lock_file(root / "plain-file", "x.lock").error().kind, 9);
}

TEST_F(IdentityStore, AnotherProcessHoldingTheLockMakesTheOpenWait) {
    ASSERT_TRUE(open_account_lock(root));  // the folder and file exist, then the lock is dropped
    // Two marker files tell the phases of the shell's command apart: `held` appears once it has
    // the lock, and `done` just before it gives the lock up.
    const fs::path lock = identity / "account.lock", held = root / "held", done = root / "done";
    // The shell takes the lock, says so, keeps it briefly and marks the end before letting go.
    const std::string script = "flock '" + lock.string() + "' sh -c \"touch '" + held.string() + "'; sleep 0.3; touch '" +
                               done.string() + "'\" >/dev/null 2>&1 &";
    // The trailing ampersand puts the command in the background, so the test goes on while the
    // lock is held.
    ASSERT_EQ(run_shell(script).status, 0);
    // Wait up to five seconds, 500 times 10 ms, for the shell to own the lock. Without this the
    // test could take the lock first and prove nothing.
    for (int i = 0; i < 500 && !fs::exists(held); ++i) ::usleep(10'000);
    ASSERT_TRUE(fs::exists(held));
    const auto taken = open_account_lock(root);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(fs::exists(done));  // granted only after the shell's command ended

    // While the code holds it, the shell cannot take it.
    EXPECT_NE(run_shell("flock -n '" + lock.string() + "' true").status, 0);
}

TEST_F(IdentityStore, ThreadsWaitForEachOtherButOneThreadNeverTakesALockTwice) {
    // Not const, because the lock is released by hand further down.
    auto first = open_account_lock(root);
    ASSERT_TRUE(first);
    EXPECT_EQ(locks_held_by_this_thread(), 1u);
    // The same thread again: refused at once instead of waiting for itself.
#ifdef NDEBUG
    const auto again = open_account_lock(root);
    // With NDEBUG the second taking comes back as an error, again 10 from the account opener and 9
    // from the general one.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, 10);
    EXPECT_EQ(open_private_lock_file(identity, "account.lock").error().kind, 9);
#else
    // Without NDEBUG the second taking ends the process. The death test runs it in a child and
    // matches the text against its error output, so this process keeps running with its lock.
    EXPECT_DEATH((void)open_account_lock(root), "khóa hai lần");
#endif
    // Written by the second thread and read by this one while both run, hence atomic.
    std::atomic<bool> other_has_it{false};
    std::thread other([&] {
        // This call waits for as long as `first` is held. The lock obtained is local and is
        // dropped when the lambda returns.
        auto lock = open_account_lock(root);
        other_has_it = lock.has_value();
    });
    ::usleep(50'000);
    EXPECT_FALSE(other_has_it.load());
    // The release must come before the join: the other thread cannot finish until it gets the
    // lock, so joining first would hang.
    first->release();
    other.join();
    EXPECT_TRUE(other_has_it.load());
    // The count belongs to this thread and falls back to zero with the release. That the next open
    // succeeds shows the other thread's lock has ended too.
    EXPECT_EQ(locks_held_by_this_thread(), 0u);
    EXPECT_TRUE(open_account_lock(root));
}

TEST_F(IdentityStore, RefreshLocksBelongToTheirLabel) {
    // A relative folder is refused when the scope is made, before any lock is asked for.
    EXPECT_EQ(refresh_lock_scope_new("identity", "label").error().kind, 9);
    const auto scope = refresh_lock_scope_new(identity, "app.tarsu.device-keys.v1.x.");
    ASSERT_TRUE(scope);
    // A scope opens only the lock of the label it was made for. Another label gives kind 5, and
    // the identity folder is still missing afterwards, so the mismatch is caught before the disk
    // is touched.
    const auto wrong = open_refresh_lock(*scope, "app.tarsu.device-keys.v1.y.");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, 5);
    EXPECT_FALSE(fs::exists(identity));
    ASSERT_TRUE(open_refresh_lock(*scope, "app.tarsu.device-keys.v1.x."));
    // The expected name is worked out with system tools: SHA-256 of the label, its hex turned back
    // into bytes, then base64url without padding. The file name therefore shows a digest and not
    // the label.
    const auto system = run_shell("printf %s 'app.tarsu.device-keys.v1.x.' | sha256sum | cut -c1-64 | xxd -r -p | "
                                  "basenc --base64url -w0 | tr -d =");
    EXPECT_EQ(names_in(identity), std::vector<std::string>{"refresh-" + system.out + ".lock"});
}

// --- the capped reader ---

TEST_F(IdentityStore, CappedReaderTakesOnlySmallRegularFiles) {
    const fs::path f = root / "account.json";
    // The result has two layers. An absent file is a success with an empty inside, which callers
    // must tell apart from a failure to read.
    EXPECT_FALSE(*read_private_file_capped(f));  // absent
    // 16,384 bytes is the largest size read; one byte more is an error, not a shortened result.
    write_bytes(f, std::string(16384, 'x'));
    const auto full = read_private_file_capped(f);
    ASSERT_TRUE(full && *full);
    EXPECT_EQ((*full)->size(), 16384u);
    write_bytes(f, std::string(16385, 'x'));
    EXPECT_EQ(read_private_file_capped(f).error(), (AccountError{10, 0}));

    write_bytes(root / "small", "{}");
    // The target is a small regular file that would read well by itself, so the link is what gets
    // refused.
    fs::create_symlink(root / "small", root / "link");
    EXPECT_EQ(read_private_file_capped(root / "link").error().kind, 10);
    // Opening a FIFO without a writer for reading normally blocks, so a reader that did not guard
    // against it would hang here.
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_private_file_capped(root / "fifo").error().kind, 10);  // at once, without blocking
    EXPECT_EQ(read_private_file_capped(root).error().kind, 10);
    EXPECT_EQ(read_private_file_capped(root / "small" / "x").error().kind, 10);  // ENOTDIR
}

// --- the durable writers ---

std::vector<std::string> temporaries_in(const fs::path& dir) {
    // Filters a folder's names by the .tmp suffix. The tests below use it to find what an
    // interrupted write has left.
    std::vector<std::string> out;
    for (const std::string& n : names_in(dir))
        if (n.ends_with(".tmp")) out.push_back(n);
    return out;
}

TEST_F(IdentityStore, AtomicWriteReplacesWholeAndRefusesWhatIsNotARegularFile) {
    fs::create_directories(identity);
    const fs::path target = identity / "pending.json";
    // The folder has to exist already, since this writer does not create it. A second write
    // replaces the content completely and leaves the mode at 600.
    ASSERT_TRUE(write_identity_file_atomic(target, "one"));
    ASSERT_TRUE(write_identity_file_atomic(target, "two"));
    EXPECT_EQ(read_bytes(target), "two");
    EXPECT_EQ(mode_text(target), "600");
    EXPECT_TRUE(temporaries_in(identity).empty());

    fs::create_directory(identity / "dir.json");
    // A directory at the target is refused and left as it was, still empty.
    EXPECT_EQ(write_identity_file_atomic(identity / "dir.json", "x").error(), (AccountError{10, 0}));
    EXPECT_TRUE(fs::is_directory(identity / "dir.json"));
    EXPECT_TRUE(fs::is_empty(identity / "dir.json"));
    EXPECT_EQ(write_identity_file_atomic(root / "missing" / "a.json", "x").error().kind, 10);
    // Writing through a linked folder is refused, as is a missing folder above and a relative path
    // below.
    fs::create_directory_symlink(identity, root / "via-link");
    EXPECT_EQ(write_identity_file_atomic(root / "via-link" / "a.json", "x").error().kind, 10);
    EXPECT_EQ(write_identity_file_atomic("a.json", "x").error().kind, 10);
    // The link leads to this same folder, so the listing also covers a temporary left by the
    // refused write through it.
    EXPECT_TRUE(temporaries_in(identity).empty());
}

// Every step of a write failed in turn: the target keeps its old bytes until the rename, then
// holds the new ones, and no temporary is left behind.
template <class Write>
void fail_each_step(const fs::path& target, Write&& write, const std::vector<DurableStep>& expected) {
    write_bytes(target, "old content");
    ::chmod(target.c_str(), 0600);
    std::vector<DurableStep> all;
    // The loop raises the failing step until the plan no longer fires, so it needs no count in
    // advance. With five steps, n from 1 to 5 fail in turn; n = 6 lets the write finish and yields
    // the complete list of steps.
    for (std::uint64_t n = 1;; ++n) {
        DurableFaults faults({.at = n, .action = DurableFaultPlan::Action::Fail, .error = ENOSPC});
        const bool ok = write(target, "new content");
        if (!faults.fired()) {
            ASSERT_TRUE(ok);
            all = faults.steps();
            break;
        }
        // The failed step is recorded before the write gives up, so the last entry names it.
        const DurableStep step = faults.steps().back();
        EXPECT_FALSE(ok) << durable_step_name(step);
        // The last entry is left out of the search because that step did not take effect. At n = 4
        // the list ends in Rename, the search over the first three finds none, and the old bytes
        // must remain. At n = 5 Rename comes earlier in the list, so the new bytes are in place
        // although the write reports failure.
        const bool renamed = std::find(faults.steps().begin(), faults.steps().end() - 1, DurableStep::Rename) !=
                             faults.steps().end() - 1;
        EXPECT_EQ(read_bytes(target), renamed ? "new content" : "old content") << durable_step_name(step);
        EXPECT_TRUE(temporaries_in(target.parent_path()).empty()) << durable_step_name(step);
        // A failure after the rename has already replaced the target, so it is reset for the next
        // round.
        write_bytes(target, "old content");
    }
    EXPECT_EQ(all, expected);
    EXPECT_EQ(read_bytes(target), "new content");
}

TEST_F(IdentityStore, WritersFailingAtEachStepLeaveTheOldTargetWholeAndNoTemporary) {
    fs::create_directories(identity);
    // The order carries the guarantee. The data is flushed before the rename so that the final
    // name does not point at unwritten content, and the folder is flushed last so that the rename
    // itself survives a power loss.
    const std::vector<DurableStep> steps = {DurableStep::Create, DurableStep::Write, DurableStep::Flush,
                                            DurableStep::Rename, DurableStep::FolderFlush};
    fail_each_step(
        identity / "pending.json",
        [](const fs::path& t, std::string_view b) { return write_identity_file_atomic(t, b).has_value(); }, steps);
    fail_each_step(
        root / "profiles" / "user-x.json",
        [](const fs::path& t, std::string_view b) { return write_private_state_file(t, b).has_value(); }, steps);

    // A failed removal keeps the file; a failed folder flush after it is still reported.
    write_bytes(identity / "gone.json", "x");
    {
        // The first step of a removal is the removal itself, so the file is still there after this
        // fault.
        DurableFaults faults({.at = 1});
        EXPECT_EQ(remove_file_synced(identity / "gone.json").error().kind, 10);
        EXPECT_TRUE(fs::exists(identity / "gone.json"));
    }
    {
        // Here the file is gone and the flush of its folder fails. An error from
        // remove_file_synced therefore does not mean that the file still exists.
        DurableFaults faults({.at = 2});
        EXPECT_EQ(remove_file_synced(identity / "gone.json").error().kind, 10);
        EXPECT_EQ(faults.steps(), (std::vector<DurableStep>{DurableStep::Remove, DurableStep::FolderFlush}));
    }
    EXPECT_FALSE(fs::exists(identity / "gone.json"));
    EXPECT_TRUE(remove_file_synced(identity / "gone.json"));  // not found is success
    fs::create_directory(identity / "a-dir");
    EXPECT_EQ(remove_file_synced(identity / "a-dir").error().kind, 10);
    EXPECT_EQ(full_fsync_path(root / "missing").error().kind, 10);
}

// A child process ends at each step of the write: what it leaves is the old file or the new
// one, whole, and at most a temporary of the documented name that nothing reads.
TEST_F(IdentityStore, ACrashAtAnyStepLeavesTheOldOrTheNewFileWhole) {
    fs::create_directories(identity);
    // The two writers name their temporaries differently, so each brings its own pattern. The 22
    // characters are the length of sixteen bytes in base64url.
    struct Writer {
        fs::path target;
        std::regex temporary;
        bool (*write)(const fs::path&, std::string_view);
    };
    const Writer writers[] = {
        {identity / "pending.json", std::regex(R"(\.identity-[A-Za-z0-9_-]{22}\.tmp)"),
         [](const fs::path& t, std::string_view b) { return write_identity_file_atomic(t, b).has_value(); }},
        {root / "store-snapshot-owner.json", std::regex(R"(store-snapshot-owner\.[A-Za-z0-9_-]{22}\.tmp)"),
         [](const fs::path& t, std::string_view b) { return write_private_state_file(t, b).has_value(); }},
    };
    for (const Writer& w : writers) {
        // Step n ends the child before it is carried out. At 1 there is no temporary yet, at 2 to
        // 4 one is left beside the old file, at 5 the rename is done and just the folder flush is
        // missing, and at 6 the write completes.
        for (std::uint64_t n = 1; n <= 6; ++n) {
            write_bytes(w.target, "\"old\"");
            // Clear what the previous round left, since the count below is meant for this round
            // alone.
            for (const auto& t : temporaries_in(w.target.parent_path())) fs::remove(w.target.parent_path() / t);
            // The fault ends the whole process, so the write runs in a child and the parent looks
            // at the files afterwards. The child leaves through _exit, which skips exit handlers
            // and does not flush buffers copied from the parent.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                DurableFaults faults({.at = n, .action = DurableFaultPlan::Action::Exit, .exit_status = 86});
                ::_exit(w.write(w.target, "\"new\"") ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            // Status 86 marks an end by the fault and cannot be mixed up with the child's own 0
            // and 1.
            const bool crashed = WEXITSTATUS(status) == 86;
            EXPECT_EQ(crashed, n <= 5) << n;
            const std::string now = read_bytes(w.target);
            EXPECT_TRUE(now == "\"old\"" || now == "\"new\"") << n << ": " << now;
            EXPECT_EQ(now, n <= 4 ? "\"old\"" : "\"new\"") << n;  // steps 1-4 end before the rename
            for (const auto& t : temporaries_in(w.target.parent_path())) EXPECT_TRUE(std::regex_match(t, w.temporary)) << t;
            // Left after a crash inside the write, gone once the rename happened.
            EXPECT_EQ(temporaries_in(w.target.parent_path()).size(), n >= 2 && n <= 4 ? 1u : 0u) << n;
        }
    }
    // The last round wrote the snapshot owner in full. Its content is a quoted JSON string, so the
    // real reader can confirm it.
    const auto owner = read_snapshot_owner(root);
    ASSERT_TRUE(owner && *owner);
    EXPECT_EQ(**owner, "new");
}

TEST_F(IdentityStore, PrivateStateFilesMakeTheirFolderAndRefuseNonFiles) {
    const fs::path profile = profile_file_path(root, kUserId);
    // The folder must be missing here, or its mode below would say nothing about how the writer
    // creates it.
    ASSERT_FALSE(fs::exists(root / "profiles"));
    ASSERT_TRUE(write_private_state_file(profile, "{}"));
    EXPECT_EQ(mode_text(root / "profiles"), "700");
    EXPECT_EQ(mode_text(profile), "600");
    fs::create_directory(root / "profiles" / "d.json");
    // This writer reports its failure as text, not as an AccountError with a kind.
    EXPECT_EQ(write_private_state_file(root / "profiles" / "d.json", "x").error(),
              "private state path is not a regular file");
    EXPECT_EQ(temporaries_in(root / "profiles"), std::vector<std::string>{});
}

// --- markers ---

std::string signed_out_json(bool removed, std::string_view user = kUserId) {
    // Builds 32 sevens; the closing bracket is added with the rest of the text. The `secure` key
    // is left out, which the reader accepts.
    std::string sel = "[";
    for (int i = 0; i < 32; ++i) sel += (i ? ",7" : "7");
    return "{\"version\":1,\"user_id\":\"" + std::string(user) + "\",\"selection_sha256\":" + sel +
           "],\"credential_removed\":" + (removed ? "true" : "false") + "}";
}

TEST_F(IdentityStore, SignedOutMarkerIsPresentUnlessCertainlyAbsent) {
    const fs::path m = root / "account-signed-out.json";
    // With nothing there, parsing fails with 0. A marker that is present but cannot be used gives
    // 1, and callers need that difference. Clearing answers 255 when no marker remains, whether it
    // was removed or never existed.
    EXPECT_FALSE(signed_out_marker_exists(root));
    EXPECT_EQ(parse_signed_out_marker(root).error(), 0);
    EXPECT_EQ(clear_signed_out_marker(root), 255);
    // A check that followed links would call this absent. The entry itself is examined, so the
    // marker counts as present and unreadable.
    fs::create_symlink(root / "nowhere", m);  // a dangling link
    EXPECT_TRUE(signed_out_marker_exists(root));
    EXPECT_EQ(parse_signed_out_marker(root).error(), 1);
    fs::remove(m);
    write_bytes(root / "file", "");
    EXPECT_TRUE(signed_out_marker_exists(root / "file"));  // cannot be looked at: counted present

    struct Case {
        const char* name;
        std::string bytes;
        int parse;      // -1 reads, else the failure
        int cleared;    // clear_signed_out_marker's answer
        bool kept;
    };
    // Trailing spaces are valid JSON whitespace, so only the size separates the two texts: 8,192
    // bytes are read and 8,193 refused.
    std::string padded = signed_out_json(true);
    padded += std::string(8193 - padded.size(), ' ');
    std::string at_limit = signed_out_json(true);
    at_limit += std::string(8192 - at_limit.size(), ' ');
    // Clearing removes a marker only if it reads well and says the credential is gone. If the
    // credential is still there the answer is 3, and for an unusable marker 1, and the file stays
    // in both cases. The lower-case user is well-formed JSON, so its refusal shows that validity
    // is checked here as well.
    const Case cases[] = {
        {"credential still here", signed_out_json(false), -1, 3, true},
        {"credential removed", signed_out_json(true), -1, 255, false},
        {"8,192 bytes", at_limit, -1, 255, false},
        {"8,193 bytes", padded, 1, 1, true},
        {"invalid user", signed_out_json(true, "01hv6z3m8q4w9x2b7c5d0e1f2g"), 1, 1, true},
        {"not JSON", "signed out", 1, 1, true},
    };
    for (const Case& c : cases) {
        write_bytes(m, c.bytes);
        // Parse first, because clearing may delete the file.
        const auto parsed = parse_signed_out_marker(root);
        EXPECT_EQ(parsed ? -1 : parsed.error(), c.parse) << c.name;
        EXPECT_EQ(clear_signed_out_marker(root), c.cleared) << c.name;
        EXPECT_EQ(fs::exists(m), c.kept) << c.name;
    }
    fs::remove(m);
    fs::create_directory(m);
    EXPECT_EQ(parse_signed_out_marker(root).error(), 1);
    EXPECT_EQ(clear_signed_out_marker(root), 1);
}

TEST_F(IdentityStore, DeletionMarkerThatCannotBeReadIsAnUnconfirmedDeletion) {
    const fs::path m = root / "account-deleted.json";
    EXPECT_FALSE(read_account_deleted_marker(root));
    // The answer for a marker that is present but unusable: unconfirmed, with time 0 and no user.
    // Damage is thus not mistaken for the absence of a deletion.
    const DeletionMarker unconfirmed{DeletionState::Unconfirmed, 0, false, std::nullopt};
    const std::string valid = "{\"state\":\"deleted\",\"at_ms\":1700000000000,\"user_id\":\"" + std::string(kUserId) + "\"}";
    write_bytes(m, valid);
    EXPECT_EQ(read_account_deleted_marker(root),
              (DeletionMarker{DeletionState::Deleted, 1700000000000, false, std::string(kUserId)}));
    for (const std::string& bytes : {std::string("{}"), valid + "x", std::string(16385, ' ')}) {
        write_bytes(m, bytes);
        EXPECT_EQ(read_account_deleted_marker(root), unconfirmed) << bytes.substr(0, 20);
    }
    // A FIFO or a link there must neither block start-up nor read as no marker.
    fs::remove(m);
    ASSERT_EQ(::mkfifo(m.c_str(), 0600), 0);
    EXPECT_EQ(read_account_deleted_marker(root), unconfirmed);
    fs::remove(m);
    write_bytes(root / "real.json", valid);
    // The link's target is a perfectly readable marker, and the link is still not followed.
    fs::create_symlink(root / "real.json", m);
    EXPECT_EQ(read_account_deleted_marker(root), unconfirmed);

    // Removal takes away the link and leaves the file it points to.
    ASSERT_TRUE(remove_account_deleted_marker(root));
    EXPECT_FALSE(fs::is_symlink(m));
    EXPECT_TRUE(fs::exists(root / "real.json"));
    EXPECT_TRUE(remove_account_deleted_marker(root));  // none: success
    {
        write_bytes(m, valid);
        // When the removal fails the marker stays, so the deletion is still seen next time.
        DurableFaults faults({.at = 1});
        EXPECT_FALSE(remove_account_deleted_marker(root));
        EXPECT_TRUE(fs::exists(m));
    }
}

// --- derived paths and the legacy snapshot ---

std::string system_b64url_sha256(std::string_view text) {
    // Computes the digest without the code under test. The text is placed in single quotes for the
    // shell, so it must not contain one.
    return run_shell("printf %s '" + std::string(text) + "' | sha256sum | cut -c1-64 | xxd -r -p | basenc --base64url -w0 | tr -d =")
        .out;
}

TEST_F(IdentityStore, DerivedPathsNameDigestsInBase64url) {
    EXPECT_EQ(profile_file_path(root, kUserId), root / "profiles" / ("user-" + system_b64url_sha256(kUserId) + ".json"));
    EXPECT_EQ(link_device_file_path(root, kService),
              identity / ("link-device-" + system_b64url_sha256(kService) + ".json"));
    // The service enters the name as a digest, but the user id is used as it stands.
    EXPECT_EQ(device_file_path(root, kService, kUserId),
              identity / ("device-" + system_b64url_sha256(kService) + "-" + std::string(kUserId) + ".json"));

    // Three answers are possible: none if the file is absent, 6 if it is there, and 0 if the
    // folder cannot be looked into, as when a regular file stands in its place.
    EXPECT_EQ(scene_device_file_present(root, "label."), std::nullopt);
    write_bytes(identity / ("scene-android-" + system_b64url_sha256("label.") + ".json"), "");
    EXPECT_EQ(scene_device_file_present(root, "label."), 6);
    write_bytes(root / "file", "");
    EXPECT_EQ(scene_device_file_present(root / "file", "label."), 0);
}

TEST_F(IdentityStore, SnapshotOwnerIsOneJsonString) {
    const fs::path f = root / "store-snapshot-owner.json";
    // A missing file is a success without an owner, while the damaged ones below are errors.
    const auto none = read_snapshot_owner(root);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    struct Case {
        std::string bytes;
        std::optional<std::string> owner;  // none: an error
    };
    const Case cases[] = {
        {"\"" + std::string(kUserId) + "\"", std::string(kUserId)},
        {"\"a\\u00e9\" \n", "a\xc3\xa9"},
        {"a", std::nullopt},
        {"\"a\" \"b\"", std::nullopt},
        {"{\"a\":1}", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        write_bytes(f, c.bytes);
        const auto got = read_snapshot_owner(root);
        if (c.owner) {
            ASSERT_TRUE(got && *got) << c.bytes;
            EXPECT_EQ(**got, *c.owner);
        } else {
            EXPECT_FALSE(got) << c.bytes;
        }
    }
    fs::remove(f);
    ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    EXPECT_FALSE(read_snapshot_owner(root));  // refused at once, never waited on
}

TEST_F(IdentityStore, LegacySnapshotMovesToTheProfileOfItsPlainAccountOnly) {
    // The stages below share these files and build on one another, so each removes or rewrites
    // just what it needs changed and their order matters.
    const fs::path owner = root / "store-snapshot-owner.json", snapshot = root / "store-snapshot.json";
    const fs::path profile = profile_file_path(root, kUserId);
    const std::string json_owner = "\"" + std::string(kUserId) + "\"";
    // No account: nothing.
    write_bytes(snapshot, "{\"items\":{}}");
    // Doing nothing counts as success, so the files have to be checked to see whether anything was
    // adopted.
    ASSERT_TRUE(adopt_legacy_snapshot(root));
    EXPECT_FALSE(fs::exists(owner));
    // A device-bound account: nothing.
    write_bytes(root / "account.json", public_account_to_json(sample_public_account()));
    ASSERT_TRUE(adopt_legacy_snapshot(root));
    EXPECT_FALSE(fs::exists(owner));
    // Another user's snapshot: nothing.
    write_bytes(root / "account.json", plain_account_json());
    // A recorded owner other than the current account blocks the copy, and that record is left
    // untouched. This keeps one user's data out of another's profile.
    write_bytes(owner, "\"" + std::string(kOtherUserId) + "\"");
    ASSERT_TRUE(adopt_legacy_snapshot(root));
    EXPECT_FALSE(fs::exists(profile));
    EXPECT_EQ(read_bytes(owner), "\"" + std::string(kOtherUserId) + "\"");
    // No owner: copied, then owned.
    fs::remove(owner);
    ASSERT_TRUE(adopt_legacy_snapshot(root));
    EXPECT_EQ(read_bytes(profile), "{\"items\":{}}");
    EXPECT_EQ(read_bytes(owner), json_owner);
    EXPECT_EQ(mode_text(owner), "600");
    // A profile of its own is never overwritten.
    write_bytes(profile, "{\"mine\":1}");
    // The snapshot now differs from the profile, so an overwrite would show. The owner is removed
    // to make adoption run again, and it is recorded even though nothing is copied.
    write_bytes(snapshot, "{\"items\":{\"new\":1}}");
    fs::remove(owner);
    ASSERT_TRUE(adopt_legacy_snapshot(root));
    EXPECT_EQ(read_bytes(profile), "{\"mine\":1}");
    EXPECT_EQ(read_bytes(owner), json_owner);
    // No snapshot at all: only the owner is written.
    fs::remove(profile);
    fs::remove(snapshot);
    fs::remove(owner);
    // Recording the owner without a snapshot means that one turning up later already belongs to
    // this account.
    ASSERT_TRUE(adopt_legacy_snapshot(root));
    EXPECT_FALSE(fs::exists(profile));
    EXPECT_EQ(read_bytes(owner), json_owner);
    // An owner file that cannot be read is an error, and nothing is copied.
    fs::remove(owner);
    // A directory in place of the owner file makes reading fail, which must not pass for "no
    // owner".
    fs::create_directory(owner);
    write_bytes(snapshot, "{}");
    EXPECT_FALSE(adopt_legacy_snapshot(root));
    // The profile was removed in the stage before, so its absence shows that the failed call
    // copied nothing.
    EXPECT_FALSE(fs::exists(profile));
}

}  // namespace
}  // namespace velqa::storenet
