#include "velqa-store-net/catalog_standins.hpp"

#include <thread>

#include "velqa-store-net/account_worker.hpp"

namespace velqa::storenet {

void run_catalog_http_worker_standin(CatalogWorkerStart start) {
    // Waits in short turns so that a set `shutdown` ends it without a request to notice it.
    for (;;) {
        if (start.shutdown->load(std::memory_order_acquire)) return;
        std::optional<store::StoreRequest> request;
        store::StoreRequest next;
        const auto got = start.requests->receive_for(std::chrono::milliseconds(100), next);
        if (got == base::ReceiveStatus::Disconnected) return;
        if (got != base::ReceiveStatus::Item) continue;
        request = std::move(next);
        if (start.shutdown->load(std::memory_order_acquire)) return;
        if (request->generation != start.generation->load(std::memory_order_acquire)) continue;
        auto answer = store_request_empty_answer(request->request);
        if (!answer) continue;
        if (start.events->send(store::AccountEvent{request->generation, std::move(*answer)}) && start.repaint)
            (*start.repaint)();
    }
}

void run_catalog_events_standin(std::string, std::shared_ptr<base::WakeSlot>,
                                std::shared_ptr<store::CatalogEventsControl> control) {
    while (!control->stop.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void answer_store_request_standin(AccountWorker& worker, const store::StoreRequest& request) {
    if (auto answer = store_request_empty_answer(request.request)) post_account_event(worker, std::move(*answer));
}

}  // namespace velqa::storenet
