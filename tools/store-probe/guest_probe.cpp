// store-probe guest, delete and sign-out: start the program's own service client on DIR (its
// start-up, its worker thread with its start-up recovery) and send one account command as
// the account host would (the running slot claimed first), then wait for its answer. They
// print user ids, outcomes and messages only; never a token.
#include "guest_probe.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/service_client.hpp"

namespace velqa::storeprobe {

namespace {

std::unique_ptr<storenet::ServiceClient> probe_client(const std::filesystem::path& root) {
    const char* api = std::getenv("TARSU_API");
    if (!api || !*api || !root.is_absolute()) {
        std::fprintf(stderr, "store-probe: cần TARSU_API và THƯ-MỤC tuyệt đối\n");
        return nullptr;
    }
    return storenet::start_service_client(api, root, storenet::new_linux_key_provider(root));
}

// The first event of the kind, waiting up to 60 s (the worker's call limit is 45 s).
template <class Event>
std::optional<Event> probe_wait_for(const store::ClientLink& link) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    store::AccountEvent event;
    while (std::chrono::steady_clock::now() < until) {
        if (link.events->receive_for(std::chrono::milliseconds(100), event) != base::ReceiveStatus::Item) continue;
        if (const auto* e = std::get_if<Event>(&event.event)) return *e;
    }
    return std::nullopt;
}

const char* probe_outcome_name(store::DeletionOutcome::Kind kind) {
    switch (kind) {
        case store::DeletionOutcome::Kind::Deleted: return "Deleted";
        case store::DeletionOutcome::Kind::SessionEnded: return "SessionEnded";
        case store::DeletionOutcome::Kind::DeletionPending: return "DeletionPending";
        case store::DeletionOutcome::Kind::NothingToDelete: return "NothingToDelete";
        case store::DeletionOutcome::Kind::Failed: return "Failed";
    }
    return "?";
}

}  // namespace

int probe_delete(const std::filesystem::path& root) {
    auto client = probe_client(root);
    if (!client) return 2;
    const store::ClientLink& link = client->link();
    const std::uint64_t generation = link.generation->load();
    store::claim_running(link, store::kRunningDeletion, generation);
    link.commands->send(store::DeleteAccount{client->account_loaded() ? client->user_id() : std::nullopt, generation});
    const auto done = probe_wait_for<store::DeletionFinished>(link);
    if (!done) {
        std::printf("không có trả lời\n");
        return 1;
    }
    std::printf("%s\n", probe_outcome_name(done->outcome.kind));
    if (!done->outcome.message.empty()) std::printf("%s\n", done->outcome.message.c_str());
    std::printf("giai đoạn: %u\n", unsigned(link.account_phase->load()));
    return done->outcome.kind == store::DeletionOutcome::Kind::Failed ? 1 : 0;
}

int probe_sign_out(const std::filesystem::path& root) {
    auto client = probe_client(root);
    if (!client) return 2;
    const store::ClientLink& link = client->link();
    link.account_phase->store(6);  // as the shell does while a sign-out is under way
    link.commands->send(store::SignOut{client->account_loaded() ? client->user_id() : std::nullopt,
                                       link.generation->load()});
    const auto done = probe_wait_for<store::SignOutFinished>(link);
    if (!done) {
        std::printf("không có trả lời\n");
        return 1;
    }
    std::printf("%s, chi tiết %u\n", done->refused ? "bị từ chối" : "đã đăng xuất", unsigned(done->detail));
    std::printf("giai đoạn: %u\n", unsigned(link.account_phase->load()));
    return done->refused ? 1 : 0;
}

int probe_guest(const std::filesystem::path& root) {
    auto client = probe_client(root);
    if (!client) return 2;
    const store::ClientLink& link = client->link();
    std::printf("giai đoạn: %u\n", unsigned(link.account_phase->load()));
    if (client->account_loaded()) {
        std::printf("tài khoản đã chọn: %s\n", client->user_id()->c_str());
        return 0;
    }
    const std::uint64_t generation = link.generation->load();
    store::claim_running(link, store::kRunningGuest, generation);
    link.commands->send(store::EnsureGuest{generation});
    // The worker gives slot 0 back when the command is done, whatever its outcome; the call
    // limit of its agent is 45 s.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((*link.running)[store::kRunningGuest].load() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (auto event = link.events->try_receive()) {
        if (const auto* ready = std::get_if<store::AccountReady>(&event->event)) {
            std::printf("khách mới: %s\n", ready->user_id.c_str());
            return 0;
        }
    }
    std::printf("không có tài khoản khách\n");
    return 1;
}

}  // namespace velqa::storeprobe
