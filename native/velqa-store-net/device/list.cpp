/*
 * Reads and changes the account's device list over JSON service calls, and tests that the worker
 * still holds the account a job was made for. A reply becomes fully checked values or is refused
 * as BadResponse, and its bytes are wiped once they are read. The two selection checks share a
 * helper that verifies the selection under the account lock, and differ in the error type they
 * report. The network functions do not run these checks themselves, so guarding a call with one is
 * up to the caller.
 */
#include "velqa-store-net/device/list.hpp"

#include <algorithm>
#include <limits>

#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/link_code.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {

namespace {

// This is 9007199254740991. Integers up to here have an exact double form, so times and epochs
// keep their value in a JSON reader that stores numbers as doubles.
constexpr std::int64_t kDeviceListMaxSafe = (std::int64_t{1} << 53) - 1;

// The parser may hold an integer as signed or unsigned, so both forms are tried. An unsigned
// 9223372036854775808 is one above the int64 maximum and gives nullopt instead of wrapping to a
// negative number.
std::optional<std::int64_t> device_list_i64(const base::Json::Object& o, std::string_view key) {
    const auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    if (const auto* i = it->second.if_int()) return *i;
    if (const auto* u = it->second.if_uint(); u && *u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::int64_t(*u);
    return std::nullopt;
}
const std::string* device_list_text(const base::Json::Object& o, std::string_view key) {
    const auto it = o.find(key);
    return it == o.end() ? nullptr : it->second.if_string();
}

// Reads all eight members before judging them, and one that is missing or of the wrong type
// refuses the entry. No partly filled DeviceEntry comes out, which lets parse_device_list reject
// the whole list on the first nullopt.
std::optional<DeviceEntry> device_list_entry(const base::Json& value) {
    const auto* o = value.if_object();
    if (!o) return std::nullopt;
    const auto* id = device_list_text(*o, "device_id");
    const auto* label = device_list_text(*o, "label");
    const auto* signing = device_list_text(*o, "signing_fingerprint");
    const auto* wrapping = device_list_text(*o, "wrapping_fingerprint");
    const auto registered = device_list_i64(*o, "registered_ms");
    const auto updated = device_list_i64(*o, "updated_ms");
    const auto epoch = device_list_i64(*o, "epoch");
    const auto slot_it = o->find("slot");
    const auto* slot = slot_it == o->end() ? nullptr : slot_it->second.if_uint();
    if (!id || !label || !signing || !wrapping || !registered || !updated || !epoch || !slot) return std::nullopt;
    const auto device = content::decode_b64url_id16(*id);
    const auto sf = content::decode_b64url_key32(*signing);
    const auto wf = content::decode_b64url_key32(*wrapping);
    // Equal fingerprints would mean that one key fills both the signing and the wrapping role, so
    // such an entry is refused even when both decode.
    if (!device || *device == Id16{} || !sf || !wf || *sf == *wf || !content::check_device_label(*label)) return std::nullopt;
    // Equal times pass, so registered 5 with updated 5 is fine while registered 6 with updated 5
    // is not. The slot is held to 1 to 3 here, before the cast to uint8_t below, so the narrowing
    // loses nothing.
    if (*registered < 0 || *registered > kDeviceListMaxSafe || *updated < 0 || *updated > kDeviceListMaxSafe ||
        *registered > *updated || *epoch < 1 || *epoch > kDeviceListMaxSafe || *slot < 1 || *slot > 3)
        return std::nullopt;
    return DeviceEntry{*device, *label, *registered, *updated, *epoch, std::uint8_t(*slot), *sf, *wf};
}

// Dereferences worker.credentials and worker.account without a test, so callers must have found
// both set. The lock lasts until the return, which keeps it held while the selection is verified.
std::expected<void, AccountError> device_list_selection_ok(const AccountWorker& worker) {
    auto lock = open_account_lock(worker.credentials->state_root);
    if (!lock) return std::unexpected(AccountError{kAccountIo, 0});
    const std::optional<Account> selected(worker.account->account);
    return verify_account_selection(*worker.credentials, selected);
}

}  // namespace

std::expected<std::vector<DeviceEntry>, ServiceCallError> parse_device_list(std::string_view body) {
    const auto bad = std::unexpected(ServiceCallError{ServiceCallKind::BadResponse});
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    if (!o) return bad;
    const auto list = o->find("devices");
    const auto max = o->find("max_devices");
    const auto* a = list == o->end() ? nullptr : list->second.if_array();
    const auto* m = max == o->end() ? nullptr : max->second.if_uint();
    // The stated maximum must be exactly 3, whatever the length of the array. An empty array
    // passes and yields an empty list, not an error.
    if (!a || !m || *m != 3 || a->size() > 3) return bad;
    std::vector<DeviceEntry> out;
    for (const auto& v : *a) {
        auto e = device_list_entry(v);
        if (!e) return bad;
        // Slots, device ids and signing fingerprints must each be unique across the list. The
        // comparison runs before the push, because the entry is moved from there.
        for (const auto& seen : out)
            if (seen.slot == e->slot || seen.device_id == e->device_id ||
                seen.signing_fingerprint == e->signing_fingerprint)
                return bad;
        out.push_back(std::move(*e));
    }
    std::sort(out.begin(), out.end(), [](const DeviceEntry& x, const DeviceEntry& y) { return x.slot < y.slot; });
    return out;
}

// The generation, account and user are compared first, since they need no lock. Only a job that
// still matches goes on to the locked check, whose error kind is passed on as the detail.
std::expected<void, DeviceJobError> check_selection_unchanged(const AccountWorker& worker, const JobSelection& job) {
    if (shared_generation(worker) != job.generation || !worker.account || worker.account->account.user_id != job.user_id)
        return std::unexpected(DeviceJobError{kDeviceJobAccountChanged, 0});
    if (!worker.credentials) return std::unexpected(DeviceJobError{kDeviceJobNoSession, 0});
    if (auto ok = device_list_selection_ok(worker); !ok)
        return std::unexpected(DeviceJobError{kDeviceJobLocalIdentity, ok.error().kind});
    return {};
}

std::expected<void, LinkError> check_link_selection(const AccountWorker& worker, const JobSelection& request) {
    if (shared_generation(worker) != request.generation || !worker.account ||
        worker.account->account.user_id != request.user_id)
        return std::unexpected(link_error(LinkErrorKind::Superseded));
    // A plain account cannot approve; saying so beats a silent drop.
    if (!worker.account->account.secure) return std::unexpected(link_error(LinkErrorKind::IdentityRequired));
    if (!worker.credentials) return std::unexpected(link_error(LinkErrorKind::Unsupported));
    if (auto ok = device_list_selection_ok(worker); !ok)
        return std::unexpected(link_error(LinkErrorKind::IdentityCheck, ok.error().kind));
    return {};
}

std::expected<std::vector<DeviceEntry>, ServiceCallError> list_devices(const ServiceEndpoint& endpoint,
                                                                       std::string_view access_token) {
    auto reply = service_json_call(endpoint, "GET", "/v1/devices", access_token, std::nullopt, kDeviceListReplyLimit);
    if (!reply) return std::unexpected(reply.error());
    // The view borrows the reply's bytes, so parsing has to finish before the wipe below.
    auto out = parse_device_list(std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()));
    base::secure_wipe(*reply);
    return out;
}

std::expected<void, ServiceCallError> revoke_device(const ServiceEndpoint& endpoint, const Id16& device_id,
                                                    std::int64_t epoch, std::string_view access_token) {
    std::string body = "{\"device_id\":\"" + content::encode_b64url(device_id) + "\",\"epoch\":" +
                       std::to_string(epoch) + "}";
    if (body.size() > 20'480) return std::unexpected(ServiceCallError{ServiceCallKind::RequestRefused});
    auto reply = service_json_call(endpoint, "POST", "/v1/devices/revoke", access_token,
                                   std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()),
                                   kRevokeReplyLimit);
    base::secure_wipe(body);
    if (!reply) return std::unexpected(reply.error());
    const auto parsed = base::parse_json(std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()));
    base::secure_wipe(*reply);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    const auto* id = o ? device_list_text(*o, "device_id") : nullptr;
    const auto* status = o ? device_list_text(*o, "status") : nullptr;
    // A missing id is decoded as empty text just to keep this in one expression. The test below
    // looks at the null id first, so the result of that decode does not matter.
    const auto decoded = content::decode_b64url_id16(id ? std::string_view(*id) : std::string_view());
    // The reply must name the same device as the request. A "revoked" status for another id is a
    // BadResponse, not a success.
    if (!id || !status || *status != "revoked" || !decoded || *decoded != device_id)
        return std::unexpected(ServiceCallError{ServiceCallKind::BadResponse});
    return {};
}

std::expected<void, LinkError> approve_device_link(const ServiceEndpoint& endpoint, std::string_view access_token,
                                                   const Id16& link_id, std::string_view user_code) {
    const auto code = content::format_link_user_code(user_code);
    if (!code) return std::unexpected(link_error(LinkErrorKind::InvalidCode));
    // The normalised code goes into the body, not the text as typed.
    std::string body = "{\"link_id\":\"" + content::encode_b64url(link_id) + "\",\"user_code\":\"" + *code + "\"}";
    auto reply = device_link_request(endpoint, kLinkApprovePath, access_token, body);
    if (!reply) return std::unexpected(reply.error());
    // Passing link_id along ties the answer to this request, so the status text alone is not
    // enough.
    auto ok = parse_link_status(std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()),
                                "approved", link_id);
    base::secure_wipe(*reply);
    return ok;
}

}  // namespace velqa::storenet
