/*
 * Pins the text form of the identity records from both ends: hand-written JSON goes through the
 * readers, and the writers' output is compared byte for byte and read back. Reading and validity
 * are separate stages. The readers decide on JSON shape, field types and integer width, while
 * device_session_key_labels and signed_out_marker_valid judge the parsed values, so a record can
 * read well and still be refused afterwards. The JSON builders splice raw fragments into an
 * otherwise good record, which lets a case spoil one detail at a time.
 */
#include "velqa-store-net/identity/records.hpp"

#include <gtest/gtest.h>

#include <set>

#include "identity_fixtures.hpp"

namespace velqa::storenet {
namespace {

using namespace testing;

// Both arguments go in as raw JSON. `extra` lands after the registration and before the closing
// brace, so it must start with its own comma, as in `,"colour":1`. The registration can be an
// object, null or something of the wrong type.
std::string session_json(std::string_view extra = {}, std::string_view registration = "null") {
    const DeviceSession s = sample_session();
    return "{\"version\":1,\"service\":\"" + s.service + "\",\"device\":\"" + s.device + "\",\"generation\":\"" +
           s.generation + "\",\"signing_fingerprint\":\"" + s.signing_fingerprint +
           "\",\"wrapping_fingerprint\":\"" + s.wrapping_fingerprint + "\",\"registration\":" +
           std::string(registration) + std::string(extra) + "}";
}

// The text starts with `{"user_id"`, and callers rely on that: they cut the brace with substr(1)
// and put another key in front.
std::string public_json(std::string_view secure) {
    return "{\"user_id\":\"" + std::string(kUserId) + "\",\"display_name\":\"Lan Anh\",\"secure\":" +
           std::string(secure) + "}";
}

TEST(IdentityRecords, ClosedAndOpenRecordsReadAsTheirRulesSay) {
    struct Case {
        const char* name;
        std::string bytes;
        bool account, public_account;  // reads as an Account / as a PublicAccount
    };
    const std::string session = session_json();
    // The account level and the session level differ on unknown keys. An Account tolerates an
    // extra key beside user_id, a PublicAccount does not, and an extra key inside the session
    // fails both. A repeated key is refused even when its name is unknown. A null session still
    // reads as an Account but not as a PublicAccount, which needs one.
    const Case cases[] = {
        {"device-bound", public_json(session), true, true},
        {"whitespace around", " \n\t" + public_json(session) + "\r\n ", true, true},
        {"trailing characters", public_json(session) + "x", false, false},
        {"extra key in the session", public_json(session_json(",\"colour\":1")), false, false},
        {"extra key in the account", "{\"theme\":[1,{}]," + public_json(session).substr(1), true, false},
        {"extra key twice", "{\"a\":1,\"a\":2," + public_json(session).substr(1), false, false},
        {"null session", public_json("null"), true, false},
        {"duplicate user id",
         "{\"user_id\":\"" + std::string(kUserId) + "\"," + public_json(session).substr(1), false, false},
        {"no display name", "{\"user_id\":\"" + std::string(kUserId) + "\",\"refresh_token\":\"t\"}", false, false},
        {"plain", plain_account_json(), true, false},
        {"plain without token", "{\"user_id\":\"" + std::string(kUserId) + "\",\"display_name\":\"K\"}", true, false},
        {"an array", "[\"" + std::string(kUserId) + "\",\"K\",null,\"t\"]", false, false},
        {"display name a number", "{\"user_id\":\"" + std::string(kUserId) + "\",\"display_name\":5}", false, false},
        {"two objects", plain_account_json() + plain_account_json(), false, false},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        const auto a = deserialize_account(c.bytes);
        const auto p = deserialize_public_account(c.bytes);
        // error() may be called only on a failed result, so the reason is added to the message
        // just for that branch.
        EXPECT_EQ(a.has_value(), c.account) << c.name << (a ? "" : ": " + a.error().text());
        EXPECT_EQ(p.has_value(), c.public_account) << c.name;
    }
    const auto plain = deserialize_account(plain_account_json());
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->secure);
    EXPECT_EQ(plain->refresh_token, "rt-secret-0123456789");
    // A null `secure` counts as no session, and a missing token becomes an empty string rather
    // than an error. The user id "U" is no ULID and still reads, so the form of the id is not
    // checked at this stage.
    const auto no_token = deserialize_account("{\"user_id\":\"U\",\"display_name\":\"K\",\"secure\":null}");
    ASSERT_TRUE(no_token);
    EXPECT_FALSE(no_token->secure);
    EXPECT_EQ(no_token->refresh_token, "");
    const auto bound = deserialize_account(public_json(session));
    ASSERT_TRUE(bound && bound->secure);
    EXPECT_EQ(*bound->secure, sample_session());
    // This is the text the table expects to fail, so error() has something to return. The message
    // must name the offending key even though it sits one level down, inside the session.
    EXPECT_NE(deserialize_account(public_json(session_json(",\"colour\":1"))).error().message.find("unknown field `colour`"),
              std::string::npos);
}

// A registration passes two gates. Parsing asks whether the numbers fit their integer types, and
// the key label step then asks whether they lie in the permitted range.
TEST(IdentityRecords, RegistrationRangesParseApartFromValidity) {
    struct Case {
        const char* registration;
        bool parses, valid;
    };
    // Slots 1 and 3 are valid while 0 and 4 parse and are then refused; 256 and -1 do not fit an
    // unsigned byte and fail to parse. Epochs are valid from 1 to 9007199254740991, which is
    // 2^53-1. Up to 2^63-1 they still parse, one more overflows a signed 64-bit integer. The value
    // 1.0 is not taken as an integer, and key order does not matter.
    const Case cases[] = {
        {"null", true, true},
        {"{\"slot\":1,\"epoch\":1}", true, true},
        {"{\"epoch\":9007199254740991,\"slot\":3}", true, true},
        {"{\"slot\":2,\"epoch\":9007199254740992}", true, false},
        {"{\"slot\":1,\"epoch\":-1}", true, false},
        {"{\"slot\":1,\"epoch\":0}", true, false},
        {"{\"slot\":0,\"epoch\":5}", true, false},
        {"{\"slot\":4,\"epoch\":5}", true, false},
        {"{\"slot\":1,\"epoch\":9223372036854775807}", true, false},
        {"{\"slot\":1,\"epoch\":9223372036854775808}", false, false},
        {"{\"slot\":256,\"epoch\":5}", false, false},
        {"{\"slot\":-1,\"epoch\":5}", false, false},
        {"{\"slot\":1.0,\"epoch\":5}", false, false},
        {"{\"slot\":1}", false, false},
        {"{\"slot\":1,\"epoch\":5,\"extra\":0}", false, false},
        {"[1,5]", false, false},
    };
    for (const Case& c : cases) {
        const auto a = deserialize_public_account(public_json(session_json({}, c.registration)));
        ASSERT_EQ(a.has_value(), c.parses) << c.registration;
        if (a) {
            // The rest of the session is the unchanged sample, so a refusal here comes from the
            // registration.
            EXPECT_EQ(device_session_key_labels(a->secure, a->user_id).has_value(), c.valid) << c.registration;
        }
    }
}

// Each case makes one edit to a good session or user id and expects one of two kinds. Malformed
// fields, a clashing owner and a user that is no ULID give 11. Bad service names and all-zero
// device or user ids give 0, although an all-zero generation gives 11.
TEST(IdentityRecords, DeviceSessionChecksGiveKindElevenOrZero) {
    // Sixteen bytes are 128 bits, but 22 base64url characters carry 132, so the low four bits of
    // the last one must be zero. 'A' stands for 0 and meets that; changing it to 'B', which is 1,
    // sets a stray bit. The assertion keeps the stray-bit case below meaningful.
    const std::string canonical_last_a = b64url16(1);
    ASSERT_EQ(canonical_last_a.back(), 'A');
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer. Both arguments are
        // references, so an edit can change the session, the user or both.
        void (*edit)(DeviceSession&, std::string& user);
        std::uint8_t kind;
    };
    const Case cases[] = {
        {"equal fingerprints", [](DeviceSession& s, std::string&) { s.wrapping_fingerprint = s.signing_fingerprint; }, 11},
        {"zero generation", [](DeviceSession& s, std::string&) { s.generation = content::encode_b64url(Id16{}); }, 11},
        {"zero fingerprint",
         [](DeviceSession& s, std::string&) { s.signing_fingerprint = content::encode_b64url(std::array<std::uint8_t, 32>{}); },
         11},
        {"device with stray low bits", [](DeviceSession& s, std::string&) { s.device.back() = 'B'; }, 11},
        {"device of 23 characters", [](DeviceSession& s, std::string&) { s.device += 'A'; }, 11},
        {"fingerprint of standard base64", [](DeviceSession& s, std::string&) { s.signing_fingerprint[3] = '+'; }, 11},
        {"version 2", [](DeviceSession& s, std::string&) { s.version = 2; }, 11},
        {"owner is the user",
         [](DeviceSession& s, std::string& u) {
             // The owner is written in base64url and the user as a ULID, so the two texts differ
             // although their sixteen bytes are equal. Refusing this case takes a comparison of
             // the decoded ids.
             s.key_owner = content::encode_b64url(content::parse_ulid(u)->bytes);
         },
         11},
        {"owner not an id", [](DeviceSession& s, std::string&) { s.key_owner = "owner"; }, 11},
        {"user in lower case", [](DeviceSession&, std::string& u) { u = "01hv6z3m8q4w9x2b7c5d0e1f2g"; }, 11},
        {"user with I", [](DeviceSession&, std::string& u) { u = "01HV6Z3M8Q4W9X2B7C5D0E1FI1"; }, 11},
        {"user with O", [](DeviceSession&, std::string& u) { u = "O1HV6Z3M8Q4W9X2B7C5D0E1F2G"; }, 11},
        {"user not a ULID", [](DeviceSession&, std::string& u) { u = "user-1"; }, 11},
        {"zero device", [](DeviceSession& s, std::string&) { s.device = content::encode_b64url(Id16{}); }, 0},
        {"zero user", [](DeviceSession&, std::string& u) { u = std::string(26, '0'); }, 0},
        {"service of 65", [](DeviceSession& s, std::string&) { s.service = std::string(65, 'a'); }, 0},
        {"service with _", [](DeviceSession& s, std::string&) { s.service = "tarsu_local"; }, 0},
        {"service with .", [](DeviceSession& s, std::string&) { s.service = "tarsu.local"; }, 0},
        {"empty service", [](DeviceSession& s, std::string&) { s.service.clear(); }, 0},
    };
    for (const Case& c : cases) {
        // Start from a fresh sample in every round, or the edits would pile up and a later case
        // could fail for an earlier reason.
        DeviceSession s = sample_session();
        std::string user(kUserId);
        c.edit(s, user);
        const auto scope = device_session_key_labels(s, user);
        ASSERT_FALSE(scope) << c.name;
        EXPECT_EQ(scope.error(), (AccountError{c.kind, 0})) << c.name;
    }
    // The longest accepted service name has 64 characters, the counterpart of the refused 65 in
    // the table.
    EXPECT_TRUE(build_key_scope(std::string(64, 'a'), id16(1), id16(2)));
}

TEST(IdentityRecords, KeyScopeOfAnOwnedSessionCarriesTheOwnerInItsPrefixOnly) {
    DeviceSession s = sample_session();
    const auto own = device_session_key_labels(s, kUserId);
    ASSERT_TRUE(own);
    // The first value is the user's ULID as sixteen bytes in lower-case hex. The second is the
    // device id, whose bytes count from 1 to 16 (0x10).
    const std::string user_hex = "018ecdf1d1172713d12cec2b40e0bc50", device_hex = "0102030405060708090a0b0c0d0e0f10";
    EXPECT_EQ(own->prefix, "app.tarsu.device-keys.v1.tarsu-content-local-v1." + user_hex + "." + device_hex + ".");
    EXPECT_EQ(own->service, kService);
    EXPECT_EQ(own->second, id16(1));

    // An owner replaces the user in the prefix. Its bytes count up from 40, which is 0x28, so the
    // hex below runs from 28 to 37. The scope's `first` keeps the user's id, so code that needs
    // the owner cannot take it from there.
    s.key_owner = b64url16(40);
    const auto owned = device_session_key_labels(s, kUserId);
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->prefix,
              "app.tarsu.device-keys.v1.tarsu-content-local-v1.28292a2b2c2d2e2f3031323334353637." + device_hex + ".");
    EXPECT_EQ(owned->first, own->first);  // the user's id
    EXPECT_EQ(owned->second, id16(1));
    EXPECT_EQ(owned->service, kService);
}

// Stored text is compared as exact bytes, so a changed key order or added whitespace fails here
// even if the reader would still accept it.
TEST(IdentityRecords, WritersGivePinnedBytesThatReadBack) {
    const PublicAccount a = sample_public_account();
    // An unset key_owner is left out, while an unset registration is written as null. Ids are
    // unpadded base64url: the device decodes to the bytes 1 to 16 and the generation to 17 to 32.
    const std::string secure =
        "{\"version\":1,\"service\":\"tarsu-content-local-v1\",\"device\":\"AQIDBAUGBwgJCgsMDQ4PEA\","
        "\"generation\":\"ERITFBUWFxgZGhscHR4fIA\",\"signing_fingerprint\":\"L5igZo9YCHMWNEA-pqnxl-a23c_z4_x3-CrmzbzLTvE\","
        "\"wrapping_fingerprint\":\"4dB5H_ltTAZ2kWoy6x36y6l03ryjsgoTM3KTHLyZI7g\",\"registration\":null}";
    const std::string golden = "{\"user_id\":\"01HV6Z3M8Q4W9X2B7C5D0E1F2G\",\"display_name\":\"Lan Anh\",\"secure\":" + secure + "}";
    EXPECT_EQ(serialize_device_session(a.secure), secure);
    EXPECT_EQ(public_account_to_json(a), golden);
    EXPECT_EQ(deserialize_public_account(golden), a);

    PublicAccount b = a;
    // The quote and the newline must come out escaped, while the accented letters stay as plain
    // UTF-8.
    b.display_name = "Trần \"Bé\"\n";
    b.secure.registration = Registration{2, 9007199254740991};
    b.secure.key_owner = b64url16(40);
    const std::string with_owner = public_account_to_json(b);
    // The two closing braces in the searched text end the session and then the account, so
    // key_owner has to be the last key of the session.
    EXPECT_NE(with_owner.find("\"registration\":{\"slot\":2,\"epoch\":9007199254740991},\"key_owner\":\"KCkqKywtLi8wMTIzNDU2Nw\"}}"),
              std::string::npos)
        << with_owner;
    EXPECT_NE(with_owner.find("\"display_name\":\"Trần \\\"Bé\\\"\\n\""), std::string::npos) << with_owner;
    EXPECT_EQ(deserialize_public_account(with_owner), b);

    const std::string digest = sha256_b64url(std::string_view("credential"));
    // The binding holds the complete account object and the digest of the credential, not the
    // credential itself. Reading it back gives a PendingIdentity with the same two parts.
    EXPECT_EQ(serialize_refresh_binding(a, digest), "{\"account\":" + golden + ",\"refresh_sha256\":\"" + digest + "\"}");
    EXPECT_EQ(deserialize_pending(serialize_refresh_binding(a, digest)), (PendingIdentity{a, digest}));

    DeviceRecord d{1, std::string(kService), std::string(kUserId), b64url16(1), std::nullopt};
    EXPECT_EQ(serialize_device_record(d), "{\"version\":1,\"service\":\"tarsu-content-local-v1\",\"user\":\"01HV6Z3M8Q4W9X2B7C5D0E1F2G\","
                                          "\"device\":\"AQIDBAUGBwgJCgsMDQ4PEA\"}");
    // "o" is not an encoded id and still survives the round trip, so the device record reader
    // leaves the form of the owner unchecked.
    d.key_owner = "o";
    EXPECT_EQ(deserialize_device_record(serialize_device_record(d)), d);
    // An extra key in a device record and a missing digest in a pending record are both refused.
    EXPECT_FALSE(deserialize_device_record("{\"version\":1,\"service\":\"s\",\"user\":\"u\",\"device\":\"d\",\"x\":1}"));
    EXPECT_FALSE(deserialize_pending("{\"account\":" + golden + "}"));
}

TEST(IdentityRecords, MarkersReadTheirFieldsExactly) {
    // The digest is stored as a JSON array of 32 numbers, here 0, 8, 16 and so on up to 248.
    // Distinct values that fit a byte let the check of element 31 prove that the order is kept.
    std::string sel = "[";
    for (int i = 0; i < 32; ++i) sel += (i ? "," : "") + std::to_string(i * 8);
    sel += "]";
    const auto marker = [&](std::string_view selection, std::string_view secure = "null", std::string_view user = kUserId) {
        return "{\"version\":1,\"user_id\":\"" + std::string(user) + "\",\"secure\":" + std::string(secure) +
               ",\"selection_sha256\":" + std::string(selection) + ",\"credential_removed\":true}";
    };
    const auto m = deserialize_signed_out_marker(marker(sel));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->selection_sha256[31], 248);
    EXPECT_TRUE(m->credential_removed);
    EXPECT_TRUE(signed_out_marker_valid(*m));
    EXPECT_TRUE(signed_out_marker_valid(*deserialize_signed_out_marker(marker(sel, session_json()))));
    // Slot 9 and the lower-case user both parse; only the validity check turns them down. Code
    // that acts on a marker therefore needs both steps.
    EXPECT_FALSE(signed_out_marker_valid(*deserialize_signed_out_marker(marker(sel, session_json({}, "{\"slot\":9,\"epoch\":1}")))));
    EXPECT_FALSE(signed_out_marker_valid(*deserialize_signed_out_marker(marker(sel, "null", "01hv6z3m8q4w9x2b7c5d0e1f2g"))));
    // Cutting at the last comma leaves 31 numbers, and appending `,0` gives 33. Replacing the
    // leading 0 by 256 keeps the count at 32 but exceeds a byte.
    std::string short_sel = sel.substr(0, sel.rfind(',')) + "]";
    std::string long_sel = sel.substr(0, sel.size() - 1) + ",0]";
    std::string big = sel;
    big.replace(1, 1, "256");
    for (const std::string& bad : {short_sel, long_sel, big, std::string("[]"), std::string("\"00\"")})
        EXPECT_FALSE(deserialize_signed_out_marker(marker(bad))) << bad;
    EXPECT_FALSE(deserialize_signed_out_marker(marker(sel).substr(0, marker(sel).size() - 1) + ",\"x\":0}"));

    // Unlike the signed-out marker, this one tolerates an unknown key. The time is unsigned
    // 64-bit, tested at its maximum 2^64-1. An absent `confirmed` reads as false and an absent
    // user as none.
    const auto d = deserialize_deletion_marker("{\"state\":\"deleted\",\"at_ms\":18446744073709551615,\"extra\":{}}");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (DeletionMarker{DeletionState::Deleted, 18446744073709551615ull, false, std::nullopt}));
    EXPECT_EQ(deserialize_deletion_marker("{\"state\":\"pending\",\"at_ms\":5,\"confirmed\":true,\"user_id\":\"u\"}"),
              (DeletionMarker{DeletionState::Pending, 5, true, "u"}));
    // State names are matched with their case, so "Pending" fails. The time is required and may
    // not be negative, and nothing may follow the object.
    for (const char* bad : {"{\"state\":\"gone\",\"at_ms\":1}", "{\"state\":\"Pending\",\"at_ms\":1}", "{\"at_ms\":1}",
                            "{\"state\":\"pending\",\"at_ms\":-1}", "{\"state\":\"pending\",\"at_ms\":1}x", "{}"})
        EXPECT_FALSE(deserialize_deletion_marker(bad)) << bad;
}

TEST(IdentityRecords, RandomIdsAreNonZeroAndFresh) {
    std::set<Id16> seen;
    for (int i = 0; i < 64; ++i) {
        // Generation can fail, so the result is checked before it is used.
        const auto id = random_nonzero_u128();
        ASSERT_TRUE(id);
        EXPECT_NE(*id, Id16{});
        seen.insert(*id);
    }
    // A set drops duplicates, so a size of 64 means no id came twice. With 128-bit ids a chance
    // repeat is too rare to disturb the test.
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace velqa::storenet
