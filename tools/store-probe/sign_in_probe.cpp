// store-probe sign-in: one whole Google sign-in, the worker's commands run on this thread and
// the browser leg on a thread of its own, as the account host runs them.
#include "sign_in_probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "velqa-content/id.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/sign_in/google.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/sign_in/commands.hpp"

namespace velqa::storeprobe {

using namespace storenet;

// Returns 2 when TARSU_API or the folder is unusable, 1 when any step of the sign-in fails and 0
// when it completes. The steps build on each other: begin yields the challenge, the browser leg
// answers it, and completion applies the answer to the worker.
int probe_sign_in(const std::filesystem::path& root) {
    const char* api = std::getenv("TARSU_API");
    const auto service = api ? service_id_for_base_url(api) : std::nullopt;
    if (!service || !root.is_absolute()) {
        std::fprintf(stderr, "store-probe: cần TARSU_API (địa chỉ đã biết) và THƯ-MỤC tuyệt đối\n");
        return 2;
    }
    store::ClientLink link = store::new_client_link();
    auto provider = new_linux_key_provider(root);
    AccountWorker worker = new_account_worker(
        link, api, root, std::make_shared<CredentialContext>(CredentialContext{root, std::string(*service), provider}));
    // Loads the account already in the folder, if there is one. A failed read and a missing
    // account both leave worker.account empty, and the sign-in goes on.
    if (auto account = read_account_json(root); account && *account) worker.account.emplace(std::move(**account));

    // Taken once, before anything starts, and passed to both the begin and the completion, so both
    // work from the same picture of the identity files.
    const auto digests = compute_identity_digests(root);
    if (!digests) {
        std::printf("không đọc được các tệp danh tính (loại %u)\n", unsigned(digests.error().kind));
        return 1;
    }
    auto pending = begin_sign_in(worker, store::BeginSignIn{nullptr, std::nullopt, 0, *digests});
    if (!pending) {
        std::printf("không bắt đầu được đăng nhập: nhóm %u, mã %u, chi tiết %u\n", pending.error().group,
                    pending.error().code, pending.error().detail);
        return 1;
    }
    // Carries the pending sign-in over to the browser leg. The window is turned from a start and a
    // length into two ends: started at 1000 with a length of 300000, it closes at 301000.
    SignInAttempt attempt;
    attempt.endpoint = *service_endpoint_for_base_url(api);
    attempt.challenge_id = pending->challenge_id;
    attempt.service_verifier = pending->code_verifier;
    attempt.nonce = pending->nonce;
    attempt.deadline = pending->deadline;
    attempt.window_start_ms = pending->started_ms;
    attempt.window_end_ms = pending->started_ms + pending->window_ms;
    attempt.generation = link.generation;
    std::printf("đang mở trang đăng nhập trong trình duyệt…\n");
    std::fflush(stdout);
    std::optional<std::expected<SignInResult, AuthorizeFailure>> result;
    // The lambda captures by reference, so attempt, api and result must outlive the thread. The
    // join directly after ensures that, and it also means result is filled and can be read without
    // a lock.
    std::thread leg([&] {
        result.emplace(run_google_authorize_leg(attempt, parse_google_client_config(api), open_with_xdg_open,
                                                system_worker_clock()));
    });
    leg.join();
    if (!*result) {
        const auto& e = result->error();
        // The order matters: kinds with a fixed message come first, then a completion that failed
        // in the service call, then other completion failures by number. What is left is reported
        // as cancelled.
        if (const auto message = sign_in_leg_message(e.kind)) std::printf("%s\n", std::string(*message).c_str());
        else if (e.kind == SignInLegFailure::Completion && e.completion.kind == 0)
            std::printf("%s\n", service_call_error_text(e.completion.service).c_str());
        else if (e.kind == SignInLegFailure::Completion)
            std::printf("hoàn tất đăng nhập thất bại: loại %u\n", unsigned(e.completion.kind));
        else
            std::printf("đã hủy đăng nhập\n");
        return 1;
    }
    SignInResult& r = **result;
    const store::CompleteSignIn c = complete_sign_in_command(r, *digests);
    const auto finished = complete_sign_in(worker, c);
    // Printed before the failure test, so a sign-in that stops at a later stage still shows which
    // account the worker holds. That can also be the one loaded from the folder at the start.
    if (worker.account)
        std::printf("tài khoản: %s (%s)\n", worker.account->account.user_id.c_str(),
                    worker.account->account.display_name.c_str());
    if (finished.failed()) {
        std::printf("đăng nhập dừng ở bước %u: loại %u, chi tiết %u\n", finished.stage, finished.kind, finished.detail);
        return 1;
    }
    // Reached only after a completion that did not fail. The lines below rely on it having left an
    // account with its secure part and registration set.
    const auto& s = *worker.account->account.secure;
    std::printf("đã đăng nhập; thiết bị %s, slot %u, epoch %lld\n", s.device.c_str(), unsigned(s.registration->slot),
                static_cast<long long>(s.registration->epoch));
    return 0;
}

}  // namespace velqa::storeprobe
