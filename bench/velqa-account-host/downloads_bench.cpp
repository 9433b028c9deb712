// The downloads' poll at rest, as every pass of the host runs it: a signed-in account, 1,000
// item statuses and as many lesson media sessions, no job running (target 20 µs).
#include "velqa-account-host/host.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

namespace {

void BM_DownloadPollAtRest(benchmark::State& state) {
    using namespace velqa;
    accounthost::AccountHost host;
    host.service.signed_in->store(true);
    accounthost::LessonDownloads& d = host.lessons.downloads;
    std::vector<std::shared_ptr<storenet::MediaSession>> sessions;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = fmt::format("01H{:023}", i);
        d.entries[id].state = std::uint8_t(2 + i % 5);  // queued or running: kept
        auto s = storenet::MediaSession::make("#EXTM3U\nseg0.ts\n", {});
        sessions.push_back(*s);
        d.lesson_media_sessions[id] = {sessions.back(), false};
    }
    accounthost::poll_lesson_downloads(host, true);  // the hub shown once before
    for (auto _ : state) {
        const bool changed = accounthost::poll_lesson_downloads(host, true);
        benchmark::DoNotOptimize(changed);
    }
    state.counters["entries"] = double(d.entries.size());
}
BENCHMARK(BM_DownloadPollAtRest);

}  // namespace
