// A small indexed video for the media tests: segments of known bytes under object names, the
// release index over them, a local copy in the store layout, and the development service as
// a mirror serving chosen bytes under chosen paths.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "loopback_service.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/media/session.hpp"

namespace velqa::storenet::testing {

inline constexpr std::string_view kMediaItem = "01JAAAAAAAAAAAAAAAAAAAAAAA";
inline constexpr std::uint32_t kMediaRevision = 3;

struct MediaVideo {
    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> bytes;
    ReleaseIndex index;
    std::string playlist;
};

inline std::vector<std::uint8_t> media_pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(seed + i * 7 + (i >> 8));
    return out;
}

inline MediaVideo make_media_video(const std::vector<std::vector<std::uint8_t>>& segments) {
    MediaVideo v;
    v.playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const content::Ulid id = content::ulid_from_halves(0x0191'0000'0000'0000ull, 100 + i);
        v.names.push_back(object_name_of(id));
        v.bytes.push_back(segments[i]);
        v.index.push_back({content::sha256_digest(segments[i]), id, std::uint32_t(segments[i].size())});
        v.playlist += "#EXTINF:4.0,\n" + v.names.back() + "\n";
    }
    v.playlist += "#EXT-X-ENDLIST\n";
    std::sort(v.index.begin(), v.index.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return v;
}

inline std::string media_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

inline void write_media_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::filesystem::path media_copy_path(const std::filesystem::path& root, std::string_view name) {
    return root / "store" / std::string(kMediaItem) / std::to_string(kMediaRevision) / std::string(name);
}

inline std::shared_ptr<HttpAgent> media_test_agent(AgentLimits limits = kMediaDownloadLimits) {
    return std::make_shared<HttpAgent>(limits);
}

// The requests the service saw for paths under `prefix`, in order.
inline std::vector<std::string> media_requests(const devservice::DevService& s, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& r : s.requests())
        if (r.target.starts_with(prefix)) out.push_back(r.target);
    return out;
}

}  // namespace velqa::storenet::testing
