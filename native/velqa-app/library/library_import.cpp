/*
 * Walks files and folders, reads each record file into memory and turns its games into packed
 * records with a folder path and provenance. The walk picks a route by file extension and passes
 * the bytes to import_sources, which parses them, checks the moves and removes source positions. A
 * game that arrives as a tree and checks out stays a tree; any other is flattened, marked by
 * mark_invalid_moves and rebuilt as a tree where possible, or else kept flat. Problems are
 * gathered in the batch, so one bad file or game does not stop the others. One counter, shared
 * through the recursion, bounds the entries visited.
 */
#include "velqa-app/library/library_import.hpp"

#include "velqa-app/library/fsutil.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/move_text.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-formats/cbl.hpp"
#include "velqa-formats/cbr.hpp"
#include "velqa-formats/user_text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

namespace velqa::app {

namespace {

// Used as run-time format strings, so the compiler does not check the placeholders against the
// arguments: this one takes the exception text, the next two take the game number and then the
// error.
constexpr std::string_view kParserFailedText = "Parser gặp lỗi nội bộ — tệp bị bỏ qua ({})";
constexpr std::string_view kKeptText = "Đã giữ ván {} để sửa — từ chỗ lỗi trở đi các nước bị khóa: {}";
constexpr std::string_view kUnreadableText =
    "Không đọc được ván {}: không có nước đi hợp lệ hay thông tin ván nào (tệp có thể không phải kỳ phổ). "
    "Chi tiết: {}";
// The length is given because the magic ends in a NUL byte: 15 visible characters and the NUL make
// 16, while a view built from the bare literal would stop at 15.
constexpr std::string_view kCbrMagic{"CCBridge Record\0", 16};

// Erased from a record's source metadata. import_sources writes source.sha256 and
// source.record_index anew, which is why it must do so after the stripping.
constexpr std::array<std::string_view, 6> kMetaPositionKeys = {"source.sha256",     "source.record_index",
                                                               "cbl.slot",          "cbl.directory_index",
                                                               "cbl.source_offset", "cbl.source_length"};
// Erased from the text map of a node as well as from the JSON maps of records and nodes.
constexpr std::array<std::string_view, 6> kMapPositionKeys = {"source.sha256", "source.record_index",
                                                              "source.span",   "source.comment_span",
                                                              "source.offset", "source.decoded_offset"};

// Each pair is the provenance key to write, then the metadata key of the library's first game to
// read.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kCblProvenanceKeys = {{
    {"src.lib_guid", "cbl.lib_guid"},
    {"src.from", "cbl.from"},
    {"src.creator", "cbl.creator"},
    {"src.creator_email", "cbl.creator_email"},
    {"src.created", "cbl.created"},
    {"src.modified", "cbl.modified"},
    {"src.remark", "cbl.remark"},
}};

// Only records the problem; the caller decides whether to leave the file, the folder or just the
// one game.
void fail(ImportBatch& batch, const std::string& label, std::string text) {
    batch.failures.push_back({label, std::move(text), 0});
}

// Compares exactly, so the extension has to come without its dot and already in lower case.
bool is_record_extension(std::string_view ext) {
    static constexpr std::array<std::string_view, 16> kRecord = {"tsm",  "cbl",  "cbr",   "xqf",    "pgn", "cbf",
                                                                 "txt",  "mxq",  "che",   "ccm",    "htm", "ubb",
                                                                 "json", "html", "dhtml", "dhtmlxq"};
    return std::find(kRecord.begin(), kRecord.end(), ext) != kRecord.end();
}

// Changes only A to Z and leaves all other bytes alone, independent of the locale.
std::string ascii_fold(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The walk joins names with "/", so the slashes in a label tell how deep the walk has gone below
// its starting path.
std::size_t count_slashes(std::string_view label) {
    return static_cast<std::size_t>(std::count(label.begin(), label.end(), '/'));
}

// Reads a regular file whole without following a final link; refuses one that grew past
// the limit since its status was taken.
enum class ReadOutcome { Read, TooLarge, Failed };
// The size from fstat is only a first guess, as the file may grow or shrink while it is read. err
// is set only when the outcome is Failed.
ReadOutcome read_record_file(const std::filesystem::path& path, std::string& out, int& err) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        err = errno;
        return ReadOutcome::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
        ::close(fd);
        return ReadOutcome::Failed;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kImportMaxRecordFileBytes) {
        ::close(fd);
        return ReadOutcome::TooLarge;
    }
    out.clear();
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    for (;;) {
        // A full buffer is enlarged so that one more read can find the end of the file. Growth
        // stops one byte above the limit: that single extra byte is enough to show that the file
        // is too large.
        if (have == out.size()) {
            if (out.size() > kImportMaxRecordFileBytes) break;
            out.resize(std::min<std::size_t>(out.size() + 65536, kImportMaxRecordFileBytes + 1));
        }
        const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0) {
            // A signal interrupted the read before any byte arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            err = errno;
            ::close(fd);
            return ReadOutcome::Failed;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (have > kImportMaxRecordFileBytes) return ReadOutcome::TooLarge;
    // Cuts off the unused tail left by the last enlargement or by a file that became shorter.
    out.resize(have);
    return ReadOutcome::Read;
}

// The two library lists are not carried over: the walk sorts out .tsb files by itself before
// anything reaches import_sources.
void append_parsed(ImportBatch& batch, ImportBatch&& part) {
    auto move_all = [](auto& to, auto& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    move_all(batch.records, part.records);
    move_all(batch.failures, part.failures);
    move_all(batch.notices, part.notices);
    move_all(batch.flat_records, part.flat_records);
    move_all(batch.diagnostics, part.diagnostics);
}

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

// Splits at both kinds of slash, trims the pieces and drops empty ones, then removes the last
// piece as the file name. "a//b/ c.pgn" gives {a, b}, and a bare file name gives no folders.
std::vector<std::string> folder_path_of(std::string_view name) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Runs one step past the end so that the last piece is closed like the others.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            const auto piece = base::trim_white_space(name.substr(start, i - start));
            if (!piece.empty()) pieces.emplace_back(piece);
            start = i + 1;
        }
    }
    if (!pieces.empty()) pieces.pop_back();
    return pieces;
}

// After the last "." of the final name component; empty without one.
std::string record_file_extension(std::string_view name) {
    const auto sep = name.find_last_of("/\\");
    const auto last = sep == std::string_view::npos ? name : name.substr(sep + 1);
    const auto dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot + 1));
}

bool has_text(std::string_view s) { return !base::trim_white_space(s).empty(); }

// The first error text of a validated record, or none when it is undamaged.
std::optional<std::string> first_error_text(const record::FlatRecord& r) {
    // Node errors take precedence over a root error. A node that is only marked validation.blocked
    // does not count as an error here.
    for (const auto& node : r.nodes) {
        auto it = node.value.ext.find("validation.errors");
        if (it != node.value.ext.end()) return it->second;
    }
    auto it = r.extra.find("validation.root_error");
    if (it != r.extra.end()) return base::write_json(it->second);
    return std::nullopt;
}

// Decides whether a damaged record is worth keeping: one move below the root without a mark is
// enough, and so is some descriptive text. With a root error no move counts, because
// mark_invalid_moves returns before it checks any.
bool damaged_record_usable(const record::FlatRecord& r) {
    if (!r.extra.contains("validation.root_error")) {
        for (const auto& node : r.nodes) {
            if (node.ordinal == 0) continue;
            if (!node.value.ext.contains("validation.errors") && !node.value.ext.contains("validation.blocked"))
                return true;
        }
    }
    const auto& m = r.meta;
    if (has_text(m.title) || has_text(m.red) || has_text(m.black) || has_text(m.event) || has_text(m.date)) return true;
    // Keys that start with "source." do not count as information about the game.
    for (const auto& [key, value] : m.source_metadata)
        if (!key.starts_with("source.")) return true;
    return false;
}

// Edits a copy, since the accessors used here give read-only pointers. A value that is not an
// array stays as it is, as do elements that are not objects.
void strip_object_members(base::Json& value, std::initializer_list<std::string_view> members) {
    const auto* array = value.if_array();
    if (array == nullptr) return;
    base::JsonArray out = *array;
    for (auto& element : out) {
        if (const auto* obj = element.if_object()) {
            base::JsonObject copy = *obj;
            for (auto m : members) {
                auto it = copy.find(m);
                if (it != copy.end()) copy.erase(it);
            }
            element = base::Json(std::move(copy));
        }
    }
    value = base::Json(std::move(out));
}

// What strip_positions does to a record's metadata and its own map, and to one node.
void strip_meta_positions(record::RecordMeta& m, record::JsonMap& extra) {
    auto& meta = m.source_metadata;
    for (auto key : kMetaPositionKeys) {
        auto it = meta.find(key);
        if (it != meta.end()) meta.erase(it);
    }
    // This entry holds JSON as text, so it is parsed, stripped and written back. Text that does
    // not parse is left unchanged.
    if (auto it = meta.find("cbl.library_fields"); it != meta.end()) {
        if (auto parsed = base::parse_json(it->second)) {
            strip_object_members(*parsed, {"span"});
            it->second = base::write_json(*parsed);
        }
    }
    strip_source_positions(extra);
}

void strip_node_positions(record::RecordNode& node) {
    if (node.ext.empty() && node.extra.empty()) return;  // nearly every node
    for (auto key : kMapPositionKeys) {
        auto it = node.ext.find(key);
        if (it != node.ext.end()) node.ext.erase(it);
    }
    strip_source_positions(node.extra);
}

// Diagnostics keep their code, message and node, and lose only the offset into the source.
void strip_positions(record::FlatRecord& r) {
    strip_meta_positions(r.meta, r.extra);
    for (auto& node : r.nodes) {
        strip_node_positions(node.value);
        for (auto& d : node.diagnostics) d.offset.reset();
    }
    for (auto& d : r.diagnostics) d.offset.reset();
}

// Meant to run after mark_invalid_moves, which has rewritten legal moves to coordinates; what is
// still in another notation was refused or blocked. An illegal move in coordinate form does not by
// itself keep a record flat.
bool stays_flat(const record::FlatRecord& r) {
    if (r.nodes.size() > kMaxTreeFormNodes) return true;
    if (r.extra.contains("validation.root_error")) return true;
    for (const auto& node : r.nodes)
        if (node.ordinal != 0 && !is_coordinate_move_text(node.value.move_uci)) return true;
    return false;
}

// What the tree builder checks before building: rows in order from the root, each parent
// before its child, at most 512 levels.
bool tree_buildable(const record::FlatRecord& r) {
    const std::size_t n = r.nodes.size();
    if (n == 0 || n > kMaxTreeFormNodes) return false;
    std::vector<std::uint32_t> depth(n, 0);
    for (std::size_t i = 1; i < n; ++i) {
        const auto& p = r.nodes[i].parent;
        // The parent must be an earlier row, which also guarantees that its depth has been
        // computed before it is used on the next line.
        if (!p || *p >= i) return false;
        depth[i] = depth[*p] + 1;
        if (depth[i] > record::kMaxRecordDepth) return false;
    }
    return true;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. For 18446744073709551615 the last digit 5 gives a
        // bound of 1844674407370955161, which v just meets; a last digit of 6 lowers the bound by
        // one and the text is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Empty when the thrown object does not derive from std::exception.
std::string exception_text(std::exception_ptr p) {
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

}  // namespace

// --- the walk ----------------------------------------------------------------------------

ImportRoute import_route(std::string_view file_name) {
    if (file_name.empty() || file_name == "." || file_name == "..") return ImportRoute::Skip;
    const auto dot = file_name.rfind('.');
    // A leading dot does not start an extension: "game.PGN" is a record, while ".pgn" and a name
    // without a dot are skipped.
    if (dot == std::string_view::npos || dot == 0) return ImportRoute::Skip;
    const auto ext = file_name.substr(dot + 1);
    // The extension must be valid UTF-8; the rest of the name may hold any bytes.
    if (ext.empty() || !base::is_valid_utf8(ext)) return ImportRoute::Skip;
    const auto folded = ascii_fold(ext);
    if (folded == "tsb") return ImportRoute::Library;
    return is_record_extension(folded) ? ImportRoute::Record : ImportRoute::Skip;
}

// Trailing slashes go first because the filename of "/x/games/" would be empty; here it gives
// "games". The root, "." and ".." give an empty label, so their entries are labelled "/name", and
// folder_path_of later drops the empty piece.
std::string import_label(const std::filesystem::path& path) {
    std::string raw = path.native();
    while (raw.size() > 1 && raw.back() == '/') raw.pop_back();
    const std::filesystem::path trimmed(raw);
    const std::string name = trimmed.filename().native();
    if (name == "/" || name == "." || name == "..") return {};
    return base::utf8_lossy(name);
}

void collect_import_sources(const std::filesystem::path& path, const std::string& label, ImportBatch& batch,
                            const formats::ParseOptions& options, std::uint64_t& counter) {
    collect_import_sources(path, label, batch, options, counter, SourceParsers{});
}

// Handles one path and recurses into folders. Failures go into the batch under the path's label,
// and the caller carries on with the next sibling.
void collect_import_sources(const std::filesystem::path& path, const std::string& label, ImportBatch& batch,
                            const formats::ParseOptions& options, std::uint64_t& counter,
                            const SourceParsers& parsers) {
    // A requested stop ends the walk silently: no failure is added, and what the batch already
    // holds stays.
    if (parsers.stop_requested && parsers.stop_requested()) return;
    if (count_slashes(label) > kImportMaxLabelSlashes) {
        fail(batch, label, std::string(kTooDeepText));
        return;
    }
    if (counter >= kImportMaxEntries) {
        fail(batch, label, std::string(kTooManyEntriesText));
        return;
    }
    // Counted before the path is examined, so skipped and unreadable entries use up the limit too.
    ++counter;

    struct stat st {};
    // lstat does not follow links. A symbolic link is thus neither a regular file nor a folder
    // below and is passed over, which also keeps the walk from running in circles.
    if (::lstat(path.c_str(), &st) != 0) {
        fail(batch, label, io_error_text(errno));
        return;
    }

    if (S_ISREG(st.st_mode)) {
        const auto route = import_route(path.filename().native());
        if (route == ImportRoute::Skip) return;
        if (route == ImportRoute::Library) {
            // Libraries are only noted by path; their content is not read during the walk.
            batch.library_files.push_back({label, path});
            return;
        }
        // Spares opening a file that is already too large. read_record_file tests the size again
        // because it may change in between.
        if (static_cast<std::uint64_t>(st.st_size) > kImportMaxRecordFileBytes) {
            fail(batch, label, std::string(kTooLargeText));
            return;
        }
        std::string bytes;
        int err = 0;
        switch (read_record_file(path, bytes, err)) {
            case ReadOutcome::Failed: fail(batch, label, io_error_text(err)); return;
            case ReadOutcome::TooLarge: fail(batch, label, std::string(kTooLargeText)); return;
            case ReadOutcome::Read: break;
        }
        std::vector<ImportSource> one;
        one.push_back({label, std::move(bytes)});
        append_parsed(batch, import_sources(std::move(one), options, parsers));
        // Called once the file's results are in the batch, so that a caller can take the records
        // out before the next file is read.
        if (parsers.after_file) parsers.after_file(batch);
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;

    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        fail(batch, label, io_error_text(errno));
        return;
    }
    // All names are collected and the folder closed before the recursion, so only one folder
    // handle is open however deep the walk goes.
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                // Saved first, because closedir may change errno.
                const int err = errno;
                ::closedir(dir);
                fail(batch, label, io_error_text(err));
                return;
            }
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    // std::string compares bytes as unsigned: raw byte order, a prefix first.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        // Tested before each child so that the folder reports the limit once, rather than once for
        // every name that remains.
        if (counter >= kImportMaxEntries) {
            fail(batch, label, std::string(kTooManyFilesText));
            break;
        }
        collect_import_sources(path / name, label + "/" + base::utf8_lossy(name), batch, options, counter, parsers);
    }
}

ImportBatch run_import_walk(std::span<const std::filesystem::path> paths, const formats::ParseOptions& options,
                            std::atomic<std::uint64_t>* finished) {
    ImportBatch batch;
    // Shared by all starting paths: the entry limit holds for the whole run and not for each path.
    std::uint64_t counter = 0;
    for (const auto& path : paths) {
        collect_import_sources(path, import_label(path), batch, options, counter);
        // Counts starting paths, not files. Relaxed order is enough for a progress number through
        // which no other data is handed over.
        if (finished != nullptr) finished->fetch_add(1, std::memory_order_relaxed);
    }
    return batch;
}

// Passes the tree records to take after each file, so the returned batch has none left. Failures,
// notices, flat records and library files stay in it until the end.
ImportBatch run_import_walk_streamed(std::span<const std::filesystem::path> paths, const formats::ParseOptions& options,
                                     const std::function<void(std::vector<ImportedRecord>)>& take,
                                     std::atomic<std::uint64_t>* finished, std::stop_token stop) {
    SourceParsers parsers;
    parsers.after_file = [&take](ImportBatch& batch) {
        // The exchange leaves an empty list behind, so no record is handed over twice.
        if (!batch.records.empty()) take(std::exchange(batch.records, {}));
    };
    // A token that can never stop installs no check, which spares the walk a call at every entry.
    if (stop.stop_possible()) parsers.stop_requested = [&stop] { return stop.stop_requested(); };
    ImportBatch batch;
    std::uint64_t counter = 0;
    for (const auto& path : paths) {
        if (stop.stop_requested()) break;
        collect_import_sources(path, import_label(path), batch, options, counter, parsers);
        // A path that was cut short by a stop is still counted as finished.
        if (finished != nullptr) finished->fetch_add(1, std::memory_order_relaxed);
    }
    return batch;
}

// --- source parsing ----------------------------------------------------------------------

bool is_coordinate_move_text(std::string_view t) {
    // Tests the form alone: "h2e2" passes, "j2e2" does not because the files end at i. Whether the
    // move is legal is for check_move to find out.
    auto file = [](char c) { return c >= 'a' && c <= 'i'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return t.size() == 4 && file(t[0]) && digit(t[1]) && file(t[2]) && digit(t[3]);
}

// Cuts only the last extension: "set/a.b.cbl" gives "a.b", and ".cbl" gives an empty stem.
std::string file_stem_of(std::string_view name) {
    const auto sep = name.find_last_of("/\\");
    auto last = sep == std::string_view::npos ? name : name.substr(sep + 1);
    const auto dot = last.rfind('.');
    if (dot != std::string_view::npos) last = last.substr(0, dot);
    return std::string(last);
}

void strip_record_positions(record::FlatRecord& record) { strip_positions(record); }

void strip_source_positions(record::JsonMap& map) {
    for (auto key : kMapPositionKeys) {
        auto it = map.find(key);
        if (it != map.end()) map.erase(it);
    }
    auto it = map.find("source.fields");
    if (it == map.end()) return;
    // Moved out before the erase, which invalidates the iterator.
    base::Json value = std::move(it->second);
    map.erase(it);
    strip_object_members(value, {"span", "raw_hex"});
    // Stored under another key, so a second call finds no "source.fields" and leaves the result
    // alone. That happens to nodes which clean_tree_road had stripped before it gave up.
    map.insert_or_assign("import.fields", std::move(value));
}

namespace {

// The check of one move from the position before it: coordinates as they stand, another
// notation resolved and, once it is found legal, rewritten to coordinates with
// "source.notation" keeping the text it had.
std::expected<core::Move, std::string> check_move(const core::Position& before, record::RecordNode& node) {
    if (is_coordinate_move_text(node.move_uci))
        return core::parse_uci_move(before.pieces, before.side_to_move, node.move_uci);
    // Resolving another notation needs the position as FEN text, a cost that coordinate moves
    // avoid.
    auto resolved = core::resolve_move_text(core::write_fen(before.pieces, before.side_to_move), node.move_uci);
    if (!resolved) return std::unexpected(resolved.error());
    auto move = core::parse_uci_move(before.pieces, before.side_to_move, resolved->uci);
    if (move) {
        // The old text must be saved before the next line overwrites it. A move that is refused
        // reaches neither line and keeps the text it came with.
        node.ext.insert_or_assign("source.notation", node.move_uci);
        node.move_uci = resolved->uci;
    }
    return move;
}

// The start position of the check, or the root error it gives the record.
std::expected<core::Position, base::Json> check_start(const std::string& fen) {
    // Two checks in turn: the record receives the error of whichever fails first, and a start
    // position exists only when both pass.
    if (auto root = core::parse_fen_one_general_each(fen); !root) return std::unexpected(base::Json(root.error()));
    auto start = core::parse_fen_position(fen);
    if (!start) return std::unexpected(base::Json("FEN: " + core::fen_error_text(start.error())));
    return std::move(*start);
}

// The road of a game that came as a tree and in which the move check finds nothing to mark:
// what mark_invalid_moves, strip_positions and unflatten_record would make of its flat form,
// made on the tree itself in one walk. False for any game that road would mark, keep flat or
// refuse to build as a tree: it then takes that road, from a tree changed only as the road
// changes it too (moves before the first it cannot play rewritten to coordinates, the nodes
// up to there without their source positions, which that road drops again).
bool clean_tree_road(record::CanonicalRecord& r) {
    if (r.meta.source_format == record::SourceFormat::Cbl) return false;  // may be a library entry
    if (r.extra.contains("validation.root_error")) return false;
    auto start = check_start(r.start_fen);
    if (!start) return false;
    struct Visit {
        record::RecordNode* node;
        std::size_t depth;
    };
    std::vector<core::Position> line{std::move(*start)};  // the position after each depth's move
    // The stack holds pointers into the tree, which stay valid because no child list changes its
    // size during the walk.
    std::vector<Visit> stack{{&r.root, 0}};
    std::size_t nodes = 0;
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        // The same limits on nodes and depth that tree_buildable applies to rows.
        if (++nodes > kMaxTreeFormNodes || v.depth > record::kMaxRecordDepth) return false;
        record::RecordNode& node = *v.node;
        if (node.ext.contains("validation.errors")) return false;
        if (v.depth != 0) {
            const auto move = check_move(line[v.depth - 1], node);  // a legal move is in coordinates
            if (!move) return false;
            // Grows when a depth is reached for the first time. It must come before the two
            // references below, since growing may move the positions.
            if (line.size() == v.depth) line.emplace_back();
            const core::Position& before = line[v.depth - 1];
            core::Position& after = line[v.depth];
            // Overwrites the position of an earlier sibling, whose subtree has been finished by
            // now, and reuses its storage.
            after.pieces.assign(before.pieces.begin(), before.pieces.end());
            after.side_to_move = core::opponent(before.side_to_move);
            core::apply_move_in_place(after.pieces, *move);
        }
        // Stripped only after the move has passed: a refused node goes on to mark_invalid_moves
        // with its source.offset still present for the diagnostic.
        strip_node_positions(node);
        // Pushed in reverse so that the first child is taken next and a line is walked to its end
        // before its siblings.
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back({&*it, v.depth + 1});
    }
    // Left until the whole tree has passed, so that a game sent down the other road still has its
    // metadata as read.
    strip_meta_positions(r.meta, r.extra);
    r.tsm_version = record::kTsmVersion;
    return true;
}

}  // namespace

// Marks a record in place. Take rows 0, 1 (parent 0), 2 (parent 1), 3 (parent 2) and 4 (parent 1),
// where move 2 is illegal: 2 gets validation.errors and a diagnostic, 3 gets validation.blocked,
// and 4 is checked as usual from the position after 1. A bad start position gives only the root
// error.
void mark_invalid_moves(record::FlatRecord& record) {
    auto start = check_start(record.start_fen);
    if (!start) {
        record.extra.insert_or_assign("validation.root_error", std::move(start.error()));
        return;
    }
    // Positions are carried as piece lists: coordinate moves, nearly all of them, are checked
    // and played without writing and reading FEN text at every node. The stack's slots are
    // kept when popped, so a line's positions reuse the lists of the line before.
    struct Entry {
        std::uint64_t ordinal = 0;
        // False for a marked node, whose children are then blocked unchecked. Its position may be
        // left over from an earlier use of the slot and must not be read.
        bool valid = false;
        core::Position position;
    };
    std::vector<Entry> stack;
    std::size_t depth = 0;
    // A new top slot; references into the stack are not held across it.
    auto push = [&](std::uint64_t ordinal) -> Entry& {
        // depth counts the slots in use and may be smaller than the stack's size, so a popped slot
        // is taken again before a new one is added.
        if (depth == stack.size()) stack.emplace_back();
        Entry& e = stack[depth++];
        e.ordinal = ordinal;
        e.valid = false;
        return e;
    };
    for (auto& node : record.nodes) {
        if (node.ordinal == 0) {
            depth = 0;
            Entry& root = push(0);
            root.valid = true;
            root.position = *start;
            continue;
        }
        while (depth != 0 && (!node.parent || stack[depth - 1].ordinal != *node.parent)) --depth;
        auto& ext = node.value.ext;
        // The loop above has popped down to the parent. If it emptied the stack, the parent is not
        // on the current line, and the node is blocked like one below an illegal move.
        if (depth == 0 || !stack[depth - 1].valid) {
            ext.insert_or_assign("validation.blocked", "ancestor has invalid move");
            // A blocked node is pushed too, so that its children find their parent and are blocked
            // in turn.
            push(node.ordinal);
            continue;
        }
        const auto move = check_move(stack[depth - 1].position, node.value);
        if (!move) {
            ext.insert_or_assign("validation.errors", move.error());
            std::optional<std::uint64_t> offset;
            // An offset that is not a plain number leaves the diagnostic without one.
            if (auto it = ext.find("source.offset"); it != ext.end()) offset = parse_unsigned(it->second);
            node.diagnostics.push_back({"illegal-move", move.error(), node.ordinal, offset});
            push(node.ordinal);
            continue;
        }
        const std::size_t from = depth - 1;
        Entry& after = push(node.ordinal);
        const core::Position& prior = stack[from].position;
        after.valid = true;
        after.position.pieces.assign(prior.pieces.begin(), prior.pieces.end());
        after.position.side_to_move = core::opponent(prior.side_to_move);
        core::apply_move_in_place(after.position.pieces, *move);
    }
}

// Lists the diagnostics of an already marked record: those of the nodes in row order, then the
// root error, reported for node 0. The index appears in the messages exactly as given.
std::vector<formats::ImportDiagnostic> import_record_from_source(std::uint64_t index,
                                                                 const record::FlatRecord& record) {
    std::vector<formats::ImportDiagnostic> out;
    for (const auto& node : record.nodes) {
        // Read from the node's "source.span", so this has to run before strip_positions removes
        // it. All diagnostics of one node share the span, and an unreadable one is left out.
        std::optional<formats::SourceSpan> span;
        if (auto it = node.value.extra.find("source.span"); it != node.value.extra.end())
            if (auto s = formats::source_span_from_json(it->second)) span = std::move(*s);
        for (const auto& d : node.diagnostics) {
            formats::ImportDiagnostic entry;
            entry.code = d.code;
            entry.message = fmt::format("record {}: {}", index, d.message);
            entry.field = "move";
            if (d.node) entry.node = std::to_string(*d.node);
            entry.span = span;
            out.push_back(std::move(entry));
        }
    }
    if (auto it = record.extra.find("validation.root_error"); it != record.extra.end()) {
        formats::ImportDiagnostic entry;
        entry.code = "invalid-root";
        entry.message = fmt::format("record {}: {}", index, base::write_json(it->second));
        entry.field = "fen";
        entry.node = "0";
        out.push_back(std::move(entry));
    }
    return out;
}

// Handles each source on its own: read, check and pack its games, then attach folders, provenance
// and the kept file. A reader that throws costs only its own source.
ImportBatch import_sources(std::vector<ImportSource> sources, const formats::ParseOptions& options,
                           const SourceParsers& parsers) {
    ImportBatch batch;
    for (auto& source : sources) {
        // Used for comparing endings and for the family name; messages and folders keep the name
        // as given.
        const std::string lower = base::lower_case(source.name);
        if (ends_with(lower, ".tsb")) {
            // Passed on with its bytes, unparsed.
            batch.library_sources.push_back(std::move(source));
            continue;
        }
        std::vector<std::string> folders = folder_path_of(source.name);
        const bool from_cbl = ends_with(lower, ".cbl");

        formats::ImportArtifact artifact;
        // The text and tree readers' games, before their flat form (not with a test's reader).
        std::vector<formats::TreeResult> read_trees;
        try {
            const std::string_view bytes = source.bytes;
            // A large file with this magic goes straight to the CBR reader as a single record,
            // unless a record range was asked for. The result joins artifact.records and is
            // treated like those of the other readers.
            if (bytes.size() > kDirectCbrBytes && bytes.starts_with(kCbrMagic) && !options.record_range) {
                artifact.options = options;
                artifact.parser_revision = std::string(formats::kParserRevision);
                artifact.records.push_back(parsers.parse_cbr_record ? parsers.parse_cbr_record(bytes)
                                                                    : formats::parse_cbr_record(bytes, false));
            } else if (parsers.import_artifact) {
                artifact = parsers.import_artifact(source.name, bytes, options);
            } else {
                artifact = formats::read_import_artifact(source.name, bytes, options, read_trees);
            }
        } catch (...) {
            fail(batch, source.name,
                 fmt::format(fmt::runtime(kParserFailedText), exception_text(std::current_exception())));
            continue;
        }

        // The file is kept with its games so that a repair reads the very bytes again.
        auto kept = std::make_shared<KeptRecordFile>();
        kept->name = source.name;
        kept->family = "record:" + record_file_extension(lower);
        // Hashes the bytes before they are moved into the kept file further down.
        kept->key = base::sha256_hex(source.bytes);
        const std::string& key = kept->key;

        // Games are packed as they are made: a run holds every game of its files.
        std::vector<std::pair<std::uint64_t, PackedFlatRecord>> flat;
        std::vector<PackedRecord> trees;
        std::optional<record::TextMap> first_tree_meta;
        std::optional<record::TextMap> first_flat_meta;
        // A library's own entries are no games: their title and introduction stay with the
        // library's folder.
        FolderProvenance entries;
        auto take_tree = [&](record::CanonicalRecord& tree) {
            if (from_cbl && !first_tree_meta) first_tree_meta = tree.meta.source_metadata;
            trees.emplace_back(tree);
        };
        // i counts from zero within the source. Stored keys use it as it is, while messages add
        // one: the third game is shown as 3 and stored as record_index 2.
        auto take_flat = [&](std::size_t i, record::FlatRecord r) {
            // Returns before the move check, so an entry without moves is not reported as an
            // unreadable game. An entry at index 0 stores its title as "src.entry.0.title".
            if (formats::is_cbl_library_entry(r)) {
                if (has_text(r.meta.title)) entries[fmt::format("src.entry.{}.title", i)] = r.meta.title;
                if (const auto& note = r.nodes.empty() ? std::nullopt : r.nodes[0].value.comment_external;
                    note && has_text(*note))
                    entries[fmt::format("src.entry.{}.comment", i)] = *note;
                return;
            }
            mark_invalid_moves(r);
            if (auto error = first_error_text(r)) {
                // A damaged game ends in one of two ways: as a failure when nothing in it is
                // usable, or kept with a notice for the user.
                if (!damaged_record_usable(r)) {
                    fail(batch, source.name, fmt::format(fmt::runtime(kUnreadableText), i + 1, *error));
                    return;
                }
                batch.notices.push_back({source.name, fmt::format(fmt::runtime(kKeptText), i + 1, *error), 0});
            }
            // Must come before the two inserts below, because stripping erases those same keys.
            strip_positions(r);
            r.meta.source_metadata.insert_or_assign("source.sha256", key);
            r.meta.source_metadata.insert_or_assign("source.record_index", std::to_string(i));
            if (!stays_flat(r)) {
                // The tree builder takes the record over; a copy is kept only when it might refuse.
                record::FlatRecord copy = tree_buildable(r) ? std::move(r) : r;
                if (auto tree = record::unflatten_record(std::move(copy))) {
                    take_tree(*tree);
                    return;
                }
            }
            if (from_cbl && !first_flat_meta) first_flat_meta = r.meta.source_metadata;
            flat.emplace_back(i, PackedFlatRecord(r));
        };
        for (std::size_t i = 0; i < artifact.records.size(); ++i) {
            auto& result = artifact.records[i];
            if (!result) {
                // The readers' texts are English (kept sources store them); the user reads the sentence.
                fail(batch, source.name, formats::record_error_user_text(result.error()));
                continue;
            }
            take_flat(i, std::move(*result));
        }
        for (std::size_t i = 0; i < read_trees.size(); ++i) {
            auto& result = read_trees[i];
            if (!result) {
                fail(batch, source.name, formats::record_error_user_text(result.error()));
                continue;
            }
            if (clean_tree_road(*result)) {
                // Written after clean_tree_road, which has just erased both keys, to match what
                // take_flat stores.
                result->meta.source_metadata.insert_or_assign("source.sha256", key);
                result->meta.source_metadata.insert_or_assign("source.record_index", std::to_string(i));
                take_tree(*result);
            } else {
                take_flat(i, record::flatten_record_tree(std::move(*result)));
            }
        }

        FolderProvenance provenance;
        if (from_cbl) {
            // The first game that became a tree provides the library's metadata, even if a flat
            // game stood before it; flat games serve only when there is no tree.
            const record::TextMap* first_meta = nullptr;
            if (first_tree_meta)
                first_meta = &*first_tree_meta;
            else if (first_flat_meta)
                first_meta = &*first_flat_meta;
            std::string lib_name;
            if (first_meta != nullptr)
                if (auto it = first_meta->find("cbl.lib_name"); it != first_meta->end() && has_text(it->second))
                    lib_name = it->second;
            // Without a usable library name the file's stem takes its place: "sets/a.cbl" then
            // puts its games into the folders sets and a.
            if (lib_name.empty()) lib_name = file_stem_of(source.name);
            folders.push_back(lib_name);
            provenance["src.format"] = "cbl";
            provenance["src.file_name"] = file_stem_of(source.name);
            provenance["src.lib_name"] = lib_name;
            if (first_meta != nullptr)
                for (const auto& [to, from] : kCblProvenanceKeys)
                    if (auto it = first_meta->find(from); it != first_meta->end())
                        provenance[std::string(to)] = it->second;
            provenance.merge(entries);
        }

        // A source that yielded no game leaves only its failures in the batch; its provenance and
        // library entries are dropped.
        if (flat.empty() && trees.empty()) continue;
        kept->bytes = std::move(source.bytes);
        // Moving the pointer does not move the object, so the reference key from above stays valid
        // for the loop below.
        const KeptRecordFilePtr shared = std::move(kept);
        // Every game gets its own copy of folders and provenance, while the file's bytes are held
        // once and shared. Flat records carry hash and index as fields of their own, trees only in
        // their metadata.
        for (auto& [index, r] : flat)
            batch.flat_records.push_back({std::move(r), key, index, from_cbl, folders, provenance, shared});
        for (auto& tree : trees) batch.records.push_back({std::move(tree), folders, provenance, from_cbl, shared});
    }
    return batch;
}

}  // namespace velqa::app
