/*
 * Gets a guest account from the service and makes it the worker's account, in memory and on disk.
 * ensure_guest first rules out whatever stands in the way, sends a random device id without
 * holding the account lock, then takes the lock and looks again before installing what
 * parse_guest_reply made of the reply. The command's generation is compared with the shared one at
 * each of these points, so a command that has been overtaken ends without effect. The reply text,
 * the parsed tree's strings and the tokens in GuestReply are wiped once done with.
 */
#include "velqa-store-net/sign_in/guest.hpp"

#include <sys/stat.h>

#include "velqa-base/json.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/account/removal.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/service/call.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

namespace velqa::storenet {

namespace fs = std::filesystem;

namespace {

// lstat(2) finds something there (a failure to look counts as nothing).
bool guest_path_present(const fs::path& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symlink also counts as present.
    return ::lstat(path.c_str(), &st) == 0;
}

// Asked before the request and again under the lock, since a marker may appear while the reply is
// awaited.
bool guest_blocked_by_markers(const fs::path& root) {
    return deletion_marker_present(root) || signed_out_marker_exists(root);
}

// Wipes string values in place at any depth; object keys are left as they are.
void guest_wipe_texts(base::Json& value) {
    if (auto* s = value.if_string()) base::secure_wipe(*s);
    if (auto* o = value.if_object())
        for (auto& [k, e] : *o) guest_wipe_texts(e);
    if (auto* a = value.if_array())
        for (auto& e : *a) guest_wipe_texts(e);
}

}  // namespace

GuestReply::~GuestReply() {
    base::secure_wipe(refresh_token);
    if (access_token) base::secure_wipe(*access_token);
}

std::optional<GuestReply> parse_guest_reply(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed) return std::nullopt;
    std::optional<GuestReply> out;
    if (const auto* o = parsed->if_object()) {
        const base::Json* user = nullptr;
        if (auto it = o->find("user"); it != o->end()) user = &it->second;
        const auto* u = user ? user->if_object() : nullptr;
        const std::string* id = nullptr;
        if (u)
            if (auto it = u->find("id"); it != u->end()) id = it->second.if_string();
        const std::string* refresh = nullptr;
        if (auto it = o->find("refresh_token"); it != o->end()) refresh = it->second.if_string();
        if (id && content::parse_canonical_ulid(*id) && refresh && !refresh->empty()) {
            out.emplace();
            out->user_id = *id;
            out->refresh_token = *refresh;
            out->display_name = std::string(kGuestDisplayName);
            if (auto it = u->find("display_name"); it != u->end())
                if (const auto* name = it->second.if_string()) out->display_name = *name;
            if (auto it = o->find("access_token"); it != o->end())
                if (const auto* s = it->second.if_string(); s && bearer_token_ok(*s)) out->access_token = *s;
            if (auto it = o->find("access_expires_in"); it != o->end())
                if (const auto* n = it->second.if_uint()) out->access_expires_in = *n;
        }
    }
    // Comes after the copies because id, refresh and u point into this tree; a refused reply
    // passes here too.
    guest_wipe_texts(*parsed);
    return out;
}

std::string guest_request_body(const std::array<std::uint8_t, 16>& device_id) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "{\"device_id\":\"";
    for (const std::uint8_t b : device_id) {
        // High half first: 0xa7 gives 'a' (10) and then '7', so 16 bytes make 32 digits.
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    out += "\",\"display_name\":\"";
    // Inserted without JSON escaping, which holds while the name has no quote, backslash or
    // control character.
    out += kGuestDisplayName;
    out += "\"}";
    return out;
}

void ensure_guest(AccountWorker& worker, const store::EnsureGuest& command) {
    const fs::path& root = worker.state_root;
    if (command.generation != shared_generation(worker) || worker.account) return;
    if (guest_blocked_by_markers(root) ||
        guest_path_present(root / std::string(kIdentityDirName) / std::string(kPendingFileName)))
        return;
    if (command.generation != shared_generation(worker)) return;
    // Only an address that names a known environment is asked for credentials.
    if (!service_endpoint_for_base_url(worker.base_url)) return;
    const auto device_id = random_nonzero_u128();
    if (!device_id) return;
    // Must outlive the request, which is given a span over these bytes and not a copy.
    const std::string body = guest_request_body(*device_id);
    const HttpRequest request{"POST", worker.base_url + "/v1/auth/guest", {"Content-Type: application/json"},
                              std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())};
    CappedText reply = read_capped_body_text(*worker.http, request);
    // Set up right after the read so that each return below wipes the raw reply, tokens included.
    struct WipeGuestReply {
        CappedText& r;
        ~WipeGuestReply() { base::secure_wipe(r.text); }
    } wipe{reply};
    if (reply.status != 200 && reply.status != 201) return;

    auto lock = open_account_lock(root);
    if (!lock) return;
    // An account made meanwhile (here or by another process) wins, and an account file that
    // is there but unreadable is never written over.
    if (command.generation != shared_generation(worker) || guest_blocked_by_markers(root) ||
        guest_path_present(root / std::string(kAccountFileName)))
        return;
    auto guest = parse_guest_reply(reply.text);
    if (!guest) return;
    Account account;
    account.user_id = guest->user_id;
    account.display_name = guest->display_name;
    account.refresh_token = guest->refresh_token;
    WorkerAccount held(std::move(account));
    held.access_token = std::move(guest->access_token);
    // A moved-from optional still holds a value, so it is emptied by hand.
    guest->access_token.reset();
    held.access_expires_ms = access_expiry_ms(worker.clock.wall_ms(), guest->access_expires_in);
    worker.account = std::move(held);
    worker.access_deadline.reset();
    worker.bound_session.reset();
    (void)write_account_json(worker);  // a failed write keeps the account for this run
    worker.guest_generation = command.generation;
    // Posted last: the event takes its user id from the account installed above.
    post_account_event(worker, store::AccountReady{worker.account->account.user_id});
}

}  // namespace velqa::storenet
