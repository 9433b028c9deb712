// records: reads outside record files through the import entry.
//   records show [--encoding E] [--range A:B] [--inactive] [--json] FILE
//   records show --legacy FILE        (the earlier readers, as record repair's baseline)
//   records compare FILE              (per record, the keys in which the two revisions differ)
//   records convert FILE OUT          (by OUT's extension: .pgn and .cbl take every record
//                                      read, .xqf and .tsm exactly one)
// Moves written in another notation are resolved to coordinates as a library import does
// before they are exported; show --json gives that resolved main line beside each record.
#include "kifu-book-v2-before-fixes/legacy.hpp"
#include "velqa-app/library/library_import.hpp"
#include "velqa-base/atomic_file.hpp"
#include "velqa-base/json.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-formats/artifact.hpp"
#include "velqa-formats/cbl.hpp"
#include "velqa-formats/export/writers.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/user_text.hpp"
#include "velqa-record/tsm.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace velqa;

// Exit codes across the commands: 2 for a command line that cannot be used, 1 for a file that
// cannot be read or written or a record that could not be converted, 0 otherwise.
int usage() {
    std::fputs(
        "usage: records show [--encoding E] [--range A:B] [--inactive] [--json] FILE\n"
        "       records show --legacy [--json] FILE\n"
        "       records compare FILE\n"
        "       records convert FILE OUT.{pgn,cbl,xqf,tsm}\n",
        stderr);
    return 2;
}

bool read_file(const std::string& path, std::string& out) {
    std::error_code ec;
    // The error_code overload turns a missing path into a plain false instead of an exception, and
    // a directory is turned away before the stream tries to open it.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Accepts the text only when all of it is one decimal number that fits: "12x" stops early, an
// empty text has no digits and a too large value sets ec, so each returns false.
bool parse_u64(std::string_view s, std::uint64_t& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

// Short and on one line: line breaks shown as \n, long texts cut.
std::string one_line(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    // The limit is on bytes written, not on characters read. If byte 80 is the first of a
    // three-byte UTF-8 character, the loop ends there and the one after it copies the two
    // continuation bytes, so the cut text is 82 bytes long before the dots.
    for (; i < text.size() && out.size() < 80; ++i) {
        if (text[i] == '\n')
            out += "\\n";
        else if (text[i] != '\r')
            out.push_back(text[i]);
    }
    // Cut at a character boundary.
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) out.push_back(text[i++]);
    if (i < text.size()) out += "...";
    return out;
}

// Follows first_child links from node 0, which holds the start and no move of its own, so
// variations (the other children) are not visited. plies is reset first and is therefore valid
// even for a record without nodes.
std::string main_line(const record::FlatRecord& r, std::size_t& plies) {
    std::string out;
    plies = 0;
    if (r.nodes.empty()) return out;
    std::optional<std::uint64_t> at = r.nodes[0].first_child;
    // Child links are indexes into nodes. One that points past the end finishes the line instead
    // of reading outside the vector.
    while (at && *at < r.nodes.size()) {
        if (!out.empty()) out.push_back(' ');
        out += r.nodes[*at].value.move_uci;
        ++plies;
        at = r.nodes[*at].first_child;
    }
    return out;
}

// A missing key and an empty value look the same to the caller. The view points into the node's
// own map, so it must not outlive the record.
std::string_view ext_text(const record::FlatNode& n, std::string_view key) {
    const auto it = n.value.ext.find(key);
    return it == n.value.ext.end() ? std::string_view() : std::string_view(it->second);
}

// The first move left in another notation after the import's check: the move text and
// why it was not resolved. Such a record cannot be written in coordinates.
std::optional<std::pair<std::string, std::string>> unresolved_move(const record::FlatRecord& r) {
    // A reason stored for the record as a whole, used below when a move carries none of its own. A
    // value that is not a string is shown as its JSON text.
    std::string root_error;
    if (auto it = r.extra.find(std::string_view("validation.root_error")); it != r.extra.end())
        root_error = it->second.if_string() ? *it->second.if_string() : base::write_json(it->second);
    for (const auto& n : r.nodes) {
        // This goes over every node, variations included, because an export writes the whole tree;
        // resolved_main_line looks only at the first line. Ordinal 0 is the root, which has no
        // move to check.
        if (n.ordinal == 0 || app::is_coordinate_move_text(n.value.move_uci)) continue;
        std::string_view why = ext_text(n, "validation.errors");
        // The node's own errors come first, then what blocked it, then the record's root error.
        // The result is copied into a string because root_error ends with this function.
        if (why.empty()) why = ext_text(n, "validation.blocked");
        return std::pair{n.value.move_uci, std::string(why.empty() ? std::string_view(root_error) : why)};
    }
    return std::nullopt;
}

// The main line of a record as the import resolves it, up to its first move that does not
// resolve; the error is that move's text, empty when the whole line resolved.
std::pair<std::string, std::string> resolved_main_line(record::FlatRecord r) {
    // The marking changes the record, which is why it is taken by value: the caller's record keeps
    // its moves as they were read.
    app::mark_invalid_moves(r);
    // With a root error no move can be trusted to follow from the start, so the line is returned
    // empty with that error as the reason.
    if (auto it = r.extra.find(std::string_view("validation.root_error")); it != r.extra.end())
        return {std::string(), it->second.if_string() ? *it->second.if_string() : base::write_json(it->second)};
    std::string line;
    std::optional<std::uint64_t> at = r.nodes.empty() ? std::nullopt : r.nodes[0].first_child;
    while (at && *at < r.nodes.size()) {
        const auto& n = r.nodes[*at];
        // The moves gathered so far go back with the reason. If the third move has an error, the
        // line holds the first two.
        if (const auto why = ext_text(n, "validation.errors"); !why.empty()) return {line, std::string(why)};
        if (!line.empty()) line.push_back(' ');
        line += n.value.move_uci;
        at = n.first_child;
    }
    return {line, std::string()};
}

void print_record(std::size_t i, const record::FlatRecord& r) {
    const auto& m = r.meta;
    fmt::print("record {}: format {}\n", i, record::source_format_name(m.source_format));
    auto field = [](std::string_view label, const std::string& v) {
        if (!v.empty()) fmt::print("  {}: {}\n", label, v);
    };
    field("title", m.title);
    field("red", m.red);
    field("black", m.black);
    field("event", m.event);
    field("date", m.date);
    fmt::print("  result: {}{}\n", record::game_result_name(m.result),
               m.result_text.empty() ? "" : " (" + m.result_text + ")");
    fmt::print("  start: {}\n", r.start_fen);
    std::size_t plies = 0;
    const std::string line = main_line(r, plies);
    fmt::print("  nodes: {}, main line {} plies\n", r.nodes.size(), plies);
    if (!line.empty()) fmt::print("  moves: {}\n", line);
    std::size_t comments = 0;
    // A set, so a key used by many nodes is listed once and the keys print in sorted order. It
    // gathers the names from both ext and extra.
    std::set<std::string> node_keys;
    for (const auto& n : r.nodes) {
        if (n.value.comment_external && !n.value.comment_external->empty()) {
            // Only the first three comments are printed, each cut to one line, while the counter
            // goes on so that the total below covers them all.
            if (comments < 3) fmt::print("  comment at node {}: {}\n", n.ordinal, one_line(*n.value.comment_external));
            ++comments;
        }
        for (const auto& [k, v] : n.value.ext) node_keys.insert(k);
        for (const auto& [k, v] : n.value.extra) node_keys.insert(k);
    }
    fmt::print("  comments: {}\n", comments);
    for (const auto& [k, v] : m.source_metadata) fmt::print("  meta {} = {}\n", k, v);
    if (auto it = r.extra.find(std::string_view("source.fields")); it != r.extra.end() && it->second.if_array()) {
        std::size_t empty = 0;
        for (const auto& f : *it->second.if_array()) {
            auto sf = formats::source_field_from_json(f);
            if (!sf) continue;
            // Empty fields are only counted, to keep the listing short. One that is empty but had
            // replacements made is still printed, since that tells something about how it was
            // decoded.
            if (sf->text.empty() && !sf->replacement_used) {
                ++empty;
                continue;
            }
            fmt::print("  field {} [{} {}+{}] {}{}: {}\n", sf->name, sf->span.space, sf->span.offset, sf->span.length,
                       formats::encoding_name(sf->encoding), sf->replacement_used ? " replaced" : "",
                       one_line(sf->text));
        }
        if (empty) fmt::print("  fields left empty: {}\n", empty);
    }
    if (!node_keys.empty()) {
        std::string keys;
        for (const auto& k : node_keys) keys += (keys.empty() ? "" : ", ") + k;
        fmt::print("  node keys: {}\n", keys);
    }
}

void print_text(const std::string& path, std::size_t size, const formats::ImportArtifact& a) {
    fmt::print("file: {} ({} bytes)\nparser: {}\nrecords: {}\n", path, size, a.parser_revision, a.records.size());
    // The library import leaves a library's own entries out of its games.
    std::vector<std::string> entries;
    // Entries that failed to read hold an error instead of a record, so they are tested before
    // being dereferenced. The index is kept as text for the join below.
    for (std::size_t i = 0; i < a.records.size(); ++i)
        if (a.records[i] && formats::is_cbl_library_entry(*a.records[i])) entries.push_back(std::to_string(i));
    // The games figure subtracts only the library entries: 10 records with one entry give 9, and a
    // record that failed to read is still among those 9.
    if (!entries.empty())
        fmt::print("games: {} (library entries, not games: record {})\n", a.records.size() - entries.size(),
                   fmt::join(entries, ", "));
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        if (a.records[i]) {
            print_record(i, *a.records[i]);
            if (formats::is_cbl_library_entry(*a.records[i])) fmt::print("  library entry, not a game\n");
        } else {
            fmt::print("record {}: error: {}\n  {}\n", i, a.records[i].error(),
                       formats::record_error_user_text(a.records[i].error()));
        }
    }
    if (!a.inventory.empty()) {
        fmt::print("inventory: {}\n", a.inventory.size());
        for (const auto& e : a.inventory)
            fmt::print("  {} {} order {} flags {} {} [{}+{}] allocated {}\n", e.index, e.kind, e.logical_order, e.flags,
                       e.identity, e.span.offset, e.span.length, e.allocated_bytes);
    }
    // A library value may be a source field object or a plain string. The field form is tried
    // first, and a value of neither kind is passed over without a line.
    for (const auto& [k, v] : a.library) {
        if (auto f = formats::source_field_from_json(v))
            fmt::print("library {} = {}\n", k, f->text);
        else if (const auto* s = v.if_string())
            fmt::print("library {} = {}\n", k, *s);
    }
    fmt::print("diagnostics: {}\n", a.diagnostics.size());
    for (const auto& d : a.diagnostics) fmt::print("  {}: {}\n", d.code, d.message);
}

void print_json(const formats::ImportArtifact& a) {
    base::JsonObject doc;
    doc.emplace("parser_revision", a.parser_revision);
    doc.emplace("options", formats::parse_options_to_json_value(a.options));
    doc.emplace("library", a.library);
    base::JsonArray inventory;
    for (const auto& e : a.inventory) {
        base::JsonObject o;
        o.emplace("kind", e.kind);
        o.emplace("index", e.index);
        o.emplace("logical_order", e.logical_order);
        o.emplace("flags", e.flags);
        o.emplace("identity", e.identity);
        o.emplace("allocated_bytes", e.allocated_bytes);
        o.emplace("span", formats::source_span_to_json(e.span));
        inventory.emplace_back(std::move(o));
    }
    doc.emplace("inventory", std::move(inventory));
    base::JsonArray diagnostics;
    for (const auto& d : a.diagnostics) diagnostics.push_back(formats::import_diagnostic_to_json(d));
    doc.emplace("diagnostics", std::move(diagnostics));
    base::JsonArray records;
    for (const auto& r : a.records) {
        base::JsonObject o;
        if (r) {
            // The record has its own JSON writer, so its text is parsed back to nest it in the
            // document as a value and not as an escaped string. Should that parse fail, the entry
            // gets null and keeps its place.
            auto v = base::parse_json(record::write_flat_record_json(*r), {.max_depth = std::nullopt});
            if (v)
                o.emplace("record", std::move(*v));
            else
                o.emplace("record", nullptr);
            // Passing *r makes a copy, which the resolving may change. Readers can thus compare
            // the moves as read, under "record", with the coordinates beside them.
            auto [line, error] = resolved_main_line(*r);
            o.emplace("resolved_main_line", std::move(line));
            // Null means the whole main line resolved; with a text here, resolved_main_line is
            // only the part before the trouble.
            if (error.empty())
                o.emplace("resolution_error", nullptr);
            else
                o.emplace("resolution_error", std::move(error));
        } else {
            // An unreadable record still takes its slot in the array, so an index here is the same
            // record number that print_text shows.
            o.emplace("error", r.error());
            o.emplace("user_text", formats::record_error_user_text(r.error()));
        }
        records.emplace_back(std::move(o));
    }
    doc.emplace("records", std::move(records));
    fmt::print("{}\n", base::write_json(doc, base::JsonStyle::Pretty));
}

int show(int argc, char** argv) {
    formats::ParseOptions options;
    bool json = false, legacy = false;
    std::string path;
    // Arguments 0 and 1 are the program and the command. An option that takes a value is matched
    // only when one follows, so a trailing "--range" falls through to the usage text.
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--json")
            json = true;
        else if (arg == "--legacy")
            legacy = true;
        else if (arg == "--inactive")
            options.include_inactive_cbl = true;
        else if (arg == "--encoding" && i + 1 < argc) {
            auto e = formats::encoding_from_name(argv[++i]);
            if (!e) {
                fmt::print(stderr, "records: {}\n", e.error());
                return 2;
            }
            options.encoding = *e;
        } else if (arg == "--range" && i + 1 < argc) {
            const std::string_view r = argv[++i];
            const auto colon = r.find(':');
            std::uint64_t a = 0, b = 0;
            // Both sides of the colon must be numbers: "0:5" gives 0 and 5, while "5:" fails on
            // its empty right side.
            if (colon == std::string_view::npos || !parse_u64(r.substr(0, colon), a) ||
                !parse_u64(r.substr(colon + 1), b)) {
                fmt::print(stderr, "records: --range takes A:B\n");
                return 2;
            }
            options.record_range = std::pair{a, b};
        } else if (path.empty() && !arg.starts_with("--")) {
            // The first argument that is not an option is the file; a second one reaches the usage
            // branch because path is no longer empty.
            path = arg;
        } else {
            return usage();
        }
    }
    if (path.empty()) return usage();
    std::string bytes;
    if (!read_file(path, bytes)) {
        fmt::print(stderr, "records: cannot read {}\n", path);
        return 1;
    }
    // Comparing with default options catches any reading option that changed something, without
    // naming them one by one. The json flag lives outside ParseOptions, so --legacy --json is
    // allowed.
    if (legacy && (options != formats::ParseOptions{})) {
        fmt::print(stderr, "records: --legacy takes no reading options\n");
        return 2;
    }
    formats::ImportArtifact artifact;
    if (legacy) {
        // The earlier readers return records only. Putting them in an artifact whose other lists
        // stay empty lets both printers serve either reader.
        artifact.parser_revision = "legacy";
        artifact.records = legacy::legacy_parse_by_format(path, bytes);
    } else {
        artifact = formats::import_artifact(path, bytes, options);
    }
    if (json)
        print_json(artifact);
    else
        print_text(path, bytes.size(), artifact);
    // Records that failed to read are part of the report and do not change the exit code.
    return 0;
}

int compare(int argc, char** argv) {
    if (argc != 3) return usage();
    std::string bytes;
    if (!read_file(argv[2], bytes)) {
        fmt::print(stderr, "records: cannot read {}\n", argv[2]);
        return 1;
    }
    // Both revisions get the same path and bytes, and the current one runs with default options,
    // so what differs comes from the readers and not from the input.
    const auto earlier = legacy::legacy_parse_by_format(argv[2], bytes);
    const auto current = formats::import_artifact(argv[2], bytes, {}).records;
    fmt::print("records: earlier {}, current {}\n", earlier.size(), current.size());
    const auto diffs = legacy::compare_results(earlier, current);
    for (const auto& d : diffs) {
        fmt::print("record {}: {} differences\n", d.index, d.differences.size());
        for (const auto& x : d.differences)
            fmt::print("  {}: earlier {} | current {}\n", x.key, one_line(x.earlier), one_line(x.current));
    }
    if (diffs.empty()) fmt::print("no differences\n");
    // Finding differences is a normal result and also returns 0; a script has to look at the text
    // to tell the two outcomes apart.
    return 0;
}

int convert(int argc, char** argv) {
    if (argc != 4) return usage();
    const std::string out_path = argv[3];
    // Lowercased, so OUT.PGN works like out.pgn. The check comes before any reading, so a wrong
    // extension is reported without parsing the input.
    const std::string ext = formats::ascii_lower(formats::file_extension(out_path));
    if (ext != "pgn" && ext != "cbl" && ext != "xqf" && ext != "tsm") {
        fmt::print(stderr, "records: Không ghi được định dạng \".{}\"; hãy chọn .pgn, .cbl, .xqf hoặc .tsm.\n", ext);
        return 2;
    }
    std::string bytes;
    if (!read_file(argv[2], bytes)) {
        fmt::print(stderr, "records: cannot read {}\n", argv[2]);
        return 1;
    }
    auto artifact = formats::import_artifact(argv[2], bytes, {});
    std::vector<record::CanonicalRecord> records;
    std::size_t failed = 0;
    for (std::size_t i = 0; i < artifact.records.size(); ++i) {
        // Not const: the record is marked in place and then moved out. After the loop only the
        // size of artifact.records is of use, not the contents of records that were converted.
        auto& r = artifact.records[i];
        if (!r) {
            fmt::print(stderr, "records: record {}: {}\n  {}\n", i, r.error(),
                       formats::record_error_user_text(r.error()));
            ++failed;
            continue;
        }
        // Must run before unresolved_move, which judges the move texts and reads the validation
        // keys as this call leaves them.
        app::mark_invalid_moves(*r);
        if (auto bad = unresolved_move(*r)) {
            const std::string text = "Bad UCI in export: " + bad->first;
            fmt::print(stderr, "records: record {}: {}\n  {}\n", i, bad->second.empty() ? text : bad->second,
                       formats::export_error_user_text(text));
            ++failed;
            continue;
        }
        // The exporters take a tree, while the import gives a flat node list. A record that cannot
        // be rebuilt counts as failed like the ones above, and the loop goes on with the next.
        auto tree = record::unflatten_record(std::move(*r));
        if (!tree) {
            fmt::print(stderr, "records: record {}: {}\n", i, tree.error());
            ++failed;
            continue;
        }
        records.push_back(std::move(*tree));
    }
    // Nothing readable from a file that had records: nothing to write.
    if (records.empty() && failed > 0) return 1;
    const bool single = ext == "xqf" || ext == "tsm";
    // This counts the records in the source, not those that survived: a file of three with one
    // readable game is refused instead of passing for a single game. Together with the check above
    // it also ensures that records.front() exists, since the one record cannot have failed.
    if (single && artifact.records.size() != 1) {
        fmt::print(stderr,
                   "records: Tệp .{} chỉ chứa được một ván, còn tệp nguồn có {} ván; hãy chọn .pgn hoặc .cbl.\n", ext,
                   artifact.records.size());
        return 1;
    }
    // Starts as an empty string and is replaced in every branch, which lets the text exporters
    // share the error report below.
    std::expected<std::string, std::string> out;
    if (ext == "pgn")
        out = formats::export_pgn(records);
    else if (ext == "cbl")
        out = formats::export_cbl_library(records);
    else if (ext == "xqf")
        out = formats::export_xqf(records.front());
    else {
        // The .tsm encoder has its own error type and message function, so its failure is reported
        // here and only the text goes on to the shared path.
        auto text = record::encode_tsm_record(records.front());
        if (!text) {
            fmt::print(stderr, "records: {}\n", record::tsm_error_message(text.error()));
            return 1;
        }
        out = std::move(*text);
    }
    if (!out) {
        fmt::print(stderr, "records: {}\n  {}\n", out.error(), formats::export_error_user_text(out.error()));
        return 1;
    }
    // Writing comes last, after the export has succeeded, so a failed export leaves a file already
    // at OUT untouched.
    if (auto ok = base::write_file_atomic(out_path, *out); !ok) {
        fmt::print(stderr, "records: {}\n", ok.error());
        return 1;
    }
    fmt::print("{} records written to {}{}\n", records.size(), out_path,
               failed ? fmt::format(" ({} unreadable left out)", failed) : "");
    // A partial result is written but still returns 1. With five records and two failures the line
    // reads "3 records written" with "(2 unreadable left out)", and a script can see that
    // something is missing.
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before argv[1] is read. Each command then does its own argument checks, and an
    // unknown name ends in the usage text.
    if (argc < 2) return usage();
    const std::string_view cmd = argv[1];
    if (cmd == "show") return show(argc, argv);
    if (cmd == "convert") return convert(argc, argv);
    if (cmd == "compare") return compare(argc, argv);
    return usage();
}
