// libFuzzer target: the JSON reader, whole and streamed. What parses writes out as text
// that parses to the same value and writes to the same bytes, in both styles; skipping a
// value accepts what reading it accepts, and so does the looping skip without the depth limit.
#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/large_stack.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::base;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto whole = parse_json(text);
    for (JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
        if (!whole) break;
        const std::string out = write_json(*whole, style);
        const auto back = parse_json(out);
        if (!back || *back != *whole || write_json(*back, style) != out) std::abort();
    }
    // Skipping checks everything but repeated keys, as reading with the last one kept does.
    JsonReader reader(text);
    const bool skipped = reader.skip_value().has_value() && reader.finish().has_value();
    const auto lenient = parse_json(text, JsonReadOptions{.keep_last_duplicate = true});
    if (skipped != lenient.has_value() || (whole && !lenient)) std::abort();
    // The looping skip has no depth limit: it accepts what a lenient read without one accepts.
    // A read without a limit recurses once a level, so it runs on the large stack, as the
    // program's unlimited reads do (a few thousand levels overflow the fuzzer's own stack).
    JsonReader loop(text);
    const bool looped = loop.skip_value_uncounted().has_value() && loop.finish().has_value();
    const auto unlimited = run_on_large_stack(kLargeStackBytes, [&] {
        return parse_json(text, JsonReadOptions{.max_depth = std::nullopt, .keep_last_duplicate = true}).has_value();
    });
    if (!unlimited || looped != *unlimited) std::abort();
    return 0;
}
