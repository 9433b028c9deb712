// Both sides of a device link on one development service, through the account worker's own
// commands: A (device-bound) lists its devices and approves B's code, B's polls give Linked
// and leave B's identity files whole; the refusals that send nothing; the poll errors that
// hand the link back and those that end it; the commit's own refusals.
#include <gtest/gtest.h>

#include "device_rig.hpp"
#include "velqa-store-net/account/jobs.hpp"
#include "velqa-store-net/device/jobs.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;

// B: a machine with no account on the rig's service, its own worker and file key store.
struct NewDevice {
    // Declared first because the link and worker are set up after it and the worker keeps its
    // files here; it is also removed last, after the worker is gone.
    testing::ScratchDir dir;
    store::ClientLink link = store::new_client_link();
    AccountWorker worker;
    explicit NewDevice(const std::string& address) {
        // One folder serves as the worker's state folder, the credential context's root and the
        // key store. The service id given here is part of the file paths the tests look up, so the
        // two must agree.
        worker = new_account_worker(link, address, dir.path,
                                    std::make_shared<CredentialContext>(CredentialContext{
                                        dir.path, "tarsu-content-local-v1",
                                        new_linux_key_provider(dir.path, KeyStoreChoice::Files)}));
    }
    store::LinkStartReply start() {
        // No thread runs the worker: handle_account_command does the work in this call and leaves
        // its answer in the channel, so a single try_receive is enough.
        auto reply = std::make_shared<base::Channel<store::LinkStartReply>>(std::size_t{1});
        handle_account_command(worker, store::StartDeviceLink{reply, link.generation->load()});
        return *reply->try_receive();
    }
    // One poll through submit_link_poll and this worker.
    std::optional<store::LinkPollReply> poll(const store::LinkStart& start) {
        // Submitting just queues a command, or refuses on the spot. A refusal is wrapped as a poll
        // reply, so tests read it like an answer from the worker.
        auto pending = submit_link_poll(link, start, link.generation->load());
        if (!pending) return store::LinkPollReply(pending.error().error);
        auto command = link.commands->try_receive();
        // An empty result means no command was queued, or the worker gave no reply; tests check
        // for it before looking inside.
        if (!command) return std::nullopt;
        handle_account_command(worker, std::move(*command));
        return pending->reply->try_receive();
    }
};

// The command already holds a copy of the reply channel's pointer, so moving the command into the
// worker leaves `reply` usable for reading the answer.
template <class R>
R flow_ask(testing::DeviceRig& a, store::AccountCommand command, const std::shared_ptr<base::Channel<R>>& reply) {
    handle_account_command(a.worker, std::move(command));
    return *reply->try_receive();
}

store::LinkRequestReply flow_request(testing::DeviceRig& a, store::LinkRequestKind kind, const store::DeviceId& id,
                                     const std::string& code) {
    auto reply = std::make_shared<base::Channel<store::LinkRequestReply>>(std::size_t{1});
    // Lookup, approval and denial all go through here, stamped with A's user and the link's
    // present generation. A lookup passes an empty id, since the id is what it finds out.
    return flow_ask(a, store::LinkRequest{reply, kind, id, code, a.user, a.link.generation->load()}, reply);
}

// A with a device-bound session in memory (its token fresh) and signed in.
void flow_sign_in(testing::DeviceRig& a) {
    // Sets the flag by hand and then has the worker obtain an access token. Approvals use the
    // session held in memory and do not fetch one, as the ReauthRequired case below shows.
    a.worker.signed_in->store(true);
    ASSERT_TRUE(device_bound_access_token(a.worker));
}

TEST(DeviceLinkFlow, ANewDeviceJoinsAndHoldsTheAccount) {
    testing::DeviceRig a;
    ASSERT_TRUE(a.enrolled);
    flow_sign_in(a);
    NewDevice b(a.service->address());

    // A lists its devices through a submitted job.
    auto ticket = submit_account_job(a.link, a.user, store::ListDevices{});
    ASSERT_TRUE(ticket);
    handle_account_command(a.worker, *a.link.commands->try_receive());
    auto listed = ticket->reply->try_receive();
    ASSERT_TRUE(listed && std::holds_alternative<store::DevicesListed>(*listed));
    EXPECT_EQ(std::get<store::DevicesListed>(*listed).devices.size(), 1u);
    EXPECT_EQ(std::get<store::DevicesListed>(*listed).this_device, a.enrolled->device_id);

    auto start = b.start();
    ASSERT_TRUE(start) << int(start.error().kind);
    const auto record_path = link_device_file_path(b.dir.path, "tarsu-content-local-v1");
    EXPECT_TRUE(fs::exists(record_path));
    auto first = b.poll(*start);
    ASSERT_TRUE(first && std::holds_alternative<store::LinkPending>(*first));
    // A poll that is still pending must not leave the completion counter raised. It is checked
    // again after the join, where a leftover count would have later jobs refused.
    EXPECT_EQ((*b.link.running)[store::kRunningCompletion].load(), 0u);

    // A looks the code up before approving it, because the approval names the link id together
    // with the code.
    const auto looked = flow_request(a, store::LinkRequestKind::Lookup, {}, start->user_code);
    ASSERT_TRUE(std::holds_alternative<store::CodeLookup>(looked));
    const auto& found = std::get<store::CodeLookup>(looked).lookup;
    EXPECT_EQ(found.link_id, start->link_id);
    EXPECT_EQ(found.label, "Linux");
    EXPECT_EQ(found.platform, 4);  // "linux"
    // Typed in lower case without its dash: the same code.
    std::string typed = start->user_code;
    // The dash is at index 4, after the first four characters. The cast to unsigned char matters
    // because tolower is undefined for negative values.
    typed.erase(4, 1);
    for (auto& ch : typed) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(std::holds_alternative<store::CodeApproved>(
        flow_request(a, store::LinkRequestKind::Approve, found.link_id, typed)));

    // Polls with the link carried by the pending reply, not with the original start, as a client
    // going from poll to poll would.
    auto linked = b.poll(std::get<store::LinkPending>(*first).link);
    ASSERT_TRUE(linked && std::holds_alternative<store::LinkLinked>(*linked));
    EXPECT_EQ(std::get<store::LinkLinked>(*linked).user_id, a.user);
    EXPECT_EQ(std::get<store::LinkLinked>(*linked).stage, store::kLinkRefreshCompleted);
    EXPECT_EQ((*b.link.running)[store::kRunningCompletion].load(), 0u);  // jobs are not refused after
    EXPECT_TRUE(b.worker.signed_in->load());

    // B's files: the account with its device session, the device record, no link record.
    const auto account = read_account_json(b.dir.path);
    // Three conditions in turn: the read worked, an account is there, and it has a device session.
    ASSERT_TRUE(account && *account && (*account)->secure);
    EXPECT_EQ((*account)->user_id, a.user);
    // The session is bound to the device, so the account file has no plain refresh token in it.
    EXPECT_TRUE((*account)->refresh_token.empty());
    EXPECT_TRUE(fs::exists(device_file_path(b.dir.path, "tarsu-content-local-v1", a.user)));
    EXPECT_FALSE(fs::exists(record_path));
    EXPECT_FALSE(fs::exists(b.dir.path / "identity" / "pending.json"));
    // Empties the event channel and remembers whether AccountReady was among the events, wherever
    // it came in the order.
    bool ready = false;
    while (auto e = b.link.events->try_receive()) ready |= std::holds_alternative<store::AccountReady>(e->event);
    EXPECT_TRUE(ready);

    // A sees both machines; revoking its own id is refused unsent.
    auto again = submit_account_job(a.link, a.user, store::ListDevices{});
    handle_account_command(a.worker, *a.link.commands->try_receive());
    EXPECT_EQ(std::get<store::DevicesListed>(*again->reply->try_receive()).devices.size(), 2u);
    // The epoch is A's current one, so the refusal can be due to nothing but the id being its own.
    // The request count below shows that it never reached the service.
    auto own = submit_account_job(a.link, a.user,
                                  store::RevokeDevice{a.enrolled->device_id, a.enrolled->registration.epoch});
    handle_account_command(a.worker, *a.link.commands->try_receive());
    EXPECT_EQ(std::get<DeviceJobError>(*own->reply->try_receive()).kind, kDeviceJobOwnDevice);
    EXPECT_EQ(a.requests_to("/v1/devices/revoke"), 0u);
    auto registered = submit_account_job(a.link, a.user, store::RegisterDevice{});
    handle_account_command(a.worker, *a.link.commands->try_receive());
    EXPECT_EQ(std::get<DeviceJobError>(*registered->reply->try_receive()).kind, kDeviceJobRegistration);
}

TEST(DeviceLinkFlow, RefusalsRetriesAndEndings) {
    testing::DeviceRig a;
    ASSERT_TRUE(a.enrolled);
    flow_sign_in(a);
    NewDevice b(a.service->address());
    auto start = b.start();
    ASSERT_TRUE(start);

    // 503 hands the link back; the next poll goes on.
    a.service->add_fault(testing::reply("/v1/link/poll", 503, "{\"error\":{\"code\":\"busy\"}}", 1));
    auto busy = b.poll(*start);
    ASSERT_TRUE(busy && std::holds_alternative<store::LinkRetry>(*busy));
    EXPECT_EQ(std::get<store::LinkRetry>(*busy).error.status, 503);
    // The retry carries the link, so polling goes on without a new code.
    auto pending = b.poll(std::get<store::LinkRetry>(*busy).link);
    ASSERT_TRUE(pending && std::holds_alternative<store::LinkPending>(*pending));

    // A deadline already past: Expired, unsent.
    store::LinkStart late = *start;
    late.deadline = b.worker.clock.monotonic() - std::chrono::seconds(1);
    const auto polls = a.requests_to("/v1/link/poll");
    auto expired = b.poll(late);
    ASSERT_TRUE(expired && std::holds_alternative<LinkError>(*expired));
    EXPECT_EQ(std::get<LinkError>(*expired).kind, LinkErrorKind::Expired);
    EXPECT_EQ(a.requests_to("/v1/link/poll"), polls);

    // An approval with the cached token past its deadline: ReauthRequired, unsent.
    auto saved = std::move(a.worker.bound_session);
    // Moving out of an optional leaves it engaged, holding a moved-from value. Without reset() the
    // worker would still appear to have a session.
    a.worker.bound_session.reset();
    a.worker.access_deadline.reset();
    EXPECT_EQ(std::get<LinkError>(flow_request(a, store::LinkRequestKind::Approve, start->link_id, start->user_code)).kind,
              LinkErrorKind::ReauthRequired);
    EXPECT_EQ(a.requests_to("/v1/link/approve"), 0u);
    // The session goes back before the denial below, which is a request of A's as well.
    // access_deadline stays empty, and the denial goes through all the same.
    a.worker.bound_session.emplace(std::move(*saved));

    // Denied: the poll ends the link with its text.
    EXPECT_TRUE(std::holds_alternative<store::CodeDenied>(
        flow_request(a, store::LinkRequestKind::Deny, start->link_id, start->user_code)));
    auto denied = b.poll(*start);
    ASSERT_TRUE(denied && std::holds_alternative<LinkError>(*denied));
    EXPECT_EQ(std::get<LinkError>(*denied).kind, LinkErrorKind::Denied);
    EXPECT_EQ(link_error_text(LinkErrorKind::Denied), "Yêu cầu đăng nhập đã bị từ chối.");
    // A denied link leaves no account behind on B.
    EXPECT_FALSE(fs::exists(b.dir.path / "account.json"));

    // A second start reuses the record and its keys.
    const std::string record = testing::read_bytes(link_device_file_path(b.dir.path, "tarsu-content-local-v1"));
    // The record outlives the denied link. Equal bytes after another start show that it was read
    // and used again, not written with new keys.
    ASSERT_TRUE(b.start());
    EXPECT_EQ(testing::read_bytes(link_device_file_path(b.dir.path, "tarsu-content-local-v1")), record);
    // A record of version 2 stops the start with detail 11.
    std::string v2 = record;
    // The text replaced is 11 characters long and so is the new one, so the record differs in the
    // version digit alone.
    v2.replace(v2.find("\"version\":1"), 11, "\"version\":2");
    testing::write_bytes(link_device_file_path(b.dir.path, "tarsu-content-local-v1"), v2);
    const auto refused = b.start();
    EXPECT_EQ(refused.error().kind, LinkErrorKind::IdentityCheck);
    EXPECT_EQ(refused.error().detail, 11u);
}

TEST(DeviceLinkFlow, AFullAccountNamesItsDevices) {
    testing::DeviceRig a;
    ASSERT_TRUE(a.enrolled);
    flow_sign_in(a);
    // Two more machines fill the account.
    for (int i = 0; i < 2; ++i) {
        // Each machine's folder goes at the end of its pass, but the service still counts the
        // device: with A that makes three.
        NewDevice extra(a.service->address());
        auto s = extra.start();
        ASSERT_TRUE(s);
        ASSERT_TRUE(std::holds_alternative<store::CodeApproved>(
            flow_request(a, store::LinkRequestKind::Approve, s->link_id, s->user_code)));
        // The approval alone does not finish the join; polling until Linked does, so that the
        // device is fully registered before the next one starts.
        auto linked = extra.poll(*s);
        ASSERT_TRUE(linked && std::holds_alternative<store::LinkLinked>(*linked));
    }
    NewDevice fourth(a.service->address());
    auto s = fourth.start();
    ASSERT_TRUE(s);
    // The limit shows at the approval, on A's side, and the error lists the three devices so that
    // the user can pick one to remove.
    const auto full = flow_request(a, store::LinkRequestKind::Approve, s->link_id, s->user_code);
    ASSERT_TRUE(std::holds_alternative<LinkError>(full));
    EXPECT_EQ(std::get<LinkError>(full).kind, LinkErrorKind::DeviceLimit);
    EXPECT_EQ(std::get<LinkError>(full).devices.size(), 3u);
    EXPECT_EQ(std::get<LinkError>(full).max_devices, 3);
}

TEST(DeviceLinkFlow, ACommitLateOrAfterAChangeWritesNothing) {
    testing::DeviceRig a;
    ASSERT_TRUE(a.enrolled);
    NewDevice b(a.service->address());
    // Started for the link record it writes, which the commit below needs. Nobody approves this
    // link: the test calls the commit directly with a completion made by hand.
    ASSERT_TRUE(b.start());
    const CredentialContext& c = *b.worker.credentials;
    const auto bytes = read_private_file_capped(link_device_file_path(c.state_root, c.service_id));
    const auto record = parse_link_device((**bytes).view(), c.service_id);
    ASSERT_TRUE(record);
    LinkCompletion done;
    done.user_id = *content::parse_canonical_ulid(a.user);
    done.display_name = "Lan";
    done.access_token = "v1.a.b";
    done.refresh_token = std::string(42, 'r') + "A";
    done.epoch = 9;
    done.slot = 2;
    const auto now = b.worker.clock.monotonic();
    done.access_deadline = now + std::chrono::seconds(900);
    // The commit compares the identity files with these digests and the worker's generation. They
    // are taken before the changes below, so each change makes the snapshot out of date.
    const auto snapshot = read_identity_digests_locked(c.state_root, *b.worker.generation);
    ASSERT_TRUE(snapshot);
    // The file names are kept so that a refused commit can be shown to leave nothing in the
    // folder, not even a temporary file.
    const auto names = testing::names_in(c.state_root / "identity");

    LinkCompletion late;
    // The access token ran out one second ago, so the completion is too late to be stored even
    // though nothing else has changed.
    late.access_deadline = now - std::chrono::seconds(1);
    late.user_id = done.user_id;
    EXPECT_EQ(commit_linked_session(c, late, *record, *snapshot, *b.worker.generation, b.worker.clock).error().kind, 13);
    // This file appears after the snapshot was taken, so the files no longer match it and the
    // commit must not write over what the other process did.
    testing::write_bytes(c.state_root / "account-signed-out.json", "{}");  // another process meanwhile
    EXPECT_EQ(commit_linked_session(c, done, *record, *snapshot, *b.worker.generation, b.worker.clock).error().kind,
              kAccountFileMissing);
    // Removed again so that the files match the snapshot and the next refusal is due to the
    // generation alone.
    fs::remove(c.state_root / "account-signed-out.json");
    // Moves the worker on to a new generation, as if the account had changed while the link was
    // completing; the old snapshot no longer counts.
    b.worker.generation->fetch_add(1);
    EXPECT_EQ(commit_linked_session(c, done, *record, *snapshot, *b.worker.generation, b.worker.clock).error().kind, 13);
    EXPECT_EQ(testing::names_in(c.state_root / "identity"), names);
    EXPECT_FALSE(fs::exists(c.state_root / "account.json"));

    // In the right generation it commits, and a device record already there stays as it was.
    const auto device_path = device_file_path(c.state_root, c.service_id, a.user);
    testing::write_bytes(device_path, "{\"kept\":true}");
    // Read after the device record is planted and in the new generation, so the commit finds the
    // state it expects, existing record included.
    const auto digests = read_identity_digests_locked(c.state_root, *b.worker.generation);
    const auto made = commit_linked_session(c, done, *record, *digests, *b.worker.generation, b.worker.clock);
    ASSERT_TRUE(made) << int(made.error().kind);
    EXPECT_EQ(testing::read_bytes(device_path), "{\"kept\":true}");
    // The slot comes first and the epoch second: the 2 and 9 set in the completion, taken over
    // although the record on disk was left alone.
    EXPECT_EQ(made->account.secure->registration, (Registration{2, 9}));
}

}  // namespace
}  // namespace velqa::storenet
