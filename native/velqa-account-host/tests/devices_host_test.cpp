// The device list, the approval of a new machine, linking this machine and the end of a
// device action's fresh sign-in, on a host whose account worker the test plays: it reads the
// commands the host sends and answers on their reply channels.
#include "velqa-account-host/account/device_link.hpp"
#include "velqa-account-host/account/devices.hpp"
#include "velqa-account-host/account/sign_in_failed.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace velqa::accounthost {
namespace {

using namespace std::chrono_literals;
using store::LinkErrorKind;

constexpr std::string_view kOwner = "01HZY3K6N8Q2W5T7V9X1B3D5F7";

// Fills the whole id with one value, so two ids are equal exactly when their n is, and a test can
// name a device by its slot number.
store::DeviceId device_id(std::uint8_t n) {
    store::DeviceId id{};
    id.fill(n);
    return id;
}
// The id and the update time follow from the slot: slot 2 gets device_id(2) and updated_ms 2002.
// Tests rely on both to recognise a row.
store::DeviceEntry entry(std::uint8_t slot, std::string label, std::int64_t epoch = 1) {
    store::DeviceEntry e;
    e.device_id = device_id(slot);
    e.label = std::move(label);
    e.slot = slot;
    e.epoch = epoch;
    e.registered_ms = 1000;
    e.updated_ms = 2000 + slot;
    return e;
}
// Sets the kind alone; a test that needs a device limit or a retry delay fills in those fields
// itself.
store::LinkError link_error(LinkErrorKind kind) {
    store::LinkError e;
    e.kind = kind;
    return e;
}

// A host with a clock the test moves and no worker behind its command queue. A typical step is act
// to send a command, sent to take it off the queue, a reply on the command's own channel, and pass
// to let the host apply that reply.
struct DeviceHost {
    std::filesystem::path dir;
    AccountHost host;
    // Stands still unless a test changes it, so intervals can be checked to the millisecond
    // without sleeping.
    content::Instant now{5000, 0};

    explicit DeviceHost(bool signed_in = true) {
        // The process id and the object's address keep apart the directories of test programs
        // running at once and of fixtures alive together.
        dir = std::filesystem::temp_directory_path() / ("velqa-devices-host-" + std::to_string(::getpid()) + "-" +
                                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        host.store_dir = dir;
        host.service_address = "http://127.0.0.1:9";
        // Captures this, so the fixture must stay where it was built: in a copy or a moved object
        // the clock would still read the old one.
        host.clocks.monotonic = [this] { return now; };
        if (signed_in) {
            host.owner_known = true;
            host.owner_id = std::string(kOwner);
            host.device_registered->store(true);
            host.service.signed_in->store(true);
        }
        // Answers at once on the calling thread instead of asking the service. The result still
        // waits in the channel until a pass takes it.
        link_state(host).spawn_probe = [](std::string, std::shared_ptr<base::Channel<storenet::LinkProbeResult>> r) {
            return r->send(true);
        };
        // Records the current account before any test code runs. Without it the first pass could
        // see a change of account and empty the state that some tests put in place by hand.
        check_device_account(host);
    }
    ~DeviceHost() {
        std::error_code ec;
        // The overload with an error code is used because a throw from a destructor would end the
        // program.
        std::filesystem::remove_all(dir, ec);
    }
    DeviceState& d() { return device_state(host); }
    DeviceLinkState& l() { return link_state(host); }
    std::uint64_t generation() const { return host.service.generation->load(); }
    void pass() { (void)poll_devices(host); }
    void act(std::uint8_t code, std::uint64_t revision = 0, std::string text = {}, std::uint8_t slot = 0,
             std::int64_t epoch = 0) {
        device_action(host, DeviceAction{code, slot, epoch, revision, std::move(text)});
    }
    template <class T>
    std::optional<T> sent() {
        // Takes one command off the queue whatever its type. A command of another type is lost and
        // gives nullopt as well, so an empty result does not prove that the queue was empty.
        auto c = host.service.commands->try_receive();
        if (!c || !std::holds_alternative<T>(*c)) return std::nullopt;
        return std::get<T>(std::move(*c));
    }
    // Also removes the command it finds, so after a failed check that command can no longer be
    // read.
    bool nothing_sent() { return !host.service.commands->try_receive().has_value(); }

    // The list shown, from a refresh answered with these entries (this machine: slot 1).
    void show_list(std::vector<store::DeviceEntry> entries, bool registered = true) {
        act(9);
        auto job = sent<store::DeviceJob>();
        // A fatal assertion in this helper returns from the helper alone; the calling test carries
        // on with whatever state was reached.
        ASSERT_TRUE(job);
        ASSERT_TRUE(std::holds_alternative<store::ListDevices>(job->job));
        ASSERT_TRUE(job->reply->send(store::DevicesListed{std::move(entries), device_id(1), registered}));
        pass();
        ASSERT_EQ(d().list_state, 2);
    }
    // The confirmation form, from a lookup answered with this request.
    void show_request(store::LinkLookup found) {
        // Action 15 must come first: it opens the form that takes the code which 16 then submits.
        act(15);
        act(16, 0, "ABCD-EFGH");
        auto ask = sent<store::LinkRequest>();
        ASSERT_TRUE(ask);
        ASSERT_TRUE(ask->reply->send(store::CodeLookup{found}));
        pass();
        ASSERT_EQ(d().approval_state, 3);
    }
    // The three times are on the service's clock in milliseconds. Age and time left come from
    // their differences, so the host's own clock, at 5000 s here, does not enter.
    static store::LinkLookup lookup(std::int64_t created = 10'000, std::int64_t server = 70'500,
                                    std::int64_t expires = 310'000) {
        store::LinkLookup l;
        l.link_id = device_id(9);
        l.label = "Linux";
        l.platform = 4;
        l.created_ms = created;
        l.server_ms = server;
        l.expires_ms = expires;
        return l;
    }
    // Approve the shown request; the LinkRequest the host sent.
    std::optional<store::LinkRequest> approve() {
        // Passes the revision of the form now shown; any other value would make the host ignore
        // the approval.
        act(17, d().form_revision);
        return sent<store::LinkRequest>();
    }
};

TEST(DeviceList, RowsFromTheListReply) {
    {
        // An empty list empties the rows and still raises the revision.
        DeviceHost t;
        t.show_list({entry(1, "Máy bàn"), entry(2, "Laptop")});
        const std::uint64_t before = t.d().list_revision;
        EXPECT_TRUE(t.d().this_device_listed);
        t.show_list({});
        EXPECT_TRUE(t.d().rows.empty());
        EXPECT_FALSE(t.d().this_device_listed);
        // The revision rises even though no rows remain, so an action aimed at a row of the old
        // list no longer matches.
        EXPECT_EQ(t.d().list_revision, before + 1);
    }
    for (const bool registered : {false, true}) {
        // This machine's row counts only under the registered flag.
        DeviceHost t;
        t.show_list({entry(1, "Máy bàn", 4), entry(2, "Laptop", 7)}, registered);
        ASSERT_EQ(t.d().rows.size(), 2u);
        // The row is marked by comparing its id with the id in the reply, device_id(1), whatever
        // the registered flag says. this_device_listed needs both the matching row and the flag.
        EXPECT_TRUE(t.d().rows[0].is_this_device);
        EXPECT_FALSE(t.d().rows[1].is_this_device);
        EXPECT_EQ(t.d().rows[1].epoch, 7);
        // The stamp is the update time, 2000 + 2 for slot 2, not the registration time of 1000.
        EXPECT_EQ(t.d().rows[1].stamp, 2002u);
        EXPECT_EQ(t.d().this_device_listed, registered);
    }
}

TEST(DeviceList, ResultsOtherThanAList) {
    {
        // An approval result with no approval pending only empties its slot.
        DeviceHost t;
        auto ch = std::make_shared<base::Channel<store::LinkRequestReply>>(std::size_t{1});
        // The ticket is built by hand with the current generation, so the reply counts as fresh
        // and the test reaches the handling of the result itself.
        t.d().action_job = ApprovalJob{ch, t.host.service.generation, t.generation(), false};
        ASSERT_TRUE(ch->send(store::CodeApproved{}));
        t.pass();
        EXPECT_FALSE(t.d().action_job);
        EXPECT_EQ(t.d().approval_state, 0);
        EXPECT_FALSE(t.d().approval_message);
    }
    {
        // Code 13 with nothing to retry: the list waits (state 3) and no sign-in starts.
        DeviceHost t;
        auto ch = std::make_shared<base::Channel<store::DeviceJobReply>>(std::size_t{1});
        // No retry_request is set beside the ticket, which is what makes this differ from the
        // removal in the next block.
        t.d().list_job = storenet::DeviceJobTicket{ch, t.host.service.generation, t.generation(), false};
        ASSERT_TRUE(ch->send(store::DeviceJobError{13, 0, 0}));
        t.pass();
        EXPECT_EQ(t.d().list_state, 3);
        EXPECT_TRUE(t.nothing_sent());
        EXPECT_EQ(sign_in_state(t.host), 0);
    }
    {
        // Code 13 for a removal: a fresh sign-in (purpose 2) under a guard; it completes and the
        // removal is sent again.
        DeviceHost t;
        t.show_list({entry(1, "Máy bàn"), entry(2, "Laptop", 3)});
        // The row is named by slot 2 and epoch 3, the values given to entry above; the host turns
        // them into the device id that the command carries.
        t.act(11, t.d().list_revision, {}, 2, 3);
        auto job = t.sent<store::DeviceJob>();
        ASSERT_TRUE(job);
        ASSERT_TRUE(job->reply->send(store::DeviceJobError{13, 0, 0}));
        // The pass reads the refusal, keeps the removal for later and sends the sign-in command in
        // its place.
        t.pass();
        auto begin = t.sent<store::BeginSignIn>();
        ASSERT_TRUE(begin);
        EXPECT_EQ(begin->purpose, store::kPurposeReauth);
        EXPECT_EQ(t.d().list_state, 3);
        ASSERT_TRUE(t.d().flow_guard);
        sign_in_slot(t.host).state = 6;  // the completion is with the worker
        // kNoSignInError in the group field stands for an end without an error. The kept removal
        // is sent from inside this call, so no pass is needed before reading it.
        on_sign_in_failed(t.host, SignInError{kNoSignInError, 0, 0, 0});
        auto again = t.sent<store::DeviceJob>();
        ASSERT_TRUE(again);
        const auto* revoke = std::get_if<store::RevokeDevice>(&again->job);
        ASSERT_TRUE(revoke);
        EXPECT_EQ(revoke->device_id, device_id(2));
        // Removed: the list is asked for again.
        ASSERT_TRUE(again->reply->send(store::DeviceRevoked{device_id(2), 3}));
        t.pass();
        EXPECT_EQ(t.d().list_state, 1);
        auto list = t.sent<store::DeviceJob>();
        ASSERT_TRUE(list);
        EXPECT_TRUE(std::holds_alternative<store::ListDevices>(list->job));
    }
    {
        // A list result of an older generation changes no row and only clears the text.
        DeviceHost t;
        t.show_list({entry(1, "Máy bàn"), entry(2, "Laptop")});
        t.act(9);
        auto job = t.sent<store::DeviceJob>();
        ASSERT_TRUE(job);
        t.d().error_text = "x";
        // Moves the generation past the one the job was sent under. The reply that follows is an
        // empty list, so applying it by mistake would show as zero rows.
        t.host.service.generation->fetch_add(1);
        ASSERT_TRUE(job->reply->send(store::DevicesListed{{}, device_id(1), true}));
        t.pass();
        EXPECT_EQ(t.d().rows.size(), 2u);
        EXPECT_EQ(t.d().list_state, 2);
        EXPECT_FALSE(t.d().error_text);
    }
}

TEST(DeviceList, ErrorTexts) {
    // For kind 16 the third number picks the text: 429 gives busy, 409 a changed list and 500 the
    // general one. Kind 12 leaves no text at all.
    const std::array<std::pair<store::DeviceJobError, std::optional<std::string_view>>, 8> rows{{
        {{12, 0, 0}, std::nullopt},
        {{13, 0, 0}, kDevicesReauthText},
        {{14, 0, 0}, kOwnDeviceText},
        {{15, 0, 0}, kAlreadyRegisteredText},
        {{16, 14, 429}, kBusyText},
        {{16, 14, 409}, kListChangedText},
        {{16, 14, 500}, kDevicesUncheckedText},
        {{17, 5, 0}, kDeviceKeysLockedText},
    }};
    for (const auto& [error, text] : rows) {
        DeviceState d;
        // With a list already held, an error goes back to showing it, state 2. The case after the
        // loop has no list and falls back to state 0.
        d.devices.emplace();
        set_device_error(d, error);
        EXPECT_EQ(d.error_text, text ? std::optional<std::string>(*text) : std::nullopt) << int(error.kind);
        EXPECT_EQ(d.list_state, 2);
    }
    DeviceState none;
    set_device_error(none, {11, 0, 0});
    EXPECT_EQ(none.list_state, 0);
    EXPECT_EQ(none.error_text, std::string(kDevicesUncheckedText));
}

TEST(DeviceActions, RowsAreNamedBySlotAndEpoch) {
    DeviceHost t;
    t.show_list({entry(1, "Máy bàn", 4), entry(2, "Laptop", 7)});
    const std::uint64_t rev = t.d().list_revision;
    // This machine's row, an unknown epoch and an old list revision are ignored.
    t.act(11, rev, {}, 1, 4);
    // The row in slot 2 has epoch 7, so 6 may mean another machine that held the slot; removing by
    // slot alone could hit the wrong device.
    t.act(11, rev, {}, 2, 6);
    t.act(11, rev - 1, {}, 2, 7);
    t.act(12, rev, {}, 2, 7);  // this machine is registered: no replacement
    // One check covers the four refused actions above it, since a command from any of them would
    // still be in the queue.
    EXPECT_TRUE(t.nothing_sent());
    EXPECT_EQ(t.d().list_state, 2);
    t.act(11, rev, {}, 2, 7);
    auto job = t.sent<store::DeviceJob>();
    ASSERT_TRUE(job);
    const auto* revoke = std::get_if<store::RevokeDevice>(&job->job);
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->device_id, device_id(2));
    EXPECT_EQ(revoke->epoch, 7);
    EXPECT_EQ(t.d().list_state, 3);
    // One job at a time.
    t.act(9);
    // The removal has not been answered, so the refresh is dropped and no second command joins it.
    EXPECT_TRUE(t.nothing_sent());
}

TEST(DeviceApproval, TypedCodes) {
    for (const std::string_view typed : {"abcd efgh", "ABCD-EFGH"}) {
        DeviceHost t;
        t.act(15);
        EXPECT_EQ(t.d().approval_state, 1);
        t.act(16, 0, std::string(typed));
        auto ask = t.sent<store::LinkRequest>();
        ASSERT_TRUE(ask) << typed;
        EXPECT_EQ(ask->request, store::LinkRequestKind::Lookup);
        // Case and separator are normalised before sending: "abcd efgh" and "ABCD-EFGH" both
        // become ABCDEFGH.
        EXPECT_EQ(ask->user_code, "ABCDEFGH");
        EXPECT_EQ(ask->user_id, kOwner);
        EXPECT_EQ(t.d().approval_state, 2);
    }
    DeviceHost t;
    t.act(15);
    // Seven letters instead of eight. The host refuses this itself, so the form stays open with a
    // text and the service is not asked.
    t.act(16, 0, "ABCD-EFG");
    EXPECT_TRUE(t.nothing_sent());
    EXPECT_EQ(t.d().approval_state, 1);
    EXPECT_EQ(t.d().approval_message, std::string(kBadCodeText));
}

TEST(DeviceApproval, ConfirmationForm) {
    {
        DeviceHost t;
        t.show_request(DeviceHost::lookup());
        EXPECT_EQ(t.d().code_text, "ABCD-EFGH");
        EXPECT_EQ(t.d().platform_name, "Linux");
        // 70'500 - 10'000 is 60'500 ms, cut to 60 s; the time left is 310'000 - 70'500 = 239'500
        // ms, cut to 239 s.
        EXPECT_EQ(t.d().request_age_s, 60u);
        EXPECT_EQ(t.d().time_left_s, 239u);
        // An old form revision does nothing.
        t.act(17, t.d().form_revision - 1);
        // A revision that is too high is refused like one that is too low: the match has to be
        // exact, for a denial as for an approval.
        t.act(18, t.d().form_revision + 1);
        EXPECT_TRUE(t.nothing_sent());
        EXPECT_EQ(t.d().approval_state, 3);
        auto approve = t.approve();
        ASSERT_TRUE(approve);
        EXPECT_EQ(approve->request, store::LinkRequestKind::Approve);
        EXPECT_EQ(approve->link_id, device_id(9));
        // The approval carries the code again next to the link id, in the normalised form used for
        // the lookup.
        EXPECT_EQ(approve->user_code, "ABCDEFGH");
        ASSERT_TRUE(approve->reply->send(store::CodeApproved{}));
        t.pass();
        EXPECT_EQ(t.d().approval_state, 5);
        EXPECT_EQ(t.d().approval_message, std::string(kApprovedText));
        // The request is dropped once approved, so the form has nothing left to approve a second
        // time.
        EXPECT_FALSE(t.d().lookup);
    }
    {
        // Expiry before the ask: nothing left.
        DeviceHost t;
        t.show_request(DeviceHost::lookup(10'000, 70'000, 60'000));
        // 60'000 - 70'000 is below zero, and the count is unsigned: it has to stop at 0 instead of
        // wrapping to a huge number of seconds.
        EXPECT_EQ(t.d().time_left_s, 0u);
    }
}

struct WaitingHost : DeviceHost {
    // An approval waiting for a fresh sign-in whose completion is with the worker.
    WaitingHost() {
        show_request(lookup());
        auto approve = this->approve();
        // EXPECT is used because the fatal ASSERT macros return from the function and do not
        // compile in a constructor.
        EXPECT_TRUE(approve && approve->reply->send(link_error(LinkErrorKind::ReauthRequired)));
        pass();
        EXPECT_TRUE(sent<store::BeginSignIn>());
        sign_in_slot(host).state = 6;
        // A marker text: afterwards a test can tell a notice that was cleared or replaced from one
        // that was left alone.
        host.account_notice = "x";
    }
};

TEST(DeviceApproval, RefusedApprovals) {
    struct Row {
        store::LinkError error;
        std::uint8_t state;
        std::optional<std::string_view> text;
        // False where the refusal ends the request for good, as with an expired or used code; true
        // where the shown request stays in the state.
        bool lookup_kept;
    };
    store::LinkError limit = link_error(LinkErrorKind::DeviceLimit);
    limit.max_devices = 3;
    // The three entries share one id because just their labels go into the text.
    for (const char* label : {"Máy bàn", "Laptop", "Điện thoại"}) limit.devices.push_back({device_id(1), label, 0, 1, 1});
    // The rows keep a string_view of this text, so it must be declared before them and live as
    // long as they do.
    const std::string limit_text =
        "Tài khoản đã đủ 3 thiết bị (Máy bàn, Laptop, Điện thoại). Gỡ một máy cũ trong danh sách thiết bị bên dưới "
        "rồi bấm Cho phép lại.";
    // State 3 leaves the form open for another try and state 1 goes back to entering a code. A
    // limit reply with device names lists them; without names the text points to another device
    // and still says 3, though max_devices was not set.
    const std::vector<Row> rows{
        {limit, 3, limit_text, true},
        {link_error(LinkErrorKind::DeviceLimit), 3,
         "Tài khoản đã đủ 3 thiết bị. Trên thiết bị đã đăng nhập, mở Cài đặt › Tài khoản › Thiết bị học để gỡ một máy "
         "cũ rồi cho phép lại.",
         true},
        {link_error(LinkErrorKind::Expired), 1, "Mã đã hết hạn. Hãy tạo mã mới trên thiết bị mới.", false},
        {link_error(LinkErrorKind::Consumed), 1, "Mã này đã được dùng. Hãy tạo mã mới nếu cần.", false},
        {link_error(LinkErrorKind::Locked), 1,
         "Mã bị khóa vì nhập sai quá nhiều lần. Hãy tạo mã mới trên thiết bị mới.", false},
        {link_error(LinkErrorKind::CodeMismatch), 3,
         "Mã không khớp yêu cầu đăng nhập. Hãy nhập lại mã trên thiết bị mới.", true},
        {link_error(LinkErrorKind::IdentityRequired), 3,
         "Tài khoản cần liên kết Google hoặc Apple trước khi thêm thiết bị.", true},
        {link_error(LinkErrorKind::RateLimited), 3, "Đang có nhiều yêu cầu. Hãy chờ một lát rồi thử lại.", true},
        {link_error(LinkErrorKind::HttpStatus), 3, kNoServerText, true},
        {link_error(LinkErrorKind::InvalidReply), 1, kUnverifiedText, true},
        {link_error(LinkErrorKind::Superseded), 3, std::nullopt, true},
    };
    for (const Row& row : rows) {
        // A new host for each row, so no message or state from one refusal can satisfy the check
        // of the next.
        DeviceHost t;
        t.show_request(DeviceHost::lookup());
        auto approve = t.approve();
        ASSERT_TRUE(approve);
        ASSERT_TRUE(approve->reply->send(row.error));
        t.pass();
        const int kind = int(row.error.kind);
        EXPECT_EQ(t.d().approval_state, row.state) << kind;
        EXPECT_EQ(t.d().approval_message, row.text ? std::optional<std::string>(*row.text) : std::nullopt) << kind;
        EXPECT_EQ(t.d().lookup.has_value(), row.lookup_kept) << kind;
        // None of these kinds may open a sign-in; that is kept for ReauthRequired on an approval.
        EXPECT_EQ(sign_in_state(t.host), 0) << kind;
    }
    {
        // Reauth on approve keeps the request and signs in afresh.
        DeviceHost t;
        t.show_request(DeviceHost::lookup());
        auto approve = t.approve();
        ASSERT_TRUE(approve);
        ASSERT_TRUE(approve->reply->send(link_error(LinkErrorKind::ReauthRequired)));
        t.pass();
        EXPECT_EQ(t.d().approval_state, 4);
        ASSERT_TRUE(t.d().flow_action);
        // The kept action is what the end of the sign-in sends again. Its kind has to be Approve,
        // so that a lookup is not repeated instead.
        EXPECT_EQ(t.d().flow_action->kind, store::LinkRequestKind::Approve);
        auto begin = t.sent<store::BeginSignIn>();
        ASSERT_TRUE(begin);
        EXPECT_EQ(begin->purpose, store::kPurposeReauth);
        // The learner gives up in the browser: the form asks again.
        cancel_sign_in(t.host);
        EXPECT_EQ(t.d().approval_state, 3);
        EXPECT_FALSE(t.d().flow_action);
    }
    {
        // Anything else that moves the account generation ends the wait as well.
        WaitingHost t;
        // Nothing reports the end of the sign-in here. The pass itself has to notice that the
        // generation moved, or the form would stay in state 4.
        t.host.service.generation->fetch_add(1);
        t.pass();
        EXPECT_EQ(t.d().approval_state, 3);
        EXPECT_FALSE(t.d().flow_action);
        EXPECT_FALSE(t.d().flow_guard);
    }
    {
        // The same refusal on a lookup or a denial is only a text.
        DeviceHost t;
        t.show_request(DeviceHost::lookup());
        t.act(18, t.d().form_revision);
        auto deny = t.sent<store::LinkRequest>();
        ASSERT_TRUE(deny);
        ASSERT_TRUE(deny->reply->send(link_error(LinkErrorKind::ReauthRequired)));
        t.pass();
        // The form stays open and no sign-in command goes out, unlike for an approval refused in
        // the same way.
        EXPECT_EQ(t.d().approval_state, 3);
        EXPECT_EQ(t.d().approval_message, "Hãy xác minh lại tài khoản trước khi cho phép thiết bị mới.");
        EXPECT_TRUE(t.nothing_sent());
    }
}

TEST(DeviceState, AnotherAccountEmptiesAll) {
    DeviceHost t;
    t.show_list({entry(1, "Máy bàn"), entry(2, "Laptop")});
    t.show_request(DeviceHost::lookup());
    t.act(17, t.d().form_revision);
    auto approve = t.sent<store::LinkRequest>();
    ASSERT_TRUE(approve);
    // The account changes while the approval is still unanswered. The success sent next belongs to
    // the former account and must not appear under the new one.
    t.host.owner_id = "01HZY3K6N8Q2W5T7V9X1B3D5F8";
    ASSERT_TRUE(approve->reply->send(store::CodeApproved{}));
    t.pass();
    EXPECT_TRUE(t.d().rows.empty());
    EXPECT_FALSE(t.d().devices);
    EXPECT_EQ(t.d().list_state, 0);
    EXPECT_EQ(t.d().approval_state, 0);
    EXPECT_FALSE(t.d().action_job);
    EXPECT_FALSE(t.d().approval_message);
    // The emptied state is taken over by the new account at once, so the next pass does not empty
    // it again.
    EXPECT_EQ(t.d().owner, t.host.owner_id);
    // Signed out: nothing is kept either, and actions are refused.
    t.host.device_registered->store(false);
    t.pass();
    // owner_known and owner_id are still set at this point: an unregistered device is enough for
    // the state to have no owner.
    EXPECT_FALSE(t.d().owner);
    t.act(9);
    EXPECT_TRUE(t.nothing_sent());
}

// --- the new machine's side -------------------------------------------------------------------

struct LinkHost : DeviceHost {
    // Starts signed out, because a machine already bound to an account is refused a link.
    LinkHost() : DeviceHost(false) {
        pass();  // the probe asked
        pass();  // and its answer taken
    }
    // Turns the fixture's clock into the time type of a ticket's deadline. Deadlines must be built
    // from it, since the real steady clock has no relation to the time the host reads here.
    std::chrono::steady_clock::time_point at(std::chrono::nanoseconds from_now) const {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(now.seconds) +
                                                     std::chrono::nanoseconds(now.nanoseconds) + from_now);
    }
    store::LinkStart ticket(std::chrono::nanoseconds left, std::uint64_t poll_ms = 2000) const {
        store::LinkStart s;
        s.user_code = "K7QM-2X9P";
        s.qr = "tarsu://link?code=K7QM-2X9P";
        s.deadline = at(left);
        s.poll_ms = poll_ms;
        return s;
    }
    // Started and answered with this ticket.
    void start(store::LinkStart s) {
        device_link_action(host, 13);
        auto start = sent<store::StartDeviceLink>();
        ASSERT_TRUE(start);
        // The command carries the generation it was sent under, which lets a reply that comes
        // after a cancel be told apart.
        EXPECT_EQ(start->generation, generation());
        ASSERT_TRUE(start->reply->send(std::move(s)));
        pass();
    }
    void wait(std::chrono::milliseconds ms) {
        // Adds whole milliseconds with a carry into the seconds: 5001 s 999 ms plus 1 ms gives
        // (999 + 1) / 1000 = 1 more second, so 5002 s and 0 ms. A part below a millisecond is
        // dropped.
        now = content::Instant{now.seconds + (now.nanoseconds / 1'000'000 + ms.count()) / 1000,
                               std::uint32_t(((now.nanoseconds / 1'000'000 + ms.count()) % 1000) * 1'000'000)};
        pass();
    }
    // The poll the host sent, its completion mark given back as the worker does.
    std::optional<store::PollDeviceLink> poll() {
        // The mark is cleared even if no poll was sent. Left set, it would make the host treat the
        // worker as busy and put off its next poll.
        auto p = sent<store::PollDeviceLink>();
        (*host.service.running)[store::kRunningCompletion].store(0);
        return p;
    }
};

TEST(DeviceLink, CountdownAndPolls) {
    {
        // A ticket already expired: 0 s, phase 3, never polled.
        LinkHost t;
        ASSERT_TRUE(link_offered(t.host));
        t.start(t.ticket(-1s));
        EXPECT_EQ(t.l().seconds_left, 0u);
        EXPECT_EQ(t.l().phase, 3);
        // Well past the poll interval of 2000 ms, so a host that still polled an expired ticket
        // would show it here.
        t.wait(5000ms);
        EXPECT_TRUE(t.nothing_sent());
    }
    {
        LinkHost t;
        t.start(t.ticket(89'200ms));
        EXPECT_EQ(t.l().phase, 2);
        // 89.2 s is rounded up to 90, so the count reaches 0 when the code has really expired and
        // not up to a second earlier.
        EXPECT_EQ(t.l().seconds_left, 90u);
        EXPECT_EQ(t.l().code_text, "K7QM-2X9P");
        EXPECT_EQ(t.l().qr_text, "tarsu://link?code=K7QM-2X9P");
        // One millisecond short of the interval, and the next wait reaches it exactly: the first
        // poll is due 2000 ms after the start, not at once.
        t.wait(1999ms);
        EXPECT_TRUE(t.nothing_sent());
        t.wait(1ms);
        auto p = t.poll();
        ASSERT_TRUE(p);
        // A 429 asking for 7 s, past the 2 s interval, delays the next poll by 7 s.
        store::LinkError busy = link_error(LinkErrorKind::RateLimited);
        busy.retry_after_s = 7;
        // An answer that keeps the polling going hands the link back, while the replies that end
        // the flow carry none.
        ASSERT_TRUE(p->reply->send(store::LinkRetry{busy, p->link}));
        t.pass();
        EXPECT_EQ(t.l().text, std::string(kLinkRetryingText));
        EXPECT_EQ(t.l().phase, 2);
        t.wait(6999ms);
        EXPECT_TRUE(t.nothing_sent());
        t.wait(1ms);
        p = t.poll();
        ASSERT_TRUE(p);
        // A plain pending answer clears the retry text and brings the interval back to 2000 ms.
        ASSERT_TRUE(p->reply->send(store::LinkPending{p->link, 2000}));
        t.pass();
        EXPECT_FALSE(t.l().text);
        // A busy worker: again in one second.
        (*t.host.service.running)[store::kRunningCompletion].store(t.generation() + 1);
        t.wait(2000ms);
        // The poll was due but the mark is set, so the attempt is put off and the ticket kept.
        // Clearing the mark does not bring it forward: the second counts from this attempt, hence
        // 999 ms and then 1 ms.
        EXPECT_TRUE(t.nothing_sent());
        EXPECT_TRUE(t.l().ticket);
        (*t.host.service.running)[store::kRunningCompletion].store(0);
        t.wait(999ms);
        EXPECT_TRUE(t.nothing_sent());
        t.wait(1ms);
        EXPECT_TRUE(t.poll());
    }
}

TEST(DeviceLink, CancelAndEndings) {
    {
        // Cancelled while a poll is out: its late answer is never applied.
        LinkHost t;
        t.start(t.ticket(120s));
        t.wait(2000ms);
        auto p = t.poll();
        ASSERT_TRUE(p);
        // The poll has already left the queue, so the cancel cannot call it back; its reply must
        // be ignored when it comes.
        device_link_action(t.host, 14);
        EXPECT_EQ(t.l().phase, 0);
        ASSERT_TRUE(p->reply->send(store::LinkLinked{std::string(kOwner), "Lan"}));
        t.pass();
        EXPECT_EQ(t.l().phase, 0);
        EXPECT_FALSE(t.l().text);
    }
    {
        // Approved: the flow ends with the success text.
        LinkHost t;
        t.start(t.ticket(120s));
        t.wait(2000ms);
        auto p = t.poll();
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->reply->send(store::LinkLinked{std::string(kOwner), "Lan"}));
        t.pass();
        // Success goes back to phase 0 and keeps a text, while a cancel ends in the same phase
        // without one. Refusals end in phase 4.
        EXPECT_EQ(t.l().phase, 0);
        EXPECT_EQ(t.l().text, std::string(kLinkedText));
    }
    {
        // A final refusal ends it with its text; a denied code too.
        LinkHost t;
        t.start(t.ticket(120s));
        t.wait(2000ms);
        auto p = t.poll();
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->reply->send(link_error(LinkErrorKind::Denied)));
        t.pass();
        EXPECT_EQ(t.l().phase, 4);
        EXPECT_EQ(t.l().text, "Yêu cầu đăng nhập đã bị từ chối.");
        // Without a ticket there is nothing left to poll with, so a refused code is not asked
        // about again.
        EXPECT_FALSE(t.l().ticket);
    }
    {
        // Starting while another account operation runs.
        LinkHost t;
        // A nonzero value stands for another operation in progress. The start is refused at once,
        // not queued until that operation ends.
        t.host.account_busy->store(4);
        device_link_action(t.host, 13);
        EXPECT_TRUE(t.nothing_sent());
        EXPECT_EQ(t.l().phase, 4);
        EXPECT_EQ(t.l().text, std::string(kNoServerText));
    }
    {
        // A machine already bound to the signed-in account does not link.
        DeviceHost t;
        // These two passes ask the probe and take its answer, so the refusal below comes from the
        // bound account and not from an unknown availability.
        t.pass();
        t.pass();
        device_link_action(t.host, 13);
        EXPECT_FALSE(t.sent<store::StartDeviceLink>());
        EXPECT_EQ(t.l().phase, 4);
    }
}

TEST(DeviceLink, AvailabilityIsAskedAgainAfterAFailure) {
    LinkHost t;
    int asked = 0;
    // The constructor has already taken a good answer, so this sets the host back to not having
    // asked, and the stub below is the next probe used.
    t.l().availability = 0;
    t.l().spawn_probe = [&asked](std::string, std::shared_ptr<base::Channel<storenet::LinkProbeResult>> r) {
        ++asked;
        return r->send(std::unexpected(storenet::link_error(LinkErrorKind::Transport)));
    };
    t.pass();
    t.pass();
    // The first pass asks and the second takes the failure; a failure must not lead to another
    // probe straight away.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(t.l().availability, 3);
    EXPECT_FALSE(link_offered(t.host));
    // The next attempt is due 300 s after the failure: nothing at 299'999 ms, and the pass at
    // 300'000 ms asks again.
    t.wait(299'999ms);
    EXPECT_EQ(asked, 1);
    t.wait(1ms);
    EXPECT_EQ(asked, 2);
}

// A probe still waiting on a service that never answers is cut off and joined when its host
// goes: nothing of it runs on, holding the channel, into the program's exit.
TEST(DeviceLink, AProbeEndsWithItsHost) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    // The port stays 0 from the zeroed struct, so the system picks a free one, and getsockname
    // reads it back for the address of the probe.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The system completes connections up to the backlog without accept, so the probe connects and
    // then waits for a reply that does not come.
    ASSERT_EQ(::listen(listener, 4), 0);  // never accepted: the request waits for a reply
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);

    auto host = std::make_unique<AccountHost>();
    auto result = std::make_shared<base::Channel<storenet::LinkProbeResult>>(std::size_t{1});
    ASSERT_TRUE(link_state(*host).spawn_probe("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)), result));
    // Gives the probe thread time to connect and send; destroying the host too early would not
    // test a request under way.
    std::this_thread::sleep_for(100ms);
    // One reference is the test's and the other the probe's, which makes the count show whether
    // the probe still holds the channel.
    EXPECT_EQ(result.use_count(), 2) << "the probe is still asking";
    const auto before = std::chrono::steady_clock::now();
    host.reset();
    // A join without cutting the connection would have to wait for the silent service, so the time
    // limit is what shows the cut.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(result.use_count(), 1) << "the probe thread outlived its host";
    storenet::LinkProbeResult got = true;
    // A probe that was cut off may leave no result at all or a transport error; both are accepted,
    // but a success is not.
    if (result->try_receive(got) == base::ReceiveStatus::Item) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, LinkErrorKind::Transport);
    }
    ::close(listener);
}

// --- the end of a device action's fresh sign-in ------------------------------------------------

TEST(SignInFailed, SettlesTheWaitingDeviceAction) {
    {
        // Group 3 starts the approval again and sets the notice.
        WaitingHost t;
        on_sign_in_failed(t.host, SignInError{3, 13, 13, 0});
        // Sent from inside on_sign_in_failed, so the queue is read without a pass.
        auto again = t.sent<store::LinkRequest>();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->request, store::LinkRequestKind::Approve);
        EXPECT_EQ(t.d().approval_state, 4);
        EXPECT_EQ(t.host.account_notice, sign_in_error_notice({3, 13, 13, 0}));
        // The comparison above would also hold if both sides were empty; this makes sure that
        // there is a notice.
        EXPECT_TRUE(t.host.account_notice);
        EXPECT_EQ(sign_in_state(t.host), 0);
        EXPECT_FALSE(t.d().flow_guard);
    }
    {
        // All bits set: again, and the notice cleared.
        WaitingHost t;
        on_sign_in_failed(t.host, SignInError{kNoSignInError, 0, 0, 0});
        EXPECT_TRUE(t.sent<store::LinkRequest>());
        // The marker text set by WaitingHost is gone: a sign-in without an error leaves no notice
        // standing.
        EXPECT_FALSE(t.host.account_notice);
    }
    {
        // Group 2 code 13 stops: the form asks again; the notice is cleared.
        WaitingHost t;
        on_sign_in_failed(t.host, SignInError{2, 13, 0, 0});
        EXPECT_TRUE(t.nothing_sent());
        EXPECT_EQ(t.d().approval_state, 3);
        // The learner sees the form again without a reason, and the request is not sent a second
        // time.
        EXPECT_FALSE(t.d().approval_message);
        EXPECT_FALSE(t.host.account_notice);
    }
    {
        // With an approval and a list retry waiting, only the approval is settled.
        WaitingHost t;
        // Put in place by hand next to the waiting approval, to show which of the two is settled
        // first.
        t.d().retry_request = store::ListDevices{};
        on_sign_in_failed(t.host, SignInError{kNoSignInError, 0, 0, 0});
        auto again = t.sent<store::LinkRequest>();
        EXPECT_TRUE(again);
        EXPECT_TRUE(t.nothing_sent());
        // The list retry is neither sent nor dropped here; it stays in the state.
        EXPECT_TRUE(t.d().retry_request);
    }
    {
        // A stopping group drops a list retry with the "not checked" text.
        DeviceHost t;
        t.d().retry_request = store::ListDevices{};
        t.d().list_state = 3;
        on_sign_in_failed(t.host, SignInError{1, 0, 13, 0});
        EXPECT_FALSE(t.d().retry_request);
        // No list was ever loaded on this host, so dropping the retry goes back to state 0 and not
        // to the shown list of state 2.
        EXPECT_EQ(t.d().list_state, 0);
        EXPECT_EQ(t.d().error_text, std::string(kDevicesUncheckedText));
    }
}

}  // namespace
}  // namespace velqa::accounthost
