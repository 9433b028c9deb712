// An account worker on a scratch state root against the loopback development service, with
// a wall clock the test moves, and the helpers its tests share.
#pragma once

#include <sys/stat.h>

#include <vector>

#include "identity_fixtures.hpp"
#include "loopback_service.hpp"
#include "velqa-store-net/account/worker.hpp"

namespace velqa::storenet::testing {

struct WorkerRig {
    ScratchDir dir;
    std::unique_ptr<devservice::DevService> service = start_loopback_service();
    store::ClientLink link = store::new_client_link();
    std::uint64_t wall = 1'800'000'000'000;
    AccountWorker worker;

    WorkerRig() {
        worker = new_account_worker(link, service->address(), dir.path, nullptr);
        worker.clock.wall_ms = [this] { return wall; };
    }
    virtual ~WorkerRig() = default;  // the crash tests hold rigs of both kinds by this type

    std::vector<store::AccountEvent> drain() {
        std::vector<store::AccountEvent> out;
        while (auto e = link.events->try_receive()) out.push_back(std::move(*e));
        return out;
    }
    std::size_t requests_to(std::string_view target) const {
        std::size_t n = 0;
        for (const auto& r : service->requests()) n += r.target == target;
        return n;
    }
    std::filesystem::path account_path() const { return dir.path / "account.json"; }

    // EnsureGuest in the current generation; the new guest's id, or none.
    std::optional<std::string> make_guest() {
        const std::uint64_t g = link.generation->load();
        store::claim_running(link, store::kRunningGuest, g);
        handle_account_command(worker, store::EnsureGuest{g});
        for (auto& e : drain())
            if (auto* ready = std::get_if<store::AccountReady>(&e.event)) return ready->user_id;
        return std::nullopt;
    }
};

inline ino_t inode_of(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace velqa::storenet::testing
