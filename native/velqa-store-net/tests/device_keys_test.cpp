// The device key provider over a scripted bridge: the status table, the states of a pair,
// the creation claim, the limits on messages, peers and credentials, and the strict reading
// of DER signatures.
#include <gtest/gtest.h>

#include "fake_key_bridge.hpp"
#include "identity_fixtures.hpp"

namespace velqa::storenet {
namespace {

using testing::FakeKeyBridge;
using testing::fake_point;
using Kind = DeviceKeyKind;

// Joins a scripted bridge, a provider over it and one key scope. The bridge is shared with the
// provider, so a test can plant keys, set failures or count calls after the provider is built.
// Members initialise in declaration order, so `bridge` has to stay above `provider`.
struct ProviderRig {
    std::shared_ptr<FakeKeyBridge> bridge = std::make_shared<FakeKeyBridge>();
    KeyScope scope = *build_key_scope(testing::kService, testing::id16(1), testing::id16(40));
    // With true as the last argument the created pair reports software_keys. The creation test
    // passes false, together with the bridge's enclave flag, to get a pair in the enclave.
    DeviceKeyProvider provider{bridge, 0, true};
    // Opens a new handle on each call. Opening reads no item, so this works before any key exists
    // and the handle's later calls see what the bridge holds by then.
    DeviceKeyHandle handle() const { return *provider.open_credential_keys(scope); }
    std::string label(std::string_view suffix) const { return scope.prefix + std::string(suffix); }
};

std::vector<std::uint8_t> key_bytes(std::size_t n, std::uint8_t fill = 7) { return std::vector<std::uint8_t>(n, fill); }

TEST(DeviceKeys, EveryStatusHasItsKind) {
    const struct {
        std::int32_t status;
        // The rows ending the table have no kind of their own and fall to Platform. -25301 sits
        // beside -25300, which is NotFound, so statuses are matched exactly and not by range; a
        // positive status is covered too.
        Kind kind;
    } rows[] = {
        {-50, Kind::InvalidArgument},   {-25300, Kind::NotFound},      {-25299, Kind::AlreadyExists},
        {-25308, Kind::Unavailable},    {-25293, Kind::Unavailable},   {-25291, Kind::Unavailable},
        {-25243, Kind::AccessDenied},   {-34018, Kind::AccessDenied},  {-26275, Kind::InvalidData},
        {-1, Kind::Platform},           {-25301, Kind::Platform},      {1, Kind::Platform},
    };
    ProviderRig rig;
    for (const auto& row : rows) {
        // A bare function name fails that bridge call whatever the label. With a colon and a label
        // after it, as in later tests, the failure hits that one item.
        rig.bridge->fail["secret_read"] = row.status;
        const auto loaded = rig.handle().load_credential();
        ASSERT_FALSE(loaded) << row.status;
        EXPECT_EQ(loaded.error(), (DeviceKeyError{row.kind, row.status})) << row.status;
        // The account error keeps the same pair in narrower, unsigned fields, so a negative status
        // wraps: -50 becomes 4294967246.
        EXPECT_EQ(account_error_from_key(loaded.error()), (AccountError{std::uint8_t(row.kind), std::uint32_t(row.status)}));
    }
}

TEST(DeviceKeys, LabelsComeFromThePrefixAndANulIsRefused) {
    ProviderRig rig;
    const auto h = rig.handle();
    // The credential uses the bare prefix and the other three add a suffix, so no two items of one
    // scope share a label.
    EXPECT_EQ(h.credential_label(), rig.scope.prefix);
    EXPECT_EQ(h.signing_label(), rig.scope.prefix + "sign");
    EXPECT_EQ(h.wrapping_label(), rig.scope.prefix + "wrap");
    EXPECT_EQ(h.creation_label(), rig.scope.prefix + "create");
    EXPECT_EQ(h.key_scope(), rig.scope);
    KeyScope bad = rig.scope;
    // Puts a NUL inside the prefix. Read as a C string such a label would end after three
    // characters and could name another item, so both ways in refuse it before the bridge is
    // called.
    bad.prefix.insert(3, 1, '\0');
    EXPECT_EQ(rig.provider.open_device_keys(bad).error(), (DeviceKeyError{Kind::InvalidLabel, 0}));
    EXPECT_EQ(rig.provider.create_device_keys(bad).error(), (DeviceKeyError{Kind::InvalidLabel, 0}));
    EXPECT_EQ(rig.bridge->calls, 0);  // opening touches no item
}

// Each row places the two keys in the fake's stores, may make one read fail, and checks what
// public_keys() concludes. A pair counts when both keys are in the same store and differ; one
// missing key is Incomplete, two are NotFound. A read that fails is reported as that failure and
// never taken for a missing key, which would make a locked store look empty.
TEST(DeviceKeys, PairStates) {
    enum Where { None, Keychain, Enclave };
    const struct {
        const char* name;
        Where signing, wrapping;
        bool same_key;
        std::string fail_fn;  // a read that fails for the signing ("s") or wrapping ("w") label
        std::int32_t fail_status;
        std::optional<Kind> error;
        bool software;
    } rows[] = {
        {"both in the key store", Keychain, Keychain, false, "", 0, std::nullopt, true},
        {"both in the enclave", Enclave, Enclave, false, "", 0, std::nullopt, false},
        {"split across stores", Enclave, Keychain, false, "", 0, Kind::InvalidData, false},
        {"equal public keys", Keychain, Keychain, true, "", 0, Kind::InvalidData, false},
        {"wrapping key gone", Keychain, None, false, "", 0, Kind::Incomplete, false},
        {"signing key gone", None, Keychain, false, "", 0, Kind::Incomplete, false},
        {"both gone", None, None, false, "", 0, Kind::NotFound, false},
        {"locked signing read, no wrapping", None, None, false, "enclave_key_public:s", -25308, Kind::Unavailable,
         false},
        {"wrapping read refused", Keychain, Keychain, false, "keychain_key_public:w", -25243, Kind::AccessDenied,
         false},
        {"signing read refused, wrapping there", Keychain, Keychain, false, "keychain_key_public:s", -26275,
         Kind::InvalidData, false},
    };
    for (const auto& row : rows) {
        ProviderRig rig;
        auto put = [&](Where w, const std::string& label, std::uint8_t fill) {
            if (w == Keychain) rig.bridge->keychain_keys[label] = fake_point(fill);
            if (w == Enclave) rig.bridge->enclave_keys[label] = fake_point(fill);
        };
        put(row.signing, rig.label("sign"), 0x21);
        // The fills 0x21 and 0x22 make two different points; same_key uses 0x21 twice, which must
        // be refused although both keys are present.
        put(row.wrapping, rig.label("wrap"), row.same_key ? 0x21 : 0x22);
        if (!row.fail_fn.empty()) {
            const auto colon = row.fail_fn.find(':');
            const std::string which = row.fail_fn.substr(colon + 1) == "s" ? "sign" : "wrap";
            // Turns the row's short form into the bridge's key: for "enclave_key_public:s" the
            // colon is at index 18, the first 19 characters are kept, and the full signing label
            // follows.
            rig.bridge->fail[row.fail_fn.substr(0, colon + 1) + rig.label(which)] = row.fail_status;
        }
        const auto keys = rig.handle().public_keys();
        if (row.error) {
            ASSERT_FALSE(keys) << row.name;
            EXPECT_EQ(keys.error().kind, *row.error) << row.name;
            // Errors concluded from the state of the pair carry status 0, while a failed read
            // keeps the bridge's status. That tells the two causes of InvalidData apart: 0 for a
            // split pair, -26275 for the refused read.
            EXPECT_EQ(keys.error().status, row.fail_status) << row.name;
        } else {
            ASSERT_TRUE(keys) << row.name;
            EXPECT_EQ(keys->software_keys, row.software) << row.name;
            EXPECT_EQ(keys->signing_public_key, fake_point(0x21)) << row.name;
            EXPECT_EQ(keys->wrapping_public_key, fake_point(0x22)) << row.name;
        }
    }
}

TEST(DeviceKeys, CreationClaimsOnceAndAFailedCreationStaysIncomplete) {
    ProviderRig rig;
    const auto made = rig.provider.create_device_keys(rig.scope);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->software_keys);
    // The claim is a secret of two bytes under the "create" label. It stays after a successful
    // creation, next to the two keys.
    EXPECT_EQ(rig.bridge->secrets.at(rig.label("create")), (std::vector<std::uint8_t>{'v', '1'}));
    EXPECT_EQ(rig.bridge->keychain_keys.size(), 2u);
    EXPECT_EQ(rig.handle().public_keys(), made);
    // With the claim and both keys present the answer is AlreadyExists; Incomplete is kept for a
    // claim whose pair is not whole.
    EXPECT_EQ(rig.provider.create_device_keys(rig.scope).error().kind, Kind::AlreadyExists);

    // The wrapping key cannot be made: the claim stands, and no later creation gets past it.
    ProviderRig broken;
    broken.bridge->fail["keychain_key_create:" + broken.label("wrap")] = -25291;
    EXPECT_EQ(broken.provider.create_device_keys(broken.scope).error(), (DeviceKeyError{Kind::Unavailable, -25291}));
    // The scripted failure is gone, so the Incomplete answers below come from what the failed
    // creation left behind.
    broken.bridge->fail.clear();
    EXPECT_EQ(broken.handle().public_keys().error().kind, Kind::Incomplete);
    EXPECT_EQ(broken.provider.create_device_keys(broken.scope).error().kind, Kind::Incomplete);

    // A claim without keys (another process is creating, or died doing so).
    ProviderRig claimed;
    claimed.bridge->secrets[claimed.label("create")] = {'v', '1'};
    // Creation does not finish the work of another claimant: it makes no key, so two processes
    // cannot each put half a pair under one scope.
    EXPECT_EQ(claimed.provider.create_device_keys(claimed.scope).error().kind, Kind::Incomplete);
    EXPECT_TRUE(claimed.bridge->keychain_keys.empty());

    // A locked store before the claim: its error, nothing claimed.
    ProviderRig locked;
    // This makes the first look at the pair fail. No claim may be written then, because a claim
    // without keys would block creation even after the store is unlocked.
    locked.bridge->fail["keychain_key_public"] = -25308;
    EXPECT_EQ(locked.provider.create_device_keys(locked.scope).error(), (DeviceKeyError{Kind::Unavailable, -25308}));
    EXPECT_TRUE(locked.bridge->secrets.empty());

    // The enclave when the provider asks for it; the pair must come back from that store.
    auto enclave_bridge = std::make_shared<FakeKeyBridge>();
    enclave_bridge->enclave = true;
    // A separate bridge holds this pair, so the scope can be used again without meeting the keys
    // made above.
    const DeviceKeyProvider enclave_provider(enclave_bridge, 0, false);
    const auto in_enclave = enclave_provider.create_device_keys(rig.scope);
    ASSERT_TRUE(in_enclave);
    EXPECT_FALSE(in_enclave->software_keys);
    EXPECT_EQ(enclave_bridge->enclave_keys.size(), 2u);

    auto odd_bridge = std::make_shared<FakeKeyBridge>();
    odd_bridge->keychain_on_enclave = true;  // the store reports its new keys on the enclave token
    EXPECT_EQ(DeviceKeyProvider(odd_bridge, 0, true).create_device_keys(rig.scope).error().kind, Kind::InvalidData);
}

TEST(DeviceKeys, MessageAndPeerLimits) {
    ProviderRig rig;
    ASSERT_TRUE(rig.provider.create_device_keys(rig.scope));
    const auto h = rig.handle();
    // A message has 1 to 16384 bytes, so these are the values just outside. The unchanged call
    // count shows the length is checked before the key store is touched.
    for (const std::size_t n : {std::size_t(0), std::size_t(16385)}) {
        const int before = rig.bridge->calls;
        EXPECT_EQ(h.sign(key_bytes(n)).error(), (DeviceKeyError{Kind::InvalidArgument, 0})) << n;
        EXPECT_EQ(rig.bridge->calls, before) << n;
    }
    const auto signed_max = h.sign(key_bytes(16384));
    ASSERT_TRUE(signed_max);
    // The raw form is r then s, 32 bytes each. The fake's signature has r of 0x01 bytes and s of
    // 0x02 bytes, so swapped halves would show.
    Signature64 expected{};
    std::fill(expected.begin(), expected.begin() + 32, 0x01);
    std::fill(expected.begin() + 32, expected.end(), 0x02);
    EXPECT_EQ(*signed_max, expected);

    // 0x02 and 0x03 lead a compressed point. Here they are put on a point that is otherwise
    // unchanged; the 33-byte peer below has the compressed length as well. Both are refused.
    for (const std::uint8_t first : {std::uint8_t(0x02), std::uint8_t(0x03)}) {
        auto peer = fake_point(9);
        peer[0] = first;
        EXPECT_EQ(h.agree(peer).error().kind, Kind::InvalidArgument);
    }
    EXPECT_EQ(h.agree(key_bytes(33, 2)).error().kind, Kind::InvalidArgument);
    EXPECT_EQ(*h.agree(fake_point(9)), rig.bridge->shared);
    // An agreement that yields nothing but zero bytes is reported as bad data and not handed out
    // as a secret.
    rig.bridge->shared.fill(0);
    EXPECT_EQ(h.agree(fake_point(9)).error().kind, Kind::InvalidData);

    // A signature the store gives longer than 72 bytes.
    rig.bridge->der.assign(73, 0x30);
    // 72 is the most that DER needs for two 32-byte numbers: 2 bytes of header, then twice 2 + 33
    // with a sign byte each. 73 bytes therefore cannot be a proper signature.
    EXPECT_EQ(h.sign(key_bytes(1)).error().kind, Kind::InvalidData);
    // No keys: the pair's error, before any signing.
    ProviderRig empty;
    EXPECT_EQ(empty.handle().sign(key_bytes(1)).error().kind, Kind::NotFound);
}

TEST(DeviceKeys, CredentialStoreReplaceAndDelete) {
    ProviderRig rig;
    const auto h = rig.handle();
    ASSERT_TRUE(h.store_credential(key_bytes(10, 1)));
    // 8192 is the largest credential accepted, and it replaces the 10 bytes stored before. One
    // byte more, or none, is refused below.
    ASSERT_TRUE(h.store_credential(key_bytes(8192, 2)));
    const auto loaded = h.load_credential();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(std::vector<std::uint8_t>(loaded->bytes().begin(), loaded->bytes().end()), key_bytes(8192, 2));
    EXPECT_EQ(h.store_credential(key_bytes(8193)).error().kind, Kind::InvalidArgument);
    EXPECT_EQ(h.store_credential({}).error().kind, Kind::InvalidArgument);
    ASSERT_TRUE(h.delete_credential());
    EXPECT_EQ(h.load_credential().error().kind, Kind::NotFound);
    EXPECT_TRUE(h.delete_credential());  // nothing stored is success too
    // Deleting tolerates an absent credential but not a locked store: the caller must learn that
    // the credential may still be there.
    rig.bridge->fail["secret_delete"] = -25308;
    EXPECT_EQ(h.delete_credential().error(), (DeviceKeyError{Kind::Unavailable, -25308}));

    // Keys-only handles have no credential operations.
    const auto keys_only = *rig.provider.open_device_keys(rig.scope);
    // The scope is the same as before; what differs is the way the handle was opened, and that
    // alone takes the credential operations away.
    EXPECT_EQ(keys_only.store_credential(key_bytes(1)).error().kind, Kind::Unsupported);
    EXPECT_EQ(keys_only.load_credential().error().kind, Kind::Unsupported);
    EXPECT_EQ(keys_only.delete_credential().error().kind, Kind::Unsupported);
    // The three slots the provider does not offer.
    EXPECT_FALSE(rig.provider.unsupported_flag());
    EXPECT_EQ(rig.provider.unsupported_fixed().error().kind, Kind::Unsupported);
    EXPECT_EQ(rig.provider.unsupported_bytes().error().kind, Kind::Unsupported);
}

// Builds a sequence of two integers without checking them, so it can make bad input as well.
// Lengths are single bytes, which in DER reach 127, enough for these cases.
std::vector<std::uint8_t> der_of(std::vector<std::uint8_t> r, std::vector<std::uint8_t> s,
                                 std::vector<std::uint8_t> tail = {}) {
    std::vector<std::uint8_t> d{0x30, 0, 0x02, std::uint8_t(r.size())};
    d.insert(d.end(), r.begin(), r.end());
    d.push_back(0x02);
    d.push_back(std::uint8_t(s.size()));
    d.insert(d.end(), s.begin(), s.end());
    d.insert(d.end(), tail.begin(), tail.end());
    // Patched in last, when the size is known: 32-byte r and s give 70 bytes in all and a length
    // of 68. The tail is counted, so a case with a tail has a correct outer length and is wrong
    // just in what follows s.
    d[1] = std::uint8_t(d.size() - 2);
    return d;
}

TEST(DeviceKeys, DerSignaturesReadStrictly) {
    // 0x81 has its top bit set, which makes a DER integer negative unless a zero byte comes first.
    // So r33 is the valid form of this value and r32 is refused further down.
    std::vector<std::uint8_t> r32(32, 0x81);
    std::vector<std::uint8_t> r33 = r32;
    r33.insert(r33.begin(), 0x00);
    const std::vector<std::uint8_t> s(32, 0x11);
    const auto plain = der_signature_to_raw(der_of(std::vector<std::uint8_t>(32, 0x71), s));
    ASSERT_TRUE(plain);
    // The same r with and without its sign byte.
    const auto padded = der_signature_to_raw(der_of(r33, s));
    ASSERT_TRUE(padded);
    // The sign byte is dropped and the 32 bytes of r fill the first half exactly.
    EXPECT_TRUE(std::equal(padded->begin(), padded->begin() + 32, r32.begin()));
    // A short r is right-aligned.
    const auto short_r = der_signature_to_raw(der_of({0x05}, s));
    ASSERT_TRUE(short_r);
    // The single byte 0x05 lands at index 31, the last of r, and the bytes before it are filled
    // with zeros.
    EXPECT_EQ((*short_r)[31], 0x05);
    EXPECT_EQ((*short_r)[0], 0x00);

    auto wrong_length = der_of(std::vector<std::uint8_t>(32, 0x71), s);
    // The header now claims 69 bytes where 68 follow.
    wrong_length[1] += 1;
    auto wrong_tag = der_of(std::vector<std::uint8_t>(32, 0x71), s);
    wrong_tag[0] = 0x31;
    // A zero byte in front is judged by what follows it: before 0x81 it is required, before 0x05
    // it is superfluous and refused. That leaves one accepted encoding for each number.
    const std::vector<std::uint8_t> refused[] = {
        der_of(r32, s),                                   // negative r
        der_of({0x00, 0x05}, s),                          // a leading zero that is not needed
        der_of({0x00}, s),                                // zero r
        der_of({0x00, 0x00}, s),                          // zero r, not minimal either
        der_of(std::vector<std::uint8_t>(32, 0x71), s, {0x00}),  // bytes after s
        der_of(std::vector<std::uint8_t>(33, 0x71), s),   // 33 bytes without a sign byte
        der_of({}, s),                                    // empty r
        wrong_length,
        wrong_tag,
        {0x30, 0x02, 0x02, 0x00},                         // shorter than 8
    };
    for (const auto& der : refused)
        EXPECT_EQ(der_signature_to_raw(der).error(), (DeviceKeyError{Kind::InvalidData, 0})) << der.size();
}

}  // namespace
}  // namespace velqa::storenet
