// One pass of the account host with every source empty: what each redraw pays (target 20 µs).
// The state folder is real, so the signed-out marker's metadata call is in the figure.
#include "velqa-account-host/host.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

namespace {

void BM_IdleHostPass(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("velqa-host-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    velqa::accounthost::AccountHost host;
    host.store_dir = dir;
    host.covers.emplace();
    host.covers->requests = std::make_shared<velqa::base::Channel<std::string>>(16);
    host.covers->results = std::make_shared<velqa::base::Channel<velqa::accounthost::CoverReply>>(16);
    host.owner_known = true;  // no account refresh is due
    for (auto _ : state) {
        auto notices = velqa::accounthost::handle_host_event(host, true);
        benchmark::DoNotOptimize(notices);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IdleHostPass);

}  // namespace

BENCHMARK_MAIN();
