// Stand-ins for the catalog's two threads and for the account worker's answer to a current
// store request, until the catalog work over the wire replaces them: each keeps the shape
// of the real one, so the swap is one call in the client's start-up and one in the worker.
//
// The HTTP stand-in takes requests from the catalog channel and answers each with its empty
// form; the event stand-in connects nowhere and only waits for its stop flag.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "velqa-base/channel.hpp"
#include "velqa-base/wake_slot.hpp"
#include "velqa-store-net/http_agent.hpp"
#include "velqa-store/client_link.hpp"

namespace velqa::storenet {

struct AccountWorker;

// What the catalog HTTP thread is handed at start.
struct CatalogWorkerStart {
    std::shared_ptr<base::Channel<store::StoreRequest>> requests;
    std::shared_ptr<std::atomic<bool>> shutdown;
    std::shared_ptr<base::Channel<store::AccountEvent>> events;
    std::string base_url;  // without trailing "/"
    std::filesystem::path state_root;
    std::shared_ptr<base::WakeSlot> repaint;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::shared_ptr<std::atomic<bool>> signed_in;
    std::shared_ptr<HttpAgent> agent;
};

// Body of "tarsu-catalog-http": until shutdown or a closed channel.
void run_catalog_http_worker_standin(CatalogWorkerStart start);
// Body of "tarsu-catalog-events": until `control->stop`.
void run_catalog_events_standin(std::string url, std::shared_ptr<base::WakeSlot> repaint,
                                std::shared_ptr<store::CatalogEventsControl> control);
// The account worker's current store request: posts its empty answer.
void answer_store_request_standin(AccountWorker& worker, const store::StoreRequest& request);

}  // namespace velqa::storenet
