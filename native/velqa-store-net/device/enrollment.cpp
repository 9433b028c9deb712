#include "velqa-store-net/device/enrollment.hpp"

#include <limits>

#include "velqa-base/json_writer.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {

namespace {

constexpr std::int64_t kMaxSafeInt = (std::int64_t{1} << 53) - 1;
constexpr std::uint64_t kEnrollReplyLimit = 8192;

using Failed = std::unexpected<EnrollmentFailure>;

Failed enroll_fail(std::uint8_t kind, std::string reason = {}) {
    EnrollmentFailure f;
    f.kind = kind;
    f.reason = std::move(reason);
    return Failed(std::move(f));
}
Failed enroll_key_fail(const DeviceKeyError& e) {
    EnrollmentFailure f;
    f.kind = 1;
    f.key = e;
    return Failed(std::move(f));
}
Failed enroll_service_fail(const ServiceCallError& e) {
    EnrollmentFailure f;
    f.kind = 0;
    f.service = e;
    return Failed(std::move(f));
}

const base::Json* enroll_member(const base::Json::Object& o, std::string_view key) {
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

std::string enroll_b64(std::span<const std::uint8_t> bytes) { return content::encode_b64url(bytes); }

}  // namespace

std::optional<std::int64_t> proof_json_i64(const base::Json& value) {
    if (const auto* i = value.if_int()) return *i;
    if (const auto* u = value.if_uint(); u && *u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(*u);
    return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, ServiceCallError> proof_post(const ServiceEndpoint& endpoint,
                                                                      std::string_view path,
                                                                      std::optional<std::string_view> bearer,
                                                                      std::string_view body, std::uint64_t limit) {
    if (body.size() > kMaxProofRequestBody) return std::unexpected(ServiceCallError{ServiceCallKind::RequestRefused});
    return service_json_call(endpoint, "POST", path, bearer,
                             std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), limit);
}

std::string enrollment_device_json(const content::DeviceEnrollmentRequest& r) {
    // Keys in sorted order: device_id, label, old_device_id, old_epoch, operation, signing…, wrapping….
    std::string out = "{\"device_id\":\"" + enroll_b64(r.device_id.bytes) + "\",\"label\":";
    base::append_json_string(out, r.label);
    if (r.old_device_id && r.old_epoch) {
        out += ",\"old_device_id\":\"" + enroll_b64(r.old_device_id->bytes) + "\"";
        out += ",\"old_epoch\":" + std::to_string(*r.old_epoch);
    }
    out += ",\"operation\":\"";
    out += r.old_device_id ? "replace" : "register";
    out += "\",\"signing_public_key\":\"" + enroll_b64(r.signing_public_key) + "\"";
    out += ",\"wrapping_public_key\":\"" + enroll_b64(r.wrapping_public_key) + "\"}";
    return out;
}

std::optional<EnrollmentChallenge> parse_enrollment_challenge(std::string_view text) {
    const auto parsed = base::parse_json(text);
    if (!parsed || !parsed->if_object()) return std::nullopt;
    const auto& o = *parsed->if_object();
    EnrollmentChallenge c;
    const auto text_of = [&](std::string_view key, std::string& out) {
        const auto* v = enroll_member(o, key);
        const auto* s = v ? v->if_string() : nullptr;
        if (s) out = *s;
        return s != nullptr;
    };
    if (!text_of("challenge_id", c.challenge_id) || !text_of("ephemeral_public_key", c.ephemeral_public_key) ||
        !text_of("service_id", c.service_id) || !text_of("transcript_b64url", c.transcript_b64url))
        return std::nullopt;
    const auto* expires = enroll_member(o, "expires_ms");
    const auto e = expires ? proof_json_i64(*expires) : std::nullopt;
    if (!e) return std::nullopt;
    c.expires_ms = *e;
    if (const auto* server = enroll_member(o, "server_ms"); server && !server->is_null()) {
        const auto s = proof_json_i64(*server);
        if (!s) return std::nullopt;
        c.server_ms = *s;
    }
    return c;
}

std::optional<EnrollmentCompletion> parse_enrollment_completion(std::string_view text) {
    const auto parsed = base::parse_json(text);
    if (!parsed || !parsed->if_object()) return std::nullopt;
    const auto& o = *parsed->if_object();
    const auto* epoch = enroll_member(o, "epoch");
    const auto* device = enroll_member(o, "device_id");
    const auto* slot = enroll_member(o, "slot");
    const auto e = epoch ? proof_json_i64(*epoch) : std::nullopt;
    const auto* d = device ? device->if_string() : nullptr;
    const auto* s = slot ? slot->if_uint() : nullptr;
    if (!e || !d || !s || *s > 255) return std::nullopt;
    return EnrollmentCompletion{*e, *d, static_cast<std::uint8_t>(*s)};
}

std::expected<EnrollmentChallenge, ServiceCallError> begin_device_enrollment(const ServiceEndpoint& endpoint,
                                                                             std::string_view access_token,
                                                                             std::string_view body) {
    auto reply = proof_post(endpoint, "/v1/devices/enroll/begin", access_token, body, kEnrollReplyLimit);
    if (!reply) return std::unexpected(reply.error());
    auto c = parse_enrollment_challenge(std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()));
    base::secure_wipe(*reply);
    if (!c) return std::unexpected(ServiceCallError{ServiceCallKind::BadResponse});
    return std::move(*c);
}

std::expected<EnrollmentCompletion, ServiceCallError> complete_device_enrollment(const ServiceEndpoint& endpoint,
                                                                                 std::string_view access_token,
                                                                                 std::string_view body) {
    auto reply = proof_post(endpoint, "/v1/devices/enroll/complete", access_token, body, kEnrollReplyLimit);
    if (!reply) return std::unexpected(reply.error());
    auto c = parse_enrollment_completion(std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()));
    base::secure_wipe(*reply);
    if (!c) return std::unexpected(ServiceCallError{ServiceCallKind::BadResponse});
    return std::move(*c);
}

std::expected<content::DeviceProofTranscript, EnrollmentFailure> check_enrollment_challenge(
    const EnrollmentChallenge& c, const content::DeviceEnrollmentRequest& request, const Id16& user_id,
    std::string_view service_id, std::uint64_t now_ms) {
    if (c.service_id != service_id) return enroll_fail(11);
    if (c.server_ms) {
        const std::int64_t s = *c.server_ms;
        if (s < 1 || s > kMaxSafeInt || c.expires_ms > kMaxSafeInt || c.expires_ms - s < 1 ||
            c.expires_ms - s > 120'000)
            return enroll_fail(16);
    } else {
        if (now_ms < 1 || now_ms > std::uint64_t(kMaxSafeInt) || c.expires_ms <= std::int64_t(now_ms) ||
            c.expires_ms - std::int64_t(now_ms) > 150'000)
            return enroll_fail(16);
    }
    const auto challenge = content::decode_b64url_key32(c.challenge_id);
    const auto ephemeral = content::decode_p256_public_b64url(c.ephemeral_public_key);
    if (!challenge || !ephemeral) return enroll_fail(15, "decode");
    const auto service_hash =
        content::sha256_digest(std::span(reinterpret_cast<const std::uint8_t*>(service_id.data()), service_id.size()));
    auto built = content::build_enrollment_proof_transcript(request, user_id, service_hash, *challenge, c.expires_ms,
                                                            *ephemeral);
    if (!built) return enroll_fail(15, built.error());
    const auto sent = content::decode_transcript_b64url(c.transcript_b64url);
    if (!sent) return enroll_fail(15, "decode");
    if (*sent != *built) return enroll_fail(17);
    return *built;
}

std::expected<EnrolledDevice, EnrollmentFailure> enroll_device(const ServiceEndpoint& endpoint,
                                                               std::string_view access_token,
                                                               const DeviceKeyHandle& handle,
                                                               const std::optional<PreviousRegistration>& previous,
                                                               const WorkerClock& clock) {
    const KeyScope& scope = handle.key_scope();
    if (scope.service != endpoint.service_id) return enroll_fail(11);
    const auto keys = handle.public_keys();
    if (!keys) return enroll_key_fail(keys.error());
    content::DeviceEnrollmentRequest request;
    request.device_id.bytes = scope.second;
    request.label = std::string(kDeviceLabel);
    request.signing_public_key = keys->signing_public_key;
    request.wrapping_public_key = keys->wrapping_public_key;
    if (previous) {
        request.old_device_id = content::Ulid{previous->device_id};
        request.old_epoch = previous->epoch;
    }
    if (auto ok = content::check_device_link_keys(request.device_id, request.signing_public_key,
                                                  request.wrapping_public_key, request.label);
        !ok)
        return enroll_fail(12, ok.error());
    const std::string device = enrollment_device_json(request);
    const auto t0 = clock.monotonic();
    const auto challenge = begin_device_enrollment(endpoint, access_token, "{\"device\":" + device + "}");
    if (!challenge) return enroll_service_fail(challenge.error());
    const auto transcript = check_enrollment_challenge(*challenge, request, scope.first, endpoint.service_id,
                                                       clock.wall_ms());
    if (!transcript) return std::unexpected(transcript.error());

    const auto again = handle.public_keys();
    if (!again) return enroll_key_fail(again.error());
    if (*again != *keys) return enroll_key_fail(DeviceKeyError{DeviceKeyKind::InvalidData});
    const auto ephemeral = content::decode_p256_public_b64url(challenge->ephemeral_public_key);
    auto secret = handle.agree(*ephemeral);
    if (!secret) return enroll_key_fail(secret.error());
    auto proof = content::derive_device_wrap_proof(*secret, *transcript);
    base::secure_wipe(secret->data(), secret->size());
    if (!proof) return enroll_fail(15, proof.error());
    const auto signature = handle.sign(*transcript);
    if (!signature) {
        base::secure_wipe(proof->data(), proof->size());
        return enroll_key_fail(signature.error());
    }

    const std::int64_t left_ms = challenge->server_ms
                                     ? (challenge->expires_ms > *challenge->server_ms
                                            ? challenge->expires_ms - *challenge->server_ms
                                            : 0)
                                     : 120'000;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - t0).count();
    const std::uint64_t wall = clock.wall_ms();
    if (elapsed >= left_ms ||
        (!challenge->server_ms && (wall == 0 || std::int64_t(wall) >= challenge->expires_ms))) {
        base::secure_wipe(proof->data(), proof->size());
        return enroll_fail(16);
    }

    std::string body = "{\"challenge_id\":";
    base::append_json_string(body, challenge->challenge_id);
    body += ",\"device\":" + device + ",\"signature\":\"" + enroll_b64(*signature) + "\",\"wrapping_proof\":\"" +
            enroll_b64(*proof) + "\"}";
    base::secure_wipe(proof->data(), proof->size());
    const auto done = complete_device_enrollment(endpoint, access_token, body);
    base::secure_wipe(body);
    if (!done) return enroll_service_fail(done.error());
    const auto id = content::decode_b64url_id16(done->device_id);
    if (!id || *id != scope.second || done->epoch < 1 || done->epoch > kMaxSafeInt || done->slot < 1 ||
        done->slot > 3)
        return enroll_fail(15);
    return EnrolledDevice{scope.second, Registration{done->slot, done->epoch}};
}

std::expected<HeldLock, AccountError> lock_identity_digests(const std::filesystem::path& state_root,
                                                            const std::atomic<std::uint64_t>& generation,
                                                            std::uint64_t expected_generation,
                                                            const IdentityDigests& expected) {
    auto lock = open_private_lock_file(state_root / std::string(kIdentityDirName), kAccountLockName);
    if (!lock) return std::unexpected(AccountError{kAccountIo, 0});
    if (generation.load(std::memory_order_acquire) != expected_generation) return std::unexpected(AccountError{13, 0});
    const auto digests = compute_identity_digests(state_root);
    if (!digests) return std::unexpected(digests.error());
    if (!identity_digests_eq(*digests, expected)) return std::unexpected(AccountError{kAccountFileMissing, 0});
    return std::move(*lock);
}

}  // namespace velqa::storenet
