// libFuzzer target: lesson bundle validation. Each input is checked as it is and, when it
// reads as an object with a manifest, again with its digests written to match, so that
// mutations reach the tree and timeline checks instead of stopping at the digests. What
// passes is consistent: every node indexed, parents before children, events in order.
#include "velqa-base/json.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-lesson/bundle.hpp"
#include "velqa-lesson/canonical_json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(const std::expected<velqa::lesson::LessonBundle, velqa::lesson::LessonBundleError>& r) {
    using namespace velqa::lesson;
    if (!r) {
        if (r.error().code.empty() || r.error().message.empty()) std::abort();
        return;
    }
    if (r->node_index.size() != r->nodes.size() || r->nodes.empty()) std::abort();
    for (std::size_t i = 0; i < r->nodes.size(); ++i) {
        const LessonTreeNode& n = r->nodes[i];
        if (lesson_bundle_find_node(*r, n.node_id) != &n) std::abort();
        if (n.parent_id && r->node_index.at(*n.parent_id) >= i) std::abort();
    }
    for (std::size_t k = 1; k < r->events.size(); ++k) {
        const auto& a = r->events[k - 1];
        const auto& b = r->events[k];
        if (std::pair(a.t_start_ms, a.seq) >= std::pair(b.t_start_ms, b.seq)) std::abort();
    }
    if (collect_timeline_positions(*r).size() > r->events.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(lesson::parse_lesson_bundle(text));
    auto value = base::parse_json(text, {.keep_last_duplicate = true});
    if (!value || !value->if_object()) return 0;
    auto& doc = *value->if_object();
    const auto manifest = doc.find("manifest");
    if (manifest == doc.end() || !manifest->second.if_object()) return 0;
    auto& m = *manifest->second.if_object();
    for (const auto& [part, key] : {std::pair{"tree", "tree_sha256"}, std::pair{"timeline", "timeline_sha256"}})
        if (const auto it = doc.find(part); it != doc.end()) m[key] = base::sha256_hex(lesson::canonical_json(it->second));
    check(lesson::validate_lesson_bundle(*value));
    return 0;
}
