// store-probe devices and revoke: the account's device list and the removal of one device,
// through the program's own calls and checks, against TARSU_API. Tokens are never printed.
#include "devices_probe.hpp"

#include <cstdio>
#include <cstdlib>

#include "velqa-content/id.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/device/list.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

namespace velqa::storeprobe {

namespace {

using namespace storenet;

// What both commands need once the account is open: the endpoint and token for service calls, and
// this machine's id to compare with the listed devices.
struct DevicesProbe {
    store::ClientLink link = store::new_client_link();
    AccountWorker worker;
    ServiceEndpoint endpoint;
    Id16 this_device{};
    std::string token;
};

// The worker on DIR's device-bound account with a fresh access token; none after saying why.
std::optional<DevicesProbe> devices_probe_open(const std::filesystem::path& root) {
    const char* api = std::getenv("TARSU_API");
    // With the variable unset, an empty error takes the place of the lookup's result, so one test
    // covers both an unset and an unknown address.
    auto endpoint = api ? service_endpoint_for_base_url(api) : std::unexpected(ServiceCallError{});
    if (!endpoint || !root.is_absolute()) {
        std::fprintf(stderr, "store-probe: cần TARSU_API (địa chỉ đã biết) và THƯ-MỤC tuyệt đối\n");
        return std::nullopt;
    }
    auto account = read_account_json(root);
    // Three cases end here: a failed read, no account file, and a plain account without a device
    // session.
    if (!account || !*account || !(*account)->secure) {
        std::printf("không có tài khoản gắn với thiết bị trong account.json\n");
        return std::nullopt;
    }
    std::optional<DevicesProbe> p(std::in_place);
    // Moved in first, because the credential context below takes its service id from this copy.
    p->endpoint = std::move(*endpoint);
    p->worker = new_account_worker(p->link, api, root,
                                   std::make_shared<CredentialContext>(CredentialContext{
                                       root, std::string(p->endpoint.service_id), new_linux_key_provider(root)}));
    // Read while the local account still holds its session; the account is moved into the worker
    // two steps later.
    const auto device = content::decode_b64url_id16((*account)->secure->device);
    if (device) p->this_device = *device;
    p->worker.account.emplace(std::move(**account));
    // Needs the account already in the worker, since the token is obtained for that account.
    auto token = device_bound_access_token(p->worker);
    if (!token) {
        std::printf("không lấy được access token (%u)\n", unsigned(token.error()));
        return std::nullopt;
    }
    p->token = std::move(*token);
    return p;
}

}  // namespace

int probe_devices(const std::filesystem::path& root) {
    auto p = devices_probe_open(root);
    if (!p) return 1;
    // Notes which user and which shared generation the job is for, so the check can tell if the
    // selection has changed since.
    const JobSelection job{p->worker.account->account.user_id, shared_generation(p->worker)};
    // A changed selection ends the command before the list is requested.
    if (auto ok = check_selection_unchanged(p->worker, job); !ok) {
        std::printf("tài khoản đã đổi (%u, %u)\n", unsigned(ok.error().kind), unsigned(ok.error().detail));
        return 1;
    }
    const auto list = list_devices(p->endpoint, p->token);
    if (!list) {
        std::printf("không đọc được danh sách thiết bị: %s\n", service_call_error_text(list.error()).c_str());
        return 1;
    }
    std::printf("%zu thiết bị (tối đa 3)\n", list->size());
    for (const auto& d : *list)
        std::printf("slot %u: %s, epoch %lld, %s%s\n", unsigned(d.slot), d.label.c_str(),
                    static_cast<long long>(d.epoch), content::encode_b64url(d.device_id).c_str(),
                    d.device_id == p->this_device ? " (máy này)" : "");
    return 0;
}

// Returns 2 for a malformed id and 1 for each later refusal or failure, including an account that
// cannot be opened.
int probe_revoke(const std::filesystem::path& root, std::string_view device_id) {
    // Decoded before the account is opened, so a mistyped id costs no token request.
    const auto id = content::decode_b64url_id16(device_id);
    if (!id) {
        std::fprintf(stderr, "store-probe: ID không phải định danh thiết bị (22 ký tự base64url)\n");
        return 2;
    }
    auto p = devices_probe_open(root);
    if (!p) return 1;
    // Compares decoded ids, not their text, and comes before the list and the removal are
    // requested.
    if (*id == p->this_device) {
        std::printf("không gỡ máy này (loại %u); không gửi gì\n", unsigned(kDeviceJobOwnDevice));
        return 1;
    }
    // The list is needed for more than finding the device: its entry supplies the epoch that the
    // removal call sends.
    const auto list = list_devices(p->endpoint, p->token);
    // When the list failed, the empty iterator merely gives the expression a value; the test below
    // looks at the list first and never compares it.
    const auto found = list ? std::find_if(list->begin(), list->end(),
                                           [&](const DeviceEntry& d) { return d.device_id == *id; })
                            : std::vector<DeviceEntry>::const_iterator{};
    if (!list || found == list->end()) {
        std::printf("tài khoản không có thiết bị này\n");
        return 1;
    }
    // Taken after the list call and checked right before the removal, so the check stands as close
    // as possible to the step that changes the account.
    const JobSelection job{p->worker.account->account.user_id, shared_generation(p->worker)};
    if (auto ok = check_selection_unchanged(p->worker, job); !ok) {
        std::printf("tài khoản đã đổi (%u, %u)\n", unsigned(ok.error().kind), unsigned(ok.error().detail));
        return 1;
    }
    // Sends the epoch just read from the list together with the id, naming one particular
    // registration of the device.
    if (const auto done = revoke_device(p->endpoint, *id, found->epoch, p->token); !done) {
        std::printf("gỡ thiết bị thất bại: %s\n", service_call_error_text(done.error()).c_str());
        return 1;
    }
    // The iterator still points into the local list, so the slot shown is the one the device had
    // before its removal.
    std::printf("đã gỡ thiết bị %s (slot %u)\n", std::string(device_id).c_str(), unsigned(found->slot));
    return 0;
}

}  // namespace velqa::storeprobe
