// The store steps' costs: a pass with an owner known (account.json read and compared every
// pass; target 200 µs) and one catalog reply of 5,000 items read, filtered and merged into the
// view (target 20 ms).
#include "velqa-account-host/store_steps.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace ah = velqa::accounthost;

// A host over a temporary folder of its own; the process id in the name keeps runs at the same
// time apart. The destructor's body runs before the members are destroyed, so the folder is
// removed while the host still exists.
struct BenchHost {
    std::filesystem::path dir;
    ah::AccountHost host;
    explicit BenchHost(const char* name) {
        dir = std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        host.store_dir = dir;
        host.covers.emplace();
        host.covers->requests = std::make_shared<velqa::base::Channel<std::string>>(16);
        host.covers->results = std::make_shared<velqa::base::Channel<ah::CoverReply>>(16);
        ah::install_store_steps(host);
    }
    ~BenchHost() { std::filesystem::remove_all(dir); }
};

void BM_HostPassWithOwner(benchmark::State& state) {
    BenchHost b("velqa-owner-bench-");
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the owner is read from it.
    std::ofstream(b.dir / "account.json")
        << R"({"user_id":"01HZX8Q4M1N2P3R4S5T6V7W8X9","display_name":"Lan","refresh_token":"r-1"})";
    ah::take_start_owner(b.host);
    ah::handle_host_event(b.host, true);  // the first tick's fetch is queued once, then nothing is due
    for (auto _ : state) {
        auto notices = ah::handle_host_event(b.host, true);
        benchmark::DoNotOptimize(notices);
    }
    // Without an owner the loop would have timed a cheaper pass, so the result is reported as an
    // error.
    if (!b.host.owner_known) state.SkipWithError("the owner was dropped");
}
BENCHMARK(BM_HostPassWithOwner);

void BM_MergeCatalogReply5000(benchmark::State& state) {
    std::string body = R"({"rev":9,"store_enabled":true,"items":[)";
    for (int i = 0; i < 5000; ++i) {
        // Room for 26 characters and the terminator: four of prefix and 22 digits padded with
        // zeros.
        char id[27];
        std::snprintf(id, sizeof id, "01HZ%022d", i);
        if (i) body += ",";
        // Every seventh item from 0 is a course: 715 courses and 4,285 lessons.
        body += R"({"item_id":")" + std::string(id) + R"(","kind":")" + (i % 7 ? "lesson" : "course") +
                R"(","parent_id":"01HZ0000000000000000000000","position":)" + std::to_string(i) +
                R"(,"title":"Bài )" + std::to_string(i) + R"(","rev":9,"assets":[]})";
    }
    body += "]}";
    BenchHost b("velqa-merge-bench-");
    // One pass before the loop keeps the host's first-pass work out of the timing.
    ah::handle_host_event(b.host, false);
    for (auto _ : state) {
        // Emptied so that each iteration merges all the items as new ones and the queues do not
        // grow from run to run; the clearing itself is timed.
        b.host.store_view.items.clear();
        b.host.account_requests.clear();
        b.host.view_changes.clear();
        ah::on_catalog_fetched(b.host, 200, body, false);
        benchmark::DoNotOptimize(b.host.store_view.items.size());
    }
}
BENCHMARK(BM_MergeCatalogReply5000)->Unit(benchmark::kMillisecond);

}  // namespace
