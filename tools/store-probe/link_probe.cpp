// store-probe link and approve: both sides of a device link through the account worker's own
// commands, against TARSU_API. Tokens and proofs are never printed.
#include "link_probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/account/jobs.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

namespace velqa::storeprobe {

namespace {

using namespace storenet;

// Keeps the client's link and the worker built on it together. Members are destroyed in reverse
// order, so the link outlives the worker; keep it declared first.
struct LinkProbeWorker {
    store::ClientLink link = store::new_client_link();
    AccountWorker worker;
};

// Shared start of both commands. It prints its own complaint and returns nullopt, which the
// callers turn into exit code 2.
std::optional<LinkProbeWorker> link_probe_worker(const std::filesystem::path& root) {
    const char* api = std::getenv("TARSU_API");
    const auto service = api ? service_id_for_base_url(api) : std::nullopt;
    if (!service || !root.is_absolute()) {
        std::fprintf(stderr, "store-probe: cần TARSU_API (địa chỉ đã biết) và THƯ-MỤC tuyệt đối\n");
        return std::nullopt;
    }
    // Comes after the checks, so an unknown service address or a relative path leaves no folder
    // behind.
    std::filesystem::create_directories(root);
    // Builds the pair inside the optional, so the link already exists when the worker is made from
    // it on the next line.
    std::optional<LinkProbeWorker> p(std::in_place);
    p->worker = new_account_worker(p->link, api, root,
                                   std::make_shared<CredentialContext>(
                                       CredentialContext{root, std::string(*service), new_linux_key_provider(root)}));
    return p;
}

void print_link_error(const LinkError& e) {
    std::printf("lỗi liên kết %u (chi tiết %u): %s\n", unsigned(e.kind), unsigned(e.detail),
                std::string(link_error_text(e.kind)).c_str());
    for (const auto& d : e.devices) std::printf("  slot %u: %s, epoch %lld\n", unsigned(d.slot), d.label.c_str(),
                                                static_cast<long long>(d.epoch));
}

}  // namespace

// Plays client and worker on one thread: each command is passed straight to
// handle_account_command, and its reply is then taken without blocking.
int probe_link(const std::filesystem::path& root) {
    auto p = link_probe_worker(root);
    if (!p) return 2;
    AccountWorker& w = p->worker;
    if (auto a = read_account_json(root); a && *a) {
        std::printf("THƯ-MỤC đã có tài khoản\n");
        return 1;
    }
    // Read once and sent with the start and every poll, so all steps of this link carry the same
    // generation.
    const std::uint64_t g = p->link.generation->load();
    auto started = std::make_shared<base::Channel<store::LinkStartReply>>(std::size_t{1});
    handle_account_command(w, store::StartDeviceLink{started, g});
    auto start = started->try_receive();
    // An empty channel and an error reply both end the run, but only the latter has something to
    // print.
    if (!start || !*start) {
        if (start) print_link_error(start->error());
        return 1;
    }
    std::printf("mã: %s\nQR: %s\n", (*start)->user_code.c_str(), (*start)->qr.c_str());
    // The loop below sleeps, so without the flush a piped stdout could hold back the code the user
    // has to enter.
    std::fflush(stdout);
    store::LinkStart link = std::move(**start);
    std::uint64_t wait_ms = link.poll_ms;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        auto pending = submit_link_poll(p->link, link, g);
        if (!pending) {
            print_link_error(pending.error().error);
            return 1;
        }
        // The worker of this process takes the command the poll sent.
        if (auto command = p->link.commands->try_receive()) handle_account_command(w, std::move(*command));
        // The command was handled just above, so a reply has to be waiting already; an empty
        // channel counts as failure rather than a reason to wait.
        auto reply = pending->reply->try_receive();
        if (!reply) return 1;
        // The reply hands the link state back, and the next poll must use that returned state, as
        // the old one was passed to the submit.
        if (auto* more = std::get_if<store::LinkPending>(&*reply)) {
            link = std::move(more->link);
            wait_ms = more->poll_ms;
            continue;
        }
        if (auto* retry = std::get_if<store::LinkRetry>(&*reply)) {
            std::printf("thử lại sau lỗi %u\n", unsigned(retry->error.kind));
            link = std::move(retry->link);
            // The service's delay is in seconds and the sleep in milliseconds: 5 becomes 5000.
            // Without one, the pace comes from the link just moved back in, so the move has to
            // come first.
            wait_ms = retry->error.retry_after_s ? *retry->error.retry_after_s * 1000 : link.poll_ms;
            continue;
        }
        if (auto* linked = std::get_if<store::LinkLinked>(&*reply)) {
            std::printf("Linked %s (%s), làm mới thiết bị: %s\n", linked->user_id.c_str(), linked->display_name.c_str(),
                        linked->stage == store::kLinkRefreshCompleted ? "xong" : "thất bại");
            // Linking alone is not enough for 0: if the device refresh that follows did not
            // complete, the result is 1.
            return linked->stage == store::kLinkRefreshCompleted ? 0 : 1;
        }
        // LinkError is the alternative expected to remain; any other would make std::get throw.
        print_link_error(std::get<LinkError>(*reply));
        return 1;
    }
}

int probe_approve(const std::filesystem::path& root, std::string_view code) {
    auto p = link_probe_worker(root);
    if (!p) return 2;
    AccountWorker& w = p->worker;
    auto account = read_account_json(root);
    if (!account || !*account) {
        std::printf("không có tài khoản trong account.json\n");
        return 1;
    }
    // Puts the stored account into the worker and marks it signed in before asking for a token,
    // since no sign-in runs in this process. From here on the account is read through the worker.
    w.account.emplace(std::move(**account));
    w.signed_in->store(true);
    if (!device_bound_access_token(w)) {
        std::printf("không lấy được access token\n");
        return 1;
    }
    const std::uint64_t g = p->link.generation->load();
    // Sends one request and returns its reply, with a fresh one-slot channel each time so the
    // answers to lookup and approval cannot mix.
    const auto ask = [&](store::LinkRequestKind kind, const store::DeviceId& id) {
        auto reply = std::make_shared<base::Channel<store::LinkRequestReply>>(std::size_t{1});
        handle_account_command(w, store::LinkRequest{reply, kind, id, std::string(code), w.account->account.user_id, g});
        return reply->try_receive();
    };
    // The lookup goes out with an empty id, because the link id is known only from its answer; the
    // approval then names that id.
    auto looked = ask(store::LinkRequestKind::Lookup, {});
    if (!looked || !std::holds_alternative<store::CodeLookup>(*looked)) {
        if (looked && std::holds_alternative<LinkError>(*looked)) print_link_error(std::get<LinkError>(*looked));
        return 1;
    }
    // A reference into the lookup reply, which must therefore stay alive and unchanged until the
    // approval has been sent.
    const auto& found = std::get<store::CodeLookup>(*looked).lookup;
    std::printf("thiết bị xin vào: %s (%s)\n", found.label.c_str(),
                std::string(content::device_platform_name(content::DevicePlatform(found.platform))).c_str());
    auto approved = ask(store::LinkRequestKind::Approve, found.link_id);
    if (!approved || !std::holds_alternative<store::CodeApproved>(*approved)) {
        if (approved && std::holds_alternative<LinkError>(*approved)) print_link_error(std::get<LinkError>(*approved));
        return 1;
    }
    std::printf("đã cho phép thiết bị\n");
    return 0;
}

}  // namespace velqa::storeprobe
