/*
 * Turns a named byte buffer into an import artifact of records, library fields, a slot inventory
 * and diagnostics. read_import_artifact picks a reader by content first and by file extension
 * after that; some readers fill the records directly, others return move trees. import_artifact
 * then flattens the trees into records and runs collect_import_diagnostics last, since its
 * messages carry record numbers and it looks at the flattened nodes. A game that cannot be read
 * stays in the list as an error instead of ending the import. The remaining functions convert
 * diagnostics and parse options to JSON, and options back again.
 */
#include "velqa-formats/artifact.hpp"

#include "velqa-base/charset.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-formats/cbl.hpp"
#include "velqa-formats/cbl21.hpp"
#include "velqa-formats/cbl_format.hpp"
#include "velqa-formats/cbr.hpp"
#include "velqa-formats/other.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/xqf.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <tuple>

namespace velqa::formats {
namespace {

// The length is given because the magic ends in a NUL: 15 letters plus that byte make 16, and a
// plain literal would stop at 15.
constexpr std::string_view kCblMagic{"CCBridgeLibrary\0", 16};

// Little-endian: 03 00 00 00 gives 3. The caller must make sure four bytes exist at `at`. The
// unsigned char cast keeps bytes from 0x80 up from being sign-extended.
std::uint32_t u32_at(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    return v;
}

bool is_cbl_v3(std::string_view bytes) {
    // 20 is the 16-byte magic plus the 4-byte version; the size test has to come first, before
    // u32_at reads.
    return bytes.size() >= 20 && bytes.substr(0, 16) == kCblMagic && u32_at(bytes, 16) == 3;
}

// The comparison is exact, so `ext` must already be in lower case, as read_import_artifact passes
// it.
bool is_text_group(std::string_view ext) {
    static constexpr std::string_view kText[] = {"pgn", "cbf", "che", "txt", "htm", "ubb", "html", "dhtml", "dhtmlxq"};
    for (auto e : kText)
        if (e == ext) return true;
    return false;
}

// Every node of the tree, without recursion.
template <class F>
void for_each_node(record::RecordNode& root, F&& f) {
    // The explicit stack keeps a very long line of moves from exhausting the call stack. Children
    // are pushed in reverse, so a node comes before its children and the first child before the
    // second. Pointers to waiting children sit on the stack, so `f` must not resize a children
    // list already pushed.
    std::vector<record::RecordNode*> stack{&root};
    while (!stack.empty()) {
        record::RecordNode* n = stack.back();
        stack.pop_back();
        f(*n);
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
    }
}

std::vector<TreeResult> read_text_format(std::string_view name, std::string_view ext, std::string_view bytes,
                                         const ParseOptions& options, bool is_short) {
    // An encoding named by the caller wins over detection.
    const SourceTextEncoding encoding = options.encoding ? *options.encoding : detect_text_encoding(bytes, is_short);
    SourceText decoded = decode_source_text(encoding, bytes);
    std::string_view body = decoded.text;
    // Drops the XML declaration before the cbf reader sees the text; without a closing "?>" the
    // text stays whole.
    if (ext == "cbf" && body.starts_with("<?xml")) {
        if (const auto end = body.find("?>"); end != std::string_view::npos) body.remove_prefix(end + 2);
    }
    // Offsets count in the text the reader got; the stored document is whole, so the bytes
    // cut before it are added back.
    const std::size_t cut = decoded.text.size() - body.size();
    auto results = dispatch_by_extension(name, body);
    // The full text is attached only when the file gave one result, so a file of many games does
    // not repeat it in each.
    const bool single = results.size() == 1;
    for (auto& r : results) {
        if (!r) continue;
        SourceField document;
        document.name = "document";
        // The span counts the raw file bytes, not the decoded text.
        document.span = make_source_span(kSpaceFile, 0, bytes.size());
        document.encoding = encoding;
        if (single) document.text = decoded.text;
        document.replacement_used = decoded.replacement_used;
        add_source_field(*r, std::move(document));
        r->meta.source_metadata.insert_or_assign("source.encoding", std::string(encoding_name(encoding)));
        for_each_node(r->root, [cut](record::RecordNode& n) {
            // Moves each node's offset to a new key that says it counts in decoded text.
            auto it = n.ext.find(std::string_view("source.offset"));
            if (it == n.ext.end()) return;
            // Taken out before erase, which destroys the entry `it` points to.
            std::string value = std::move(it->second);
            n.ext.erase(it);
            std::uint64_t v = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            // With 38 bytes cut, offset 100 becomes 138. A value that is not entirely a number
            // keeps its text under the new key.
            if (cut && ec == std::errc() && p == value.data() + value.size()) value = std::to_string(v + cut);
            n.ext.insert_or_assign("source.decoded_offset", std::move(value));
        });
    }
    return results;
}

// A missing value and one that does not parse as a span both give nullopt.
std::optional<SourceSpan> span_of(const base::Json* value) {
    if (!value) return std::nullopt;
    auto span = source_span_from_json(*value);
    if (!span) return std::nullopt;
    return std::move(*span);
}

}  // namespace

bool is_cbl21(std::string_view bytes) {
    // 12 is the 8-byte magic plus the 4-byte format number.
    return bytes.size() >= 12 && bytes.substr(0, 8) == cbl21::kMagic && u32_at(bytes, 8) == cbl21::kFormatNumber;
}

// Works in three parts: the slot inventory, the header text fields, then the records. A bad
// directory only adds a diagnostic, and the other two parts still run.
void read_cbl_import_fields(std::string_view b, ImportArtifact& a) {
    using namespace cbl;
    auto directory_error = [&](std::string message) {
        ImportDiagnostic d;
        d.code = "invalid-directory";
        d.message = std::move(message);
        a.diagnostics.push_back(std::move(d));
    };
    // Little-endian read of `n` bytes, at most 8, with no bounds check of its own; callers test
    // the size first.
    auto le = [&](std::size_t at, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < n; ++k)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
        return v;
    };
    const std::uint64_t version = b.size() >= 20 ? le(kVersionAt, 4) : UINT64_MAX;
    // Version 0 passes without a diagnostic and gets no inventory, even when shorter than
    // kDirectoryStart. Version 3 must at least reach the directory.
    if (b.size() <= 19 || (version != 0 && version != 3) || (b.size() < kDirectoryStart && version != 0)) {
        directory_error("Invalid CBL v3 directory");
    } else if (version == 3) {
        const std::uint64_t count = le(kCountAt, 4);
        // Slot data starts right behind the table of `count` entries. Slots lie back to back, so a
        // slot starts where the allocated sizes before it add up to.
        std::uint64_t start = kDirectoryStart + kEntrySize * count;
        // With the whole table known to lie in the buffer, the loop can read entries without
        // testing each one.
        if (start > b.size()) {
            directory_error("Directory overflow/truncated");
        } else {
            std::vector<InventoryEntry> entries;
            bool ok = true;
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::size_t e = kDirectoryStart + kEntrySize * static_cast<std::size_t>(i);
                const auto flags = static_cast<std::uint8_t>(b[e]);
                // The first entry not in use ends the list; entries after it are not looked at.
                if (!(flags & kInUse)) break;
                const std::uint64_t allocated = le(e + kEntryPages, 4) * kPageSize;
                const std::uint64_t used = le(e + kEntryUsed, 8);
                // The subtraction is tested before the sum, so start + allocated cannot wrap
                // around and pass as a small number.
                if (used > allocated || start > UINT64_MAX - allocated || start + allocated > b.size()) {
                    directory_error(fmt::format("Truncated slot {}", i));
                    ok = false;
                    break;
                }
                InventoryEntry entry;
                // Inactive is decided first, so an entry without the active flag is "inactive"
                // even if its record flag is set.
                entry.kind = !(flags & kActive) ? "inactive" : (flags & kRecord) ? "record" : "resource";
                entry.index = std::to_string(i);
                entry.logical_order = std::to_string(le(e + kEntryOrder, 4));
                entry.flags = flags;
                entry.identity = decode_utf16le_units(b.substr(e + kEntryIdentity, kIdentityUnits * 2)).text;
                entry.allocated_bytes = std::to_string(allocated);
                // The span covers the used bytes, while `start` moves on by the allocated pages,
                // so slack at the end of a slot is skipped but not reported as content.
                entry.span = make_source_span(kSpaceFile, start, used);
                entries.push_back(std::move(entry));
                start += allocated;
            }
            // All or nothing: one truncated slot leaves the inventory unset, although earlier
            // entries were good.
            if (ok) a.inventory = std::move(entries);
        }
    }
    for (const auto& f : kHeaderFields) {
        // A short file still yields the header fields that fit completely.
        if (f.offset + f.size > b.size()) continue;
        auto decoded = decode_utf16le_units(b.substr(f.offset, f.size));
        SourceField field{"library." + std::string(f.name), make_source_span(kSpaceFile, f.offset, f.size),
                          SourceTextEncoding::Utf16Le, std::move(decoded.text), decoded.replaced};
        // Reported here, under the field name; collect_import_diagnostics looks for that name and
        // does not report the field twice.
        if (field.replacement_used) {
            ImportDiagnostic d;
            d.code = "invalid-text-encoding";
            d.message = field.name;
            d.field = field.name;
            d.span = field.span;
            d.encoding = SourceTextEncoding::Utf16Le;
            d.replacement_used = true;
            a.diagnostics.push_back(std::move(d));
        }
        a.library.insert_or_assign(field.name, source_field_to_json(field));
    }
    std::uint64_t first = 0, end = kNoRangeEnd;
    // Asking for inactive records overrides the range, and the whole library is read.
    if (!a.options.include_inactive_cbl && a.options.record_range) std::tie(first, end) = *a.options.record_range;
    auto records = read_cbl_library(b, first, end, a.options.include_inactive_cbl);
    // If the library as a whole cannot be read, the list gets a single error in place of its
    // records.
    if (!records) {
        a.records.emplace_back(std::unexpected(records.error()));
        return;
    }
    for (auto& r : *records) a.records.push_back(std::move(r));
}

void read_cbl21_import_properties(std::string_view bytes, ImportArtifact& a) {
    auto body = open_cbl21_container(bytes);
    if (!body) {
        a.records.emplace_back(std::unexpected(body.error()));
        return;
    }
    // The artifact owns the expanded bytes and `expanded` only points into them, so the body must
    // be stored first and left alone until the records are read.
    a.expanded_body = std::move(*body);
    const SourceTextEncoding enc = a.options.encoding.value_or(SourceTextEncoding::Gb18030);
    const std::string_view expanded = *a.expanded_body;
    {
        Cbl21Cursor c{expanded, 0, 0, enc, {}, false};
        base::JsonObject plain;
        // The cursor moves forward through the properties, so the order of these reads is the
        // order in the body. The first failure stops the reading and nothing from `plain` reaches
        // the library.
        auto read = [&]() -> bool {
            for (auto name : {"name", "from", "unknown2", "creator", "creator_email"}) {
                auto v = read_cbl21_property(c, true);
                if (!v) return false;
                plain.insert_or_assign(name, *v);
            }
            for (auto name : {"created", "modified"}) {
                auto v = read_cbl21_fixed(c);
                if (!v) return false;
                plain.insert_or_assign(name, *v);
            }
            auto n = read_cbl21_u32(c);
            if (!n) return false;
            plain.insert_or_assign("record_count", std::to_string(*n));
            auto remark = read_cbl21_property(c, true);
            if (!remark) return false;
            plain.insert_or_assign("remark", *remark);
            return true;
        };
        if (read()) {
            // Names are matched to the cursor's fields by position, in the order read above but
            // without record_count. Changing the order of the reads means changing this list too.
            static constexpr std::string_view kNames[] = {"name",          "from",    "unknown2", "creator",
                                                          "creator_email", "created", "modified", "remark"};
            // Plain values are stored under the bare name, the full source fields under "library."
            // plus the name.
            for (auto& [k, v] : plain) a.library.insert_or_assign(k, std::move(v));
            for (std::size_t i = 0; i < c.fields.size() && i < std::size(kNames); ++i) {
                c.fields[i].name = std::string(kNames[i]);
                a.library.insert_or_assign("library." + std::string(kNames[i]), source_field_to_json(c.fields[i]));
            }
        }
    }
    // Separate from the property block, so records are read even when that block failed.
    for (auto& r : read_cbl21_library(expanded, enc)) a.records.push_back(std::move(r));
}

// Tries a byte order mark, then an encoding name near the start, then whether the bytes are valid
// UTF-8.
SourceTextEncoding detect_text_encoding(std::string_view bytes, bool is_short) {
    if (!is_short) {
        if (bytes.starts_with("\xFF\xFE")) return SourceTextEncoding::Utf16Le;
        if (bytes.starts_with("\xFE\xFF")) return SourceTextEncoding::Utf16Be;
        if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) return SourceTextEncoding::Utf8;
    }
    // Only the first 256 bytes are searched. The lossy decode leaves ASCII names readable whatever
    // the real encoding is, and lower-casing makes "GB2312" match.
    const std::string head = unicode_lower(base::decode_lossy(base::Charset::Utf8, bytes.substr(0, 256)).text);
    // Tested first, so a head that names both big5 and gbk gives Big5.
    if (head.find("big5") != std::string::npos) return SourceTextEncoding::Big5;
    if (head.find("gbk") != std::string::npos || head.find("gb2312") != std::string::npos ||
        head.find("gb18030") != std::string::npos)
        return SourceTextEncoding::Gb18030;
    // Plain ASCII is valid UTF-8 and ends up there; bytes that are not valid UTF-8 are taken as
    // GB18030.
    return base::is_valid_utf8(bytes) ? SourceTextEncoding::Utf8 : SourceTextEncoding::Gb18030;
}

// Fills either the artifact's records or `trees`, never both. A caller that wants complete records
// must still flatten the trees, as import_artifact does.
ImportArtifact read_import_artifact(std::string_view name, std::string_view bytes, const ParseOptions& options,
                                    std::vector<TreeResult>& trees) {
    ImportArtifact a;
    a.options = options;
    trees.clear();
    // Comes before any reader runs, so a range on another format gives one error rather than being
    // ignored.
    if (options.record_range && !is_cbl_v3(bytes)) {
        a.records.emplace_back(std::unexpected(std::string("Record ranges require CBL v3")));
        return a;
    }
    // Fewer than two bytes cannot hold a signature, so such input goes straight to the choice by
    // extension.
    const bool is_short = bytes.size() < 2;
    const std::string ext = ascii_lower(file_extension(name));

    // Content first: these formats are read whatever the name and the size.
    if (!is_short && is_cbl21(bytes)) {
        read_cbl21_import_properties(bytes, a);
        return a;
    }
    // Any version with this magic is taken; the version itself is examined inside the reader.
    if (!is_short && bytes.size() >= 16 && bytes.substr(0, 16) == cbl::kMagic) {
        read_cbl_import_fields(bytes, a);
        return a;
    }
    if (!is_short) {
        std::optional<RecordResult> flat;
        if (bytes.starts_with("XQ"))
            flat = parse_xqf(bytes, options.encoding.value_or(SourceTextEncoding::Gb18030));
        else if (bytes.size() >= 16 && bytes.substr(0, 16) == kCbrMagic)
            flat = parse_cbr_record(bytes, true);
        // A recognised signature is final: when the reader fails, its error is kept and the
        // extension is not tried.
        if (flat) {
            a.records.push_back(std::move(*flat));
            return a;
        }
    }

    // The size limit applies only to files chosen by extension; those recognised by content have
    // returned already.
    if (bytes.size() > kMaxExtensionPathBytes)
        trees.emplace_back(std::unexpected(std::string("File size limit")));
    else if (is_text_group(ext))
        trees = read_text_format(name, ext, bytes, options, is_short);
    else if (ext == "mxq")
        trees.push_back(
            parse_notation_family_record(bytes, ext, options.encoding.value_or(SourceTextEncoding::Gb18030)));
    else
        trees = dispatch_by_extension(name, bytes);
    return a;
}

ImportArtifact import_artifact(std::string_view name, std::string_view bytes, const ParseOptions& options) {
    std::vector<TreeResult> trees;
    ImportArtifact a = read_import_artifact(name, bytes, options, trees);
    a.records.reserve(a.records.size() + trees.size());
    // A failed tree keeps its place as an error, so record numbers match the order in which the
    // reader returned the trees.
    for (auto& t : trees) {
        if (t)
            a.records.emplace_back(record::flatten_record_tree(std::move(*t)));
        else
            a.records.emplace_back(std::unexpected(std::move(t.error())));
    }
    collect_import_diagnostics(a);
    return a;
}

// Adds diagnostics from three sources: library fields, failed records, and the metadata, fields
// and nodes of good ones. Library fields found in records are also copied into a.library on the
// way.
void collect_import_diagnostics(ImportArtifact& a) {
    auto has_field_diagnostic = [&](std::string_view name) {
        for (const auto& d : a.diagnostics)
            if (d.field && *d.field == name) return true;
        return false;
    };
    auto replaced_field = [](const std::string& name, const SourceField& f, std::string message) {
        ImportDiagnostic d;
        d.code = "invalid-text-encoding";
        d.message = std::move(message);
        d.field = name;
        d.span = f.span;
        d.encoding = f.encoding;
        d.replacement_used = true;
        return d;
    };
    for (const auto& [key, value] : a.library) {
        auto field = source_field_from_json(value);
        // The library also holds plain strings; those do not parse as source fields and are passed
        // over.
        if (!field || !field->replacement_used || has_field_diagnostic(field->name)) continue;
        a.diagnostics.push_back(replaced_field(field->name, *field, field->name));
    }
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        const auto& result = a.records[i];
        if (!result) {
            ImportDiagnostic d;
            d.code = "parse-error";
            // Counting starts at 0, so the first failed game reads "record 0: ...".
            d.message = fmt::format("record {}: {}", i, result.error());
            d.encoding = a.options.encoding;
            a.diagnostics.push_back(std::move(d));
            continue;
        }
        const record::FlatRecord& rec = *result;
        for (const auto& [key, value] : rec.meta.source_metadata) {
            if (key == "cbl.library_fields") {
                auto parsed = base::parse_json(value);
                if (!parsed || !parsed->if_array()) continue;
                for (const auto& element : *parsed->if_array()) {
                    auto field = source_field_from_json(element);
                    if (!field) continue;
                    // The insert that follows makes this test fail for later records, so a damaged
                    // library field repeated in 50 records is reported once. A field the reader
                    // already stored is not reported here either.
                    if (field->replacement_used && !a.library.contains(field->name))
                        a.diagnostics.push_back(replaced_field(field->name, *field, field->name));
                    a.library.insert_or_assign(field->name, element);
                }
            } else if (key.starts_with("cbl.lib_") || key == "cbl.creator" || key == "cbl.created" ||
                       key == "cbl.creator_email" || key == "cbl.modified" || key == "cbl.remark") {
                // These values are stored as plain strings, and a later record overwrites an
                // earlier one with the same key.
                a.library.insert_or_assign(key, base::Json(value));
            }
        }
        // Fields of the record itself are reported for each record, with its number in the
        // message, since the same name can be damaged in several games.
        if (auto it = rec.extra.find(std::string_view("source.fields"));
            it != rec.extra.end() && it->second.if_array()) {
            for (const auto& element : *it->second.if_array()) {
                auto field = source_field_from_json(element);
                if (!field || !field->replacement_used) continue;
                a.diagnostics.push_back(
                    replaced_field(field->name, *field, fmt::format("record {}: {}", i, field->name)));
            }
        }
        for (const auto& [key, value] : rec.meta.source_metadata) {
            // These keys signal something notable simply by being there, except "side_inferred",
            // which counts only with the value "mismatch". The key becomes the diagnostic's code
            // and the value its message.
            const bool warn = key == "comment_tail" || key.ends_with("side_mismatch") ||
                              key.ends_with("comment_tail") || key.ends_with("qualification") ||
                              (key.ends_with("side_inferred") && value == "mismatch");
            if (!warn) continue;
            ImportDiagnostic d;
            d.code = key;
            d.message = value;
            a.diagnostics.push_back(std::move(d));
        }
        for (const auto& node : rec.nodes) {
            // A node carries this entry when its text did not decode cleanly; other nodes are
            // skipped.
            auto it = node.value.ext.find(std::string_view("source.text_error"));
            if (it == node.value.ext.end()) continue;
            ImportDiagnostic d;
            d.code = "invalid-text-encoding";
            d.message = it->second;
            d.field = "comment";
            d.node = std::to_string(node.ordinal);
            auto span = node.value.extra.find(std::string_view("source.comment_span"));
            // The span is optional: without a stored or readable one the diagnostic goes out with
            // none.
            d.span = span_of(span == node.value.extra.end() ? nullptr : &span->second);
            // The error text tells the encoding: "invalid-utf16" means UTF-16LE, anything else the
            // requested encoding or GB18030.
            d.encoding = it->second == "invalid-utf16" ? SourceTextEncoding::Utf16Le
                                                       : a.options.encoding.value_or(SourceTextEncoding::Gb18030);
            d.replacement_used = true;
            a.diagnostics.push_back(std::move(d));
        }
    }
}

// All seven keys are written every time, with null for an absent optional, so a reader need not
// test for missing keys.
base::Json import_diagnostic_to_json(const ImportDiagnostic& d) {
    base::JsonObject o;
    o.emplace("code", d.code);
    o.emplace("message", d.message);
    o.emplace("field", d.field ? base::Json(*d.field) : base::Json());
    o.emplace("node", d.node ? base::Json(*d.node) : base::Json());
    o.emplace("span", d.span ? source_span_to_json(*d.span) : base::Json());
    o.emplace("encoding", d.encoding ? base::Json(encoding_name(*d.encoding)) : base::Json());
    o.emplace("replacement_used", d.replacement_used);
    return o;
}

base::Json parse_options_to_json_value(const ParseOptions& o) {
    base::JsonObject out;
    out.emplace("encoding", o.encoding ? base::Json(encoding_name(*o.encoding)) : base::Json());
    out.emplace("include_inactive_cbl", o.include_inactive_cbl);
    // Left out when unset, unlike the encoding, which is written as null.
    // parse_options_from_json_value reads both forms as unset.
    if (o.record_range)
        out.emplace("record_range",
                    base::JsonArray{base::Json(o.record_range->first), base::Json(o.record_range->second)});
    return out;
}

namespace {

using base::JsonError;

// Accepts null for unset, a name, or an object whose single key is the name and whose value is
// null. An unknown name is an error, not unset.
std::expected<std::optional<SourceTextEncoding>, JsonError> encoding_member(const base::Json& v) {
    if (v.is_null()) return std::nullopt;
    if (const auto* s = v.if_string()) {
        auto e = encoding_from_name(*s);
        if (!e) return std::unexpected(JsonError{e.error()});
        return *e;
    }
    if (const auto* o = v.if_object(); o && o->size() == 1 && o->begin()->second.is_null()) {
        auto e = encoding_from_name(o->begin()->first);
        if (!e) return std::unexpected(JsonError{e.error()});
        return *e;
    }
    return std::unexpected(base::json_invalid_type(v, "enum SourceTextEncoding"));
}

// Null means no range. Otherwise the length is checked before the elements are touched, so [5]
// reports a wrong length and not a wrong type.
std::expected<std::optional<std::pair<std::uint64_t, std::uint64_t>>, JsonError> range_member(const base::Json& v) {
    if (v.is_null()) return std::nullopt;
    const auto* a = v.if_array();
    if (!a) return std::unexpected(base::json_invalid_type(v, "a tuple of size 2"));
    if (a->size() != 2)
        return std::unexpected(JsonError{fmt::format("invalid length {}, expected a tuple of size 2", a->size())});
    const auto* first = (*a)[0].if_uint();
    const auto* second = (*a)[1].if_uint();
    if (!first) return std::unexpected(base::json_invalid_type((*a)[0], "u64"));
    if (!second) return std::unexpected(base::json_invalid_type((*a)[1], "u64"));
    return std::pair{*first, *second};
}

// Null is refused here, unlike for the other two members; leaving the member out is how to get the
// default.
std::expected<bool, JsonError> bool_member(const base::Json& v) {
    if (const auto* b = v.if_bool()) return *b;
    return std::unexpected(base::json_invalid_type(v, "a boolean"));
}

}  // namespace

// Takes an object with named members or an array by position. Both go through `apply`, where 0 is
// the encoding, 1 the record range and anything else the inactive flag.
std::expected<ParseOptions, JsonError> parse_options_from_json_value(const base::Json& value) {
    ParseOptions out;
    auto apply = [&](std::size_t member, const base::Json& v) -> std::expected<void, JsonError> {
        if (member == 0) {
            auto e = encoding_member(v);
            if (!e) return std::unexpected(e.error());
            out.encoding = *e;
        } else if (member == 1) {
            auto r = range_member(v);
            if (!r) return std::unexpected(r.error());
            out.record_range = *r;
        } else {
            auto b = bool_member(v);
            if (!b) return std::unexpected(b.error());
            out.include_inactive_cbl = *b;
        }
        return {};
    };
    if (const auto* o = value.if_object()) {
        // The order must match the member numbers in `apply`. Members are looked up in this order,
        // so with two bad ones the error names the earlier in this list, whatever their order in
        // the object. Other keys are ignored.
        static constexpr std::string_view kKeys[] = {"encoding", "record_range", "include_inactive_cbl"};
        for (std::size_t i = 0; i < 3; ++i) {
            auto it = o->find(kKeys[i]);
            if (it == o->end()) continue;
            if (auto ok = apply(i, it->second); !ok) return std::unexpected(ok.error());
        }
        return out;
    }
    if (const auto* a = value.if_array()) {
        if (a->size() > 3)
            return std::unexpected(
                JsonError{fmt::format("invalid length {}, expected struct ParseOptions with 3 elements", a->size())});
        // A shorter array leaves the remaining members at their defaults: [null, [0, 5]] sets only
        // the range, to 0 and 5, and [] changes nothing.
        for (std::size_t i = 0; i < a->size(); ++i)
            if (auto ok = apply(i, (*a)[i]); !ok) return std::unexpected(ok.error());
        return out;
    }
    return std::unexpected(base::json_invalid_type(value, "struct ParseOptions"));
}

}  // namespace velqa::formats
