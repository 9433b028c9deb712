/*
 * Pages through the catalog and follows its event stream from the command line, using the same
 * request and stream code as the catalog worker. The fetch path runs on the calling thread: each
 * request leaves its event in a channel, the reply is parsed, and its cursor feeds the next
 * request until a reply carries none. The event path starts a second thread that runs the stream
 * and wakes the caller through a flag under a mutex. That thread borrows the caller's locals, so
 * it is stopped and joined before they go.
 */
#include "catalog_probe.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "velqa-store-net/catalog/events.hpp"
#include "velqa-store-net/catalog/http.hpp"
#include "velqa-store/catalog_json.hpp"

namespace velqa::storeprobe {

namespace {

// Vietnamese names of the kinds, in the order they are listed.
const std::vector<std::pair<std::string, std::string>> kProbeKinds = {
    {"course", "Khoá học"}, {"lesson", "Bài học"}, {"video_book", "Sách video"},
    {"record_pack", "Bộ ván cờ"}, {"free_video", "Video miễn phí"},
};

}  // namespace

// Returns 1 at the first page that fails, so the sorted listing appears just when the whole chain
// of pages was read.
int probe_fetch(const char* base_url) {
    storenet::CatalogHttpContext c;
    c.base_url = base_url;
    c.events = std::make_shared<base::Channel<store::AccountEvent>>();
    std::vector<store::CatalogItem> items;
    std::vector<std::string> retired;
    std::optional<store::FetchCatalog> next = store::FetchCatalog{};
    std::uint64_t rev = 0;
    for (int page = 1; next; ++page) {
        c.agent = storenet::new_catalog_agent();
        storenet::catalog_http_request(c, store::StoreRequest{std::nullopt, *next, 0});
        // Taking the event without waiting works because the request has posted it by the time it
        // returns.
        auto event = c.events->try_receive();
        // No event and an event of another kind both give null here, which the message reports as
        // status 0.
        const auto* fetched = event ? std::get_if<store::CatalogFetched>(&event->event) : nullptr;
        if (fetched == nullptr || fetched->status != 200) {
            std::fprintf(stderr, "store-probe: trang %d: trạng thái %u\n", page, fetched ? unsigned(fetched->status) : 0u);
            return 1;
        }
        // Tested before parsing, since a body cut short is not the whole JSON document.
        if (fetched->cut) {
            std::fprintf(stderr, "store-probe: trang %d dài quá 2 MiB, bị cắt\n", page);
            return 1;
        }
        const auto reply = store::read_catalog_response(fetched->body);
        if (!reply) {
            std::fprintf(stderr, "store-probe: trang %d: %s\n", page, reply.error().text().c_str());
            return 1;
        }
        std::printf("trang %d: %zu mục, rev %llu\n", page, reply->items.size(),
                    static_cast<unsigned long long>(reply->rev));
        // Overwritten on each page, so the summary shows the last page's revision.
        rev = reply->rev;
        items.insert(items.end(), reply->items.begin(), reply->items.end());
        retired.insert(retired.end(), reply->retired_ids.begin(), reply->retired_ids.end());
        next.reset();
        if (reply->next) next = store::FetchCatalog{reply->next->since, reply->next->after, std::nullopt};
    }
    // Positions decide first and titles break ties: (2, B), (1, Z), (2, A) becomes Z, A, B. Items
    // equal in both keep the order in which the pages brought them.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return std::tie(a.position, a.title) < std::tie(b.position, b.title);
    });
    std::printf("rev %llu, %zu mục\n", static_cast<unsigned long long>(rev), items.size());
    for (const auto& [kind, name] : kProbeKinds) {
        std::printf("%s:\n", name.c_str());
        for (const auto& it : items)
            if (it.kind == kind)
                std::printf("  %s  %s%s\n", it.item_id.c_str(), it.title.c_str(),
                            it.scene ? "  (tương tác)" : "");
    }
    for (const std::string& id : retired) std::printf("đã gỡ: %s\n", id.c_str());
    return 0;
}

int probe_events(const char* base_url, unsigned count) {
    const auto address = storenet::catalog_events_address(base_url);
    if (!address) {
        std::fprintf(stderr, "store-probe: %s không có luồng sự kiện\n", base_url);
        return 2;
    }
    std::printf("luồng %s\n", address->c_str());
    std::fflush(stdout);
    auto state = std::make_shared<store::CatalogEventsControl>();
    auto wake = std::make_shared<base::WakeSlot>();
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    // Installed before the thread starts, so the first announcement already finds a callback.
    wake->install(std::make_shared<const std::function<void()>>([&] {
        std::lock_guard lock(m);
        woken = true;
        cv.notify_one();
    }));
    // A short read wait, so the probe ends soon after its last revision.
    storenet::CatalogEventsOptions options;
    options.timing.read = std::chrono::milliseconds(250);
    std::thread stream([&] { storenet::run_catalog_events(*address, state, wake, options); });
    for (unsigned seen = 0; count == 0 || seen < count;) {
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return woken; });
            // Cleared before the pending revision is taken: a wake that comes after this sets the
            // flag again, and the next wait returns at once.
            woken = false;
        }
        // A wake with nothing pending prints nothing and does not count towards the limit.
        if (const auto rev = state->take_pending()) {
            std::printf("revision %llu\n", static_cast<unsigned long long>(*rev));
            std::fflush(stdout);
            ++seen;
        }
    }
    // Must precede the join, which waits for the stream to notice the flag.
    state->stop.store(true);
    stream.join();
    wake->install(nullptr);
    return 0;
}

}  // namespace velqa::storeprobe
