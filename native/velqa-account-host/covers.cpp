/*
 * Runs the cover thread and moves its answers into the shared cache. Addresses go in through one
 * bounded channel and replies come back through the other; take_cover_results drains what is ready
 * without waiting. A listing may still hold the cache, so it is replaced by a copy before being
 * changed.
 */
#include "velqa-account-host/covers.hpp"

#include "velqa-account-host/host.hpp"
#include "velqa-base/thread_name.hpp"

#include <system_error>

namespace velqa::accounthost {

CoverWorker::~CoverWorker() {
    // The pointers are empty in a worker that was moved from, as happens when start_cover_worker
    // returns its result.
    if (requests) requests->close();
    if (results) results->close();
}

std::expected<CoverWorker, std::string> start_cover_worker(std::filesystem::path covers_dir, CoverFetch fetch) {
    if (!fetch) fetch = [](const std::filesystem::path&, const std::string& address) { return CoverReply{address, {}}; };
    CoverWorker w;
    w.requests = std::make_shared<base::Channel<std::string>>(kCoverChannelRoom);
    w.results = std::make_shared<base::Channel<CoverReply>>(kCoverChannelRoom);
    try {
        w.thread = std::jthread(
            [dir = std::move(covers_dir), fetch = std::move(fetch), requests = w.requests, results = w.results] {
                base::name_this_thread("tarsu-covers");
                while (auto address = requests->receive()) {
                    if (!results->send(fetch(dir, *address))) break;
                }
            });
    } catch (const std::system_error&) {
        return std::unexpected(std::string("spawn cover worker"));
    }
    return w;
}

bool take_cover_results(AccountHost& h) {
    if (!h.covers || !h.covers->results) return false;
    bool changed = false;
    CoverReply reply;
    while (h.covers->results->try_receive(reply) == base::ReceiveStatus::Item) {
        if (!reply.bytes) continue;  // the address stays asked for
        h.covers_requested.erase(reply.address);
        // A map a listing still holds stays as it is: the host goes on with a copy.
        if (!h.cover_cache) {
            h.cover_cache = std::make_shared<app::CoverCache>();
        } else if (h.cover_cache.use_count() > 1) {
            h.cover_cache = std::make_shared<app::CoverCache>(*h.cover_cache);
        }
        auto& images = h.cover_cache->images;
        // Room is made before the insert, so the cache does not grow past the limit: at 16 images
        // one goes, then the new one brings it back to 16.
        if (images.size() >= kCoverCacheLimit) images.erase(images.begin());
        images[reply.address] = app::cover_image(std::move(*reply.bytes));
        changed = true;
    }
    return changed;
}

}  // namespace velqa::accounthost
