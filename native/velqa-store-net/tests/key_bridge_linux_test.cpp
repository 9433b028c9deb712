// The Linux key bridge for real: keys made with OpenSSL, checked from outside with
// python3-cryptography; the file store (its items, their modes, one winner between two
// processes, seeded damage to its items); and the Secret Service in a private session bus
// with a keyring of its own, unlocked and then locked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "identity_fixtures.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using Kind = DeviceKeyKind;

// Lowercase, high half of the byte first: 0x0a gives "0a", and an empty span gives "". The output
// is compared as text with what python prints and goes into shell commands unquoted, which holds
// because it can only contain 0-9 and a-f.
std::string bridge_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Takes two digits at a time: "04ff" gives {0x04, 0xff}. The bound `i + 1 < size` drops an odd
// digit at the end, so "abc" gives {0xab}. std::stoi throws when a pair does not start like a
// number, which ends the running test with a failure.
std::vector<std::uint8_t> bridge_unhex(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(std::uint8_t(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

// Command output ends in a line break that would spoil a text comparison with bridge_hex; only
// breaks at the end go, those inside stay.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Only the first id changes with `n`, so scopes with different numbers are different scopes under
// the same service and second id. The build result is dereferenced unchecked, as the inputs here
// are fixed.
KeyScope bridge_scope(std::uint8_t n = 1) { return *build_key_scope(testing::kService, testing::id16(n), testing::id16(60)); }

// Given to both script runs below: `peer` turns it into the public key that the handle agrees
// with, and `check` uses it again to compute the secret. The two secrets can match only if both
// runs get the same value.
const std::string kPeerScalar = "1234abcd9876fedc";

// Signs and agrees with a fresh pair, then has python verify the signature and compute the
// same secret from the peer's side.
void expect_checked_from_outside(const DeviceKeyProvider& provider, const KeyScope& scope) {
    // An ASSERT in this helper returns from the helper alone; the calling test goes on after it
    // with the failure recorded.
    const auto made = provider.create_device_keys(scope);
    ASSERT_TRUE(made) << int(made.error().kind) << " " << made.error().status;
    // Expected for both stores, since the file test and the Secret Service test both come through
    // here.
    EXPECT_TRUE(made->software_keys);
    // A handle opened by scope, not the result of the creation, so the signature and the secret
    // come from what the store kept.
    const auto handle = *provider.open_credential_keys(scope);
    const std::string message = "tarsu-device-proof-v1 transcript bytes";
    const auto sig = handle.sign(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
    ASSERT_TRUE(sig);
    const std::string script = std::string(VELQA_TEST_DATA) + "/p256_check.py";
    const auto peer = testing::run_shell("python3 '" + script + "' peer " + kPeerScalar);
    ASSERT_EQ(peer.status, 0) << peer.out;
    const auto peer_key = bridge_unhex(trimmed(peer.out));
    const auto secret = handle.agree(peer_key);
    ASSERT_TRUE(secret);
    // The signature is checked against the signing key from creation and the secret against the
    // wrapping key, so a store that mixed up the two items would fail here. The message goes over
    // as hex because it contains spaces.
    const auto check = testing::run_shell(
        "python3 '" + script + "' check " + bridge_hex(made->signing_public_key) + " " +
        bridge_hex(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size())) + " " +
        bridge_hex(*sig) + " " + bridge_hex(made->wrapping_public_key) + " " + kPeerScalar);
    ASSERT_EQ(check.status, 0) << check.out;
    // The script prints its own secret; equal text means that both sides of the agreement reached
    // the same bytes.
    EXPECT_EQ(trimmed(check.out), bridge_hex(*secret));
}

// Every file under `dir`, with its bytes.
std::vector<std::pair<fs::path, std::string>> files_under(const fs::path& dir) {
    // The walk goes into subfolders and its order is not fixed, so callers tell the files apart by
    // name or content, never by position.
    std::vector<std::pair<fs::path, std::string>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.emplace_back(e.path(), testing::read_bytes(e.path()));
    return out;
}

TEST(LinuxKeyBridge, FileStoreHoldsTwoKeysAndTheClaimAndNothingElseHoldsAScalar) {
    testing::ScratchDir dir;
    const auto provider = new_linux_key_provider(dir.path, KeyStoreChoice::Files);
    EXPECT_EQ(provider->store_name(), "files");
    EXPECT_TRUE(provider->software_keys());
    const KeyScope scope = bridge_scope();
    expect_checked_from_outside(*provider, scope);

    // The claim is the item whose name does not start with "key-". The scalars are taken out of
    // the key items here so that the loop further down can look for them everywhere else.
    const fs::path keys = dir.path / "identity" / "keys";
    EXPECT_EQ(testing::mode_text(keys), "700");
    const auto names = testing::names_in(keys);
    ASSERT_EQ(names.size(), 3u);  // two keys, the claim
    std::vector<std::string> scalars;
    for (const auto& [path, bytes] : files_under(keys)) {
        EXPECT_EQ(testing::mode_text(path), "600") << path;
        if (path.filename().string().starts_with("key-")) {
            // 32 bytes of scalar and then the 65-byte public key: 32 + 65 = 97.
            ASSERT_EQ(bytes.size(), 97u);
            scalars.push_back(bytes.substr(0, 32));
        } else {
            EXPECT_EQ(bytes, "v1");
        }
    }
    ASSERT_EQ(scalars.size(), 2u);
    const auto handle = *provider->open_credential_keys(scope);
    // Stored before the search so that the credential's file is among those searched for a scalar.
    ASSERT_TRUE(handle.store_credential(std::vector<std::uint8_t>(40, 9)));
    // Starts from the root folder, not `keys`, so whatever the provider wrote outside the key
    // folder is covered too. The key items are skipped because each holds its own scalar.
    for (const auto& [path, bytes] : files_under(dir.path)) {
        if (path.filename().string().starts_with("key-")) continue;
        for (const auto& scalar : scalars) EXPECT_EQ(bytes.find(scalar), std::string::npos) << path;
    }
    // A second provider on the same folder sees the same pair.
    EXPECT_EQ(new_linux_key_provider(dir.path, KeyStoreChoice::Files)->open_device_keys(scope)->public_keys(),
              handle.public_keys());
    // A folder open to others is refused.
    fs::permissions(keys, fs::perms::group_read, fs::perm_options::add);
    // The handle was opened while the folder was still 700 and has worked since; adding group read
    // makes it 740. The refusal therefore has to come from a check made at use, not only at
    // opening.
    EXPECT_EQ(handle.public_keys().error().kind, Kind::AccessDenied);
}

TEST(LinuxKeyBridge, WithoutABusTheFileStoreIsUsed) {
    testing::ScratchDir dir;
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A copy, because the pointer from getenv need not stay valid once the variable is unset.
    const std::string keep = saved ? saved : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // No store is named here, unlike in the file tests, so the provider chooses for itself.
    const auto provider = new_linux_key_provider(dir.path);
    const std::string chosen = provider->store_name();  // the store is chosen at the first use
    if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    EXPECT_EQ(chosen, "files");
}

TEST(LinuxKeyBridge, TwoProcessesCreatingOneScopeGetOnePair) {
    // A race may go one way by chance, so it is run four times, each with a new folder and scope
    // and so without items from the round before.
    for (std::uint8_t round = 1; round <= 4; ++round) {
        testing::ScratchDir dir;
        // A read on the pipe returns only when every write end is closed. Each child must close
        // its own copy first, or it would hold its own read open for good; the parent closes the
        // last one after both forks.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        pid_t kids[2];
        for (pid_t& kid : kids) {
            kid = ::fork();
            if (kid == 0) {
                ::close(gate[1]);
                char c;
                (void)!::read(gate[0], &c, 1);  // both start together
                // The child leaves by _exit, so the test framework's exit code and the destructor
                // of its copy of `dir` do not run there while the parent still needs the folder.
                // The 10 keeps errors apart from success: an error kind of value 0 exits as 10,
                // not 0.
                const auto made = new_linux_key_provider(dir.path, KeyStoreChoice::Files)->create_device_keys(bridge_scope(round));
                ::_exit(made ? 0 : 10 + int(made.error().kind));
            }
        }
        ::close(gate[0]);
        ::close(gate[1]);  // the end of the gate lets both go
        int wins = 0;
        for (const pid_t kid : kids) {
            int status = 0;
            ::waitpid(kid, &status, 0);
            // A child killed by a signal has no exit code, so a crash in the race fails here
            // instead of being read as a loss.
            ASSERT_TRUE(WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            if (code == 0) ++wins;
            else EXPECT_TRUE(code == 10 + int(Kind::AlreadyExists) || code == 10 + int(Kind::Incomplete)) << code;
        }
        // The loser may report AlreadyExists or Incomplete. Two wins would mean that one caller
        // holds public keys that the store may no longer have.
        EXPECT_EQ(wins, 1);
        EXPECT_TRUE(new_linux_key_provider(dir.path, KeyStoreChoice::Files)->open_device_keys(bridge_scope(round))->public_keys());
        // Two keys and the claim, as after a creation without a race: the loser leaves nothing of
        // its own behind.
        EXPECT_EQ(testing::names_in(dir.path / "identity" / "keys").size(), 3u);
    }
}

// Seeded damage to a stored key item: each read gives the key or InvalidData, never a crash
// or another answer. Run under ASan/UBSan too.
TEST(LinuxKeyBridge, DamagedKeyItemsReadAsAKeyOrInvalidData) {
    testing::ScratchDir dir;
    const auto provider = new_linux_key_provider(dir.path, KeyStoreChoice::Files);
    const KeyScope scope = bridge_scope();
    ASSERT_TRUE(provider->create_device_keys(scope));
    // One handle serves all the rounds. It has to read the item again at each call, or the damage
    // would never show.
    const auto handle = *provider->open_device_keys(scope);
    fs::path signing_item, wrapping_item;
    const PublicKey65 signing = handle.public_keys()->signing_public_key;
    for (const auto& [path, bytes] : files_under(dir.path / "identity" / "keys")) {
        // The file names do not say which key is which, so the public half, from byte 32 on, is
        // compared with the known signing key.
        if (!path.filename().string().starts_with("key-")) continue;
        (bytes.substr(32) == std::string(signing.begin(), signing.end()) ? signing_item : wrapping_item) = path;
    }
    ASSERT_FALSE(signing_item.empty());
    ASSERT_FALSE(wrapping_item.empty());
    const std::string original = testing::read_bytes(signing_item);
    const std::string other = testing::read_bytes(wrapping_item);
    // A fixed seed gives the same damage in each run, so the round number printed on a failure is
    // enough to reproduce it.
    std::mt19937_64 rng(157);
    std::map<std::string, int> seen;
    for (int i = 0; i < 250; ++i) {
        // Starts from the intact bytes, so a round holds one kind of damage and never adds to the
        // last.
        std::string item = original;
        switch (rng() % 7) {
            // One bit, anywhere in the 97 bytes: positions 0 to 31 hit the scalar, 32 to 96 the
            // public half.
            case 0: item[rng() % item.size()] ^= char(1u << (rng() % 8)); break;
            // The new byte can equal the old one, so now and then this round leaves the item
            // intact.
            case 1: item[rng() % item.size()] = char(rng()); break;
            // The new length is 0 to 96, always shorter than a whole item, and the empty file is
            // among the cases.
            case 2: item.resize(rng() % item.size()); break;
            // Adds 1 to 40 bytes, so the item is 98 to 137 bytes long with the intact key in
            // front.
            case 3: item += std::string(1 + rng() % 40, char(rng())); break;
            // Zero is not a valid P-256 private key, while the length and the public half stay
            // right.
            case 4: std::fill(item.begin(), item.begin() + 32, char(0)); break;
            case 5: item = other; break;  // a valid key, the wrong one
            default: break;               // unchanged
        }
        testing::write_bytes(signing_item, item);
        const auto keys = handle.public_keys();
        const auto sig = handle.sign(std::vector<std::uint8_t>(16, 1));
        // Both calls must give the same verdict on one item: a public key that can be read but not
        // signed with fails, and so does a signature from an item whose public key was refused.
        if (keys) {
            ++seen["key"];
            EXPECT_TRUE(sig);
        } else {
            ASSERT_EQ(keys.error().kind, Kind::InvalidData) << i;
            ASSERT_FALSE(sig);
            EXPECT_EQ(sig.error().kind, Kind::InvalidData);
            ++seen["invalid"];
        }
    }
    std::cout << "key items: " << seen["key"] << " read, " << seen["invalid"] << " invalid\n";
    // Guards against a loop that proves nothing. About one round in seven leaves the item alone,
    // some 36 of 250, so both counts must be above zero.
    EXPECT_GT(seen["key"], 0);
    EXPECT_GT(seen["invalid"], 0);
}

// --- the Secret Service -------------------------------------------------------------------

// Runs before the keyring is locked below. A pair made in the Secret Service, then a run without a session bus: Unavailable, and no
// second pair made in files.
TEST(KeyringChild, APairInTheSecretServiceIsUnavailableWithoutABus) {
    // Only the parent tests set this variable. In a plain run of the program there may be no
    // private keyring, so the test skips.
    if (!std::getenv("VELQA_KEYRING_CHILD")) GTEST_SKIP() << "run by SecretServiceInAPrivateSession";
    testing::ScratchDir dir;
    const KeyScope scope = bridge_scope(3);
    const auto made = new_linux_key_provider(dir.path)->create_device_keys(scope);
    ASSERT_TRUE(made);
    // Copied before the variable is unset, to be put back for the last check and for the next test
    // in this process.
    const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // A new provider, because one that has chosen its store would not look at the changed
    // environment for that choice.
    const auto without = new_linux_key_provider(dir.path);
    const auto handle = without->open_credential_keys(scope);
    // Opening succeeds although the store is out of reach; the error comes with the first call
    // that needs an item.
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->public_keys().error().kind, Kind::Unavailable);
    EXPECT_EQ(handle->load_credential().error().kind, Kind::Unavailable);
    // Falling back to files here would give the scope a second pair, with the first one still in
    // the keyring and coming back with the bus.
    EXPECT_EQ(without->create_device_keys(scope).error().kind, Kind::Unavailable);
    EXPECT_EQ(testing::names_in(dir.path / "identity" / "keys").size(), 1u);  // the record alone
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    // With the bus back, the same pair.
    EXPECT_EQ(new_linux_key_provider(dir.path)->open_device_keys(scope)->public_keys(), *made);
}

// Runs in the private session of keyring_session.sh (the parent test below starts it).
TEST(KeyringChild, SecretServiceItemsAndALockedKeyring) {
    if (!std::getenv("VELQA_KEYRING_CHILD")) GTEST_SKIP() << "run by SecretServiceInAPrivateSession";
    testing::ScratchDir dir;
    const auto provider = new_linux_key_provider(dir.path);
    ASSERT_EQ(provider->store_name(), "secret-service");
    // The items, as another client of the service sees them (paths only, never a secret).
    const auto list_items = [] {
        // SearchItems answers with two lists of paths, the unlocked items first and then the
        // locked ones. The match is on the `account` attribute alone, so items of other scopes are
        // in the answer too.
        return testing::run_shell(
            "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
            "--method org.freedesktop.Secret.Service.SearchItems \"{'account': 'refresh-v1'}\" 2>&1");
    };
    // An item path holds this piece once, so counting the piece counts the items. The search goes
    // on one character after each hit, and text without a hit gives 0.
    const auto count_items = [](const std::string& out) {
        std::size_t items = 0;
        for (std::size_t at = out.find("/collection/login/"); at != std::string::npos;
             at = out.find("/collection/login/", at + 1))
            ++items;
        return items;
    };
    const std::size_t before = count_items(list_items().out);  // an earlier test's in this keyring
    const KeyScope scope = bridge_scope();
    expect_checked_from_outside(*provider, scope);
    // Nothing went to files but the record of the scope's store.
    const auto in_files = testing::names_in(dir.path / "identity" / "keys");
    ASSERT_EQ(in_files.size(), 1u);
    // This record ties the scope to its store, so a later run without a bus can tell that the pair
    // exists elsewhere.
    EXPECT_TRUE(in_files.begin()->starts_with("store-")) << *in_files.begin();
    const auto handle = *provider->open_credential_keys(scope);

    // Two keys and the claim more, unlocked.
    const auto listed = list_items();
    EXPECT_EQ(count_items(listed.out), before + 3) << listed.out;
    EXPECT_TRUE(listed.out.starts_with("([objectpath")) << listed.out;  // all in the unlocked list

    ASSERT_TRUE(handle.store_credential(std::vector<std::uint8_t>(20, 1)));
    // The second store replaces the first: the load below must give the 30 bytes of 2, not the 20
    // of 1 and not both.
    ASSERT_TRUE(handle.store_credential(std::vector<std::uint8_t>(30, 2)));
    const auto loaded = handle.load_credential();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(std::vector<std::uint8_t>(loaded->bytes().begin(), loaded->bytes().end()), std::vector<std::uint8_t>(30, 2));
    ASSERT_TRUE(handle.delete_credential());
    EXPECT_EQ(handle.load_credential().error().kind, Kind::NotFound);
    // Puts a credential back after the delete, so that once the keyring is locked a failing load
    // cannot be explained by a missing item.
    ASSERT_TRUE(handle.store_credential(std::vector<std::uint8_t>(8, 3)));
    EXPECT_EQ(provider->create_device_keys(scope).error().kind, Kind::AlreadyExists);

    // Two processes creating one scope at once: one pair, one winner (the claim is added under
    // identity/key-store.lock).
    const std::string probe = "'" + std::string(VELQA_BINARY_DIR) + "/tools/store-probe/store-probe' keys '" +
                              dir.path.string() + "' --create " + std::string(testing::kUserId) + " " +
                              testing::b64url16(7) + " 2>&1";
    // Both probes run in the background, and `wait` holds the shell until both have ended, so the
    // output is complete before it is counted.
    const auto both = testing::run_shell("(" + probe + " & " + probe + " & wait)");
    std::size_t made = 0;
    // The probe's message for a pair it has made; it is counted because either process may be the
    // one that prints it.
    for (std::size_t at = both.out.find("đã tạo cặp khóa"); at != std::string::npos;
         at = both.out.find("đã tạo cặp khóa", at + 1))
        ++made;
    EXPECT_EQ(made, 1u) << both.out;
    // The probe names the store it used. Without this check, a race settled in files would pass as
    // one settled in the Secret Service.
    EXPECT_NE(both.out.find("kho khóa: secret-service"), std::string::npos) << both.out;

    // Locks the whole login collection from outside, as a user or another program could while a
    // handle is open.
    const auto locked = testing::run_shell(
        "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
        "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" 2>&1");
    ASSERT_EQ(locked.status, 0) << locked.out;
    // The calls return different result types, so each lambda reduces its own to the error or, on
    // success, nullopt. The last one takes a scope not used so far: with the keyring locked, even
    // a new pair must be refused and not put in files.
    const std::function<std::optional<DeviceKeyError>()> calls[] = {
        [&] { auto r = handle.public_keys(); return r ? std::nullopt : std::optional(r.error()); },
        [&] { auto r = handle.sign(std::vector<std::uint8_t>(4, 1)); return r ? std::nullopt : std::optional(r.error()); },
        [&] { auto r = handle.load_credential(); return r ? std::nullopt : std::optional(r.error()); },
        [&] { auto r = handle.store_credential(std::vector<std::uint8_t>(4, 1)); return r ? std::nullopt : std::optional(r.error()); },
        [&] { auto r = handle.delete_credential(); return r ? std::nullopt : std::optional(r.error()); },
        [&] { auto r = provider->create_device_keys(bridge_scope(2)); return r ? std::nullopt : std::optional(r.error()); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto error = calls[i]();
        const auto took = std::chrono::steady_clock::now() - start;
        // No error means that the call got through a locked keyring. It has to stop here, as the
        // next line reads the error.
        ASSERT_TRUE(error) << i;
        EXPECT_EQ(error->kind, Kind::Unavailable) << i << " status " << error->status;
        // A prompt would wait for a person; a refusal comes back at once.
        EXPECT_LT(took, std::chrono::seconds(1)) << i;
    }
}

// The other way round: the pair the parent made in files with no bus is the one found here,
// and nothing goes to the Secret Service.
TEST(KeyringChild, APairMadeInFilesIsFoundWithABus) {
    const char* dir = std::getenv("VELQA_KEYRING_FILES_ROOT");
    const char* expected = std::getenv("VELQA_KEYRING_FILES_SIGNING");
    // All three variables are needed: the folder and the expected key come from the parent test,
    // so this test cannot run alone.
    if (!std::getenv("VELQA_KEYRING_CHILD") || !dir || !expected) GTEST_SKIP() << "run by APairMadeWithoutABus…";
    const auto provider = new_linux_key_provider(dir);
    EXPECT_EQ(provider->store_name(), "secret-service");  // where a new scope would go
    // Scope 4 is the one the parent used. Its pair is found in files although this provider would
    // put a new scope in the Secret Service.
    const auto keys = provider->open_device_keys(bridge_scope(4))->public_keys();
    ASSERT_TRUE(keys) << int(keys.error().kind);
    EXPECT_EQ(bridge_hex(keys->signing_public_key), expected);
    // The pair in files counts as existing, so no second one is made in the keyring.
    EXPECT_EQ(provider->create_device_keys(bridge_scope(4)).error().kind, Kind::AlreadyExists);
    const auto listed = testing::run_shell(
        "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
        "--method org.freedesktop.Secret.Service.SearchItems \"{'account': 'refresh-v1'}\" 2>&1");
    // Neither the lookup nor the refused creation may have copied anything into the login
    // collection.
    EXPECT_EQ(listed.out.find("/collection/login/"), std::string::npos) << listed.out;
}

TEST(LinuxKeyBridge, APairMadeWithoutABusIsFoundAgainWhenOneAnswers) {
    testing::ScratchDir dir;
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string keep = saved ? saved : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto made = new_linux_key_provider(dir.path)->create_device_keys(bridge_scope(4));
    // Put back before the ASSERT below, so that a failed creation does not leave later tests
    // without their bus.
    if (saved) ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    ASSERT_TRUE(made);
    // The link is resolved here because inside the shell /proc/self would mean another process,
    // not this test program.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string script = std::string(VELQA_SOURCE_DIR) + "/native/velqa-store-net/tests/keyring_session.sh";
    // The child test gets the folder and the signing key through its environment. `dir` lives
    // until this test ends, so its files are there for the whole run.
    const auto run = testing::run_shell("VELQA_KEYRING_CHILD=1 VELQA_KEYRING_FILES_ROOT='" + dir.path.string() +
                                        "' VELQA_KEYRING_FILES_SIGNING=" + bridge_hex(made->signing_public_key) + " '" +
                                        script + "' '" + self + "' --gtest_filter=KeyringChild.APairMadeInFiles* 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    // The exit status is not enough: a run in which the child test skipped, or the filter matched
    // none, also ends with 0. Only this line shows that the test ran and passed.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

TEST(LinuxKeyBridge, SecretServiceInAPrivateSession) {
    // A missing tool is a failure and not a skip, so a machine without the keyring cannot report
    // this test as passed.
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "gdbus"})
        if (testing::run_shell(std::string("command -v ") + tool + " >/dev/null").status != 0)
            GTEST_FAIL() << tool << " is missing (scripts/packages.txt)";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string script = std::string(VELQA_SOURCE_DIR) + "/native/velqa-store-net/tests/keyring_session.sh";
    // Both tests share one session and keyring and run in the order they are defined, so the one
    // that needs the keyring unlocked comes before the one that locks it.
    const auto run = testing::run_shell("VELQA_KEYRING_CHILD=1 '" + script + "' '" + self +
                                        "' --gtest_filter=KeyringChild.SecretService*:KeyringChild.APairInThe* 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    // Two passed, none skipped; a renamed test that no longer matches the filter also shows up
    // here.
    EXPECT_NE(run.out.find("[  PASSED  ] 2 tests"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace velqa::storenet
