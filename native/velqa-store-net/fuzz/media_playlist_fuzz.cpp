// libFuzzer target: the playlist rewrite. A session made from any text rewrites to the same
// pieces with exactly one server address per segment line, numbered in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velqa-store-net/media/loopback.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::storenet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto session = MediaSession::make(text, {});
    if (!session) return 0;
    const std::string base = "http://127.0.0.1:8080/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA/";
    const auto out = build_loopback_playlist(**session, base);
    if (!out) std::abort();
    std::size_t pieces_in = 1, pieces_out = 0, segments = 0;
    for (char c : text) pieces_in += c == '\n';
    for (char c : *out) pieces_out += c == '\n';
    for (std::size_t at = out->find(base); at != std::string::npos; at = out->find(base, at + 1)) {
        const std::string expect = base + "segment/" + std::to_string(segments) + ".ts\n";
        if (out->compare(at, expect.size(), expect) != 0) std::abort();
        ++segments;
    }
    if (pieces_out != pieces_in || segments != (*session)->segments().size()) std::abort();
    return 0;
}
