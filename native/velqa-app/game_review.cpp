/*
 * Saves the game review's engine answers as JSON, reads them back, and decides whether a stored
 * file may serve the review at hand. The file name comes from a game key and a settings key,
 * hashed together and placed in the reviews folder. A stored file is parsed into a ReviewFile, and
 * take_over_review_file then compares its version, start position and moves with the current game
 * before handing over the answers. The writer and the parser share field names but no common
 * table, so a change of format has to be made in both. The functions keep no state between calls.
 */
#include "velqa-app/game_review.hpp"

#include <fmt/format.h>

#include <limits>

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-books/sqlite_rows.hpp"
#include "velqa-record/json_struct.hpp"

namespace velqa::app {

// These stand before the unnamed namespace because a declaration inside it would get internal
// linkage and no longer refer to the arrays the linker supplies.
extern const char kBuiltinNnueSha256[];
extern const char kBuiltinPolicySha256[];

namespace {

using base::JsonReader;
using base::JsonWriter;
using record::StructRead;

// An absent number still produces a value, null, so the key before it is not left dangling. The
// sign of T picks the writer call: int32 scores widen to int64 and the uint32 depth to uint64,
// both without loss.
template <class T>
void opt_int(JsonWriter& w, const std::optional<T>& v) {
    if (!v) w.null();
    else if constexpr (std::is_signed_v<T>) w.int64(*v);
    else w.uint64(*v);
}

// take_null has three outcomes: an error, a null it has consumed, or no null, in which case the
// number is still waiting to be read. The range given to read_int is what makes the narrowing cast
// lossless.
std::expected<std::optional<std::int32_t>, base::JsonError> read_opt_i32(JsonReader& r) {
    auto null = r.take_null();
    if (!null) return std::unexpected(null.error());
    if (*null) return std::optional<std::int32_t>();
    auto v = r.read_int(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
    if (!v) return std::unexpected(v.error());
    return std::optional<std::int32_t>(static_cast<std::int32_t>(*v));
}

std::expected<std::vector<std::string>, base::JsonError> read_texts(JsonReader& r) {
    return record::read_sequence(r, [](JsonReader& rr) { return rr.read_string(); });
}

std::expected<SavedLine, base::JsonError> read_line(JsonReader& r) {
    static constexpr std::string_view keys[] = {"pv", "cp", "mate", "depth"};
    SavedLine line;
    // The callback receives a position in keys, so the order of that array and the case labels
    // must stay in step. The mask has bit 0 set, for pv, the one field here that is not optional.
    auto ok = record::read_struct(r, "struct SavedLine", keys, 1, std::bitset<record::kMaxStructMembers>(1),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                      case 0: return record::assign(read_texts(r), line.pv);
                                      case 1: return record::assign(read_opt_i32(r), line.cp);
                                      case 2: return record::assign(read_opt_i32(r), line.mate);
                                      // Position 3 is depth. It is read in place because its
                                      // range, 0 to 4294967295, does not fit read_opt_i32; a null
                                      // leaves the field empty.
                                      default: {
                                          auto null = r.take_null();
                                          if (!null) return std::unexpected(null.error());
                                          if (*null) return std::monostate{};
                                          auto d = r.read_uint(std::numeric_limits<std::uint32_t>::max(), "u32");
                                          if (!d) return std::unexpected(d.error());
                                          line.depth = static_cast<std::uint32_t>(*d);
                                          return std::monostate{};
                                      }
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error());
    return line;
}

std::expected<SavedEval, base::JsonError> read_eval(JsonReader& r) {
    static constexpr std::string_view keys[] = {"cp", "mate", "best", "lines"};
    SavedEval e;
    // The value 8 sets bit 3, which is lines; cp, mate and best can be absent.
    auto ok = record::read_struct(r, "struct SavedEval", keys, 4, std::bitset<record::kMaxStructMembers>(8),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                      case 0: return record::assign(read_opt_i32(r), e.cp);
                                      case 1: return record::assign(read_opt_i32(r), e.mate);
                                      // A null leaves best unset, which stays distinct from an
                                      // empty string: that would be stored as a present value.
                                      case 2: {
                                          auto null = r.take_null();
                                          if (!null) return std::unexpected(null.error());
                                          if (*null) return std::monostate{};
                                          auto s = r.read_string();
                                          if (!s) return std::unexpected(s.error());
                                          e.best = std::move(*s);
                                          return std::monostate{};
                                      }
                                      default: return record::assign(record::read_sequence(r, read_line), e.lines);
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error());
    return e;
}

// Reads an object whose keys are plies in decimal. An empty result from next_key marks the end of
// the object, so "{}" gives an empty map, while one bad key or answer fails the whole read.
std::expected<std::map<std::uint64_t, SavedEval>, base::JsonError> read_evals(JsonReader& r) {
    if (auto ok = r.begin_object("a map"); !ok) return std::unexpected(ok.error());
    std::map<std::uint64_t, SavedEval> out;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return out;
        const auto ply = books::parse_decimal_u64(**key);
        // The sign is checked apart from the number, so "+3" is an error and does not become ply
        // 3.
        if (!ply || (**key)[0] == '+') return std::unexpected(r.error(fmt::format("invalid ply `{}`", **key)));
        auto e = read_eval(r);
        if (!e) return std::unexpected(e.error());
        // Were a ply to come twice, the later answer would replace the earlier one. The map also
        // puts the plies in numeric order, whatever their order in the text.
        out.insert_or_assign(*ply, std::move(*e));
    }
}

}  // namespace

// Level 20, 1900 ms and 4 lines give "learning-l20-auto-1900ms-pv4", the same text as
// kReviewSettingsKey. The text goes into the cache key, so a change of format leads to other file
// names.
std::string review_settings_key(int level, int auto_ms, int pv) {
    return fmt::format("learning-l{}-auto-{}ms-pv{}", level, auto_ms, pv);
}

// This text can become part of the cache key through review_game_key, so its spacing and brackets
// matter. An id without bytes gives "NodeId([])".
std::string node_id_debug_text(const record::NodeId& id) {
    std::string out = "NodeId([";
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i) out += ", ";
        // The cast to unsigned char comes first, so the byte 0xC3 prints as 195 where a signed
        // char would give -61.
        out += std::to_string(static_cast<unsigned>(static_cast<unsigned char>(id.bytes[i])));
    }
    return out + "])";
}

std::string review_game_key(const std::optional<std::string>& library_key, const record::NodeId& root_id) {
    return library_key ? *library_key : node_id_debug_text(root_id);
}

// Hashing gives a name of fixed length made of plain hex digits, whatever characters the game key
// holds. The cut keeps 128 of the digest's 256 bits.
std::string review_cache_key(std::string_view game_key, std::string_view settings_key) {
    return base::sha256_hex(fmt::format("{}|{}", game_key, settings_key)).substr(0, 32);
}

std::filesystem::path review_file_path(const std::filesystem::path& data_dir, std::string_view file_key) {
    return data_dir / "reviews" / (std::string(file_key) + ".json");
}

// take_over_review_file compares identities as whole texts, so the order and spelling of the keys
// count as much as the digests: a change to either marks the stored answers as stale.
std::string review_engine_identity() {
    JsonWriter w;
    w.begin_object();
    w.key("engine");
    w.string("Tarsu B");
    w.key("nnue_sha256");
    w.string(kBuiltinNnueSha256);
    w.key("policy_architecture");
    w.string("global-attention-v1");
    w.key("policy_sha256");
    w.string(kBuiltinPolicySha256);
    w.end_object();
    return w.take();
}

std::string review_file_json(const ReviewFile& f) {
    JsonWriter w;
    w.begin_object();
    w.key("version");
    w.uint64(f.version);
    w.key("engine");
    w.string(f.engine);
    w.key("root_fen");
    w.string(f.root_fen);
    w.key("from_start");
    w.boolean(f.from_start);
    w.key("moves");
    w.begin_array();
    for (const auto& m : f.moves) w.string(m);
    w.end_array();
    w.key("evals");
    w.begin_object();
    for (const auto& [ply, e] : f.evals) {
        // JSON keys must be strings, so the ply is written in decimal, and read_evals turns it
        // back into a number.
        w.key(std::to_string(ply));
        w.begin_object();
        w.key("cp");
        opt_int(w, e.cp);
        w.key("mate");
        opt_int(w, e.mate);
        w.key("best");
        if (e.best) w.string(*e.best);
        else w.null();
        w.key("lines");
        w.begin_array();
        for (const auto& l : e.lines) {
            w.begin_object();
            w.key("pv");
            w.begin_array();
            for (const auto& m : l.pv) w.string(m);
            w.end_array();
            w.key("cp");
            opt_int(w, l.cp);
            w.key("mate");
            opt_int(w, l.mate);
            w.key("depth");
            opt_int(w, l.depth);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_object();
    w.end_object();
    return w.take();
}

std::expected<ReviewFile, std::string> parse_review_file(std::string_view text) {
    static constexpr std::string_view keys[] = {"version", "engine", "root_fen", "from_start", "moves", "evals"};
    JsonReader r(text);
    ReviewFile f;
    // The mask 0x3f sets the six low bits, one for each entry of keys, as ReviewFile has no
    // optional field.
    auto ok = record::read_struct(r, "struct ReviewFile", keys, 6, std::bitset<record::kMaxStructMembers>(0x3f),
                                  [&](std::size_t i) -> StructRead {
                                      switch (i) {
                                      case 0: {
                                          // Accepts the whole uint32 range; the test for version 1
                                          // is left to take_over_review_file.
                                          auto v = r.read_uint(std::numeric_limits<std::uint32_t>::max(), "u32");
                                          if (!v) return std::unexpected(v.error());
                                          f.version = static_cast<std::uint32_t>(*v);
                                          return std::monostate{};
                                      }
                                      case 1: return record::assign(r.read_string(), f.engine);
                                      case 2: return record::assign(r.read_string(), f.root_fen);
                                      case 3: return record::assign(r.read_bool(), f.from_start);
                                      case 4: return record::assign(read_texts(r), f.moves);
                                      default: return record::assign(read_evals(r), f.evals);
                                      }
                                  });
    if (!ok) return std::unexpected(ok.error().text());
    // The struct read ends at its closing bracket, so text left after it is caught here and fails
    // the parse.
    if (auto done = r.finish(); !done) return std::unexpected(done.error().text());
    return f;
}

std::optional<ReviewFile> read_review_file(const std::filesystem::path& path) {
    const auto read = base::read_file_if_present(path);
    if (read.kind != base::FileRead::Kind::Read) return std::nullopt;
    auto f = parse_review_file(read.bytes);
    if (!f) return std::nullopt;
    return std::move(*f);
}

std::expected<void, std::string> write_review_file(const std::filesystem::path& path, const ReviewFile& file) {
    // The folder must exist before the atomic write, which places its temporary file there. A
    // nonzero result is a system error number.
    if (int e = base::make_folders(path.parent_path()); e != 0) return std::unexpected(base::system_error_text(e));
    return base::write_file_atomic(path, review_file_json(file));
}

std::optional<ReviewTakeOver> take_over_review_file(const std::optional<ReviewFile>& stored, std::string_view root_fen,
                                                    const std::vector<std::string>& moves, bool from_start,
                                                    std::string_view identity) {
    // The test for a stored file comes first, since the others dereference it. Moves must match in
    // full: a review of 40 moves is not taken over once the game has 41.
    if (!stored || stored->version != 1 || stored->root_fen != root_fen || stored->moves != moves ||
        stored->from_start != from_start)
        return std::nullopt;
    // Another engine does not refuse the file; its answers are copied and marked stale.
    return ReviewTakeOver{stored->evals, stored->engine != identity};
}

}  // namespace velqa::app
