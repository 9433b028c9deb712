// store-probe keys: which store holds the device key items of a scope, the fingerprints of
// the two public keys and whether the creation claim stands. Only public halves and the
// claim's presence are printed: never a private byte or a credential.
#include "keys_probe.hpp"

#include <cstdio>

#include "velqa-content/id.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"

namespace velqa::storeprobe {

namespace {

using namespace storenet;

// The table is indexed by the enumerator's numeric value, so its order must match DeviceKeyKind:
// value 2 prints "NotFound". A kind added to the enum needs its name at the same position here.
const char* key_kind_name(DeviceKeyKind kind) {
    static constexpr const char* kNames[] = {"InvalidLabel", "InvalidArgument", "NotFound", "AlreadyExists",
                                             "Incomplete",   "Unavailable",     "AccessDenied", "Unsupported",
                                             "InvalidData",  "Platform"};
    return kNames[std::size_t(kind)];
}

void print_key_error(const char* what, const DeviceKeyError& e) {
    std::printf("%s: %s (trạng thái %d)\n", what, key_kind_name(e.kind), int(e.status));
}

}  // namespace

// Settles the scope first, then names the store, optionally creates the pair, and reads keys and
// claim through that one scope. Without a scope the store's name is still printed and the result
// is 0.
int probe_keys(const std::filesystem::path& root, const std::optional<std::string>& user_id,
               const std::optional<std::string>& device_id, bool create) {
    if (!root.is_absolute()) {
        std::fprintf(stderr, "store-probe: THƯ-MỤC phải là đường dẫn tuyệt đối\n");
        return 2;
    }
    std::optional<KeyScope> scope;
    std::optional<DeviceSession> session;
    // Both ids are needed to take this path; otherwise the scope comes from account.json.
    // Malformed ids return 2 before a key provider is made, so nothing is created for them.
    if (user_id && device_id) {
        const auto user = content::parse_canonical_ulid(*user_id);
        const auto device = content::decode_b64url_id16(*device_id);
        if (!user || !device) {
            std::fprintf(stderr, "store-probe: cần một ULID và một định danh thiết bị b64url-16\n");
            return 2;
        }
        const auto built = build_key_scope(kLocalServiceId, user->bytes, *device);
        if (!built) return 2;
        scope = *built;
    } else {
        const auto account = read_account_json(root);
        // A failed read, an absent account and an account without a device session all end in the
        // same message and leave the scope empty.
        if (!account || !*account || !(*account)->secure) {
            std::printf("account.json: không có tài khoản gắn thiết bị; không có phạm vi khóa\n");
        } else {
            // The session is kept beside the scope because its recorded fingerprints are compared
            // with the stored keys further down.
            session = *(*account)->secure;
            const auto labels = device_session_key_labels(*session, (*account)->user_id);
            if (labels) scope = *labels;
        }
    }
    const auto provider = new_linux_key_provider(root);
    std::printf("kho khóa: %s\n", provider->store_name().c_str());
    if (!scope) return 0;
    std::printf("phạm vi: %s\n", scope->prefix.c_str());
    // A refused creation ends the run here; a successful one falls through, so the new pair is
    // read back like an existing one.
    if (create) {
        if (const auto made = provider->create_device_keys(*scope); !made) {
            print_key_error("tạo khóa", made.error());
            return 1;
        }
        std::printf("đã tạo cặp khóa\n");
    }
    const auto handle = provider->open_device_keys(*scope);
    int status = 0;
    // Folds a failure to open the handle and a failure to read the public halves into one
    // expected, so the else branch reports both.
    if (const auto keys = handle ? handle->public_keys() : std::unexpected(handle.error()); keys) {
        std::printf("khóa phần mềm: %s\n", keys->software_keys ? "có" : "không");
        const std::string sign = sha256_b64url(keys->signing_public_key);
        const std::string wrap = sha256_b64url(keys->wrapping_public_key);
        std::printf("signing_fingerprint %s\nwrapping_fingerprint %s\n", sign.c_str(), wrap.c_str());
        // Only a scope taken from account.json has a session to compare with; both fingerprints
        // must be equal for a match.
        if (session)
            std::printf("khớp phiên: %s\n",
                        sign == session->signing_fingerprint && wrap == session->wrapping_fingerprint ? "có" : "không");
    } else {
        print_key_error("khóa", keys.error());
        status = 1;
    }
    // The claim holds "v1"; only whether it is there is shown.
    auto bridge = new_linux_key_bridge(root / "identity", KeyStoreChoice::Automatic);
    std::vector<std::uint8_t> claim(kMaxStoredSecret, 0);
    std::size_t len = 0;
    // Runs even when the keys could not be read. Its outcome is only printed: the exit code stays
    // the one set by the key read.
    const std::int32_t st = bridge->secret_read(scope->prefix + "create", 0, claim, len);
    if (st == 0)
        std::printf("dấu tạo khóa: có\n");
    else if (st == kKeyStatusNotFound)
        std::printf("dấu tạo khóa: không\n");
    else
        std::printf("dấu tạo khóa: lỗi trạng thái %d\n", int(st));
    return status;
}

}  // namespace velqa::storeprobe
