// The new device's check of a link start reply, against the development service (which
// builds the transcript from its own byte table and checks every poll's proofs): the
// verified start, the reply rules as a table of edits, keys that are not the target's, a
// slow start, and python rebuilding one start's transcript, signature and wrapping proof.
#include <gtest/gtest.h>

#include "identity_fixtures.hpp"
#include "loopback_service.hpp"
#include "auth_routes.hpp"
#include "velqa-base/json.hpp"
#include "velqa-store-net/device/enrollment.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/device/link_protocol.hpp"

namespace velqa::storenet {
namespace {

// The order of the members matters: the endpoint needs the running service, and the key provider
// keeps its files in dir, so dir is made first and removed last. The clock is a value whose
// functions a test can replace in a copy to pretend that time has passed.
struct StartRig {
    testing::ScratchDir dir;
    std::unique_ptr<devservice::DevService> service = testing::start_loopback_service();
    ServiceEndpoint endpoint = *service_endpoint_for_base_url(service->address());
    std::shared_ptr<DeviceKeyProvider> provider = new_linux_key_provider(dir.path, KeyStoreChoice::Files);
    WorkerClock clock = system_worker_clock();

    // handle can use the private keys, keys are their public halves, and target is what the
    // service is told. start_device_link takes all three and requires them to belong together.
    struct Device {
        std::optional<DeviceKeyHandle> handle;
        DevicePublicKeys keys;
        content::DeviceLinkRequest target;
    };
    // The seed gives the owner id and, with 0x40 added, the device id: seed 1 uses 0x01 and 0x41.
    // Different seeds therefore give devices with separate keys. The keys must be created before
    // they can be opened, and the device id in the target is the one the keys were stored under.
    Device device(std::uint8_t seed) {
        Device d;
        const auto scope = build_key_scope(endpoint.service_id, testing::id16(seed), testing::id16(seed + 0x40));
        EXPECT_TRUE(scope && provider->create_device_keys(*scope));
        d.handle.emplace(std::move(*provider->open_device_keys(*scope)));
        d.keys = *d.handle->public_keys();
        d.target.device_id.bytes = scope->second;
        d.target.label = std::string(kDeviceLabel);
        d.target.signing_public_key = d.keys.signing_public_key;
        d.target.wrapping_public_key = d.keys.wrapping_public_key;
        d.target.platform = kDevicePlatform;
        return d;
    }
    // The start reply the service gives for the target.
    std::string start_reply(const content::DeviceLinkRequest& target) {
        auto r = post_link_json(endpoint, kLinkStartPath, std::nullopt, link_start_body(target));
        EXPECT_TRUE(r && r->status == 200);
        // A failed request is recorded as a test failure and gives an empty string, so the caller
        // goes on to an ordinary refusal instead of reading a result that is not there.
        return r ? std::string(r->body.begin(), r->body.end()) : std::string();
    }
};

TEST(LinkStart, TheServiceStartsALinkAndAcceptsItsProofs) {
    StartRig rig;
    auto d = rig.device(1);
    // Has to be set before the start request, since it decides the code which that reply carries.
    // It is given without the dash; the reply and the QR link have it.
    rig.service->auth_routes().set_next_link_code("ABCDEFGH");
    // Taken before the request goes out, because the deadline counts from here. Time spent waiting
    // for the reply shortens what is left and does not extend the link.
    const auto t0 = rig.clock.monotonic();
    const std::string body = rig.start_reply(d.target);
    const auto start = start_device_link(rig.endpoint.service_id, d.target, body, *d.handle, d.keys, t0, rig.clock);
    ASSERT_TRUE(start) << int(start.error().kind);
    EXPECT_EQ(start->user_code, "ABCD-EFGH");
    EXPECT_EQ(start->qr, "tarsu://link?code=ABCD-EFGH");
    EXPECT_EQ(start->poll_ms, 1000u);
    EXPECT_EQ(start->deadline, t0 + std::chrono::milliseconds(300'000));  // the service's 300,000 ms
    // 64 bytes make 86 base64url characters without padding, and 32 bytes make 43.
    EXPECT_EQ(start->signature.size(), 86u);
    EXPECT_EQ(start->wrapping_proof.size(), 43u);
    // A start request that took 2 s: the deadline falls 298 s after the reply came.
    WorkerClock slow = rig.clock;
    const auto replied = t0 + std::chrono::seconds(2);
    // Only the monotonic clock is replaced, and it stands still at two seconds after t0, so the
    // difference below is exactly 300 − 2 seconds.
    slow.monotonic = [replied] { return replied; };
    const auto later = start_device_link(rig.endpoint.service_id, d.target, rig.start_reply(d.target), *d.handle,
                                         d.keys, t0, slow);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->deadline - replied, std::chrono::seconds(298));
    // The start request names this machine as "linux".
    EXPECT_NE(link_start_body(d.target).find("\"platform\":\"linux\""), std::string::npos);

    // The service checks both proofs: pending for the real ones, refused for a changed one.
    const std::string link = content::encode_b64url(start->link_id);
    const auto pending = device_link_poll_request(rig.endpoint, link, start->signature, start->wrapping_proof);
    ASSERT_TRUE(pending);
    const auto polled = parse_link_poll_reply(std::string_view(reinterpret_cast<const char*>(pending->data()),
                                                               pending->size()),
                                              1, t0, t0);
    ASSERT_TRUE(polled && polled->pending);
    std::string bent = start->wrapping_proof;
    // Changing the first character alters six real bits of the proof and keeps it well-formed
    // base64url of the same length. The service therefore has to refuse it for its value and not
    // for its shape.
    bent[0] = bent[0] == 'A' ? 'B' : 'A';
    EXPECT_EQ(device_link_poll_request(rig.endpoint, link, start->signature, bent).error().kind,
              LinkErrorKind::DeviceProofInvalid);
}

// Returns a changed copy of the reply with one member set to a value of any type; the other
// members keep their values. The transcript is not rebuilt, so an edited member may no longer
// agree with it.
std::string start_edit(const std::string& body, const std::string& key, base::Json value) {
    auto j = *base::parse_json(body);
    (*j.if_object())[key] = std::move(value);
    return base::write_json(j);
}
// A string comes back without its quotes and anything else as JSON text, so the numbers can go
// straight into std::stoll.
std::string start_member(const std::string& body, const std::string& key) {
    const auto j = *base::parse_json(body);
    const auto& v = j.if_object()->at(key);
    return v.if_string() ? *v.if_string() : base::write_json(v);
}

TEST(LinkStart, ReplyRulesAndKeysThatAreNotTheTargets) {
    StartRig rig;
    auto d = rig.device(1);
    const auto t0 = rig.clock.monotonic();
    const auto check = [&](const std::string& body) {
        return start_device_link(rig.endpoint.service_id, d.target, body, *d.handle, d.keys, t0, rig.clock);
    };
    const std::string body = rig.start_reply(d.target);
    // The unedited reply has to pass first; otherwise the refusals in the table would prove
    // nothing about the edits.
    ASSERT_TRUE(check(body));
    const std::string code = start_member(body, "user_code");
    std::string lower = code;
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string dashless = code;
    // The dash is at index 4, between the two groups of four.
    dashless.erase(4, 1);
    auto transcript = *content::decode_transcript_b64url(start_member(body, "transcript_b64url"));
    // Flips one bit, so the transcript keeps its length and still decodes; only a comparison of
    // its content can notice.
    transcript[150] ^= 1;
    const std::int64_t server = std::stoll(start_member(body, "server_ms"));

    using K = LinkErrorKind;
    struct Case {
        const char* name;
        std::string body;
        K kind;
    };
    // InvalidReply is for a reply that breaks a rule by itself, Mismatch for one that is well
    // formed but does not agree with the device's own service or with the transcript. The
    // lower-case row edits the QR link as well, so that the two still agree and the case of the
    // letters is the only fault. The row with another expiry has an allowed lifetime of 200,000
    // ms, so only the transcript, which holds the old expiry, gives it away.
    const std::vector<Case> cases = {
        {"dashless qr", start_edit(body, "qr", "tarsu://link?code=" + dashless), K::InvalidReply},
        {"lower-case code",
         start_edit(start_edit(body, "user_code", lower), "qr", "tarsu://link?code=" + lower), K::InvalidReply},
        {"poll 999", start_edit(body, "poll_ms", 999), K::InvalidReply},
        {"poll 60,001", start_edit(body, "poll_ms", 60'001), K::InvalidReply},
        {"poll as text", start_edit(body, "poll_ms", "1000"), K::InvalidReply},
        {"server 0", start_edit(body, "server_ms", 0), K::InvalidReply},
        {"lifetime 0", start_edit(body, "server_ms", std::stoll(start_member(body, "expires_ms"))), K::InvalidReply},
        {"lifetime 300,001", start_edit(body, "server_ms", server - 1), K::InvalidReply},
        {"zero nonce", start_edit(body, "nonce", content::encode_b64url(std::array<std::uint8_t, 32>{})),
         K::InvalidReply},
        {"zero link", start_edit(body, "link_id", content::encode_b64url(Id16{})), K::InvalidReply},
        {"missing qr", [&] {
             auto j = *base::parse_json(body);
             j.if_object()->erase("qr");
             return base::write_json(j);
         }(), K::InvalidReply},
        {"another service", start_edit(body, "service_id", "tarsu-content-staging-v1"), K::Mismatch},
        {"one transcript byte", start_edit(body, "transcript_b64url", content::encode_b64url(transcript)), K::Mismatch},
        {"another expiry", start_edit(start_edit(body, "expires_ms", server + 200'000), "server_ms", server),
         K::Mismatch},
        {"not json", "{", K::InvalidReply},
    };
    for (const auto& c : cases) {
        const auto got = check(c.body);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().kind, c.kind) << c.name;
    }

    // The service's own lifetimes at the edges.
    rig.service->auth_routes().set_link_lifetime_ms(300'001);
    // Unlike the edited rows, this reply is consistent: the service built its transcript with the
    // same lifetime. The limit must hold even then.
    EXPECT_EQ(check(rig.start_reply(d.target)).error().kind, K::InvalidReply);
    rig.service->auth_routes().set_link_lifetime_ms(0);
    EXPECT_EQ(check(rig.start_reply(d.target)).error().kind, K::InvalidReply);
    // Put back for the starts that follow, which need a valid reply to reach the checks they are
    // about.
    rig.service->auth_routes().set_link_lifetime_ms(300'000);

    // The target names another machine's keys: the service's transcript is right for the
    // target, but the handle holds other keys.
    auto other = rig.device(2);
    const std::string others = rig.start_reply(other.target);
    // Here the target and the public keys agree and the handle is the odd one out; in the next
    // call the handle is right and the public keys are not. Both are the same Identity failure
    // with detail 8.
    const auto wrong = start_device_link(rig.endpoint.service_id, other.target, others, *d.handle, other.keys, t0,
                                         rig.clock);
    EXPECT_EQ(wrong.error().kind, K::Identity);
    EXPECT_EQ(wrong.error().detail, 8u);
    const auto wrong_pair = start_device_link(rig.endpoint.service_id, other.target, others, *other.handle, d.keys,
                                              t0, rig.clock);
    EXPECT_EQ(wrong_pair.error().detail, 8u);

    // A start that took the whole lifetime: Expired, though the reply is valid.
    WorkerClock late = rig.clock;
    // Exactly at the deadline, not past it: a link with no time left is already expired.
    late.monotonic = [t0] { return t0 + std::chrono::milliseconds(300'000); };
    EXPECT_EQ(start_device_link(rig.endpoint.service_id, d.target, rig.start_reply(d.target), *d.handle, d.keys, t0,
                                late)
                  .error()
                  .kind,
              K::Expired);
}

// Two lower-case digits for each byte, high half first, so 0x3e gives "3e". The script's output is
// compared as text, so the case of the letters matters.
std::string start_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// A start reply made here with a known service key: python rebuilds the transcript from its
// byte table and checks the signature and the wrapping proof.
TEST(LinkStart, PythonChecksTheSignatureAndTheWrappingProof) {
    StartRig rig;
    auto d = rig.device(1);
    const std::string script = "/usr/bin/python3 '" + std::string(VELQA_TEST_DATA) + "/device_exchange_check.py' ";
    // The same scalar goes to both runs of the script: the first derives the service's public key
    // from it, the second uses it to check the proofs from the service's side.
    const std::string scalar = "3c5d7e9fa1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c";
    const auto peer = testing::run_shell(script + "peer " + scalar);
    // Stops the test before the output is parsed, since std::stoi throws on text that is not a
    // number.
    ASSERT_EQ(peer.status, 0);
    content::P256PublicKey eph{};
    // Byte i comes from characters 2i and 2i + 1 of the printed hex.
    for (std::size_t i = 0; i < eph.size(); ++i) eph[i] = std::uint8_t(std::stoi(peer.out.substr(2 * i, 2), nullptr, 16));

    const Id16 link = testing::id16(0x51);
    std::array<std::uint8_t, 32> nonce{};
    // Any fixed value but zero would do; a nonce of all zeros is refused.
    nonce.fill(0x3e);
    // A lifetime of 120,000 ms, inside the allowed 300,000.
    const std::int64_t server = 1'800'000'000'000, expires = server + 120'000;
    const auto service_hash = content::sha256_digest(
        std::span(reinterpret_cast<const std::uint8_t*>(testing::kService.data()), testing::kService.size()));
    // The reply has to carry the transcript that the device will compute for itself, or the start
    // ends in Mismatch. Building it here with the same library shows only that the library agrees
    // with itself, which is why python builds it a second time.
    const auto t = content::build_link_proof_transcript(d.target, service_hash, link, nonce, std::uint64_t(expires), eph);
    ASSERT_TRUE(t);
    // The members stand in a mixed order, which the reader must accept.
    const std::string body = "{\"expires_ms\":" + std::to_string(expires) + ",\"service_id\":\"" +
                             std::string(testing::kService) + "\",\"link_id\":\"" + content::encode_b64url(link) +
                             "\",\"poll_ms\":2000,\"ephemeral_public_key\":\"" + content::encode_b64url(eph) +
                             "\",\"user_code\":\"7K3M-Q9XZ\",\"server_ms\":" + std::to_string(server) +
                             ",\"transcript_b64url\":\"" + content::encode_b64url(*t) + "\",\"nonce\":\"" +
                             content::encode_b64url(nonce) + "\",\"qr\":\"tarsu://link?code=7K3M-Q9XZ\"}";
    const auto t0 = rig.clock.monotonic();
    const auto start = start_device_link(testing::kService, d.target, body, *d.handle, d.keys, t0, rig.clock);
    ASSERT_TRUE(start) << int(start.error().kind);
    const auto sig = content::decode_b64url_fixed<64>(start->signature);
    const auto proof = content::decode_b64url_key32(start->wrapping_proof);
    ASSERT_TRUE(sig && proof);
    // Error output is joined to the normal output so that a failure shows python's message; in
    // return, a warning printed by python would break the exact comparison below. The label is
    // passed without quotes and so has to be a single shell word.
    const auto checked = testing::run_shell(
        script + "link " + scalar + " " + std::string(testing::kService) + " " + start_hex(link) + " " +
        start_hex(d.target.device_id.bytes) + " " + start_hex(d.keys.signing_public_key) + " " +
        start_hex(d.keys.wrapping_public_key) + " " + d.target.label + " linux " + start_hex(nonce) + " " +
        std::to_string(expires) + " " + start_hex(*sig) + " " + start_hex(*proof) + " 2>&1");
    EXPECT_EQ(checked.status, 0) << checked.out;
    // The script prints its own transcript in hex, so this compares the two independent builds
    // byte for byte.
    EXPECT_EQ(checked.out, start_hex(*t) + "\n");
}

}  // namespace
}  // namespace velqa::storenet
