// store-probe guest: starts the program's own service client on DIR (its start-up, its
// worker thread) and, when no account was selected at start, sends EnsureGuest as the
// account host would (slot 0 claimed first) and waits until the worker gives the slot back.
// Prints the user id only; never a token.
#include "guest_probe.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "velqa-store-net/key_bridge_linux.hpp"
#include "velqa-store-net/service_client.hpp"

namespace velqa::storeprobe {

int probe_guest(const std::filesystem::path& root) {
    const char* api = std::getenv("TARSU_API");
    if (!api || !*api || !root.is_absolute()) {
        std::fprintf(stderr, "store-probe: cần TARSU_API và THƯ-MỤC tuyệt đối\n");
        return 2;
    }
    auto client = storenet::start_service_client(api, root, storenet::new_linux_key_provider(root));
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
