/*
 * Turns JSON text into a CanonicalRecord and back. read_tsm_bytes first checks the raw bytes, then
 * parses through deserialize_canonical_record and read_canonical_record, and last judges the
 * version and tree of the parsed record. encode_tsm_record validates the tree before
 * write_tsm_json lays it out. In both directions the measured depth decides whether the work stays
 * on the calling thread or goes through run_deep.
 */
#include "velqa-record/tsm.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-record/record_json_util.hpp"
#include "velqa-record/record_meta.hpp"
#include "velqa-record/record_node_json.hpp"

#include <fmt/format.h>

#include <bitset>
#include <limits>

namespace velqa::record {

using base::JsonError;
using base::JsonReader;
using base::JsonWriter;

std::string tsm_error_message(const TsmError& e) {
    switch (e.kind) {
        case TsmError::Kind::InvalidJson: return "file không phải JSON hợp lệ: " + e.message;
        case TsmError::Kind::UnsupportedVersion: return "phiên bản .tsm không hỗ trợ: " + e.message;
        case TsmError::Kind::InvalidStructure: return "cấu trúc kỳ phổ không hợp lệ: " + e.message;
    }
    return e.message;
}

std::expected<CanonicalRecord, JsonError> read_canonical_record(JsonReader& r) {
    if (auto ok = r.begin_object("struct CanonicalRecord"); !ok) return std::unexpected(ok.error());
    static constexpr std::string_view kKeys[] = {"tsm_version", "meta", "start_fen", "root", "game_id"};
    CanonicalRecord rec;
    rec.tsm_version = 1;  // documents without a version are version 1
    // One bit per entry of kKeys, in the same order as the switch cases below; a new key needs a
    // place in the array, a larger bitset and search bound, and a case.
    std::bitset<5> seen;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        std::size_t i = 0;
        while (i < 5 && kKeys[i] != **key) ++i;
        // `i` stops at 5 when no declared key matched. The value is kept in `extra` so that
        // writing the record gives it back. A repeated unknown key keeps its last value, whereas a
        // repeated declared key is an error.
        if (i == 5) {
            auto v = r.read_value();
            if (!v) return std::unexpected(v.error());
            rec.extra.insert_or_assign(std::move(**key), std::move(*v));
            continue;
        }
        if (seen[i]) return std::unexpected(r.error(fmt::format("duplicate field `{}`", **key)));
        seen.set(i);
        switch (i) {
            case 0: {
                auto v = r.read_uint(std::numeric_limits<std::uint32_t>::max(), "u32");
                if (!v) return std::unexpected(v.error());
                rec.tsm_version = static_cast<std::uint32_t>(*v);
                break;
            }
            case 1: {
                auto m = deserialize_record_meta(r);
                if (!m) return std::unexpected(m.error());
                rec.meta = std::move(*m);
                break;
            }
            case 2: {
                auto s = r.read_string();
                if (!s) return std::unexpected(s.error());
                rec.start_fen = std::move(*s);
                break;
            }
            case 3: {
                auto n = read_record_node_json(r);
                if (!n) return std::unexpected(n.error());
                rec.root = std::move(*n);
                break;
            }
            case 4: {
                auto g = detail::read_opt_string(r);
                if (!g) return std::unexpected(g.error());
                rec.game_id = std::move(*g);
                break;
            }
        }
    }
    // Indices 1 to 3 are `meta`, `start_fen` and `root`; `tsm_version` and `game_id` may be
    // missing. The first gap is the one reported, so an empty object fails on `meta`.
    for (std::size_t i : {1u, 2u, 3u})
        if (!seen[i]) return std::unexpected(r.error(fmt::format("missing field `{}`", kKeys[i])));
    return rec;
}

std::expected<CanonicalRecord, TsmError> deserialize_canonical_record(std::string_view text,
                                                                      std::optional<std::size_t> max_depth) {
    base::JsonReadOptions opts;
    opts.max_depth = max_depth;
    opts.keep_last_duplicate = true;  // inside `extra` values; declared keys are checked above
    JsonReader r(text, opts);
    auto rec = read_canonical_record(r);
    if (!rec) return std::unexpected(TsmError{TsmError::Kind::InvalidJson, rec.error().text()});
    if (auto end = r.finish(); !end) return std::unexpected(TsmError{TsmError::Kind::InvalidJson, end.error().text()});
    return std::move(*rec);
}

std::expected<CanonicalRecord, TsmError> read_tsm_bytes(std::string_view bytes) {
    if (auto ok = base::validate_utf8(bytes); !ok)
        return std::unexpected(TsmError{TsmError::Kind::InvalidJson, ok.error().message()});
    // The order decides the error kind: a file over the limit that also has a broken UTF-8
    // sequence is reported as InvalidJson, not as too large.
    if (bytes.size() > kTsmMaxBytes)
        return std::unexpected(TsmError{TsmError::Kind::InvalidStructure, "File exceeds 64 MiB"});
    const std::size_t nesting = base::json_bracket_depth(bytes, kTsmMaxNesting);
    if (nesting > kTsmMaxNesting)
        return std::unexpected(TsmError{TsmError::Kind::InvalidStructure, "JSON depth limit"});

    // Up to 193 levels the record is read on the calling thread with that same limit. Deeper input
    // is read with nullopt, which is permitted only because the pre-scan above has already capped
    // nesting at 1040. So 193 stays here and 194 goes to run_deep.
    std::expected<CanonicalRecord, TsmError> rec = nesting <= kTsmReadOnCallerMaxNesting
                                                       ? deserialize_canonical_record(bytes, kTsmReadOnCallerMaxNesting)
                                                       : detail::run_deep([&] {
                                                             return deserialize_canonical_record(bytes, std::nullopt);
                                                         });
    if (!rec) return rec;
    // Checked before the tree, so a parsed file with a newer version is reported as unsupported
    // and not as badly structured. Lower numbers pass, 0 included.
    if (rec->tsm_version > kTsmVersion)
        return std::unexpected(TsmError{TsmError::Kind::UnsupportedVersion,
                                        fmt::format("tsm_version {} > reader {}", rec->tsm_version, kTsmVersion)});
    if (auto ok = validate_record_tree(*rec); !ok)
        return std::unexpected(TsmError{TsmError::Kind::InvalidStructure, ok.error()});
    return rec;
}

void write_canonical_record(JsonWriter& w, const CanonicalRecord& rec) {
    w.begin_object();
    w.key("tsm_version");
    w.uint64(rec.tsm_version);
    w.key("meta");
    write_record_meta_json(w, rec.meta);
    w.key("start_fen");
    w.string(rec.start_fen);
    w.key("root");
    write_record_node_json(w, rec.root);
    // An absent id is left out altogether and not written as null.
    if (rec.game_id) {
        w.key("game_id");
        w.string(*rec.game_id);
    }
    // The reader puts only undeclared keys into `extra`, so in a record that was read none of them
    // repeats a member written above.
    for (const auto& [k, v] : rec.extra) {
        w.key(k);
        w.value(v);
    }
    w.end_object();
}

std::expected<std::string, TsmError> write_tsm_json(const CanonicalRecord& rec) {
    JsonWriter w(base::JsonStyle::Pretty);
    write_canonical_record(w, rec);
    return w.take();
}

std::expected<std::string, TsmError> encode_tsm_record(const CanonicalRecord& rec) {
    auto depth = validate_record_tree(rec);
    if (!depth) return std::unexpected(TsmError{TsmError::Kind::InvalidStructure, depth.error()});
    // A successful validation yields the tree's depth, used here to pick the thread: depth 96 is
    // written directly, 97 through run_deep.
    if (*depth <= kTsmWriteOnCallerMaxDepth) return write_tsm_json(rec);
    return detail::run_deep([&] { return write_tsm_json(rec); });
}

}  // namespace velqa::record
