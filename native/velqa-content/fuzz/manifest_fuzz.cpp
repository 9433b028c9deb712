// libFuzzer target: scene release manifests. What reads writes back to a text that reads
// the same; what passes the rules has whole blocks and a bounded total.
#include "velqa-content/scene_manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::content;
    const auto body = parse_scene_release_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!body) return 0;
    if (parse_scene_release_manifest(write_scene_release_manifest(*body)) != *body) std::abort();
    if (!validate_scene_release_manifest(*body)) return 0;
    if (body->cipher_bytes % 4096 != 0 || body->root_bytes % 4096 != 0 ||
        body->cipher_bytes < std::uint64_t{body->root_bytes} + body->thumbnail.bytes)
        std::abort();
    const SceneRelease r = make_scene_release(*body, {});
    if (root_object_request(r).stored_bytes != body->root_bytes) std::abort();
    return 0;
}
