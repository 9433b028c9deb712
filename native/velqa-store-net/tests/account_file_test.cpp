/*
 * Checks how the account file is read and how the object cache's folders are made, refused and
 * locked, all on real files in scratch folders. The account cases rewrite one account.json and
 * compare the error kind. The cache cases start from a state folder alone, open the cache through
 * open_object_cache or open_offline_cache, and look at modes, lock and error. ScratchDir gives
 * each test its own folder, so no files are shared across tests.
 */
#include "velqa-store-net/identity/account_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "identity_fixtures.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/media/offline_cache.hpp"
#include "velqa-store-net/release/object_cache.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Refused content gives kind 11, while a file that is too long or is a link gives kind 10.
TEST(AccountFile, ReadsTheAccountOrSaysWhyNot) {
    ScratchDir scratch;
    const fs::path root = scratch.path;
    const auto absent = read_account_json(root);
    ASSERT_TRUE(absent);  // no account, no error
    EXPECT_FALSE(*absent);

    PublicAccount bound = sample_public_account();
    std::string bound_json = public_account_to_json(bound);
    std::string owned_by_self;
    {
        PublicAccount a = bound;
        // Encodes the same 16 bytes as user_id, so the session names the account's own user as key
        // owner, which must be refused.
        a.secure.key_owner = content::encode_b64url(content::parse_ulid(kUserId)->bytes);
        owned_by_self = public_account_to_json(a);
    }
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::uint8_t> kind;  // none: reads
    };
    // Each refused row breaks one thing. The device-bound row with a token drops the closing brace
    // and appends the member, so the JSON stays well formed; the last row pads a valid account
    // with spaces to 16,384 + 1 bytes, so its length alone is at fault.
    const Case cases[] = {
        {"plain", plain_account_json(), std::nullopt},
        {"device-bound", bound_json, std::nullopt},
        {"plain without token", "{\"user_id\":\"" + std::string(kUserId) + "\",\"display_name\":\"K\"}", 11},
        {"plain with an empty token", plain_account_json(""), 11},
        {"device-bound with a token", bound_json.substr(0, bound_json.size() - 1) + ",\"refresh_token\":\"t\"}", 11},
        {"session owned by its own user", owned_by_self, 11},
        {"not JSON", "account", 11},
        {"16,385 bytes", plain_account_json() + std::string(16385 - plain_account_json().size(), ' '), 10},
    };
    for (const Case& c : cases) {
        write_bytes(root / "account.json", c.bytes);
        const auto got = read_account_json(root);
        if (!c.kind) {
            ASSERT_TRUE(got && *got) << c.name;
            continue;
        }
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), (AccountError{*c.kind, 0})) << c.name;
    }
    // The loop leaves the overlong file behind, so the bound account is written again before its
    // fields are compared.
    write_bytes(root / "account.json", bound_json);
    const auto read = read_account_json(root);
    ASSERT_TRUE(read && *read && (*read)->secure);
    EXPECT_EQ(*(*read)->secure, bound.secure);
    EXPECT_EQ((*read)->refresh_token, "");

    // A session failing its key scope gives that check's kind.
    PublicAccount zero_device = bound;
    // The field is valid base64url, so it is the key scope check that refuses the id, with kind 0
    // and not 11.
    zero_device.secure.device = content::encode_b64url(Id16{});
    write_bytes(root / "account.json", public_account_to_json(zero_device));
    EXPECT_EQ(read_account_json(root).error(), (AccountError{0, 0}));

    fs::remove(root / "account.json");
    write_bytes(root / "real.json", plain_account_json());
    // The target is a readable account, so the refusal comes from the link itself.
    fs::create_symlink(root / "real.json", root / "account.json");
    EXPECT_EQ(read_account_json(root).error(), (AccountError{10, 0}));
}

// --- the object cache ---

class ObjectCacheOpen : public ::testing::Test {
protected:
    // Declared first because the two paths below are built from it.
    ScratchDir scratch;
    fs::path state = scratch.path / "store";
    fs::path cache = scratch.path / "store" / "cache" / "scope-1";
    // Makes the state folder alone; cache and scope-1 below it are left for the open to create.
    void SetUp() override { fs::create_directories(state); }
    std::expected<std::shared_ptr<ObjectCache>, OfflineError> open(ObjectCacheLoad load = {}) {
        return open_object_cache({state, cache}, load);
    }
};

TEST_F(ObjectCacheOpen, MakesThePrivateChainAndLoadsUnderTheLock) {
    bool loaded = false;
    // Runs inside the open, so the shell's non-blocking flock fails at once instead of waiting for
    // a lock that this very call holds.
    const auto opened = open([&](const fs::path& root) -> std::expected<void, OfflineError> {
        loaded = true;
        EXPECT_EQ(root, cache);
        // Another process cannot take the lock while the state loads.
        EXPECT_NE(run_shell("flock -n " + quoted(root / "cache.lock") + " true").status, 0);
        return {};
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(mode_text(cache.parent_path()), "700");
    EXPECT_EQ(mode_text(cache), "700");
    EXPECT_EQ(mode_text(cache / "objects"), "700");
    EXPECT_EQ(mode_text(cache / "cache.lock"), "600");
    // Released once loaded.
    EXPECT_EQ(run_shell("flock -n " + quoted(cache / "cache.lock") + " true").status, 0);

    // The callback's return value comes back inside the expected, here the last part of the root
    // path.
    const auto result = offline_cache_lock(**opened, [](ObjectCache& c) { return c.root.filename().string(); });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "scope-1");

    // The loader's error is passed on.
    const auto refused = open([](const fs::path&) -> std::expected<void, OfflineError> {
        return std::unexpected(OfflineError::Vault);
    });
    EXPECT_EQ(refused.error(), OfflineError::Vault);
    // An existing lock file is used unchanged.
    write_bytes(cache / "cache.lock", "kept");
    ASSERT_TRUE(open());
    EXPECT_EQ(read_bytes(cache / "cache.lock"), "kept");
}

// One table for both callers of the folder rule: the cache's own open and the open at start
// (Io is the account error kind 10, Corrupt kind 14).
TEST_F(ObjectCacheOpen, WrongFileTypesAndMissingFoldersAreRefused) {
    // In the table, k14 means a wrong file type within the cache's own chain and k10 a state
    // folder that is missing or no folder.
    constexpr OfflineError k10 = OfflineError::Io, k14 = OfflineError::Corrupt;
    struct Case {
        const char* name;
        void (*arrange)(const fs::path& state, const fs::path& cache);
        OfflineError kind;
    };
    const Case cases[] = {
        {"objects is a file",
         [](const fs::path&, const fs::path& c) { write_bytes(c / "objects", "x"); }, k14},
        {"cache.lock is a folder",
         [](const fs::path&, const fs::path& c) { fs::create_directories(c / "cache.lock"); }, k14},
        {"cache.lock is a link",
         [](const fs::path&, const fs::path& c) {
             fs::create_directories(c);
             write_bytes(c.parent_path() / "target", "");
             fs::create_symlink(c.parent_path() / "target", c / "cache.lock");
         },
         k14},
        {"the root is a link to a folder",
         [](const fs::path& s, const fs::path& c) {
             // The link leads to a real folder, so being a link is the sole reason to refuse it.
             fs::create_directories(s / "real");
             fs::create_directories(c.parent_path());
             fs::create_directory_symlink(s / "real", c);
         },
         k14},
        {"the root's parent is a link",
         [](const fs::path& s, const fs::path& c) {
             fs::create_directories(s / "real");
             fs::create_directory_symlink(s / "real", c.parent_path());
         },
         k14},
        {"no state folder", [](const fs::path& s, const fs::path&) { fs::remove_all(s); }, k10},
        {"the state folder is a file",
         [](const fs::path& s, const fs::path&) {
             fs::remove_all(s);
             write_bytes(s, "");
         },
         k10},
    };
    for (const Case& c : cases) {
        // Each case runs twice in a fresh scratch folder, once through each way of opening, and
        // must give the same kind.
        for (const bool at_start : {false, true}) {
            ScratchDir scratch_dir;
            const fs::path s = scratch_dir.path / "store", cache_root = s / "cache" / "scope-1";
            fs::create_directories(s);
            // The account's identity lock lives beside the state folder, so every case reaches the folders.
            const fs::path identity = scratch_dir.path / "identity-root";
            fs::create_directories(identity);
            c.arrange(s, cache_root);
            if (!at_start) {
                const auto got = open_object_cache({s, cache_root}, {});
                ASSERT_FALSE(got) << c.name;
                EXPECT_EQ(got.error(), c.kind) << c.name;
                continue;
            }
            auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
            CacheContext context;
            context.base = s;
            context.root = cache_root;
            context.token = base::new_job_token(generation, std::make_shared<std::atomic<bool>>(false));
            // The account check answers success and the token is neither cancelled nor outdated,
            // so the folder rule is left to decide the error.
            context.account = CacheAccount{identity, generation, 0, [] { return std::expected<void, IdentityError>(); }};
            const auto got = open_offline_cache(context);
            ASSERT_FALSE(got) << c.name << " at start";
            EXPECT_EQ(got.error(), c.kind) << c.name << " at start";
        }
    }
    EXPECT_EQ(open_object_cache({state, "cache"}, {}).error(), k10);  // relative, no parent
}

TEST(ObjectCacheDir, ValidatesOrMakesOneLevel) {
    ScratchDir scratch;
    const fs::path base = scratch.path;
    EXPECT_TRUE(validate_cache_dir(base));
    EXPECT_TRUE(validate_cache_dir(base / "new"));
    EXPECT_EQ(mode_text(base / "new"), "700");
    // Two levels are missing here and one call makes at most one.
    EXPECT_FALSE(validate_cache_dir(base / "a" / "b"));
    EXPECT_FALSE(fs::exists(base / "a"));  // never recursive
    write_bytes(base / "file", "");
    EXPECT_EQ(validate_cache_dir(base / "file").error(), "invalid cache directory");
    fs::create_directory_symlink(base / "new", base / "link");
    EXPECT_EQ(validate_cache_dir(base / "link").error(), "invalid cache directory");
    // The last part does not exist and its parent is a link: the call must not create inner behind
    // it, in new.
    EXPECT_EQ(validate_cache_dir(base / "link" / "inner").error(), "redirected cache directory");
    EXPECT_FALSE(fs::exists(base / "new" / "inner"));
    EXPECT_EQ(validate_cache_dir("relative").error(), "missing parent");
    EXPECT_EQ(sync_cache_dir(base / "link").error(), "invalid cache directory");
    EXPECT_TRUE(sync_cache_dir(base / "new"));
}

TEST(ObjectCacheDir, APoisonedCacheIsRefused) {
    ObjectCache cache;
    // The guard is destroyed while the exception unwinds, which poisons the mutex;
    // offline_cache_lock must then answer Io without running the callback.
    try {
        auto guard = cache.mutex.lock();
        throw 1;
    } catch (int) {
    }
    bool ran = false;
    const auto r = offline_cache_lock(cache, [&](ObjectCache&) { ran = true; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), OfflineError::Io);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velqa::storenet
