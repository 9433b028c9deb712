// store-probe enroll and refresh: device enrollment and the device-bound refresh through the
// program's own code, against TARSU_API. Tokens and credentials are never printed.
#include "device_probe.hpp"

#include <cstdio>
#include <cstdlib>

#include "velqa-content/id.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/device/enrollment.hpp"
#include "velqa-store-net/device/refresh.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

namespace velqa::storeprobe {

namespace {

using namespace storenet;

// The provider is kept beside the worker because enrollment creates and opens keys through it
// directly; the worker's CredentialContext shares the same one.
struct ProbeWorker {
    store::ClientLink link = store::new_client_link();
    AccountWorker worker;
    std::shared_ptr<DeviceKeyProvider> provider;
};

// Prints the reason itself when it gives nothing, so callers just turn that into exit code 2.
std::optional<ProbeWorker> device_probe_worker(const std::filesystem::path& root) {
    const char* api = std::getenv("TARSU_API");
    // An unset variable gives no service id, so past the next test api is known to be non-null.
    const auto service = api ? service_id_for_base_url(api) : std::nullopt;
    if (!service || !root.is_absolute()) {
        std::fprintf(stderr, "store-probe: cần TARSU_API (địa chỉ đã biết) và THƯ-MỤC tuyệt đối\n");
        return std::nullopt;
    }
    const auto account = read_account_json(root);
    // The outer test catches a failed read, the inner one a root with no account file.
    if (!account || !*account) {
        std::fprintf(stderr, "store-probe: không có account.json đọc được\n");
        return std::nullopt;
    }
    // Built in place so that the link exists before the worker is made on it.
    std::optional<ProbeWorker> p(std::in_place);
    p->provider = new_linux_key_provider(root);
    p->worker = new_account_worker(
        p->link, api, root, std::make_shared<CredentialContext>(CredentialContext{root, std::string(*service), p->provider}));
    p->worker.account.emplace(std::move(**account));
    return p;
}

// Twelve base64url characters carry 72 bits of the SHA-256, enough to see whether the stored
// credential changed without showing it.
std::string credential_digest(const DeviceKeyHandle& handle) {
    const auto c = handle.load_credential();
    return c ? sha256_b64url(c->bytes()).substr(0, 12) : std::string("(không có)");
}

}  // namespace

int probe_enroll(const std::filesystem::path& root) {
    auto p = device_probe_worker(root);
    if (!p) return 2;
    AccountWorker& w = p->worker;
    // Stops before any token is renewed or key created, so a second run does not enroll the
    // account again.
    if (w.account->account.secure) {
        std::printf("tài khoản đã gắn với thiết bị\n");
        return 1;
    }
    const auto access = refresh_access_token(w);
    if (!access) {
        std::printf("không lấy được access token (%u)\n", unsigned(access.error()));
        return 1;
    }
    const auto endpoint = service_endpoint_for_base_url(w.base_url);
    const auto user = content::parse_canonical_ulid(w.account->account.user_id);
    const auto device = random_nonzero_u128();
    // The key scope ties service, user and a fresh random device id together. A user id that does
    // not parse, or a missing random value, becomes an error here, and the next test stops before
    // keys are created.
    const auto scope = user && device ? build_key_scope(endpoint->service_id, user->bytes, *device)
                                      : std::unexpected(AccountError{kAccountInvalid, 0});
    if (!scope || !p->provider->create_device_keys(*scope)) {
        std::printf("không tạo được khóa thiết bị\n");
        return 1;
    }
    // Opens the keys just created, under the same scope; this handle serves the enrollment, the
    // credential store and the final digest.
    auto handle = p->provider->open_credential_keys(*scope);
    if (!handle) {
        std::printf("không mở được khóa thiết bị\n");
        return 1;
    }
    // A refusal returns here with the refresh token not yet moved and no device session written.
    const auto enrolled = enroll_device(*endpoint, *access, *handle, std::nullopt, w.clock);
    if (!enrolled) {
        std::printf("đăng ký thiết bị thất bại: loại %u %s\n", unsigned(enrolled.error().kind),
                    enrolled.error().reason.c_str());
        return 1;
    }
    std::printf("đã đăng ký thiết bị %s: slot %u, epoch %lld\n", content::encode_b64url(enrolled->device_id).c_str(),
                unsigned(enrolled->registration.slot), static_cast<long long>(enrolled->registration.epoch));
    // The session becomes device-bound: its refresh token moves into the key store.
    Account bound = w.account->account;
    // A reference into the copy, not a second string, so it has to be used before the token is
    // cleared below.
    const std::string& token = bound.refresh_token;
    // The key store must hold the token before account.json is rewritten without it; in the
    // reverse order a failure between the two steps would lose the session.
    if (!handle->store_credential(std::span(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()))) {
        std::printf("không lưu được credential\n");
        return 1;
    }
    const auto keys = handle->public_keys();
    DeviceSession s;
    s.version = 1;
    s.service = std::string(endpoint->service_id);
    s.device = content::encode_b64url(enrolled->device_id);
    s.generation = content::encode_b64url(*random_nonzero_u128());
    s.signing_fingerprint = sha256_b64url(keys->signing_public_key);
    s.wrapping_fingerprint = sha256_b64url(keys->wrapping_public_key);
    s.registration = enrolled->registration;
    // Setting the session and clearing the token belong together: a filled secure field is what
    // marks an account as device-bound, as the test at the start of this method shows.
    bound.secure = s;
    bound.refresh_token.clear();
    if (!write_account_after_refresh(root, bound)) {
        std::printf("không ghi được account.json\n");
        return 1;
    }
    // Loads the credential back from the key store, so the digest shows what was stored and not
    // the string in memory.
    std::printf("credential trong kho khóa: %s…\n", credential_digest(*handle).c_str());
    return 0;
}

int probe_device_refresh(const std::filesystem::path& root) {
    auto p = device_probe_worker(root);
    if (!p) return 2;
    AccountWorker& w = p->worker;
    // Checks the session against its keys before any refresh, and yields the handle used for both
    // digests.
    const auto handle = check_device_session_keys(*w.credentials, std::optional<Account>(w.account->account));
    if (!handle) {
        std::printf("không phải phiên thiết bị dùng được (%u)\n", unsigned(handle.error().kind));
        return 1;
    }
    // Has to be read before the refresh, which may replace the stored credential.
    std::printf("credential trước: %s…\n", credential_digest(*handle).c_str());
    // The result tells just success or failure; the new access token is left in the worker's
    // bound_session.
    const auto ran = run_device_bound_refresh(w);
    if (!ran) {
        std::printf("làm mới thất bại: loại %u, chi tiết %u %s\n", unsigned(ran.error().kind),
                    unsigned(ran.error().detail), ran.error().reason.c_str());
        return 1;
    }
    std::printf("làm mới bằng bằng chứng thiết bị: thành công, access token %zu byte\n",
                w.bound_session->access_token.size());
    // The same handle loads the credential again, so a different digest from the one above means
    // it was replaced.
    std::printf("credential sau: %s…\n", credential_digest(*handle).c_str());
    return 0;
}

}  // namespace velqa::storeprobe
