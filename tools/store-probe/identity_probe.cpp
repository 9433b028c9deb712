// store-probe identity DIR: what the identity files under a state root hold, read through
// the program's own readers and nothing else (no lock is taken, nothing is created). Tokens
// are never printed: a plain account's refresh token shows only as present, and read errors
// of account.json give their kind and position, not the parser's text (which may quote it).
#include "identity_probe.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::storeprobe {

namespace {

namespace fs = std::filesystem;
using namespace storenet;

// Makes a field that is absent look different from one that is present but empty.
std::string show_optional(const std::optional<std::string>& s) { return s ? *s : "(không)"; }

// Shared by the account, the signed-out marker and the pending identity. The user id is passed
// separately because the session does not hold it, yet the key labels depend on it.
void print_session(const DeviceSession& s, std::string_view user_id) {
    std::printf("  phiên thiết bị: version %u, service %s\n", unsigned(s.version), s.service.c_str());
    std::printf("    device %s, generation %s\n", s.device.c_str(), s.generation.c_str());
    std::printf("    signing_fingerprint %s\n    wrapping_fingerprint %s\n", s.signing_fingerprint.c_str(),
                s.wrapping_fingerprint.c_str());
    // A session may exist without a registration, and that is shown as a state of its own, not as
    // an error.
    if (s.registration)
        std::printf("    registration: slot %u, epoch %lld\n", unsigned(s.registration->slot),
                    static_cast<long long>(s.registration->epoch));
    else
        std::printf("    registration: (chưa đăng ký)\n");
    std::printf("    key_owner: %s\n", show_optional(s.key_owner).c_str());
    // Derives the labels without opening a key. A failure prints its kind but leaves the exit code
    // alone, since this method returns nothing.
    const auto scope = device_session_key_labels(s, user_id);
    if (scope)
        std::printf("    phạm vi khóa: %s\n", scope->prefix.c_str());
    else
        std::printf("    phạm vi khóa: lỗi loại %u\n", unsigned(scope.error().kind));
}

// Returns false just when the file cannot be read as an account; having no file at all is a normal
// state and gives true.
bool print_account(const fs::path& root) {
    std::printf("account.json: ");
    const auto account = read_account_json(root);
    if (!account) {
        std::printf("lỗi loại %u", unsigned(account.error().kind));
        // Where the parse stopped, without the parser's text.
        if (const auto bytes = read_private_file_capped(root / std::string(kAccountFileName)); bytes && *bytes) {
            // Reads and parses a second time because the first error carries no position. If the
            // file cannot be read, or now parses, no position is added.
            if (const auto parsed = deserialize_account((*bytes)->view()); !parsed)
                std::printf(" (JSON hỏng ở dòng %zu cột %zu)", parsed.error().line, parsed.error().column);
        }
        std::printf("\n");
        return false;
    }
    if (!*account) {
        std::printf("không có\n");
        return true;
    }
    // Three layers are unwrapped by now: the read succeeded, the file exists, and this is its
    // account.
    const Account& a = **account;
    std::printf("%s\n", a.secure ? "tài khoản gắn thiết bị" : "tài khoản thường");
    std::printf("  user_id: %s\n  display_name: %s\n", a.user_id.c_str(), a.display_name.c_str());
    // A device-bound account shows its session; a plain one shows a fixed text in place of the
    // token.
    if (a.secure)
        print_session(*a.secure, a.user_id);
    else
        std::printf("  refresh_token: có (ẩn)\n");
    return true;
}

bool print_signed_out(const fs::path& root) {
    std::printf("account-signed-out.json: ");
    // Existence is asked first, so that a missing marker counts as normal and a failure of the
    // parse below means a file that is there but unusable.
    if (!signed_out_marker_exists(root)) {
        std::printf("không có\n");
        return true;
    }
    const auto marker = parse_signed_out_marker(root);
    if (!marker) {
        // Error 0 stands for a marker that could not be read, other values for one with invalid
        // content; the number is printed in both cases.
        std::printf("có nhưng %s (%u)\n", marker.error() == 0 ? "không đọc được" : "không hợp lệ", unsigned(marker.error()));
        return false;
    }
    std::string selection;
    for (const std::uint8_t b : marker->selection_sha256) {
        static constexpr char kHex[] = "0123456789abcdef";
        // The high four bits come first, then the low four: a byte 0x3f gives 3 and 15, written as
        // 3f.
        selection += kHex[b >> 4];
        selection += kHex[b & 15];
    }
    std::printf("có\n  user_id: %s\n  credential_removed: %s\n  selection_sha256: %s\n", marker->user_id.c_str(),
                marker->credential_removed ? "true" : "false", selection.c_str());
    if (marker->secure) print_session(*marker->secure, marker->user_id);
    return true;
}

// Either way the result is true, so this marker never changes the exit code.
bool print_deleted(const fs::path& root) {
    std::printf("account-deleted.json: ");
    const auto marker = read_account_deleted_marker(root);
    if (!marker) {
        std::printf("không có\n");
        return true;
    }
    // Indexed by the numeric value of the state, so the order must match the enum: value 1 prints
    // deleted. A new state needs its name here too.
    static constexpr const char* kStates[] = {"pending", "deleted", "unconfirmed"};
    std::printf("có\n  state: %s\n  at_ms: %llu\n  confirmed: %s\n  user_id: %s\n", kStates[std::size_t(marker->state)],
                static_cast<unsigned long long>(marker->at_ms), marker->confirmed ? "true" : "false",
                show_optional(marker->user_id).c_str());
    return true;
}

// A file of the identity folder through the capped reader and its record reader.
template <class Read, class Print>
bool print_identity_file(const fs::path& path, std::string_view label, Read&& read, Print&& print) {
    // The label is a string_view, which need not end in a null byte, so its length is passed
    // along.
    std::printf("%.*s: ", int(label.size()), label.data());
    const auto bytes = read_private_file_capped(path);
    if (!bytes) {
        std::printf("lỗi loại %u\n", unsigned(bytes.error().kind));
        return false;
    }
    // As with account.json, a missing file is a normal state; just a failed read or an invalid
    // record gives false.
    if (!*bytes) {
        std::printf("không có\n");
        return true;
    }
    // The reader is handed in by the caller, so one method serves both record types; the printer
    // runs only on a record that parsed.
    const auto record = read((*bytes)->view());
    if (!record) {
        std::printf("không hợp lệ: %s\n", record.error().text().c_str());
        return false;
    }
    std::printf("có\n");
    print(*record);
    return true;
}

}  // namespace

// Returns 2 when the root is no directory, 1 when at least one file was unreadable or invalid, and
// 0 otherwise.
int probe_identity(const std::filesystem::path& root) {
    struct stat st {};
    // stat follows symbolic links, so a link to a directory is accepted as the root.
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "store-probe: %s không phải thư mục\n", root.c_str());
        return 2;
    }
    bool ok = print_account(root);
    // The call stands left of the && so that it runs even after an earlier failure; with ok first,
    // a broken account.json would hide the remaining files.
    ok = print_signed_out(root) && ok;
    ok = print_deleted(root) && ok;
    const fs::path identity = root / std::string(kIdentityDirName);
    ok = print_identity_file(identity / std::string(kPendingFileName), "identity/pending.json", deserialize_pending,
                             [](const PendingIdentity& p) {
                                 std::printf("  tài khoản: %s (%s)\n  refresh_sha256: %s\n", p.account.user_id.c_str(),
                                             p.account.display_name.c_str(), p.refresh_sha256.c_str());
                                 print_session(p.account.secure, p.account.user_id);
                             }) &&
         ok;
    std::vector<std::string> devices;
    // With an error code the iterator reports a folder it cannot open without throwing, and the
    // loop then has nothing to visit. A root without an identity folder thus lists no devices.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(identity, ec)) {
        const std::string name = e.path().filename().string();
        // Both ends of the name must match, so device-x.json.tmp is left out.
        if (name.starts_with("device-") && name.ends_with(".json")) devices.push_back(name);
    }
    // Directory order is unspecified, so sorting keeps the output the same between runs. It
    // compares characters: device-10.json comes before device-2.json.
    std::sort(devices.begin(), devices.end());
    if (devices.empty()) std::printf("identity/device-*.json: không có\n");
    for (const std::string& name : devices) {
        // The joined label is a temporary that lives until the whole statement ends, long enough
        // for the view passed to the method.
        ok = print_identity_file(identity / name, "identity/" + name, deserialize_device_record,
                                 [](const DeviceRecord& d) {
                                     std::printf("  version %u, service %s\n  user %s\n  device %s\n  key_owner: %s\n",
                                                 unsigned(d.version), d.service.c_str(), d.user.c_str(),
                                                 d.device.c_str(), show_optional(d.key_owner).c_str());
                                 }) &&
             ok;
    }
    return ok ? 0 : 1;
}

}  // namespace velqa::storeprobe
