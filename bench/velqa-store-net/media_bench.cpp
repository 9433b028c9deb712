// The media segment source: one 32 MiB segment read from a local copy and checked against
// the release index (length and SHA-256) per iteration (target: at least 200 MB/s).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "velqa-store-net/media/session.hpp"

namespace {

using namespace velqa;

// Writes one generated segment of the largest size to a scratch folder, describes it in a release
// index and a one-entry playlist, and times reading it back through a media session. The object
// name ties the pieces together: it comes from the id in the index, names the file and is the
// playlist's entry. With the network disabled, a download cannot stand in for a local copy that
// fails to read.
void BM_MediaSegmentFromLocalCopy(benchmark::State& state) {
    namespace fs = std::filesystem;
    std::string t = (fs::temp_directory_path() / "media-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const std::string item = "01JAAAAAAAAAAAAAAAAAAAAAAA";
    const content::Ulid id = content::ulid_from_halves(0x0191'0000'0000'0000ull, 7);
    const std::string name = storenet::object_name_of(id);
    std::vector<std::uint8_t> bytes(storenet::kMaxMediaSegment);
    // Bits 24 to 31 of the product vary the content: i = 1 gives 0x9E, i = 2 gives 0x3C.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 2654435761u >> 24);
    const fs::path file = fs::path(t) / "store" / item / "1" / name;
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the session reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    storenet::MediaSources sources;
    sources.release = storenet::ReleaseIndex{{content::sha256_digest(bytes), id, std::uint32_t(bytes.size())}};
    sources.local_copy = storenet::MediaLocalCopy{t, item, 1};
    sources.network_disabled = true;
    auto session = storenet::MediaSession::make("#EXTM3U\n" + name + "\n", std::move(sources));
    if (!session) {
        state.SkipWithError(session.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto got = storenet::read_media_segment(**session, 0);
        if (!got || got->size() != bytes.size()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    fs::remove_all(t);
}
BENCHMARK(BM_MediaSegmentFromLocalCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
