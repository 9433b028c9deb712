// libFuzzer target: the import entry under every name a reader is chosen by. The first
// byte picks the name and the options; the rest is the file.
#include "velqa-formats/artifact.hpp"
#include "velqa-record/flat.hpp"

#include <array>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::formats;
    static constexpr std::array<std::string_view, 16> kNames = {
        "x.txt", "x.pgn", "x.cbf", "x.che", "x.ccm",  "x.mxq",     "x.xqf", "x.cbr",
        "x.cbl", "x.tsm", "x.htm", "x.ubb", "x.html", "x.dhtmlxq", "x",     "x.TXT"};
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    ParseOptions options;
    if (pick & 0x10) options.encoding = static_cast<SourceTextEncoding>((pick >> 5) % 6);
    if ((pick & 0xE0) == 0xE0) options.record_range = std::pair{1ull, 3ull};
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto artifact = import_artifact(kNames[pick & 0x0F], bytes, options);
    for (const auto& r : artifact.records)
        if (r) (void)velqa::record::unflatten_record(*r);
    return 0;
}
