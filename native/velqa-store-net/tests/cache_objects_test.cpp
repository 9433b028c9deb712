/*
 * Checks the object cache on a real disk: making its folders, locking it, storing and reading
 * objects by SHA-256 digest, and the account check that goes before a step. Tests build a
 * CacheFixture, then damage the files or inject a failing step with DurableFaults, and look at
 * both the returned error and what is left in the objects folder. The folders must exist before a
 * lock or a put. In a whole operation the cache lock is taken first and held, while the identity
 * lock is taken anew for each step.
 */
#include "velqa-store-net/release/cache_objects.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "scratch_dir.hpp"
#include "velqa-store-net/disk/durable_io.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

// Truncates and writes in place: an existing file keeps its inode, and if p is a link, the target
// is what changes.
void cache_write_file(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// The scratch folder is declared before root because root is built from its path, and members are
// initialised in declaration order.
struct CacheFixture {
    ScratchDir scratch;
    fs::path root = scratch.path / "cache" / "acct";
    CacheFixture() { EXPECT_TRUE(ensure_cache_dirs(scratch.path, root)); }
    fs::path objects() const { return root / "objects"; }
    // Counts each entry, temporaries included, so a result of 1 after a put shows both that the
    // object is there and that its temporary is gone.
    std::size_t files_in_objects() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(objects())) ++n;
        return n;
    }
};

Bytes cache_bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(CacheDirs, LinksAndWrongKindsAreRefused) {
    ScratchDir s;
    fs::create_directories(s.path / "real");
    fs::create_directory_symlink(s.path / "real", s.path / "linked-root");
    fs::create_directory_symlink(s.path / "real", s.path / "linked-parent");
    cache_write_file(s.path / "file-root", "x");
    struct Case {
        const char* name;
        fs::path root;
        std::optional<OfflineError> error;
    };
    // A link or a file in place of the root, or a link as its direct parent, is Corrupt. When the
    // parent itself is missing the answer is Io, even though a link lies further up the path.
    const Case cases[] = {
        {"fresh root", s.path / "c" / "acct", std::nullopt},
        {"root is a link to a folder", s.path / "linked-root", OfflineError::Corrupt},
        {"root is a file", s.path / "file-root", OfflineError::Corrupt},
        {"the root's parent is a link", s.path / "linked-parent" / "acct", OfflineError::Corrupt},
        {"missing parent under a link", s.path / "linked-parent" / "cache" / "acct", OfflineError::Io},
    };
    for (const Case& c : cases) {
        const auto got = ensure_cache_dirs(s.path, c.root);
        if (c.error)
            EXPECT_EQ(got.error(), *c.error) << c.name;
        else
            EXPECT_TRUE(got && fs::is_directory(c.root / "objects")) << c.name;
    }
    EXPECT_EQ(validate_cache_dir(s.path / "linked-parent" / "acct").error(), "redirected cache directory");
    // The first argument has to exist already; the call does not create it and reports Io.
    EXPECT_EQ(ensure_cache_dirs(s.path / "absent", s.path / "absent" / "acct").error(), OfflineError::Io);
}

TEST(CacheLock, OnlyARegularFileCarriesIt) {
    CacheFixture f;
    // The lock file already has content, so a lock that opened it with truncation would show up in
    // the comparison below.
    cache_write_file(f.root / "cache.lock", "kept as it is");
    {
        auto lock = lock_cache(f.root);
        ASSERT_TRUE(lock);
    }
    std::ifstream in(f.root / "cache.lock");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept as it is");
    fs::remove(f.root / "cache.lock");
    fs::create_directory(f.root / "cache.lock");
    EXPECT_EQ(lock_cache(f.root).error(), OfflineError::Corrupt);
    fs::remove(f.root / "cache.lock");
    cache_write_file(f.scratch.path / "elsewhere", "");
    // The target is an ordinary empty file that could be locked, so the refusal is about the link
    // itself.
    fs::create_symlink(f.scratch.path / "elsewhere", f.root / "cache.lock");
    EXPECT_EQ(lock_cache(f.root).error(), OfflineError::Corrupt);
}

TEST(CacheObjects, PutsReadsAndWhatTheDiskCanDoToThem) {
    CacheFixture f;
    const Bytes object = cache_bytes("một đối tượng của bộ nhớ đệm");
    const auto digest = put_cache_object(f.root, object, 1024);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, content::sha256_digest(object));
    const fs::path path = cache_object_path(f.root, *digest);
    struct stat first {};
    ASSERT_EQ(::stat(path.c_str(), &first), 0);
    EXPECT_EQ(first.st_mode & 0777, 0600u);
    EXPECT_EQ(read_cache_object(f.root, *digest, 1024).value(), object);
    // Again: nothing written, the same file, no temporary left.
    EXPECT_EQ(put_cache_object(f.root, object, 1024).value(), *digest);
    // An equal inode shows that the second put did not swap in a new copy; comparing contents
    // alone could not tell.
    struct stat second {};
    ASSERT_EQ(::stat(path.c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(f.files_in_objects(), 1u);
    // One byte under the object's size: a put over the limit is Limit, while a stored file larger
    // than the reader allows counts as Corrupt.
    EXPECT_EQ(put_cache_object(f.root, object, object.size() - 1).error(), OfflineError::Limit);
    EXPECT_EQ(read_cache_object(f.root, *digest, object.size() - 1).error(), OfflineError::Corrupt);

    struct Case {
        const char* name;
        std::function<void()> damage;
        OfflineError read_error;
    };
    const Case cases[] = {
        {"content altered", [&] { cache_write_file(path, "something else"); }, OfflineError::Corrupt},
        {"replaced by a link",
         [&] {
             fs::remove(path);
             cache_write_file(f.scratch.path / "target", std::string(object.begin(), object.end()));
             fs::create_symlink(f.scratch.path / "target", path);
         },
         OfflineError::Corrupt},
        {"a folder in its place", [&] { fs::remove(path), fs::create_directory(path); }, OfflineError::Corrupt},
        {"deleted", [&] { fs::remove(path); }, OfflineError::Missing},
    };
    for (const Case& c : cases) {
        // Clears what the last case left, including a folder, so that each case starts from a
        // sound object.
        fs::remove_all(path);
        ASSERT_TRUE(put_cache_object(f.root, object, 1024)) << c.name;
        c.damage();
        EXPECT_EQ(read_cache_object(f.root, *digest, 1024).error(), c.read_error) << c.name;
        // The next put mends the name; a link's target is left alone.
        if (fs::is_directory(fs::symlink_status(path))) continue;
        // With altered content the name is still taken by a regular file, so put has to compare
        // what is stored there and not settle for the name being present.
        EXPECT_EQ(put_cache_object(f.root, object, 1024).value(), *digest) << c.name;
        EXPECT_EQ(read_cache_object(f.root, *digest, 1024).value(), object) << c.name;
    }
    EXPECT_TRUE(fs::exists(f.scratch.path / "target"));
}

TEST(CacheObjects, ARefusedHardLinkPublishesByRename) {
    CacheFixture f;
    const Bytes object = cache_bytes("không có liên kết cứng");
    {
        // Create, write, flush, then the link is refused as on a file system without links.
        DurableFaults faults({.at = 4, .action = DurableFaultPlan::Action::Fail, .error = EPERM});
        // The put succeeds although one of its steps failed: EPERM on the link leads to the
        // rename. Plan positions count from 1 and steps() from 0, so the failed step 4 is
        // steps()[3] and the rename follows as steps()[4].
        ASSERT_TRUE(put_cache_object(f.root, object, 1024));
        ASSERT_TRUE(faults.fired());
        EXPECT_EQ(faults.steps()[3], DurableStep::Link);
        EXPECT_EQ(faults.steps()[4], DurableStep::Rename);
    }
    EXPECT_EQ(read_cache_object(f.root, content::sha256_digest(object), 1024).value(), object);
    EXPECT_EQ(f.files_in_objects(), 1u);  // no temporary left
    // A name already there is never replaced.
    const auto temp = pending_object_path(f.objects());
    ASSERT_TRUE(temp);
    // The prefix takes 8 of the 44 characters, which leaves 36 for the part that varies.
    EXPECT_TRUE(temp->filename().string().starts_with("pending-") && temp->filename().string().size() == 44);
    cache_write_file(*temp, "other");
    EXPECT_FALSE(publish_cache_object(*temp, cache_object_path(f.root, content::sha256_digest(object))));
    // Publishing alone begins with the link, hence step 1 here and not 4. A plain rename would
    // replace the existing object, so the fallback must look for the name itself and report it.
    DurableFaults faults({.at = 1, .action = DurableFaultPlan::Action::Fail, .error = EPERM});
    EXPECT_EQ(publish_cache_object(*temp, cache_object_path(f.root, content::sha256_digest(object))).error(),
              "already exists");
}

TEST(CacheObjects, FailedWritesLeaveNoObject) {
    CacheFixture f;
    const Bytes object = cache_bytes("ghi hỏng giữa chừng");
    // Steps 1 to 4 are create, write, flush and link. Step 4 is the one that fell back to a rename
    // under EPERM; with ENOSPC it ends the put with Io, so the error code decides. The count of 0
    // also covers the temporary.
    for (std::uint64_t step = 1; step <= 4; ++step) {
        DurableFaults faults({.at = step, .action = DurableFaultPlan::Action::Fail, .error = ENOSPC});
        EXPECT_EQ(put_cache_object(f.root, object, 1024).error(), OfflineError::Io) << step;
        EXPECT_EQ(f.files_in_objects(), 0u) << step;
    }
}

TEST(CacheObjects, TwoProcessesPutOneObjectAndBothSucceed) {
    CacheFixture f;
    const Bytes object(64 * 1024, 0x3c);
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto lock = lock_cache(f.root);
            // The limit equals the object's size exactly, which is still allowed.
            const bool ok = lock && put_cache_object(f.root, object, object.size()).has_value();
            ::_exit(ok ? 0 : 1);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(read_cache_object(f.root, content::sha256_digest(object), object.size()).value(), object);
    EXPECT_EQ(f.files_in_objects(), 1u);
}

TEST(IdentityLock, TheAccountMustStayTheOneTheOperationBeganWith) {
    ScratchDir s;
    // The shared generation starts at 4, the same number the account below carries; a difference
    // between the two means the account has changed.
    auto generation = std::make_shared<std::atomic<std::uint64_t>>(4);
    const auto account = [&](std::function<std::expected<void, IdentityError>()> check) {
        return CacheAccount{s.path, generation, 4, std::move(check)};
    };
    const auto ok = [] { return std::expected<void, IdentityError>(); };
    EXPECT_TRUE(lock_identity_checked(account(ok)));
    struct Case {
        const char* name;
        std::function<std::expected<void, IdentityError>()> check;
        VaultError error;
    };
    const Case cases[] = {
        {"another account selected", [] { return std::expected<void, IdentityError>(std::unexpected(IdentityError::Stale)); },
         VaultError::InvalidScope},
        {"selection unreadable",
         [] { return std::expected<void, IdentityError>(std::unexpected(IdentityError::Storage)); },
         VaultError::LockedOrUnavailable},
        {"selection damaged", [] { return std::expected<void, IdentityError>(std::unexpected(IdentityError::Corrupt)); },
         VaultError::Corrupt},
        {"signed out during the check",
         [&] {
             // The check itself reports success but moves the generation from 4 to 5. The expected
             // InvalidScope therefore needs the generation to be compared after the check has run.
             generation->fetch_add(1);
             return std::expected<void, IdentityError>();
         },
         VaultError::InvalidScope},
    };
    for (const Case& c : cases) {
        // The last case leaves 5 behind; without the reset, any case after it would fail on the
        // generation and not on its own check.
        generation->store(4);
        EXPECT_EQ(lock_identity_checked(account(c.check)).error(), c.error) << c.name;
    }
    // An operation: the cache lock, then a step under the identity lock; the account changes
    // between two steps and the next one stops it.
    CacheFixture f;
    generation->store(4);
    auto cache_lock = lock_cache(f.root);
    ASSERT_TRUE(cache_lock);
    {
        auto step = lock_identity_checked(account(ok));
        ASSERT_TRUE(step);
        ASSERT_TRUE(put_cache_object(f.root, cache_bytes("bước một"), 64));
    }
    generation->fetch_add(1);
    EXPECT_EQ(lock_identity_checked(account(ok)).error(), VaultError::InvalidScope);
}

}  // namespace
}  // namespace velqa::storenet
