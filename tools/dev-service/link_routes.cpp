// The development service's device list and link routes: an account's devices (three slots)
// and their revocation, and linking a new device by code: start (the transcript built from
// the byte table on the service's side), poll (signature and wrapping proof checked with
// OpenSSL), lookup, approve and deny by a device-bound account.
#include <algorithm>

#include "auth_routes.hpp"
#include "device_crypto.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::devservice {

using namespace devcrypto;

namespace {

constexpr std::uint64_t kLinkDevPollMs = 1000;
// The fifth wrong code locks the link; approving and denying share the count.
constexpr int kLinkDevCodeTries = 5;
constexpr std::string_view kLinkDevAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Uses the fixed code only if it has exactly eight characters, and otherwise draws eight at
// random. A byte's 256 values divide evenly by 32, so the remainder favours no letter. The dash
// becomes part of the stored code: "ABCD2345" is kept as "ABCD-2345", and later comparisons expect
// that form.
std::string link_dev_code(const std::string& fixed) {
    std::string c = fixed;
    if (c.size() != 8) {
        c.clear();
        for (const auto b : dev_random(8)) c += kLinkDevAlphabet[b % 32];
    }
    return c.substr(0, 4) + "-" + c.substr(4);
}

bool link_dev_platform(std::string_view p) {
    return p == "ios" || p == "android" || p == "macos" || p == "windows" || p == "linux";
}

}  // namespace

// Applies to the next link_start only, which clears it after use.
void AuthRoutes::set_next_link_code(std::string code) {
    std::lock_guard lock(mutex_);
    next_link_code_ = std::move(code);
}
// Affects links started from now on, since a link stores its absolute expiry. Zero or less yields
// links that have expired as soon as they are issued.
void AuthRoutes::set_link_lifetime_ms(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    link_life_ms_ = ms;
}

// Returns nullopt for a path outside this group, so the caller can tell "not mine" from an error
// answer. The method is tested before the exact link path, so a GET on an unknown /v1/link/ path
// gets 405 and a POST gets 404.
std::optional<AuthAnswer> AuthRoutes::link_answer(std::string_view method, std::string_view path,
                                                  std::string_view body, std::string_view authorization) {
    if (path == "/v1/devices") {
        if (method != "GET") return dev_error(405, "method_not_allowed");
        return list_devices(authorization);
    }
    if (!path.starts_with("/v1/link/") && path != "/v1/devices/revoke") return std::nullopt;
    if (method != "POST") return dev_error(405, "method_not_allowed");
    if (path == "/v1/devices/revoke") return revoke(body, authorization);
    if (path == "/v1/link/start") return link_start(body);
    if (path == "/v1/link/poll") return link_poll(body);
    if (path == "/v1/link/lookup") return link_lookup(body, authorization);
    if (path == "/v1/link/approve") return link_decide(body, authorization, true);
    if (path == "/v1/link/deny") return link_decide(body, authorization, false);
    return dev_error(404, "not_found");
}

// Lists the account's unrevoked devices. The fingerprints are hashes of the raw public keys. The 3
// in the answer has to agree with the slot loop in link_poll and the count in link_decide.
AuthAnswer AuthRoutes::list_devices(std::string_view authorization) {
    std::lock_guard lock(mutex_);
    const auto user = bearer_user(authorization);
    if (!user) return dev_error(401, "invalid_token");
    std::string out = "{\"devices\":[";
    bool first = true;
    for (const auto& d : devices_) {
        if (d.user != *user || d.revoked) continue;
        if (!first) out += ",";
        first = false;
        out += "{\"device_id\":\"" + dev_b64url(d.device_id) + "\",\"label\":" + dev_quoted(d.label) +
               ",\"registered_ms\":" + std::to_string(d.registered_ms) + ",\"updated_ms\":" +
               std::to_string(d.updated_ms) + ",\"epoch\":" + std::to_string(d.epoch) + ",\"slot\":" +
               std::to_string(d.slot) + ",\"signing_fingerprint\":\"" + dev_b64url(dev_sha(d.signing)) +
               "\",\"wrapping_fingerprint\":\"" + dev_b64url(dev_sha(d.wrapping)) + "\"}";
    }
    return AuthAnswer{200, out + "],\"max_devices\":3}"};
}

// Marks the device revoked but keeps its row; the other handlers skip such rows, which frees the
// slot. The body is parsed before the lock is taken, yet a bad token is still answered ahead of a
// bad body.
AuthAnswer AuthRoutes::revoke(std::string_view body, std::string_view authorization) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    const auto* id_text = o ? dev_text(*o, "device_id") : nullptr;
    const auto id = id_text ? dev_unb64url(*id_text, 16) : std::nullopt;
    // The default iterator only gives both branches one type; the next line tests o before
    // comparing it.
    const auto epoch_it = o ? o->find("epoch") : decltype(o->end()){};
    const auto* epoch = o && epoch_it != o->end() ? epoch_it->second.if_uint() : nullptr;
    std::lock_guard lock(mutex_);
    const auto user = bearer_user(authorization);
    if (!user) return dev_error(401, "invalid_token");
    if (!id || !epoch) return dev_error(400, "invalid_request");
    // The epoch must match too, because linking again gives a device a new one. If a device went
    // from epoch 4 to 7, a late request naming 4 gets 404 and leaves the new enrolment alone.
    // Revoking twice also ends in 404.
    const auto d = std::find_if(devices_.begin(), devices_.end(), [&](const EnrolledDevice& e) {
        return e.user == *user && e.device_id == *id && e.epoch == *epoch && !e.revoked;
    });
    if (d == devices_.end()) return dev_error(404, "device_not_found");
    d->revoked = true;
    return AuthAnswer{200, "{\"device_id\":\"" + *id_text + "\",\"status\":\"revoked\"}"};
}

// Opens a link for a device that has no account yet, hence no authorization. It checks the
// device's keys, fixes the transcript the device must sign, and stores what link_poll needs to
// verify the signature and the wrapping proof.
AuthAnswer AuthRoutes::link_start(std::string_view body) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    const auto dit = o ? o->find("device") : decltype(o->end()){};
    const auto* dev = o && dit != o->end() ? dit->second.if_object() : nullptr;
    const auto* platform = o ? dev_text(*o, "platform") : nullptr;
    const auto* id = dev ? dev_text(*dev, "device_id") : nullptr;
    const auto* label = dev ? dev_text(*dev, "label") : nullptr;
    const auto* s = dev ? dev_text(*dev, "signing_public_key") : nullptr;
    const auto* w = dev ? dev_text(*dev, "wrapping_public_key") : nullptr;
    const auto raw_id = id ? dev_unb64url(*id, 16) : std::nullopt;
    const auto signing = s ? dev_unb64url(*s, 65) : std::nullopt;
    const auto wrapping = w ? dev_unb64url(*w, 65) : std::nullopt;
    // Each key is an uncompressed curve point: the form byte 4 and two 32-byte coordinates, 65
    // bytes in all. One key may not serve for both signing and wrapping.
    if (!platform || !link_dev_platform(*platform) || !label || label->empty() || !raw_id || !signing || !wrapping ||
        (*signing)[0] != 4 || (*wrapping)[0] != 4 || *signing == *wrapping)
        return dev_error(400, "invalid_request");
    std::lock_guard lock(mutex_);
    DevDevice device;
    device.device_id = *raw_id;
    device.signing = *signing;
    device.wrapping = *wrapping;
    device.label = *label;
    Bytes request;
    // The explicit length 29 takes in the trailing zero byte after 28 characters. Without it the
    // view would stop at the zero and the request digest would differ.
    dev_put(request, std::string_view("tarsu-device-link-request-v1\0", 29));
    dev_put(request, dev_enrollment_digest(device));
    // The length goes before the name, so "macos" adds a 5 and then five bytes. The platform check
    // above keeps it well within one byte.
    request.push_back(std::uint8_t(platform->size()));
    dev_put(request, *platform);

    // Each link gets its own key pair. The public half goes to the device and into the transcript,
    // while the private half is stored for the key agreement in link_poll.
    Pkey eph = dev_new_key();
    const Bytes ephemeral = dev_public(eph.get());
    const Bytes link_id = dev_random(16);
    const Bytes nonce = dev_random(32);
    const std::int64_t now = service_ms();
    Link link;
    link.device_id = *raw_id;
    link.signing = *signing;
    link.wrapping = *wrapping;
    link.label = *label;
    link.platform = *platform;
    link.created_ms = now;
    link.expires_ms = now + link_life_ms_;
    link.user_code = link_dev_code(next_link_code_);
    next_link_code_.clear();
    // The expiry has to be settled before this point because the transcript covers it. link_poll
    // verifies the signature against these stored bytes, so nothing in them may change afterwards.
    link.transcript = dev_transcript(6, dev_sha(service_id_), link_id, nonce, dev_sha(request),
                                     std::uint64_t(link.expires_ms), ephemeral);
    link.ephemeral_private = dev_private_der(eph.get());
    const std::string id_text = dev_b64url(link_id);
    // Built before the link is moved into the map, since it reads the link's code, expiry and
    // transcript.
    std::string out = "{\"expires_ms\":" + std::to_string(link.expires_ms) + ",\"service_id\":" +
                      dev_quoted(service_id_) + ",\"link_id\":\"" + id_text + "\",\"poll_ms\":" +
                      std::to_string(kLinkDevPollMs) + ",\"ephemeral_public_key\":\"" + dev_b64url(ephemeral) +
                      "\",\"user_code\":\"" + link.user_code + "\",\"server_ms\":" + std::to_string(now) +
                      ",\"transcript_b64url\":\"" + dev_b64url(link.transcript) + "\",\"nonce\":\"" +
                      dev_b64url(nonce) + "\",\"qr\":\"tarsu://link?code=" + link.user_code + "\"}";
    links_[id_text] = std::move(link);
    return AuthAnswer{200, std::move(out)};
}

// Takes no lock, so callers must hold mutex_, as link_poll and link_decide do. Each entry carries
// the device_id and epoch that revoke asks for, so a client can free a slot straight from this
// answer.
std::string AuthRoutes::device_limit_body(std::string_view user) const {
    std::string out = R"({"error":{"code":"device_limit"},"devices":[)";
    bool first = true;
    for (const auto& d : devices_) {
        if (d.user != user || d.revoked) continue;
        if (!first) out += ",";
        first = false;
        out += "{\"device_id\":\"" + dev_b64url(d.device_id) + "\",\"label\":" + dev_quoted(d.label) +
               ",\"registered_ms\":" + std::to_string(d.registered_ms) + ",\"epoch\":" + std::to_string(d.epoch) +
               ",\"slot\":" + std::to_string(d.slot) + "}";
    }
    return out + "],\"max_devices\":3}";
}

// Called by the new device until the link is decided. The device proves it holds both private keys
// on each call; once the link is approved, the call that finds a slot enrols the device and hands
// out its tokens.
AuthAnswer AuthRoutes::link_poll(std::string_view body) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    const auto* id = o ? dev_text(*o, "link_id") : nullptr;
    const auto* sig = o ? dev_text(*o, "signature") : nullptr;
    const auto* proof = o ? dev_text(*o, "wrapping_proof") : nullptr;
    if (!id || !sig || !proof) return dev_error(400, "invalid_request");
    std::lock_guard lock(mutex_);
    const auto found = links_.find(*id);
    if (found == links_.end()) return dev_error(404, "link_not_found");
    Link& link = found->second;
    const auto raw_sig = dev_unb64url(*sig, 64);
    const auto raw_proof = dev_unb64url(*proof, 32);
    Pkey eph = dev_load_private(link.ephemeral_private);
    // The device can reach the same secret from its wrapping private key and the ephemeral public
    // key, so a matching proof shows that it holds the wrapping key.
    const auto secret = eph ? dev_ecdh(eph.get(), link.wrapping) : std::nullopt;
    // Both proofs come before the state checks, so the answers below reach only a caller that has
    // proved the device's keys.
    if (!raw_sig || !raw_proof || !secret || !dev_verify(link.signing, link.transcript, *raw_sig) ||
        dev_hkdf(*secret, dev_sha(link.transcript), "tarsu-device-wrap-proof-v1") != *raw_proof)
        return dev_error(403, "device_proof_invalid");
    // These final states are tested before the expiry, so a consumed link still says so after its
    // deadline. An approved link that is not collected in time does expire.
    if (link.state == "consumed") return dev_error(409, "link_consumed");
    if (link.state == "denied") return dev_error(403, "link_denied");
    if (link.state == "locked") return dev_error(403, "link_locked");
    if (service_ms() >= link.expires_ms) return dev_error(410, "link_expired");
    if (link.state == "pending")
        return AuthAnswer{200, "{\"status\":\"pending\",\"poll_ms\":" + std::to_string(kLinkDevPollMs) + "}"};

    // Approved: a slot of the approving account, its tokens, the link used up.
    const std::string user = link.approver;
    const auto live = [&](const EnrolledDevice& d) { return d.user == user && !d.revoked; };
    // A device already live on this account keeps its slot. Otherwise the loop below picks the
    // lowest free one: with slots 1 and 3 taken, the new device gets 2.
    const auto existing = std::find_if(devices_.begin(), devices_.end(),
                                       [&](const EnrolledDevice& d) { return live(d) && d.device_id == link.device_id; });
    std::uint8_t slot = existing != devices_.end() ? existing->slot : 0;
    for (std::uint8_t s = 1; s <= 3 && slot == 0; ++s)
        if (std::none_of(devices_.begin(), devices_.end(), [&](const EnrolledDevice& d) { return live(d) && d.slot == s; }))
            slot = s;
    // link_decide has checked the limit already, but several links can be approved before any is
    // collected. With two live devices and two approved links, the first poll takes the third slot
    // and the second ends here. That link stays approved, so polling again works once a device is
    // revoked, until the link expires.
    if (slot == 0) return AuthAnswer{409, device_limit_body(user)};
    // Must be read before the erase, which invalidates the iterator.
    const bool was = existing != devices_.end();
    // Drops every row with this device_id, revoked ones and those of other accounts included, so a
    // device is enrolled in one account at a time.
    std::erase_if(devices_, [&](const EnrolledDevice& d) { return d.device_id == link.device_id; });
    // The counter is shared by all accounts and rises with each enrolment. The answer below can
    // print epochs_ as this device's epoch because the lock is still held.
    devices_.push_back(EnrolledDevice{user, link.device_id, link.signing, link.wrapping, slot, ++epochs_});
    devices_.back().label = link.label;
    devices_.back().registered_ms = devices_.back().updated_ms = service_ms();
    // A repeated poll now gets 409 instead of a second pair of tokens.
    link.state = "consumed";
    const std::string refresh = new_token("rt-");
    refresh_owner_[refresh] = user;
    const std::string access = "v1." + dev_b64url(dev_random(18)) + "." + dev_b64url(dev_random(24));
    access_owner_[access] = user;
    // The LL matters: 30 days are 2,592,000,000 ms, more than a 32-bit int can hold.
    return AuthAnswer{200, "{\"status\":\"approved\",\"access_token\":\"" + access +
                               "\",\"access_expires_in\":900,\"refresh_token\":\"" + refresh +
                               "\",\"refresh_expires_ms\":" + std::to_string(service_ms() + 30LL * 24 * 3600 * 1000) +
                               ",\"user\":{\"id\":" + dev_quoted(user) +
                               ",\"display_name\":null,\"linked\":true},\"device\":{\"epoch\":" +
                               std::to_string(epochs_) + ",\"slot\":" + std::to_string(slot) +
                               ",\"existing\":" + (was ? "true" : "false") + "}}"};
}

// Lets a signed-in account see what it is about to approve, and gives it the link_id that
// link_decide requires. Links are keyed by id, so finding one by code means walking the map, and
// the code must match exactly, dash included.
AuthAnswer AuthRoutes::link_lookup(std::string_view body, std::string_view authorization) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    const auto* code = o ? dev_text(*o, "user_code") : nullptr;
    std::lock_guard lock(mutex_);
    if (!bearer_user(authorization)) return dev_error(401, "invalid_token");
    if (!code) return dev_error(400, "invalid_request");
    const auto found = std::find_if(links_.begin(), links_.end(),
                                    [&](const auto& l) { return l.second.user_code == *code; });
    if (found == links_.end()) return dev_error(404, "link_not_found");
    const Link& link = found->second;
    if (service_ms() >= link.expires_ms) return dev_error(410, "link_expired");
    return AuthAnswer{200, "{\"link_id\":\"" + found->first + "\",\"label\":" + dev_quoted(link.label) +
                               ",\"platform\":" + dev_quoted(link.platform) + ",\"created_ms\":" +
                               std::to_string(link.created_ms) + ",\"expires_ms\":" + std::to_string(link.expires_ms) +
                               ",\"server_ms\":" + std::to_string(service_ms()) + "}"};
}

// Settles a pending link for the approve and deny routes. Approval only records who approved; the
// device row and the tokens come into being in link_poll.
AuthAnswer AuthRoutes::link_decide(std::string_view body, std::string_view authorization, bool approve) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    const auto* id = o ? dev_text(*o, "link_id") : nullptr;
    const auto* code = o ? dev_text(*o, "user_code") : nullptr;
    std::lock_guard lock(mutex_);
    const auto user = bearer_user(authorization);
    if (!user) return dev_error(401, "invalid_token");
    if (!id || !code) return dev_error(400, "invalid_request");
    const auto found = links_.find(*id);
    if (found == links_.end()) return dev_error(404, "link_not_found");
    Link& link = found->second;
    // Only an account this service knows a device of may add another.
    if (std::none_of(devices_.begin(), devices_.end(),
                     [&](const EnrolledDevice& d) { return d.user == *user && !d.revoked; }))
        return dev_error(403, "identity_required");
    if (service_ms() >= link.expires_ms) return dev_error(410, "link_expired");
    if (link.state == "locked") return dev_error(403, "link_locked");
    if (link.state == "approved") return dev_error(409, "link_approved");
    // What remains here is denied or consumed, and both get the same answer.
    if (link.state != "pending") return dev_error(409, "link_consumed");
    if (link.user_code != *code) {
        // The fifth wrong code is itself still answered as invalid; link_locked appears from the
        // next request on.
        if (++link.wrong_codes >= kLinkDevCodeTries) link.state = "locked";
        return dev_error(403, "link_code_invalid");
    }
    if (approve) {
        // The device being linked is left out of the count, so an account with three devices may
        // link one of them again: the count is then 2.
        const auto count = std::count_if(devices_.begin(), devices_.end(), [&](const EnrolledDevice& d) {
            return d.user == *user && !d.revoked && d.device_id != link.device_id;
        });
        if (count >= 3) return AuthAnswer{409, device_limit_body(*user)};
        link.state = "approved";
        // link_poll enrols the device under this account, whatever the device itself claims.
        link.approver = *user;
    } else {
        link.state = "denied";
    }
    return AuthAnswer{200, std::string("{\"status\":\"") + (approve ? "approved" : "denied") + "\",\"link_id\":\"" +
                               *id + "\"}"};
}

}  // namespace velqa::devservice
