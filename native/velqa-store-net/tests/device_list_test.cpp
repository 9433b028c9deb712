// The account's device list, revocation and link approval against the development service:
// the list's rules as a table of replies, the service's own list after enrollment, removing
// another device, and the checks that refuse before anything is sent.
#include <gtest/gtest.h>

#include "device_rig.hpp"
#include "velqa-store-net/account/jobs.hpp"
#include "velqa-store-net/device/jobs.hpp"
#include "velqa-store-net/device/list.hpp"

namespace velqa::storenet {
namespace {

using testing::DeviceRig;

// Drives the device list, revocation and selection checks through a DeviceRig, which holds a
// worker, a key handle and a running development service. The small builders at the top write list
// replies as text; a test queues such a reply as a fault on the service, calls list_devices, and
// compares the outcome with the row. Other tests let the service answer from its own records, or
// change the worker and its files and then look at the error code. The rig must have enrolled
// first, since the tests read its token, device id and registration.
std::string dl_fp(char c) { return std::string(42, c) + "A"; }  // 43 characters of 32 bytes

// One entry of the wire list; `extra` is spliced in before the closing brace.
std::string dl_entry(int slot, char id, char fp, std::string label = "Linux", std::string extra = "",
                     std::string times = "\"registered_ms\":5,\"updated_ms\":9", std::string epoch = "1") {
    // The id is 21 copies of one character and a final 'A', 22 characters for 16 bytes, so the
    // four spare bits of the last character are zero. The wrapping fingerprint takes the character
    // after `fp`: 'c' gives 'c' and 'd'. Entries meant to differ therefore step `fp` by two (c, e,
    // g), or one entry's wrapping fingerprint would equal the next one's signing fingerprint.
    std::string e = "{\"device_id\":\"" + std::string(21, id) + "A\",\"label\":\"" + label + "\"," + times +
                    ",\"epoch\":" + epoch + ",\"slot\":" + std::to_string(slot) + ",\"signing_fingerprint\":\"" +
                    dl_fp(fp) + "\",\"wrapping_fingerprint\":\"" + dl_fp(char(fp + 1)) + "\"" + extra + "}";
    return e;
}
// `max` is written as given and not derived from the entries, so a row can announce a wrong limit
// over an otherwise good list.
std::string dl_list(const std::vector<std::string>& entries, int max = 3) {
    std::string out = "{\"devices\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
    return out + "],\"max_devices\":" + std::to_string(max) + "}";
}

TEST(DeviceList, ReplyRulesAgainstTheService) {
    DeviceRig rig(false);  // keeps the guest's access token
    ASSERT_TRUE(rig.enrolled);
    const auto endpoint = *service_endpoint_for_base_url(rig.service->address());
    const std::string token = *rig.worker.account->access_token;
    struct Case {
        const char* name;
        std::string body;
        int entries;  // -1: BadResponse
    };
    // A valid entry for slot 1. Rows that need a clash put a second entry beside it and repeat one
    // of its values.
    const std::string w = dl_entry(1, 'B', 'c');
    // The accepted rows mark the edges of the refused ones. The 64-character label has 60 plain
    // letters and four that take several bytes in UTF-8, so the limit counts characters and not
    // bytes; one more letter is refused. Equal registered and updated times pass, while 9 before 5
    // does not. The four-entry row also repeats slot 1, because slots run from 1 to 3 and a fourth
    // entry has none left.
    const std::vector<Case> cases = {
        {"empty", dl_list({}), 0},
        {"max 4", dl_list({w}, 4), -1},
        {"four entries", dl_list({w, dl_entry(2, 'C', 'e'), dl_entry(3, 'D', 'g'), dl_entry(1, 'E', 'i')}), -1},
        {"shared slot", dl_list({w, dl_entry(1, 'C', 'e')}), -1},
        {"shared id", dl_list({w, dl_entry(2, 'B', 'e')}), -1},
        {"shared fingerprint", dl_list({w, dl_entry(2, 'C', 'c')}), -1},
        {"equal fingerprints",
         dl_list({"{\"device_id\":\"" + std::string(21, 'B') + "A\",\"label\":\"Linux\",\"registered_ms\":1,"
                  "\"updated_ms\":1,\"epoch\":1,\"slot\":1,\"signing_fingerprint\":\"" + dl_fp('c') +
                  "\",\"wrapping_fingerprint\":\"" + dl_fp('c') + "\"}"}),
         -1},
        {"label with leading space", dl_list({dl_entry(1, 'B', 'c', " Mac")}), -1},
        {"empty label", dl_list({dl_entry(1, 'B', 'c', "")}), -1},
        {"64 characters", dl_list({dl_entry(1, 'B', 'c', std::string(60, 'x') + "ởởởở")}), 1},
        {"65 characters", dl_list({dl_entry(1, 'B', 'c', std::string(61, 'x') + "ởởởở")}), -1},
        {"registered after updated", dl_list({dl_entry(1, 'B', 'c', "L", "", "\"registered_ms\":9,\"updated_ms\":5")}), -1},
        {"registered equals updated", dl_list({dl_entry(1, 'B', 'c', "L", "", "\"registered_ms\":9,\"updated_ms\":9")}), 1},
        {"unknown member", dl_list({dl_entry(1, 'B', 'c', "L", ",\"colour\":\"red\"")}), 1},
        {"slot twice", dl_list({dl_entry(1, 'B', 'c', "L", ",\"slot\":2")}), -1},
        {"no updated_ms", dl_list({dl_entry(1, 'B', 'c', "L", "", "\"registered_ms\":9")}), -1},
        {"epoch 1.0", dl_list({dl_entry(1, 'B', 'c', "L", "", "\"registered_ms\":5,\"updated_ms\":9", "1.0")}), -1},
        {"epoch 0", dl_list({dl_entry(1, 'B', 'c', "L", "", "\"registered_ms\":5,\"updated_ms\":9", "0")}), -1},
        {"slot 4", dl_list({dl_entry(4, 'B', 'c')}), -1},
        {"zero id", dl_list({dl_entry(1, 'A', 'c')}), -1},
        {"trailing text", dl_list({w}) + " x", -1},
        {"not json", "devices", -1},
    };
    for (const auto& c : cases) {
        // The reply is queued before the call that takes it. Its status is 200, so a refusal can
        // come from reading the body and not from the HTTP status.
        rig.service->add_fault(testing::reply("/v1/devices", 200, c.body, 1));
        const auto got = list_devices(endpoint, token);
        if (c.entries < 0) {
            // Fatal, because error() may not be called on a result that holds a value.
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().kind, ServiceCallKind::BadResponse) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(got->size(), std::size_t(c.entries)) << c.name;
        }
    }
    // Slot order whatever order the service lists them in.
    rig.service->add_fault(
        testing::reply("/v1/devices", 200, dl_list({dl_entry(3, 'B', 'c'), dl_entry(1, 'C', 'e'), dl_entry(2, 'D', 'g')}), 1));
    // The reply lists slots 3, 1, 2, so the result is in order only if list_devices sorts it.
    const auto sorted = list_devices(endpoint, token);
    ASSERT_TRUE(sorted);
    ASSERT_EQ(sorted->size(), 3u);
    EXPECT_EQ((*sorted)[0].slot, 1);
    EXPECT_EQ((*sorted)[1].slot, 2);
    EXPECT_EQ((*sorted)[2].slot, 3);
    EXPECT_EQ((*sorted)[2].label, "Linux");
}

TEST(DeviceList, TheServiceListsThisMachineAndForgetsARevokedOne) {
    DeviceRig rig(false);
    ASSERT_TRUE(rig.enrolled);
    const auto endpoint = *service_endpoint_for_base_url(rig.service->address());
    const std::string token = *rig.worker.account->access_token;
    // A second machine of the same account.
    const auto provider = new_linux_key_provider(rig.dir.path / "other", KeyStoreChoice::Files);
    // Same service and user as the rig but a random device id, so the account gains a second
    // device and the rig's own is not enrolled again. The keys must be created under this scope
    // before they can be opened.
    const auto scope = build_key_scope(endpoint.service_id, content::parse_canonical_ulid(rig.user)->bytes,
                                       *random_nonzero_u128());
    ASSERT_TRUE(scope && provider->create_device_keys(*scope));
    const auto other_handle = provider->open_credential_keys(*scope);
    // No previous registration is named, so this takes a new slot and leaves the rig's device in
    // place.
    const auto other = enroll_device(endpoint, token, *other_handle, std::nullopt, rig.worker.clock);
    ASSERT_TRUE(other);

    const auto both = list_devices(endpoint, token);
    ASSERT_TRUE(both);
    ASSERT_EQ(both->size(), 2u);
    const auto keys = rig.handle->public_keys();
    // The rig enrolled first and holds the lower slot, which puts it at index 0 in a list sorted
    // by slot.
    EXPECT_EQ((*both)[0].device_id, rig.enrolled->device_id);
    EXPECT_EQ((*both)[0].slot, rig.enrolled->registration.slot);
    EXPECT_EQ((*both)[0].epoch, rig.enrolled->registration.epoch);
    EXPECT_EQ((*both)[0].label, "Linux");
    // The listed fingerprint is the SHA-256 of the public signing key, recomputed here from the
    // local key handle.
    EXPECT_EQ((*both)[0].signing_fingerprint, content::sha256_digest(keys->signing_public_key).bytes);
    EXPECT_EQ((*both)[1].device_id, other->device_id);

    // Revocation names the epoch as well as the device id, both taken from that device's own
    // enrollment.
    ASSERT_TRUE(revoke_device(endpoint, other->device_id, other->registration.epoch, token));
    const auto one = list_devices(endpoint, token);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].device_id, rig.enrolled->device_id);
    // Revoking it again: the service no longer knows it.
    EXPECT_EQ(revoke_device(endpoint, other->device_id, other->registration.epoch, token).error(),
              (ServiceCallError{ServiceCallKind::HttpStatus, 404}));

    // A "revoked" answer naming another device is a bad reply.
    struct Case {
        std::string body;
        bool ok;
    };
    const std::string id = content::encode_b64url(other->device_id);
    const std::vector<Case> cases = {
        {"{\"device_id\":\"" + id + "\",\"status\":\"revoked\"}", true},
        {"{\"device_id\":\"" + content::encode_b64url(rig.enrolled->device_id) + "\",\"status\":\"revoked\"}", false},
        {"{\"device_id\":\"" + id + "\",\"status\":\"pending\"}", false},
        {"{\"device_id\":\"" + id + "\"}", false},
    };
    for (const auto& c : cases) {
        // The service has already forgotten this device and would answer 404, so the reply is
        // scripted. What is judged is the body: it must name the device that was asked for and say
        // "revoked".
        rig.service->add_fault(testing::reply("/v1/devices/revoke", 200, c.body, 1));
        const auto got = revoke_device(endpoint, other->device_id, other->registration.epoch, token);
        EXPECT_EQ(got.has_value(), c.ok) << c.body;
        if (!c.ok) {
            EXPECT_EQ(got.error().kind, ServiceCallKind::BadResponse) << c.body;
        }
    }
}

// A list that cannot get its token because the key store refuses the keys names the key store
// (job error 17), not the connection.
TEST(DeviceList, AKeyStoreThatRefusesIsNamedNotTheConnection) {
    DeviceRig rig;
    ASSERT_TRUE(rig.enrolled);
    rig.worker.signed_in->store(true);
    // With neither a bound session nor a plain access token left, the job has to get a new token,
    // and that needs the device keys.
    rig.worker.bound_session.reset();
    rig.worker.account->access_token.reset();
    std::filesystem::permissions(rig.dir.path / "identity" / "keys", std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    // The job is queued on the link and then handled on this same thread, so the reply is already
    // there when try_receive looks for it and the test needs no waiting.
    auto ticket = submit_account_job(rig.link, rig.user, store::ListDevices{});
    ASSERT_TRUE(ticket);
    handle_account_command(rig.worker, *rig.link.commands->try_receive());
    const auto reply = ticket->reply->try_receive();
    ASSERT_TRUE(reply && std::holds_alternative<DeviceJobError>(*reply));
    EXPECT_EQ(std::get<DeviceJobError>(*reply).kind, kDeviceJobLocalIdentity);
    // The job ended before the list was asked for, so the error cannot have come from a reply.
    EXPECT_EQ(rig.requests_to("/v1/devices"), 0u);
}

TEST(DeviceList, SelectionChecksRefuseBeforeAnyRequest) {
    DeviceRig rig;
    ASSERT_TRUE(rig.enrolled);
    const std::uint64_t g = rig.link.generation->load();
    // A job carries the user and the generation it was made under. The two positive checks below
    // show that this pair is current, so the later refusals come from the one thing changed.
    const JobSelection job{rig.user, g};
    EXPECT_TRUE(check_selection_unchanged(rig.worker, job));
    EXPECT_TRUE(check_link_selection(rig.worker, job));
    // The generation and the user are varied one at a time; either mismatch alone counts as a
    // changed account.
    EXPECT_EQ(check_selection_unchanged(rig.worker, {rig.user, g + 1}).error().kind, kDeviceJobAccountChanged);
    EXPECT_EQ(check_selection_unchanged(rig.worker, {"01ARZ3NDEKTSV4RRFFQ69G5FAV", g}).error().kind,
              kDeviceJobAccountChanged);
    EXPECT_EQ(check_link_selection(rig.worker, {rig.user, g + 1}).error().kind, LinkErrorKind::Superseded);

    // account.json naming another session: the selection check's code.
    const std::string saved = testing::read_bytes(rig.account_path());
    // User and generation still match here, so the refusal comes from the file's contents. The
    // saved bytes go back afterwards, or the later checks would still meet this file.
    testing::write_bytes(rig.account_path(), "{}");
    const auto changed = check_selection_unchanged(rig.worker, job);
    EXPECT_EQ(changed.error().kind, kDeviceJobLocalIdentity);
    EXPECT_EQ(check_link_selection(rig.worker, job).error().kind, LinkErrorKind::IdentityCheck);
    testing::write_bytes(rig.account_path(), saved);

    const auto credentials = rig.worker.credentials;
    // The same missing store gives a different code from each check: no session for a device job,
    // unsupported for a link. The pointer is kept aside and put back for the check that follows.
    rig.worker.credentials = nullptr;
    EXPECT_EQ(check_selection_unchanged(rig.worker, job).error().kind, kDeviceJobNoSession);
    EXPECT_EQ(check_link_selection(rig.worker, job).error().kind, LinkErrorKind::Unsupported);
    rig.worker.credentials = credentials;

    // A plain account is told it needs an identity, not dropped as superseded.
    rig.worker.account->account.secure.reset();
    // The removed `secure` part is not restored; the rest of the test does not use the worker.
    EXPECT_EQ(check_link_selection(rig.worker, job).error().kind, LinkErrorKind::IdentityRequired);

    // A code that does not normalise sends nothing.
    const auto before = rig.service->requests().size();
    const auto endpoint = *service_endpoint_for_base_url(rig.service->address());
    // Without the dash these have seven symbols, nine symbols, eight with a '!' among them, and
    // none.
    for (const char* code : {"ABCD-EFG", "ABCD-EFGHJ", "ABCD-EFG!", ""})
        EXPECT_EQ(approve_device_link(endpoint, "v1.a.b", testing::id16(0x31), code).error().kind,
                  LinkErrorKind::InvalidCode)
            << code;
    // The count covers requests to every path, so a call to some other route would show up too.
    EXPECT_EQ(rig.service->requests().size(), before);
}

}  // namespace
}  // namespace velqa::storenet
