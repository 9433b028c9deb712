// libFuzzer target: source parsing of one file, as the import walk hands it over. The first
// byte picks the name (and so the reader) and the options, as the record formats' target
// does, so the two share their seeds; the rest is the file. Every game that comes out must
// be free of source positions and name its file's bytes and its place in them.
#include "velqa-app/library/library_import.hpp"
#include "velqa-base/sha256.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa;
    static constexpr std::array<std::string_view, 16> kNames = {
        "a/x.txt", "x.pgn", "b/c/x.cbf", "x.che", "x.ccm",  "x.mxq",     "x.xqf",  "x.cbr",
        "x.cbl",   "x.tsm", "x.htm",     "x.ubb", "x.html", "x.dhtmlxq", "x.json", "x.TXT"};
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    formats::ParseOptions options;
    if (pick & 0x10) options.encoding = static_cast<formats::SourceTextEncoding>((pick >> 5) % 6);
    if ((pick & 0xE0) == 0xE0) options.record_range = std::pair{1ull, 3ull};
    std::vector<app::ImportSource> sources;
    sources.push_back(
        {std::string(kNames[pick & 0x0F]), std::string(reinterpret_cast<const char*>(data + 1), size - 1)});
    const std::string key = base::sha256_hex(sources[0].bytes);
    const auto batch = app::import_sources(std::move(sources), options);
    auto linked = [&key](const record::RecordMeta& meta, const app::KeptRecordFilePtr& source) {
        auto it = meta.source_metadata.find("source.sha256");
        return source && source->key == key && it != meta.source_metadata.end() && it->second == key &&
               meta.source_metadata.contains("source.record_index");
    };
    for (const auto& r : batch.flat_records) {
        const auto game = r.record.unpack();
        if (!linked(game.meta, r.source) || r.source_digest != key) std::abort();
        auto index = game.meta.source_metadata.find("source.record_index");
        if (index->second != std::to_string(r.index) || game.extra.contains("source.span")) std::abort();
        for (const auto& n : game.nodes)
            if (n.value.ext.contains("source.offset") || n.value.extra.contains("source.span")) std::abort();
        if (app::PackedFlatRecord(game).unpack() != game) std::abort();
    }
    for (const auto& r : batch.records) {
        const auto game = r.record.unpack();
        if (!linked(game.meta, r.source) || game.extra.contains("source.fields")) std::abort();
        if (app::PackedRecord(game).unpack() != game) std::abort();
    }
    return 0;
}
