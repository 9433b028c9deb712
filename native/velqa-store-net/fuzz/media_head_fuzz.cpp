// libFuzzer target: the local media server's request checks and answers. Whatever the head,
// the verdict is one of the routes; a served route named the server's own Host and token;
// an answer's Content-Length is the length of what follows its head.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velqa-store-net/media/loopback.hpp"

namespace {

constexpr std::string_view kFuzzAddress = "127.0.0.1:8080";
constexpr std::string_view kFuzzToken = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

void media_answer_check(const std::string& answer, bool head_only) {
    const std::size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) std::abort();
    const std::size_t at = answer.find("Content-Length: ");
    if (at == std::string::npos || at > end) std::abort();
    const std::uint64_t length = std::strtoull(answer.c_str() + at + 16, nullptr, 10);
    const std::size_t body = answer.size() - end - 4;
    if (head_only ? body != 0 : body != length) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::storenet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const MediaRequestVerdict v = check_media_request(text, kFuzzAddress, kFuzzToken);
    using Route = MediaRequestVerdict::Route;
    if (v.route == Route::Playlist || v.route == Route::Segment) {
        if (text.find(kFuzzToken) == std::string_view::npos) std::abort();
        if (text.find(kFuzzAddress) == std::string_view::npos) std::abort();
    }
    if (v.route == Route::Answer && (v.status < 400 || v.status > 503)) std::abort();
    static const std::string body(1000, 'x');
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    media_answer_check(write_media_response(200, "video/MP2T", bytes, v.head_only, v.range), v.head_only);
    media_answer_check(write_media_response(200, "video/MP2T", bytes, false, text.substr(0, 200)), false);
    return 0;
}
