// The development service's device routes: enrollment (POST /v1/devices/enroll/begin and
// /complete, with the account's access token) and the device-bound refresh (POST
// /v1/auth/device-refresh/begin and /complete). Written from the byte tables of the
// transcripts, bindings and receipts on the service's side, apart from the program's code:
// a test that passes here checks one writer against the other.
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "auth_routes.hpp"
#include "device_crypto.hpp"
#include "velqa-base/hkdf.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"

namespace velqa::devservice {

// Shared with the link routes (device_crypto.hpp).
namespace devcrypto {

using Bytes = std::vector<std::uint8_t>;
// Both begin calls add this to the current time and both complete calls check the result, so a
// challenge lives for two minutes.
constexpr std::int64_t kDevChallengeMs = 120'000;
// The LL makes the whole product 64-bit: 30 days are 2,592,000,000 ms, more than a 32-bit int
// holds.
constexpr std::int64_t kDevReceiptLifeMs = 30LL * 24 * 3600 * 1000;

// Takes three bytes at a time into a 24-bit group and writes n + 1 characters for n bytes, without
// padding. The single byte 0xFF becomes the group 0xFF0000, whose top two sextets are 63 and 48:
// "_w".
std::string dev_b64url(const Bytes& b) {
    static constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < b.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, b.size() - i);
        std::uint32_t v = std::uint32_t(b[i]) << 16;
        if (n > 1) v |= std::uint32_t(b[i + 1]) << 8;
        if (n > 2) v |= b[i + 2];
        for (std::size_t k = 0; k < n + 1; ++k) out += kB64[(v >> (18 - 6 * k)) & 63];
    }
    return out;
}

// Strict: exactly the canonical text of `size` bytes.
std::optional<Bytes> dev_unb64url(std::string_view s, std::size_t size) {
    // The unpadded length, rounded up: 16 bytes need 22 characters, 32 need 43, 65 need 87 and 122
    // need 163. A text with "=" padding fails here or at the alphabet check.
    if (s.size() != (4 * size + 2) / 3) return std::nullopt;
    Bytes out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : s) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '-') v = 62;
        else if (c == '_') v = 63;
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(acc >> bits));
        }
        // Keeps just the bits not yet written out, so acc stays small and, after the last
        // character, holds the spare bits.
        acc &= (1u << bits) - 1;
    }
    // The spare bits must be zero. 32 bytes fill 256 of the 258 bits in 43 characters; if the
    // other two were free, four texts would decode to the same bytes, and tokens are looked up by
    // their text.
    if (acc != 0 || out.size() != size) return std::nullopt;
    return out;
}

Bytes dev_sha(const Bytes& b) {
    Bytes d(32);
    SHA256(b.data(), b.size(), d.data());
    return d;
}
Bytes dev_sha(std::string_view s) { return dev_sha(Bytes(s.begin(), s.end())); }
void dev_put(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
void dev_put(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
// Big-endian, exactly `width` bytes: 300 with width 2 gives 1, 44. The fixed widths are what keep
// the offsets in transcripts, bindings and receipts constant.
void dev_put_be(Bytes& out, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}
Bytes dev_random(std::size_t n) {
    Bytes b(n);
    RAND_bytes(b.data(), int(n));
    return b;
}

// The user id's 16 bytes from its Crockford text.
Bytes dev_ulid_bytes(std::string_view text) {
    static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    Bytes out(16, 0);
    for (const char c : text) {
        const auto v = std::uint32_t(kAlphabet.find(c));
        int carry = int(v);
        // Multiplies the 16-byte big-endian number by 32 and adds the character's value. For "80",
        // the 8 becomes 256 in the last byte, which leaves 0 there and carries 1 into the byte
        // before. A 26-character id has 130 bits, so the top two fall off the front.
        for (int i = 15; i >= 0; --i) {
            const int x = out[std::size_t(i)] * 32 + carry;
            out[std::size_t(i)] = std::uint8_t(x & 0xff);
            carry = x >> 8;
        }
    }
    return out;
}

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Pkey dev_new_key() { return Pkey(EVP_EC_gen("P-256"), &EVP_PKEY_free); }
// Gives the uncompressed point, 65 bytes: 0x04, then X and Y. The length starts at 0, so a failed
// read gives an empty result instead of 65 zero bytes.
Bytes dev_public(EVP_PKEY* key) {
    Bytes out(65);
    std::size_t len = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &len);
    out.resize(len);
    return out;
}
// Serializes an ephemeral key so that a Challenge can hold it as plain bytes between begin and
// complete; dev_load_private reads it back. A failed encoding gives empty bytes, as the negative
// length is clamped to 0.
Bytes dev_private_der(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int n = i2d_PrivateKey(key, &der);
    Bytes out(der, der + std::max(n, 0));
    // OpenSSL allocated this buffer and it holds a private key, so it is wiped as it is freed.
    OPENSSL_clear_free(der, std::size_t(std::max(n, 0)));
    return out;
}
Pkey dev_load_private(const Bytes& der) {
    // d2i_AutoPrivateKey moves the pointer it is given, hence a local one.
    const unsigned char* p = der.data();
    return Pkey(d2i_AutoPrivateKey(nullptr, &p, long(der.size())), &EVP_PKEY_free);
}
// Builds a public-only P-256 key from an encoded point. The key stays null when OpenSSL refuses
// the point, for instance one that is not on the curve, so callers must test the result before
// using it.
Pkey dev_peer(const Bytes& pub) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_fromdata_init(ctx) > 0) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return Pkey(key, &EVP_PKEY_free);
}
// The raw 32-byte shared secret, which both callers pass through dev_hkdf before use. Nothing is
// returned when the peer's point is refused or any OpenSSL step fails.
std::optional<Bytes> dev_ecdh(EVP_PKEY* mine, const Bytes& peer_pub) {
    Pkey peer = dev_peer(peer_pub);
    if (!peer) return std::nullopt;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(mine, nullptr);
    Bytes out(32);
    std::size_t len = out.size();
    const bool ok = ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, peer.get()) > 0 &&
                    EVP_PKEY_derive(ctx, out.data(), &len) > 0 && len == 32;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return out;
}
// r ‖ s over SHA-256 of the message.
bool dev_verify(const Bytes& pub, const Bytes& message, const Bytes& raw) {
    Pkey key = dev_peer(pub);
    if (!key || raw.size() != 64) return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // The signature object takes ownership of both numbers, so freeing it frees them as well.
    // OpenSSL verifies the DER form, which is why the fixed 64-byte r and s are repacked here.
    ECDSA_SIG_set0(sig, BN_bin2bn(raw.data(), 32, nullptr), BN_bin2bn(raw.data() + 32, 32, nullptr));
    unsigned char* der = nullptr;
    const int n = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // EVP_DigestVerify hashes the message itself: pass the transcript, not its digest.
    const bool ok = n > 0 && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key.get()) > 0 &&
                    EVP_DigestVerify(md, der, std::size_t(n), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(md);
    OPENSSL_free(der);
    return ok;
}
// Derives 32 bytes. The info text separates the uses: the same ECDH step feeds both the wrapping
// proof and the key that seals a receipt, and their different labels and salts keep the outputs
// apart.
Bytes dev_hkdf(const Bytes& ikm, const Bytes& salt, std::string_view info) {
    Bytes out(32);
    base::hkdf_sha256(ikm, salt, std::span(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()), out);
    return out;
}

// The 208-byte transcript: head, kind, sha256(service), user, challenge, request digest,
// time, ephemeral key.
Bytes dev_transcript(std::uint8_t kind, const Bytes& service_digest, const Bytes& user, const Bytes& challenge,
                     const Bytes& request_digest, std::uint64_t time_ms, const Bytes& ephemeral) {
    Bytes t;
    // The length is given explicitly so that the closing NUL is part of the head: 21 characters
    // and the NUL make 22. The whole adds up as 22 + 1 + 32 + 16 + 32 + 32 + 8 + 65 = 208, with no
    // length prefixes, so every argument must have its exact size.
    dev_put(t, std::string_view("tarsu-device-proof-v1\0", 22));
    t.push_back(kind);
    dev_put(t, service_digest);
    dev_put(t, user);
    dev_put(t, challenge);
    dev_put(t, request_digest);
    dev_put_be(t, time_ms, 8);
    dev_put(t, ephemeral);
    return t;
}

AuthAnswer dev_error(std::uint16_t status, std::string_view code) {
    std::string out = R"({"error":{"code":)";
    base::append_json_string(out, code);
    return AuthAnswer{status, out + "}}"};
}

// Null both for a missing member and for one that is not a string. The pointer leads into the
// parsed document, which must outlive its use.
const std::string* dev_text(const base::Json::Object& o, std::string_view key) {
    const auto it = o.find(key);
    return it == o.end() ? nullptr : it->second.if_string();
}
std::string dev_quoted(std::string_view s) {
    std::string out;
    base::append_json_string(out, s);
    return out;
}

// The enrollment device object, read back and re-encoded as the client writes it.
std::optional<DevDevice> dev_device(const base::Json* v) {
    const auto* o = v ? v->if_object() : nullptr;
    if (!o) return std::nullopt;
    DevDevice d;
    const auto* op = dev_text(*o, "operation");
    const auto* id = dev_text(*o, "device_id");
    const auto* s = dev_text(*o, "signing_public_key");
    const auto* w = dev_text(*o, "wrapping_public_key");
    const auto* label = dev_text(*o, "label");
    if (!op || !id || !s || !w || !label || (*op != "register" && *op != "replace")) return std::nullopt;
    auto a = dev_unb64url(*id, 16);
    auto b = dev_unb64url(*s, 65);
    auto c = dev_unb64url(*w, 65);
    // Both keys must be uncompressed points, marked by the leading 4, and they must differ: one
    // key may not serve for both signing and key agreement.
    if (!a || !b || !c || (*b)[0] != 4 || (*c)[0] != 4 || *b == *c) return std::nullopt;
    d.device_id = *a;
    d.signing = *b;
    d.wrapping = *c;
    d.label = *label;
    d.replace = *op == "replace";
    // A replacement must also name the old device and its epoch; enroll_complete looks for exactly
    // that pair. For a registration these members are ignored, even when present.
    if (d.replace) {
        const auto* old = dev_text(*o, "old_device_id");
        const auto it = o->find("old_epoch");
        const auto* epoch = it == o->end() ? nullptr : it->second.if_uint();
        auto oid = old ? dev_unb64url(*old, 16) : std::nullopt;
        if (!oid || !epoch) return std::nullopt;
        d.old_device_id = *oid;
        d.old_epoch = *epoch;
    }
    return d;
}
Bytes dev_enrollment_digest(const DevDevice& d) {
    Bytes m;
    // 26 characters and the closing NUL, counted by hand as in the transcript head.
    dev_put(m, std::string_view("tarsu-device-enrollment-v1\0", 27));
    m.push_back(d.replace ? 2 : 1);
    dev_put(m, d.device_id);
    dev_put(m, d.signing);
    dev_put(m, d.wrapping);
    // The label is the one part of variable length. Its size goes first, so the end of the label
    // and the start of the old device id cannot be confused.
    dev_put_be(m, d.label.size(), 2);
    dev_put(m, d.label);
    if (d.replace) {
        dev_put(m, d.old_device_id);
        dev_put_be(m, d.old_epoch, 8);
    }
    return dev_sha(m);
}

}  // namespace devcrypto

using namespace devcrypto;

void AuthRoutes::set_service_id(std::string id) {
    std::lock_guard lock(mutex_);
    service_id_ = std::move(id);
}
void AuthRoutes::revoke_device(std::string_view device_id_b64url) {
    std::lock_guard lock(mutex_);
    const auto id = dev_unb64url(device_id_b64url, 16);
    // The entry is marked, not removed: refreshes then answer "device_revoked", and its slot stays
    // taken. An id that does not decode marks nothing.
    for (auto& d : devices_)
        if (id && d.device_id == *id) d.revoked = true;
    save_state_locked();
}
// Stays in force for each later refresh_begin until it is set to nullopt. An offset past the end
// of the receipt changes nothing.
void AuthRoutes::flip_receipt_byte(std::optional<std::size_t> offset) {
    std::lock_guard lock(mutex_);
    flip_offset_ = offset;
}
std::optional<std::string> AuthRoutes::device_credential_for(std::string_view user_id) const {
    std::lock_guard lock(mutex_);
    for (const auto& [token, user] : refresh_owner_)
        if (user == user_id && dev_unb64url(token, 32)) return token;
    return std::nullopt;
}

std::int64_t AuthRoutes::service_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
}

// Takes no lock itself: the caller must hold mutex_ while it reads the two tables. Deleting an
// account cuts off its access tokens here, even those still listed in access_owner_.
std::optional<std::string> AuthRoutes::bearer_user(std::string_view authorization) const {
    constexpr std::string_view kBearer = "Bearer ";
    if (!authorization.starts_with(kBearer)) return std::nullopt;
    const auto it = access_owner_.find(authorization.substr(kBearer.size()));
    if (it == access_owner_.end() || deleted_.contains(it->second)) return std::nullopt;
    return it->second;
}

// Returns nullopt for a path that is not one of the four, so the caller can tell "not mine" from
// an error answer. The enroll routes need the Authorization value; the refresh routes are proved
// by the token in their body.
std::optional<AuthAnswer> AuthRoutes::device_answer(std::string_view method, std::string_view path,
                                                    std::string_view body, std::string_view authorization) {
    using Route = AuthAnswer (AuthRoutes::*)(std::string_view);
    if (path == "/v1/devices/enroll/begin" || path == "/v1/devices/enroll/complete") {
        if (method != "POST") return dev_error(405, "method_not_allowed");
        return path.ends_with("begin") ? enroll_begin(body, authorization) : enroll_complete(body, authorization);
    }
    const Route route = path == "/v1/auth/device-refresh/begin"      ? &AuthRoutes::refresh_begin
                        : path == "/v1/auth/device-refresh/complete" ? &AuthRoutes::refresh_complete
                                                                     : nullptr;
    if (!route) return std::nullopt;
    if (method != "POST") return dev_error(405, "method_not_allowed");
    return (this->*route)(body);
}

AuthAnswer AuthRoutes::enroll_begin(std::string_view body, std::string_view authorization) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    // Without an object there is no map to take an iterator from, so a default one stands in. It
    // is not read unless `device` holds a value, which implies a real member.
    const auto it = o ? o->find("device") : decltype(o->end()){};
    const auto device = o && it != o->end() ? dev_device(&it->second) : std::nullopt;
    std::lock_guard lock(mutex_);
    const auto user = bearer_user(authorization);
    // The token is judged before the body, so a bad token with a bad body answers 401, not 400.
    if (!user) return dev_error(401, "invalid_token");
    if (!device) return dev_error(400, "invalid_request");
    Pkey eph = dev_new_key();
    const Bytes challenge = dev_random(32);
    const std::int64_t now = service_ms();
    const std::int64_t expires = now + kDevChallengeMs;
    const Bytes ephemeral = dev_public(eph.get());
    // The kind byte sets the transcripts apart: 1 registers, 2 replaces, and refresh_begin uses 4.
    // The enrollment digest ties the later signature to these exact keys, label and, for a
    // replacement, the old device.
    const Bytes transcript = dev_transcript(device->replace ? 2 : 1, dev_sha(service_id_), dev_ulid_bytes(*user),
                                            challenge, dev_enrollment_digest(*device), std::uint64_t(expires), ephemeral);
    Challenge c;
    c.user = *user;
    // Kept so that complete can check that the client sends the same device again. Both sides pass
    // through write_json, so spacing in the request does not matter.
    c.device_json = base::write_json(it->second);
    c.transcript = transcript;
    c.ephemeral_private = dev_private_der(eph.get());
    c.expires_ms = expires;
    const std::string id = dev_b64url(challenge);
    challenges_[id] = std::move(c);
    // Base64url text and numbers need no JSON escaping; the service id can hold anything and goes
    // through dev_quoted.
    return AuthAnswer{200, "{\"challenge_id\":\"" + id + "\",\"ephemeral_public_key\":\"" + dev_b64url(ephemeral) +
                               "\",\"expires_ms\":" + std::to_string(expires) + ",\"service_id\":" +
                               dev_quoted(service_id_) + ",\"transcript_b64url\":\"" + dev_b64url(transcript) +
                               "\",\"server_ms\":" + std::to_string(now) + "}"};
}

AuthAnswer AuthRoutes::enroll_complete(std::string_view body, std::string_view authorization) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    if (!o) return dev_error(400, "invalid_request");
    const auto* id = dev_text(*o, "challenge_id");
    const auto* sig = dev_text(*o, "signature");
    const auto* proof = dev_text(*o, "wrapping_proof");
    const auto dit = o->find("device");
    const auto device = dit != o->end() ? dev_device(&dit->second) : std::nullopt;
    std::lock_guard lock(mutex_);
    const auto user = bearer_user(authorization);
    if (!user) return dev_error(401, "invalid_token");
    if (!id || !sig || !proof || !device) return dev_error(400, "invalid_request");
    const auto found = challenges_.find(*id);
    // An empty receipt marks an enrollment challenge, since refresh challenges carry one. This
    // check keeps the two flows from completing each other's challenges, and another user's
    // attempt leaves the challenge in place.
    if (found == challenges_.end() || found->second.user != *user || !found->second.receipt.empty())
        return dev_error(400, "invalid_challenge");
    Challenge c = std::move(found->second);
    // Removed before the remaining checks, so a challenge allows one try: after an expired,
    // changed or badly proved answer the client must begin again.
    challenges_.erase(found);
    if (service_ms() >= c.expires_ms) return dev_error(400, "challenge_expired");
    if (base::write_json(dit->second) != c.device_json) return dev_error(400, "device_changed");
    const auto raw_sig = dev_unb64url(*sig, 64);
    const auto raw_proof = dev_unb64url(*proof, 32);
    Pkey eph = dev_load_private(c.ephemeral_private);
    const auto secret = eph ? dev_ecdh(eph.get(), device->wrapping) : std::nullopt;
    // Two separate proofs over the stored transcript. The signature shows that the client holds
    // the signing key; the HKDF value can be computed from the wrapping private key and the
    // ephemeral public key, and so shows the former.
    if (!raw_sig || !raw_proof || !secret || !dev_verify(device->signing, c.transcript, *raw_sig) ||
        dev_hkdf(*secret, dev_sha(c.transcript), "tarsu-device-wrap-proof-v1") != *raw_proof)
        return dev_error(401, "proof_refused");
    std::uint8_t slot = 0;
    if (device->replace) {
        // The epoch must match as well as the id, so a request made against an earlier enrollment
        // of the same device is refused. The new device inherits the slot of the one it replaces.
        const auto old = std::find_if(devices_.begin(), devices_.end(), [&](const EnrolledDevice& d) {
            return d.user == *user && d.device_id == device->old_device_id && d.epoch == device->old_epoch;
        });
        if (old == devices_.end()) return dev_error(409, "unknown_device");
        slot = old->slot;
        devices_.erase(old);
    } else {
        // Takes the lowest free slot of the user's three: with 1 and 3 in use, slot becomes 2 and
        // the loop ends. Slot 0 means none was found.
        for (std::uint8_t s = 1; s <= 3 && slot == 0; ++s)
            if (std::none_of(devices_.begin(), devices_.end(),
                             [&](const EnrolledDevice& d) { return d.user == *user && d.slot == s; }))
                slot = s;
        if (slot == 0) return dev_error(409, "no_free_slot");
    }
    // Keeps device ids unique across all users; refresh_complete depends on that, as it searches
    // by id alone. The slot was chosen before this, so an entry dropped here still counted as
    // occupying its own.
    std::erase_if(devices_, [&](const EnrolledDevice& d) { return d.device_id == device->device_id; });
    // One counter serves all users, so each enrollment gets a higher epoch than the last.
    // Enrolling the same id again therefore makes its older bindings fail in refresh_begin.
    devices_.push_back(EnrolledDevice{*user, device->device_id, device->signing, device->wrapping, slot, ++epochs_});
    devices_.back().label = device->label;
    devices_.back().registered_ms = devices_.back().updated_ms = service_ms();
    return AuthAnswer{200, "{\"epoch\":" + std::to_string(epochs_) + ",\"device_id\":\"" +
                               dev_b64url(device->device_id) + "\",\"slot\":" + std::to_string(slot) + "}"};
}

AuthAnswer AuthRoutes::refresh_begin(std::string_view body) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    const auto* token = o ? dev_text(*o, "refresh_token") : nullptr;
    const auto* binding_text = o ? dev_text(*o, "device_binding") : nullptr;
    const auto binding = binding_text ? dev_unb64url(*binding_text, 122) : std::nullopt;
    const auto source = token ? dev_unb64url(*token, 32) : std::nullopt;
    // The first byte of a binding is its version, 1. Its 122 bytes are version 1, service hash 32,
    // device id 16, slot 1, epoch 8 and two key hashes of 32.
    if (!binding || !source || (*binding)[0] != 1) return dev_error(400, "invalid_request");
    std::lock_guard lock(mutex_);
    // A token already rotated away is recovered with the receipt that replaced it.
    const auto live = refresh_owner_.find(*token);
    const auto earlier = issued_.find(*token);
    std::string user;
    if (live != refresh_owner_.end())
        user = live->second;
    else if (earlier != issued_.end() && refresh_owner_.contains(earlier->second.second))
        user = refresh_owner_.find(earlier->second.second)->second;
    else
        return dev_error(401, "invalid_refresh_token");
    // The id starts after the version byte and the service hash: 1 + 32 = 33.
    const Bytes device_id(binding->begin() + 33, binding->begin() + 49);
    const auto device = std::find_if(devices_.begin(), devices_.end(), [&](const EnrolledDevice& d) {
        return d.user == user && d.device_id == device_id;
    });
    if (device == devices_.end() || device->revoked) return dev_error(401, "device_revoked");
    // The binding is rebuilt from the service's own records and compared whole, so a change of
    // service id, slot, epoch or either key is caught without parsing the client's fields.
    Bytes expected{1};
    dev_put(expected, dev_sha(service_id_));
    dev_put(expected, device->device_id);
    expected.push_back(device->slot);
    dev_put_be(expected, device->epoch, 8);
    dev_put(expected, dev_sha(device->signing));
    dev_put(expected, dev_sha(device->wrapping));
    if (expected != *binding) return dev_error(401, "binding_mismatch");

    Pkey eph = dev_new_key();
    const Bytes ephemeral = dev_public(eph.get());
    const Bytes challenge = dev_random(32);
    const std::int64_t now = service_ms();
    const std::int64_t expires = now + kDevChallengeMs;
    // Hashes the 32 decoded bytes, not the token's text; the receipt carries this same hash.
    const Bytes source_hash = dev_sha(*source);
    Bytes request;
    dev_put(request, std::string_view("tarsu-bound-refresh-request-v1\0", 31));
    dev_put(request, source_hash);
    dev_put(request, *binding);
    const Bytes transcript = dev_transcript(4, dev_sha(service_id_), dev_ulid_bytes(user), challenge,
                                            dev_sha(request), std::uint64_t(expires), ephemeral);
    Challenge c;
    c.user = user;
    c.transcript = transcript;
    c.ephemeral_private = dev_private_der(eph.get());
    c.refresh_token = *token;
    c.binding = *binding_text;
    c.expires_ms = expires;
    // The token was already rotated, so the stored receipt is sent again and no new token is made.
    // That receipt contains its first transcript, with the ephemeral key it was sealed under, so
    // the device can still open it.
    if (live == refresh_owner_.end()) {
        c.action = "recover";
        c.receipt = earlier->second.first;
        c.next_token = earlier->second.second;
    } else {
        c.action = "rotate";
        // The next token is only prepared here. refresh_owner_ changes in refresh_complete, so a
        // begin that is abandoned leaves the old token working.
        const Bytes next = dev_random(32);
        Bytes r;
        dev_put(r, std::string_view("TRF1"));
        dev_put(r, transcript);
        dev_put(r, *binding);
        dev_put(r, source_hash);
        dev_put(r, dev_sha(next));
        dev_put_be(r, std::uint64_t(now), 8);
        dev_put_be(r, std::uint64_t(now + kDevReceiptLifeMs), 8);
        const Bytes nonce = dev_random(24);
        dev_put(r, nonce);
        const auto secret = dev_ecdh(eph.get(), device->wrapping);
        if (!secret || sodium_init() < 0) return dev_error(500, "internal");
        // At this point r runs from "TRF1" to the nonce, 438 bytes. Its hash salts the key and the
        // bytes themselves are the additional data, so altering any of them makes the seal fail to
        // open. The sealed part may be appended only afterwards.
        const Bytes key = dev_hkdf(*secret, dev_sha(r), "tarsu-bound-refresh-receipt-wrap-v1");
        // 32 bytes of token and the 16-byte Poly1305 tag; the finished receipt is 486 bytes.
        Bytes sealed(48);
        crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), nullptr, next.data(), next.size(), r.data(),
                                                   r.size(), nullptr, nonce.data(), key.data());
        dev_put(r, sealed);
        c.receipt = r;
        c.next_token = dev_b64url(next);
    }
    // The intact receipt is saved before the scripted flip, which touches only what the client
    // receives. A later recovery thus starts from the good bytes.
    c.issued = c.receipt;
    if (flip_offset_ && *flip_offset_ < c.receipt.size()) c.receipt[*flip_offset_] ^= 0x01;
    // Hashes the receipt as it will be sent, flip included, so the candidate hash agrees with the
    // bytes that complete returns.
    const std::string candidate = dev_b64url(dev_sha(c.receipt));
    // Copied out because c is moved into the table before the answer is written.
    const std::string action = c.action;
    const std::string id = dev_b64url(challenge);
    challenges_[id] = std::move(c);
    return AuthAnswer{200, "{\"user_id\":" + dev_quoted(user) + ",\"candidate_sha256\":\"" + candidate +
                               "\",\"service_id\":" + dev_quoted(service_id_) + ",\"expires_ms\":" +
                               std::to_string(expires) + ",\"ephemeral_public_key\":\"" + dev_b64url(ephemeral) +
                               "\",\"action\":\"" + action + "\",\"challenge_id\":\"" + id + "\",\"server_ms\":" +
                               std::to_string(now) + ",\"transcript_b64url\":\"" + dev_b64url(transcript) + "\"}"};
}

AuthAnswer AuthRoutes::refresh_complete(std::string_view body) {
    const auto parsed = base::parse_json(body);
    const auto* o = parsed ? parsed->if_object() : nullptr;
    if (!o) return dev_error(400, "invalid_request");
    const auto* token = dev_text(*o, "refresh_token");
    const auto* binding = dev_text(*o, "device_binding");
    const auto* id = dev_text(*o, "challenge_id");
    const auto* sig = dev_text(*o, "signature");
    const auto* proof = dev_text(*o, "wrapping_proof");
    if (!token || !binding || !id || !sig || !proof) return dev_error(400, "invalid_request");
    std::lock_guard lock(mutex_);
    const auto found = challenges_.find(*id);
    // The counterpart of the check in enroll_complete: an empty receipt means the challenge came
    // from enrollment.
    if (found == challenges_.end() || found->second.receipt.empty()) return dev_error(400, "invalid_challenge");
    Challenge c = std::move(found->second);
    challenges_.erase(found);
    // Compared as text with what begin accepted. This is also why the binding can be decoded below
    // without testing the result: begin has already decoded the same text.
    if (c.refresh_token != *token || c.binding != *binding) return dev_error(400, "invalid_challenge");
    const std::int64_t now = service_ms();
    if (now >= c.expires_ms) return dev_error(400, "challenge_expired");
    const auto raw_binding = dev_unb64url(*binding, 122);
    const Bytes device_id(raw_binding->begin() + 33, raw_binding->begin() + 49);
    const auto device = std::find_if(devices_.begin(), devices_.end(),
                                     [&](const EnrolledDevice& d) { return d.device_id == device_id; });
    // The device is looked up again, since it may have been revoked or replaced after begin.
    if (device == devices_.end() || device->revoked) return dev_error(401, "device_revoked");
    const auto raw_sig = dev_unb64url(*sig, 64);
    const auto raw_proof = dev_unb64url(*proof, 32);
    Pkey eph = dev_load_private(c.ephemeral_private);
    const auto secret = eph ? dev_ecdh(eph.get(), device->wrapping) : std::nullopt;
    if (!raw_sig || !raw_proof || !secret || !dev_verify(device->signing, c.transcript, *raw_sig) ||
        dev_hkdf(*secret, dev_sha(c.transcript), "tarsu-device-wrap-proof-v1") != *raw_proof)
        return dev_error(401, "proof_refused");
    // The rotation takes effect here, after both proofs. The old token leaves the live table, the
    // next one enters it, and issued_ links the old to its receipt and successor in case this
    // answer is lost. A recovery changes none of these.
    if (c.action == "rotate") {
        refresh_owner_.erase(c.refresh_token);
        refresh_owner_[c.next_token] = c.user;
        issued_[c.refresh_token] = {c.issued, c.next_token};
    }
    std::uint64_t expires_at = 0;
    // Reads the big-endian expiry from the intact receipt, at 4 + 208 + 122 + 32 + 32 + 8 = 406.
    // After a recovery it is still the time set by the original rotation, not 30 days from now.
    for (int i = 0; i < 8; ++i) expires_at = (expires_at << 8) | c.issued[std::size_t(406 + i)];
    const std::string access = "v1." + dev_b64url(dev_random(18)) + "." + dev_b64url(dev_random(24));
    access_owner_[access] = c.user;
    return AuthAnswer{200, "{\"user_id\":" + dev_quoted(c.user) + ",\"refresh_receipt\":\"" + dev_b64url(c.receipt) +
                               "\",\"service_id\":" + dev_quoted(service_id_) + ",\"refresh_expires_ms\":" +
                               std::to_string(expires_at) + ",\"action\":\"" + c.action + "\",\"access_token\":\"" +
                               access + "\",\"server_ms\":" + std::to_string(now) + ",\"access_expires_in\":900}"};
}

}  // namespace velqa::devservice
