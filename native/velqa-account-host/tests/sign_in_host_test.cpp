/*
 * Takes the sign-in job of an AccountHost through its stages while the test stands in for everyone
 * around it: it answers commands as the account worker, sends the worker's events, and plays the
 * browser. The slot's state is 0 when idle, 2 while the worker prepares the challenge, 3 while the
 * browser is awaited and 6 while the completion is with the worker. Each stage moves on only when
 * handle_host_event runs. The service generation ties a job to its account: once it has moved,
 * late results are dropped. Most outcomes are read from account_notice, where no value means that
 * the learner is told nothing.
 */
#include "velqa-account-host/account/sign_in.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "velqa-account-host/store_steps.hpp"
#include "velqa-store-net/identity/store.hpp"

namespace velqa::accounthost {
namespace {

using namespace std::chrono_literals;

// A host on a local address nobody serves; the test plays the account worker on the command
// channel and, where it must, the browser on the loopback redirect.
struct SignInHost {
    std::filesystem::path dir;
    AccountHost host;
    // Shared, because the opener holds its own copy and may be called from the browser thread.
    std::shared_ptr<std::atomic<int>> opened = std::make_shared<std::atomic<int>>(0);

    SignInHost() {
        // The process id keeps parallel runs apart, and the object's address keeps apart the hosts
        // that live at the same time in one test.
        dir = std::filesystem::temp_directory_path() / ("velqa-signin-host-" + std::to_string(::getpid()) + "-" +
                                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        host.store_dir = dir;
        host.service_address = "http://127.0.0.1:9";
        install_sign_in_steps(host);
        // Stands in for opening a real browser: it only counts the calls. A return of 0 means that
        // the browser opened; any test that returns 1 gets the notice that it did not.
        sign_in_slot(host).opener = [o = opened](const std::string&) {
            ++*o;
            return 0;
        };
    }
    ~SignInHost() {
        // With an error code the removal reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::uint64_t generation() const { return host.service.generation->load(); }

    // The BeginSignIn the host sent, answered with a challenge of the given nonce and deadline.
    void answer_begin(std::string nonce, std::chrono::steady_clock::time_point deadline) {
        // try_receive does not wait, so start() must have been called before this.
        auto c = host.service.commands->try_receive();
        ASSERT_TRUE(c);
        auto& begin = std::get<store::BeginSignIn>(*c);
        store::PendingSignIn p;
        // Verifier, challenge id and nonce are 43 characters in a good answer; the nonce is left
        // to the caller so that tests can send a wrong length.
        p.code_verifier = std::string(43, 'v');
        p.challenge_id = std::string(43, 'c');
        p.nonce = std::move(nonce);
        p.deadline = deadline;
        p.started_ms = 1;
        p.window_ms = 600'000;
        // Taken from the command, so the answer belongs to the job that asked and is not dropped
        // as outdated.
        p.generation = begin.generation;
        ASSERT_TRUE(begin.reply->send(std::move(p)));
    }
    // Passes until the slot is idle again (the browser thread may take a moment).
    void run_until_idle() {
        // At most 1000 passes with 5 ms between them, about five seconds; a slot that never gets
        // idle fails the check below instead of hanging the test.
        for (int i = 0; i < 1000 && sign_in_state(host) != 0; ++i) {
            handle_host_event(host, false);
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(sign_in_state(host), 0);
    }
    void start() { ASSERT_TRUE(start_sign_in_job(host, store::kPurposeSignIn)); }
    // Slot in the browser stage with an outcome of the test's.
    void browser_gives(BrowserOutcome outcome, bool close = false) {
        // Puts the slot straight into the browser stage: no BeginSignIn is sent and no browser
        // thread runs, so the one pass at the end sees exactly the outcome given here. With close
        // set the outcome is not sent at all, and the channel ends empty.
        SignInSlot& s = sign_in_slot(host);
        s.state = 3;
        s.browser = std::make_shared<base::Channel<BrowserOutcome>>();
        if (close)
            s.browser->close();
        else
            ASSERT_TRUE(s.browser->send(std::move(outcome)));
        handle_host_event(host, false);
    }
    // A successful browser result for the given generation. The endpoint is looked up from the
    // host's own address and the access deadline is a minute ahead, so neither gives a reason to
    // refuse the hand-over.
    storenet::SignInResult result(std::uint64_t generation) {
        storenet::SignInResult r;
        r.endpoint = *storenet::service_endpoint_for_base_url(host.service_address);
        r.generation = generation;
        r.display_name = "Lan";
        r.access_deadline = std::chrono::steady_clock::now() + 1min;
        return r;
    }
};

TEST(SignInNotices, Table) {
    // The first number is the stage that failed and the last is the status the service answered, 0
    // when there was none. A status gets its own text only where the learner can act on it: 429 in
    // group 1 says to wait, 409 in group 3 points to the device list, and 500 or no answer fall
    // back to checking the connection. The rows without a text must stay silent.
    const std::array<std::pair<SignInError, std::optional<std::string_view>>, 9> rows{{
        {{kNoSignInError, 7}, std::nullopt},
        {{1, 0, 14, 429}, "Đã thử đăng nhập nhiều lần. Hãy chờ một lát rồi thử lại."},
        {{1, 0, 14, 500}, "Chưa hoàn tất đăng nhập. Dữ liệu đã có vẫn được giữ. Hãy kiểm tra kết nối và thử lại."},
        {{1, 0, 13, 0}, "Chưa hoàn tất đăng nhập. Dữ liệu đã có vẫn được giữ. Hãy kiểm tra kết nối và thử lại."},
        {{2, 12}, "Tài khoản đã thay đổi. Hãy chọn lại tài khoản muốn đăng nhập."},
        {{2, 13}, std::nullopt},
        {{2, 14},
         "Chưa hoàn tất đăng nhập. Dữ liệu đã có vẫn được giữ. Hãy thử lại và cho phép truy cập kho bảo mật của thiết "
         "bị."},
        {{3, 0, 14, 409}, "Đã đăng nhập nhưng chưa đăng ký được thiết bị học. Hãy kiểm tra danh sách thiết bị và thử lại."},
        {{3, 0, 13, 0}, "Đã đăng nhập nhưng chưa hoàn tất đăng ký thiết bị học. Hãy kiểm tra kết nối và thử lại."},
    }};
    for (const auto& [error, text] : rows) {
        const auto got = sign_in_error_notice(error);
        // Whether there is a text is compared first, so a row that should be silent fails if it
        // gets any notice.
        EXPECT_EQ(got.has_value(), text.has_value()) << error.group << "/" << error.code;
        if (got && text) {
            EXPECT_EQ(*got, *text);
        }
    }
    // A 409 in group 1 must say that two accounts are not merged by themselves; the rest of its
    // wording is left open.
    EXPECT_NE(sign_in_error_notice({1, 0, 14, 409})->find("không tự gộp hai tài khoản"), std::string::npos);
    // Codes without a row of their own still have to give the learner some text.
    EXPECT_TRUE(sign_in_error_notice({0, 0}));
    EXPECT_TRUE(sign_in_error_notice({1, 5}));
}

TEST(SignInSlotStages, BeginJobAndBrowserOutcomes) {
    {
        // A begin result after the generation moved is dropped and clears the notice.
        SignInHost t;
        t.start();
        EXPECT_EQ(sign_in_state(t.host), 2);
        EXPECT_NE(t.host.account_busy->load(), 0u);
        // Put there by hand, so that an empty notice afterwards means it was cleared and not
        // merely never set.
        t.host.account_notice = "cũ";
        t.host.service.generation->fetch_add(1);
        handle_host_event(t.host, false);
        EXPECT_EQ(sign_in_state(t.host), 0);
        EXPECT_FALSE(t.host.account_notice);
        EXPECT_EQ(t.host.account_busy->load(), 0u);
    }
    {
        SignInHost t;
        t.start();
        // The reply channel travels inside the command, so the test takes the command first and
        // answers through it.
        auto c = t.host.service.commands->try_receive();
        ASSERT_TRUE(c);
        // Group 2 with code 12 passes through unchanged and gives the same text as that row of the
        // table.
        ASSERT_TRUE(std::get<store::BeginSignIn>(*c).reply->send(std::unexpected(store::BeginSignInError{2, 12, 0})));
        handle_host_event(t.host, false);
        EXPECT_EQ(t.host.account_notice, "Tài khoản đã thay đổi. Hãy chọn lại tài khoản muốn đăng nhập.");
    }
    {
        SignInHost t;
        // A channel closed without an outcome, as when the browser thread ends early, counts as an
        // interruption and is told to the learner.
        t.browser_gives(std::unexpected(storenet::AuthorizeFailure{}), true);
        EXPECT_EQ(t.host.account_notice, "Đăng nhập bị gián đoạn. Hãy thử lại.");
        // The same host is used again on purpose: the notice of the interruption is still up, so
        // this also shows that a cancelled sign-in clears an older notice.
        t.browser_gives(std::unexpected(storenet::AuthorizeFailure{storenet::SignInLegFailure::Cancelled, {}}));
        EXPECT_FALSE(t.host.account_notice) << "cancelled: silent";
        EXPECT_EQ(sign_in_state(t.host), 0);
    }
}

TEST(SignInSlotStages, CompletionHandOver) {
    SignInHost t;
    const std::uint64_t g = t.generation();
    t.browser_gives(t.result(g));
    EXPECT_EQ(sign_in_state(t.host), 6);
    auto sent = t.host.service.commands->try_receive();
    ASSERT_TRUE(sent && std::holds_alternative<store::CompleteSignIn>(*sent));
    // The mark holds the generation plus one, because 0 stands for no completion running;
    // generation 0 is thus stored as 1 and can be told from none.
    EXPECT_EQ((*t.host.service.running)[store::kRunningCompletion].load(), g + 1);
    // While the completion is with the worker nothing else starts.
    EXPECT_EQ(start_sign_in_job(t.host, store::kPurposeSignIn).error(), (SignInError{2, 14}));

    // A second completion of the same generation finds the mark raised.
    SignInHost second;
    (*second.host.service.running)[store::kRunningCompletion] = second.generation() + 1;
    // The mark already names this generation, so the result is refused, the slot goes idle and the
    // notice for {2, 14} is shown.
    second.browser_gives(second.result(second.generation()));
    EXPECT_EQ(sign_in_state(second.host), 0);
    EXPECT_EQ(second.host.account_notice, sign_in_error_notice({2, 14}));
    // The largest generation has no next one.
    SignInHost last;
    // UINT64_MAX + 1 wraps to 0, the value for no completion, so the mark could not be raised; the
    // host refuses the hand-over instead.
    last.host.service.generation->store(UINT64_MAX);
    last.browser_gives(last.result(UINT64_MAX));
    EXPECT_EQ(last.host.account_notice, sign_in_error_notice({2, 14}));

    // The worker finishes (and gives the slot back): another sign-in may start.
    (*t.host.service.running)[store::kRunningCompletion] = 0;
    // The mark is lowered before the event goes out, so the pass that handles it finds the worker
    // finished and can free the slot.
    ASSERT_TRUE(t.host.service.events->send(store::AccountEvent{g, store::SignInFinished{}}));
    handle_host_event(t.host, false);
    EXPECT_EQ(sign_in_state(t.host), 0);
    EXPECT_FALSE(t.host.account_notice);
    t.start();
}

// The device's registration refused by the service (stage 3): the status it answered picks
// the account notice.
TEST(SignInSlotStages, ARefusedRegistrationShowsTheTextOfItsStatus) {
    constexpr std::string_view kCheckDevices =
        "Đã đăng nhập nhưng chưa đăng ký được thiết bị học. Hãy kiểm tra danh sách thiết bị và thử lại.";
    constexpr std::string_view kCheckConnection =
        "Đã đăng nhập nhưng chưa hoàn tất đăng ký thiết bị học. Hãy kiểm tra kết nối và thử lại.";
    // 429 has a text of its own while signing in, but not for the registration: here only 409
    // differs, and any other status in the table asks to check the connection.
    const struct {
        std::uint16_t status;
        std::string_view text;
    } rows[] = {{409, kCheckDevices}, {503, kCheckConnection}, {429, kCheckConnection}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        SignInHost t;
        const std::uint64_t g = t.generation();
        t.browser_gives(t.result(g));
        ASSERT_EQ(sign_in_state(t.host), 6);
        (*t.host.service.running)[store::kRunningCompletion] = 0;
        // The event carries the same four fields as SignInError: group 3 for the registration, and
        // the service's status last.
        ASSERT_TRUE(t.host.service.events->send(store::AccountEvent{g, store::SignInFinished{3, 0, 14, row.status}}));
        handle_host_event(t.host, false);
        EXPECT_EQ(t.host.account_notice, row.text);
    }
}

// The browser, as a test plays it: the redirect sent straight to the listener (after a
// request for another path when `stray_first`).
int send_redirect(const std::string& url, bool stray_first) {
    // Reads one query parameter from the address. It looks for "&key=", so the parameter must be
    // present and not the first one; for "state" the value starts 5 + 2 = 7 characters after the
    // '&'. For the last parameter find gives npos, and substr then runs to the end.
    const auto param = [&](std::string_view key) {
        const std::size_t at = url.find(std::string("&") + std::string(key) + "=");
        const std::size_t start = at + key.size() + 2;
        return url.substr(start, url.find('&', start) - start);
    };
    const auto uri = *storenet::percent_decode_component(param("redirect_uri"));
    const std::size_t colon = uri.find(':', 7), slash = uri.find('/', 17);
    const std::string port = uri.substr(colon + 1, slash - colon - 1);
    const auto request = [&](const std::string& path) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(std::stoi(port)));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        // The state from the address is sent back unchanged together with a made-up code, as an
        // authorization server's redirect would do.
        const std::string req = "GET " + path + "?state=" + param("state") + "&code=abc HTTP/1.1\r\nHost: 127.0.0.1:" +
                                port + "\r\n\r\n";
        (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        // The function returns at once while this thread keeps the socket open for two seconds, so
        // the listener can still write its answer; closing here could break the connection before
        // that.
        std::thread([fd] {
            std::this_thread::sleep_for(2s);
            ::close(fd);
        }).detach();
        return true;
    };
    // The stray request has the right state and a code too, so the path alone tells it from the
    // real redirect.
    if (stray_first && !request("/oauth2/callback/elsewhere")) return 1;
    return request(uri.substr(slash)) ? 0 : 1;
}
int redirect_with_code(const std::string& url) { return send_redirect(url, false); }

// registration is put in as raw JSON, so the caller passes either "null" or a whole object; the
// two closing braces end "secure" and the account.
std::string signed_in_account_json(std::string_view registration) {
    return std::string(R"({"user_id":"01HZY3K6N8Q2W5T7V9X1B3D5F7","display_name":"Lan","secure":{"version":1,)"
                       R"("service":"tarsu-content-local-v1","device":"AAAAAAAAAAAAAAAAAAAAAQ",)"
                       R"("generation":"AAAAAAAAAAAAAAAAAAAAAQ",)"
                       R"("signing_fingerprint":"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",)"
                       R"("wrapping_fingerprint":"AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","registration":)") +
           std::string(registration) + "}}";
}

TEST(SignInSlotStages, RegistrationWrittenAfterTheAccountKeepsItSelected) {
    // The worker announces the account, then enrolls and rewrites account.json with the
    // registration: the host takes that file as its own account's, not as a change elsewhere.
    SignInHost t;
    // The constructor installed the sign-in steps alone. They are cleared and installed again
    // behind the store steps, so each step is there once.
    t.host.steps = {};
    install_store_steps(t.host);
    install_sign_in_steps(t.host);
    // The file has to exist before AccountReady is handled, and its user_id is the one the event
    // names; only then does the host know its owner.
    ASSERT_TRUE(storenet::write_identity_file_atomic(t.dir / "account.json", signed_in_account_json("null")));
    const std::uint64_t g = t.generation();
    ASSERT_TRUE(t.host.service.events->send(store::AccountEvent{g, store::AccountReady{"01HZY3K6N8Q2W5T7V9X1B3D5F7"}}));
    handle_host_event(t.host, false);
    ASSERT_TRUE(t.host.owner_known);
    // The same account is written again, with only the registration changed from null to an
    // object.
    ASSERT_TRUE(storenet::write_identity_file_atomic(t.dir / "account.json",
                                                     signed_in_account_json(R"({"slot":1,"epoch":1})")));
    ASSERT_TRUE(t.host.service.events->send(store::AccountEvent{g, store::SignInFinished{}}));
    handle_host_event(t.host, false);
    // A second pass after the finish gives a later reaction to the rewritten file the chance to
    // show; the owner must still be known after it.
    handle_host_event(t.host, false);
    EXPECT_TRUE(t.host.owner_known);
    EXPECT_EQ(t.host.service.account_phase->load(), 0);
}

TEST(SignInBrowserThread, OnARealListener) {
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const std::string nonce(43, 'n');
    constexpr std::string_view kPrep = "Không chuẩn bị được đăng nhập Google. Hãy thử lại.";
    struct Case {
        const char* name;
        std::string nonce;
        std::chrono::nanoseconds ahead;
        std::optional<std::string_view> text;
        int opened;
    };
    // The deadline must lie ahead and at most 600 s away, and the nonce must have exactly 43
    // characters. The 50 ms on the second row make up for the time between taking now() and the
    // thread's check; without them the rest could have fallen below 600 s by then.
    const std::array<Case, 4> refused{{
        {"expired", nonce, -1ms, kPrep, 0},
        {"600 s + 1 ns", nonce, 600s + 1ns + 50ms, kPrep, 0},
        {"nonce 42", std::string(42, 'n'), 60s, kPrep, 0},
        {"nonce 44", std::string(44, 'n'), 60s, kPrep, 0},
    }};
    for (const auto& c : refused) {
        SignInHost t;
        t.start();
        t.answer_begin(c.nonce, now() + c.ahead);
        t.run_until_idle();
        EXPECT_EQ(t.host.account_notice, c.text) << c.name;
        // A count of 0 shows that the challenge is checked before the browser is opened.
        EXPECT_EQ(t.opened->load(), c.opened) << c.name;
    }
    {
        SignInHost t;
        sign_in_slot(t.host).opener = [](const std::string&) { return 1; };
        t.start();
        t.answer_begin(nonce, now() + 60s);
        t.run_until_idle();
        EXPECT_EQ(t.host.account_notice, "Không mở được trình duyệt đăng nhập. Hãy thử lại.");
    }
    {
        // Cancelled while waiting: the thread notices the moved generation and ends silently.
        SignInHost t;
        t.start();
        t.answer_begin(nonce, now() + 60s);
        // One pass takes the worker's answer, moves the slot to the browser stage and starts the
        // thread.
        handle_host_event(t.host, false);
        EXPECT_EQ(sign_in_state(t.host), 3);
        // Held here as well, so the thread's outcome can still be read whatever the cancelling
        // does to the slot.
        auto channel = sign_in_slot(t.host).browser;
        const auto before = now();
        cancel_sign_in(t.host);
        // Only a starting value, since the outcome type needs one; the received item replaces it.
        BrowserOutcome out = std::unexpected(storenet::AuthorizeFailure{});
        ASSERT_EQ(channel->receive_until(now() + 5s, out), base::ReceiveStatus::Item);
        // The challenge runs for 60 s, so an answer within two shows that the thread looks at the
        // generation while it waits and not only at the deadline.
        EXPECT_LT(now() - before, 2s);
        EXPECT_EQ(out.error().kind, storenet::SignInLegFailure::Superseded);
        EXPECT_FALSE(t.host.account_notice);
    }
    {
        // A code read as the deadline comes: expired, the code dropped.
        SignInHost t;
        // Shared, so that every copy of the clock function counts on the same number.
        auto calls = std::make_shared<int>(0);
        const auto deadline = now() + 60s;
        sign_in_slot(t.host).opener = redirect_with_code;
        // The first two readings give the real time, and from the third on the clock stands at the
        // deadline. The redirect is thus sent while there is time left, and the code is judged
        // when there is none; a time equal to the deadline already counts as expired.
        sign_in_slot(t.host).clock.monotonic = [calls, deadline] {
            return ++*calls <= 2 ? std::chrono::steady_clock::now() : deadline;
        };
        t.start();
        t.answer_begin(nonce, deadline);
        t.run_until_idle();
        EXPECT_EQ(t.host.account_notice, "Phiên đăng nhập đã hết hạn. Hãy thử lại.");
    }
    {
        // A stray request gets its 400 and the wait goes on: the real redirect after it is taken
        // (and its completion fails here, with nobody serving the address).
        SignInHost t;
        sign_in_slot(t.host).opener = [](const std::string& url) { return send_redirect(url, true); };
        t.start();
        t.answer_begin(nonce, now() + 60s);
        t.run_until_idle();
        EXPECT_EQ(t.host.account_notice,
                  "Chưa hoàn tất đăng nhập. Dữ liệu đã có vẫn được giữ. Hãy kiểm tra kết nối và thử lại.");
    }
    {
        // A client id with '_' is refused by the thread before any browser opens.
        SignInHost t;
        sign_in_slot(t.host).config = [](std::string_view) {
            return storenet::GoogleClientConfig{"tarsu_local-desktop.apps.googleusercontent.com", true,
                                                "http://127.0.0.1:9/oidc/authorize"};
        };
        t.start();
        t.answer_begin(nonce, now() + 60s);
        t.run_until_idle();
        EXPECT_EQ(t.host.account_notice, kPrep);
        EXPECT_EQ(t.opened->load(), 0);
    }
    // The notice above is the general one for a failed preparation, so the id is also checked
    // directly to show that it is refused by itself.
    EXPECT_FALSE(storenet::google_client_id_ok("tarsu_local-desktop.apps.googleusercontent.com"));
}

TEST(AccountActions, RefusalsAndMarks) {
    {
        // The local environment offers Google sign-in; an address that names none does not.
        SignInHost t;
        EXPECT_TRUE(google_sign_in_available(t.host));
        t.host.service_address = "http://localhost:9";
        EXPECT_FALSE(google_sign_in_available(t.host));
    }
    {
        // Sign-out while a begin job runs does nothing at all.
        SignInHost t;
        // With a known owner there is an account to sign out of, so it is the running job that
        // stops the call.
        t.host.owner_known = true;
        t.host.owner_id = "01HZY3K6N8Q2W5T7V9X1B3D5F7";
        t.start();
        (void)t.host.service.commands->try_receive();
        // The BeginSignIn was taken off the channel just before, so a command found now could only
        // come from the sign-out.
        sign_out(t.host);
        EXPECT_FALSE(t.host.service.commands->try_receive());
        EXPECT_FALSE(t.host.account_notice);
        EXPECT_EQ(t.host.service.account_phase->load(), 0);
    }
    {
        // Two deletion requests send one.
        SignInHost t;
        request_account_deletion(t.host);
        request_account_deletion(t.host);
        // Drains the whole channel and counts only deletions; the second request must add none
        // while the first is pending.
        int deletions = 0;
        while (auto c = t.host.service.commands->try_receive()) deletions += std::holds_alternative<store::DeleteAccount>(*c);
        EXPECT_EQ(deletions, 1);
        EXPECT_TRUE(t.host.deletion_pending);
        // Unsent (the worker gone), it is not pending and says so.
        SignInHost closed;
        // With the channel closed the command cannot be sent. The request must then take back what
        // it raised, both deletion_pending and the running mark, or the next attempt would look
        // like a second one.
        closed.host.service.commands->close();
        request_account_deletion(closed.host);
        EXPECT_FALSE(closed.host.deletion_pending);
        EXPECT_TRUE(closed.host.deletion_notice);
        EXPECT_EQ((*closed.host.service.running)[store::kRunningDeletion].load(), 0u);
    }
    {
        // Starting again as a guest is refused while account.json holds a device session.
        SignInHost t;
        t.host.service.account_phase->store(3);
        // An account file whose registration is null already counts as a device session and is
        // enough for the refusal.
        ASSERT_TRUE(storenet::write_identity_file_atomic(t.dir / "account.json", signed_in_account_json("null")));
        EXPECT_FALSE(recreate_guest_account(t.host));
        // Nothing but the file changes between the two calls, so the file is what decides; the
        // accepted call also sets the phase back from 3 to 0.
        std::filesystem::remove(t.dir / "account.json");
        EXPECT_TRUE(recreate_guest_account(t.host));
        EXPECT_EQ(t.host.service.account_phase->load(), 0);
    }
}

}  // namespace
}  // namespace velqa::accounthost
