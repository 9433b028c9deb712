// libFuzzer target: stored flat nodes as raw bytes, as a TBV blob, and as a known good node
// text with bytes overwritten where the input says. What decodes must encode and decode
// back to the same node.
#include "velqa-tsb/node_tree.hpp"

#include "stored_object_fuzz.hpp"

namespace {

constexpr std::string_view kSeed =
    R"({"ordinal":"12","parent":"3","first_child":null,"next_sibling":13,"value":{"id":"0000000a",)"
    R"("move_san":"C2.5","move_uci":"h2e2","comment_external":"a\n\u0001","eval_cache":{"score_cp":-5,"depth":3},)"
    R"("nags":[1],"marks":[{"kind":"arrow","from":"h2","to":"e2","color":7}],"clock_ms":5,"ext":{"k":"v"},)"
    R"("children":[]},"diagnostics":[{"code":"c","message":"m","node":null,"offset":"9"}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    fuzz_stored_object(
        data, size, kSeed, [](ByteView b) { return decode_flat_node(b); },
        [](const auto& v) { return encode_flat_node_tbv(v); });
    return 0;
}
