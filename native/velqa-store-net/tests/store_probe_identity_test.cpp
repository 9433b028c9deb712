// store-probe identity DIR, run as the program it is, on folders these tests make.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "identity_fixtures.hpp"
#include "loopback_service.hpp"
#include "velqa-store-net/service/call.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const fs::path kProbeTool = fs::path(VELQA_BINARY_DIR) / "tools/store-probe/store-probe";

// Every name under the folder with its mode, size and modification time.
std::string probe_tree_listing(const fs::path& dir) {
    // Paths are relative to the folder and sorted, so two listings compare equal whatever order
    // find walks in. The modification time makes even a rewrite with the same bytes show.
    return run_shell("cd " + quoted(dir) + " && find . -printf '%p %m %s %T@\\n' | sort").out;
}

// Fills one folder with readable, absent and broken files, then compares the folder before and
// after the run and searches the output for the token.
TEST(StoreProbeIdentity, PrintsEveryFileReadOnlyAndNeverAToken) {
    if (!fs::exists(kProbeTool)) GTEST_SKIP() << "store-probe not built";
    ScratchDir scratch;
    const fs::path root = scratch.path / "store";
    // A text that would not turn up by chance, so finding it in the output can only mean the token
    // was printed.
    const std::string token = "rt-do-not-print-7f3a9c";
    write_bytes(root / "account.json", plain_account_json(token));
    write_bytes(root / "account-deleted.json", "{}");
    PublicAccount next = sample_public_account();
    ASSERT_TRUE(open_account_lock(root));  // identity/ as the program makes it
    // The pending file is bound to the refresh token by its SHA-256 only; the token itself stands
    // in account.json alone.
    ASSERT_TRUE(write_identity_file_atomic(root / "identity/pending.json",
                                           serialize_refresh_binding(next, sha256_b64url(token))));
    DeviceRecord record{1, std::string(kService), std::string(kUserId), b64url16(1), std::nullopt};
    ASSERT_TRUE(write_identity_file_atomic(device_file_path(root, kService, kUserId), serialize_device_record(record)));
    // Valid JSON with a field the reader does not know. The colon after "extra" is the 21st
    // character, which is the column expected below.
    write_bytes(root / "identity/device-bad.json", "{\"version\":1,\"extra\":0}");

    // Taken after the last write of the setup, so any difference later comes from the program, a
    // lock file or new folder included.
    const std::string before = probe_tree_listing(root);
    const auto r = run_shell(quoted(kProbeTool) + " identity " + quoted(root) + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.out;  // one device file does not read
    EXPECT_EQ(probe_tree_listing(root), before);
    EXPECT_EQ(r.out.find(token), std::string::npos) << r.out;
    const std::vector<std::string> lines = {"account.json: tài khoản thường", "  refresh_token: có (ẩn)", "account-signed-out.json: không có",
          "account-deleted.json: có", "  state: unconfirmed", "identity/pending.json: có",
          "  tài khoản: " + std::string(kUserId) + " (Lan Anh)", "  registration: (chưa đăng ký)",
          "identity/device-bad.json: không hợp lệ: unknown field `extra` at line 1 column 21",
          "identity/" + device_file_path(root, kService, kUserId).filename().string() + ": có",
          "  device " + b64url16(1)};
    // The newline is part of each search, so a line with more text after the expected words fails.
    // The order of the lines is not checked.
    for (const std::string& line : lines)
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;

    // A damaged account file shows its kind and position, not the text around the token.
    write_bytes(root / "account.json", "{\"user_id\":\"" + std::string(kUserId) + "\",\"display_name\":\"K\",\"secure\":\"" +
                                           token + "\"}");
    // The token is now the value of an unexpected field, right where the parse error arises, so an
    // error message that quoted its surroundings would show it.
    const auto damaged = run_shell(quoted(kProbeTool) + " identity " + quoted(root) + " 2>&1");
    EXPECT_NE(damaged.out.find("account.json: lỗi loại 11 (JSON hỏng ở dòng 1 cột"), std::string::npos) << damaged.out;
    EXPECT_EQ(damaged.out.find(token), std::string::npos) << damaged.out;

    // A missing folder gives 2, apart from the 1 given when the folder is there but a file in it
    // does not read.
    EXPECT_EQ(run_shell(quoted(kProbeTool) + " identity " + quoted(root / "missing") + " 2>/dev/null").status, 2);
}

// A file the other user cannot open is the capped reader's kind 10, reported and not fatal.
TEST(StoreProbeIdentity, UnreadableFilesAsAnotherUserShowTheirKind) {
    if (!fs::exists(kProbeTool)) GTEST_SKIP() << "store-probe not built";
    // Only root can switch to another user, and root itself would pass the file modes, so the
    // refusal can be seen only after the switch.
    if (::geteuid() != 0 || run_shell("command -v setpriv >/dev/null").status != 0) GTEST_SKIP() << "needs root and setpriv";
    ScratchDir scratch;
    // The folders are opened to everyone below while both files stay 0600. The other user can then
    // reach the names, and the refusal comes from the files and not from the path to them.
    const fs::path root = scratch.path / "store";
    write_bytes(root / "account.json", plain_account_json());
    write_bytes(root / "account-signed-out.json", "{}");
    ::chmod(scratch.path.c_str(), 0755);
    ::chmod(root.c_str(), 0755);
    ::chmod((root / "account.json").c_str(), 0600);
    ::chmod((root / "account-signed-out.json").c_str(), 0600);
    // Dropping the supplementary groups as well leaves no group of root's that could still grant
    // access.
    const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    fs::path tool = kProbeTool;
    // The build tree may lie under a folder the other user cannot enter. The program is then
    // copied into the scratch folder, already opened with 0755, and run from there.
    if (run_shell(as_nobody + "test -x " + quoted(tool)).status != 0) {
        fs::copy_file(kProbeTool, scratch.path / "store-probe");
        ::chmod((scratch.path / "store-probe").c_str(), 0755);
        tool = scratch.path / "store-probe";
    }
    const auto r = run_shell(as_nobody + quoted(tool) + " identity " + quoted(root) + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("account.json: lỗi loại 10\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("account-signed-out.json: có nhưng không đọc được (0)\n"), std::string::npos) << r.out;
    // The run goes on past the two unreadable files and still reports the absent one.
    EXPECT_NE(r.out.find("identity/pending.json: không có\n"), std::string::npos) << r.out;
}

// The same command is run without and with --create, then the printed fingerprints are compared
// with keys the test opens itself.
TEST(StoreProbeIdentity, KeysShowsTheStoreTheFingerprintsAndTheClaimOnly) {
    if (!fs::exists(kProbeTool)) GTEST_SKIP() << "store-probe not built";
    ScratchDir scratch;
    const std::string device = b64url16(1);
    // Without the session bus address the result does not hang on a desktop keyring of the
    // machine; the output below must name the files store.
    const std::string probe = "env -u DBUS_SESSION_BUS_ADDRESS " + quoted(kProbeTool) + " keys " + quoted(scratch.path);
    // Looking must not create: on an empty folder the keys are NotFound, no creation claim is
    // left, and the status is 1.
    const auto before = run_shell(probe + " " + std::string(kUserId) + " " + device + " 2>&1");
    EXPECT_EQ(before.status, 1) << before.out;
    EXPECT_NE(before.out.find("khóa: NotFound"), std::string::npos) << before.out;
    EXPECT_NE(before.out.find("dấu tạo khóa: không"), std::string::npos) << before.out;

    const auto made = run_shell(probe + " --create " + std::string(kUserId) + " " + device + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_NE(made.out.find("kho khóa: files"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("dấu tạo khóa: có"), std::string::npos) << made.out;
    const auto scope = *build_key_scope(kService, content::parse_canonical_ulid(kUserId)->bytes, id16(1));
    // Opened in the test's own process from the same folder and scope, so the expected
    // fingerprints come from the stored keys and not from anything the program printed.
    const auto keys = new_linux_key_provider(scratch.path, KeyStoreChoice::Files)->open_device_keys(scope)->public_keys();
    ASSERT_TRUE(keys);
    EXPECT_NE(made.out.find("signing_fingerprint " + sha256_b64url(keys->signing_public_key)), std::string::npos);
    EXPECT_NE(made.out.find("wrapping_fingerprint " + sha256_b64url(keys->wrapping_public_key)), std::string::npos);
    // No private byte: the scalars of the two items appear nowhere in what it printed.
    for (const auto& name : names_in(scratch.path / "identity/keys"))
        if (name.starts_with("key-")) {
            const std::string scalar = read_bytes(scratch.path / "identity/keys" / name).substr(0, 32);
            EXPECT_EQ(made.out.find(scalar), std::string::npos);
            EXPECT_EQ(made.out.find(content::encode_b64url(std::span(reinterpret_cast<const std::uint8_t*>(scalar.data()), 32))),
                      std::string::npos);
        }
}

// Each step is a new process, so what carries over from one to the next is only the state folder
// and the service. Folder "a" goes through deletion and folder "b" through sign-out.
TEST(StoreProbeIdentity, GuestDeleteAndSignOutThroughTheProgramsClient) {
    if (!fs::exists(kProbeTool)) GTEST_SKIP() << "store-probe not built";
    auto service = start_loopback_service();
    ASSERT_TRUE(service);
    ScratchDir scratch;
    const std::string probe = "TARSU_API=" + service->address() + " env -u DBUS_SESSION_BUS_ADDRESS " + quoted(kProbeTool);
    const auto in = [&](const char* what, const char* dir) {
        return run_shell(probe + " " + what + " " + quoted(scratch.path / dir) + " 2>/dev/null");
    };
    const auto first = in("guest", "a");
    ASSERT_EQ(first.status, 0) << first.out;
    const std::string label = "khách mới: ";
    const auto at = first.out.find(label);
    ASSERT_NE(at, std::string::npos) << first.out;
    // A ULID is 26 characters long. Both the position and the label's size count bytes, so the
    // Vietnamese letters in the label do not shift the cut.
    const std::string id = first.out.substr(at + label.size(), 26);
    const auto again = in("guest", "a");
    EXPECT_NE(again.out.find("tài khoản đã chọn: " + id), std::string::npos) << again.out;
    std::size_t guests = 0;
    // Each comparison adds 0 or 1. The second run found the stored account, so the service saw one
    // guest request for two runs.
    for (const auto& r : service->requests()) guests += r.target == "/v1/auth/guest";
    EXPECT_EQ(guests, 1u);

    // Deleted: the next start keeps it so, and the service refuses the old refresh token.
    const auto account = deserialize_account(read_bytes(scratch.path / "a/account.json"));
    // Read from the disk before the deletion, because the token is needed afterwards to show that
    // the service no longer takes it.
    ASSERT_TRUE(account && !account->refresh_token.empty());
    const std::string old_token = account->refresh_token;
    EXPECT_EQ(first.out.find(old_token), std::string::npos);  // never a token
    const auto deleted = in("delete", "a");
    EXPECT_EQ(deleted.status, 0) << deleted.out;
    EXPECT_TRUE(deleted.out.starts_with("Deleted\n")) << deleted.out;
    const auto after = in("guest", "a");
    EXPECT_NE(after.out.find("giai đoạn: 3"), std::string::npos) << after.out;
    EXPECT_EQ(after.status, 1) << after.out;
    const std::string body = "{\"refresh_token\":\"" + old_token + "\"}";
    // Sent by the test itself and not through the program, so the 401 is the service's answer and
    // not a local decision based on the deleted state.
    const auto refused = service_json_call(*service_endpoint_for_base_url(service->address()), "POST", "/v1/auth/refresh",
                                           std::nullopt, std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()),
                                           kMaxAuthorizedReply);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (ServiceCallError{ServiceCallKind::HttpStatus, 401}));

    // Signed out: the marker with the credential removed, no account file.
    ASSERT_EQ(in("guest", "b").status, 0);
    // A fresh folder is used because "a" stays deleted and has no guest left to sign out.
    const auto out = in("sign-out", "b");
    EXPECT_EQ(out.status, 0) << out.out;
    EXPECT_NE(out.out.find("đã đăng xuất, chi tiết 1"), std::string::npos) << out.out;
    EXPECT_FALSE(fs::exists(scratch.path / "b/account.json"));
    const auto marker = parse_signed_out_marker(scratch.path / "b");
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->credential_removed);
}

}  // namespace
}  // namespace velqa::storenet
