// Files both revisions read, built with the readers' test-side writers.
#pragma once

#include "writers.hpp"

#include "kifu-book-v2-before-fixes/legacy.hpp"
#include "velqa-formats/artifact.hpp"

#include <zlib.h>

#include <string>
#include <vector>

namespace legacyfx {

using velqa::legacy::RecordResult;

struct Both {
    std::vector<RecordResult> earlier, current;
};

inline Both read_both(const std::string& name, const std::string& bytes) {
    return {velqa::legacy::legacy_parse_by_format(name, bytes), velqa::formats::import_artifact(name, bytes, {}).records};
}

inline std::string meta(const RecordResult& r, const std::string& key) {
    if (!r) return "error: " + r.error();
    auto it = r->meta.source_metadata.find(key);
    return it == r->meta.source_metadata.end() ? "(none)" : it->second;
}

inline std::string node_key(const RecordResult& r, std::size_t node, const std::string& key) {
    if (!r) return "error: " + r.error();
    const auto& ext = r->nodes.at(node).value.ext;
    auto it = ext.find(key);
    return it == ext.end() ? "(none)" : it->second;
}

inline std::string moves(const RecordResult& r) {
    if (!r) return "error: " + r.error();
    std::string out;
    for (const auto& n : r->nodes)
        if (!n.value.move_uci.empty()) out += (out.empty() ? "" : " ") + n.value.move_uci;
    return out;
}

// A standard XQF version-10 file with the given moves.
inline testw::XqfHeader xqf_header() {
    testw::XqfHeader h;
    h.pieces = testw::standard_xqf_pieces();
    h.title = "Ván";
    return h;
}

// Container with mode `mode` around a zlib-compressed body.
inline std::string cbl21_zlib(const std::string& body, std::uint32_t mode) {
    uLongf n = compressBound(static_cast<uLong>(body.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()));
    z.resize(n);
    std::string f = "CCBridge";
    testw::put_le32(f, 21);
    testw::put_le32(f, mode);
    testw::put_le32(f, static_cast<std::uint32_t>(body.size()));
    return f + z;
}

// Red h2e2 (then Black h9g7) in CBL 2.1 squares: file in the high nibble, row from
// Black's side in the low one.
inline std::vector<testw::Cbl21Move> cbl21_two_moves() { return {{1, 0x77, 0x47}, {2, 0x70, 0x62}}; }

inline std::string cbl21_file(const testw::Cbl21Game& g) {
    return testw::cbl21_stored(testw::cbl21_library_part(1) + testw::cbl21_record(g));
}

}  // namespace legacyfx
