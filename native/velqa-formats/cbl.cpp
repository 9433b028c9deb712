/*
 * Reads a CBL library by finding the byte range of each record, handing that range to the CBR
 * record reader and labelling the result with library and slot metadata. Version 3 files have a
 * slot directory, which is walked, filtered, sorted and optionally cut to a range before any
 * record is parsed; version 0 files have records laid end to end. The record reader counts
 * positions from the start of its own slice, so spans are afterwards moved to whole-file
 * positions. A bad header or directory size fails the whole call, whereas a bad version 3 slot or
 * record becomes an error entry among the results.
 */
#include "velqa-formats/cbl.hpp"
#include "velqa-formats/xqf.hpp"

#include "velqa-formats/cbl_format.hpp"
#include "velqa-formats/cbr.hpp"
#include "velqa-formats/norm.hpp"
#include "velqa-formats/provenance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

namespace velqa::formats {

namespace {

// In a unity batch this directive reaches the other readers too: names that several format
// headers define (kMagic, kHeaderSize, the flags and piece letters) are written qualified.
using namespace cbl;

// Reads n bytes as a little-endian number: 2C 01 gives 44 + 256 = 300. The caller must have
// checked that the bytes exist, and n may be at most 8. The cast through unsigned char keeps bytes
// from 80 upwards from being sign-extended.
std::uint64_t le(std::string_view b, std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    return v;
}

// Accepts only a whole string of digits that fits in 64 bits; signs, spaces, trailing characters
// and overflow give nullopt.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

void shift_json_span(record::JsonMap& map, std::string_view key, std::uint64_t base) {
    if (auto it = map.find(key); it != map.end()) shift_file_span(it->second, base);
}

// One directory slot chosen for output. When error is set, offset and used are zero placeholders
// and must not be used to slice the file.
struct SlotEntry {
    std::uint32_t order = 0;
    std::size_t index = 0;
    std::uint64_t offset = 0, used = 0;
    std::uint8_t flags = 0;
    std::optional<std::string> error;
};

// Texts are picked by position in kHeaderFields, so reordering that table would change which key
// gets which text. The version is a literal because only the version 3 path calls this, after its
// size checks.
std::vector<std::pair<std::string, std::string>> library_fields(std::string_view b) {
    std::vector<std::pair<std::string, std::string>> out;
    auto text = [&](std::size_t i) {
        const auto& f = kHeaderFields[i];
        return read_utf16_field(b, true, f.offset, f.size);
    };
    out.emplace_back("cbl.lib_version", "3");
    out.emplace_back("cbl.lib_name", text(0));
    // An identifier of sixteen zero bytes counts as absent.
    bool guid = false;
    for (std::size_t i = 0; i < 16; ++i) guid |= b[kGuidAt + i] != 0;
    if (guid) out.emplace_back("cbl.lib_guid", hex_text(b.substr(kGuidAt, 16)));
    out.emplace_back("cbl.from", text(1));
    out.emplace_back("cbl.creator", text(2));
    out.emplace_back("cbl.creator_email", text(3));
    out.emplace_back("cbl.created", text(4));
    out.emplace_back("cbl.modified", text(5));
    out.emplace_back("cbl.remark", normalize_line_endings(text(6)));
    // Empty values are dropped here because the caller assigns each remaining pair over the
    // record's own metadata.
    std::erase_if(out, [](const auto& p) { return p.second.empty(); });
    return out;
}

// Records follow one another with no stored lengths, so each start is known only after the
// previous record has been parsed. Hence one unreadable record fails the whole library, and ranges
// are refused.
std::expected<std::vector<FlatResult>, std::string> read_pre_directory(std::string_view b, bool ranged,
                                                                       ReaderRevision revision) {
    if (ranged) return std::unexpected(std::string("Record ranges require CBL v3"));
    const std::uint64_t count = le(b, kCountAt, 4);
    std::vector<FlatResult> out;
    std::uint64_t o = kPreDirectoryStart;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (o > b.size()) return std::unexpected(std::string("Truncated Tarsu CBL"));
        const std::string_view rest = b.substr(o);
        auto rec = parse_cbr_record_revision(rest, true, kFlatRecordMaxNodes, revision);
        if (!rec) return std::unexpected(rec.error());
        std::uint64_t trailing = 0;
        // What the record reader reports as trailing bytes is the rest of the library here, so the
        // note is removed from the record. Without the note the record is taken to reach the end
        // of the file.
        if (auto it = rec->extra.find(std::string_view("source.trailing_bytes")); it != rec->extra.end()) {
            if (const auto* n = it->second.if_uint()) trailing = *n;
            rec->extra.erase(it);
        }
        // A record that used no bytes would leave the next start where it was, and the same
        // position would be parsed again.
        if (trailing >= rest.size()) return std::unexpected(std::string("Empty Tarsu CBL record"));
        rec->meta.source_metadata.insert_or_assign("cbl.compatibility_profile", "tarsu-pre-directory");
        if (revision == ReaderRevision::Current) rebase_source_spans(*rec, o);
        rec->meta.source_format = record::SourceFormat::Cbl;
        out.push_back(std::move(*rec));
        // With 1000 bytes in the file, a record starting at 400 and 250 bytes trailing, the next
        // record starts at 750.
        o = b.size() - trailing;
    }
    return out;
}

}  // namespace

// True for a CBL record with no moves beyond the root and no piece letter in the board part of its
// FEN. Digits and slashes alone qualify, and so does an empty FEN.
bool is_cbl_library_entry(const record::FlatRecord& r) {
    if (r.meta.source_format != record::SourceFormat::Cbl || r.nodes.size() > 1) return false;
    const std::string_view board = std::string_view(r.start_fen).substr(0, r.start_fen.find(' '));
    return std::none_of(board.begin(), board.end(),
                        [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Moves a span only if it is measured in file bytes; spans in another space do not depend on where
// the record lies. Offsets are decimal strings, so "120" with base 4096 becomes "4216". A
// malformed offset, or one whose sum would overflow, stays as it is.
void shift_file_span(base::Json& span, std::uint64_t base) {
    auto* o = span.if_object();
    if (!o) return;
    auto space = o->find(std::string_view("space"));
    if (space == o->end() || !space->second.if_string() || *space->second.if_string() != kSpaceFile) return;
    auto offset = o->find(std::string_view("offset"));
    if (offset == o->end() || !offset->second.if_string()) return;
    const auto v = parse_decimal(*offset->second.if_string());
    if (!v || *v > UINT64_MAX - base) return;
    offset->second = base::Json(std::to_string(*v + base));
}

// Adds the base to each file position the record carries: its own span, its field spans and those
// of its nodes. Call it once per record, since a second call would add the base again.
void rebase_source_spans(record::FlatRecord& r, std::uint64_t base) {
    shift_json_span(r.extra, "source.span", base);
    if (auto it = r.extra.find(std::string_view("source.fields")); it != r.extra.end())
        if (auto* arr = it->second.if_array())
            for (auto& f : *arr)
                if (auto* o = f.if_object())
                    if (auto s = o->find(std::string_view("span")); s != o->end()) shift_file_span(s->second, base);
    for (auto& n : r.nodes) {
        // This offset is a bare number without a space tag, so it is shifted directly instead of
        // through shift_file_span.
        if (auto it = n.value.ext.find(std::string_view("source.offset")); it != n.value.ext.end())
            if (const auto v = parse_decimal(it->second); v && *v <= UINT64_MAX - base)
                it->second = std::to_string(*v + base);
        shift_json_span(n.value.extra, "source.span", base);
        shift_json_span(n.value.extra, "source.comment_span", base);
    }
}

std::expected<std::vector<FlatResult>, std::string> read_cbl_library(std::string_view b, std::uint64_t first,
                                                                     std::uint64_t end, bool include_inactive) {
    return read_cbl_library_revision(b, first, end, include_inactive, ReaderRevision::Current);
}

// The range is half-open and counts the selected entries in sorted order, not directory slots. The
// pair 0 and kNoRangeEnd means no range.
std::expected<std::vector<FlatResult>, std::string> read_cbl_library_revision(std::string_view b, std::uint64_t first,
                                                                              std::uint64_t end, bool include_inactive,
                                                                              ReaderRevision revision) {
    const bool current = revision == ReaderRevision::Current;
    if (!current) include_inactive = false;
    const bool ranged = !(first == 0 && end == kNoRangeEnd);
    if (ranged && first > end) return std::unexpected(std::string("Invalid CBL record range"));
    // The size test comes first so that the magic, version and count are read only from a long
    // enough file. The larger version 3 minimum is tested after the version 0 branch, which needs
    // less.
    if (b.size() < kPreDirectoryStart || b.substr(0, 16) != cbl::kMagic)
        return std::unexpected(std::string("Invalid CBL v3 header"));
    const std::uint64_t version = le(b, kVersionAt, 4);
    if (version == 0) return read_pre_directory(b, ranged, revision);
    if (b.size() < kDirectoryStart) return std::unexpected(std::string("Invalid CBL v3 header"));
    if (version != 3) return std::unexpected(std::string("Unsupported CBL version"));
    const std::uint64_t count = le(b, kCountAt, 4);
    // The 64-bit count keeps this product from wrapping at 32 bits.
    if (kDirectoryStart + kEntrySize * count > b.size()) return std::unexpected(std::string("CBL directory truncated"));

    const auto lib = library_fields(b);
    std::vector<SlotEntry> entries;
    // Slots store no position of their own: the first data area begins right after the directory,
    // and each later one begins where the previous allocation ends.
    std::uint64_t r = kDirectoryStart + kEntrySize * count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = kDirectoryStart + kEntrySize * i;
        const auto flags = static_cast<std::uint8_t>(b[e]);
        if (!(flags & kInUse)) break;
        const auto order = static_cast<std::uint32_t>(le(b, e + kEntryOrder, 4));
        const std::uint64_t a = le(b, e + kEntryPages, 4) * kPageSize;
        const std::uint64_t used = le(b, e + kEntryUsed, 8);
        // Later positions depend on this slot's size, so a bad one ends the walk with a single
        // error entry. The overflow test must precede the sum r + a.
        if (used > a || r > UINT64_MAX - a || r + a > b.size()) {
            entries.push_back({order, i, 0, 0, flags, fmt::format("CBL truncated slot {}", i)});
            break;
        }
        const bool active_record = (flags & (kActive | kRecord)) == (kActive | kRecord);
        const bool inactive_record = (flags & (kActive | kRecord)) == kRecord;
        if (active_record || (inactive_record && include_inactive)) entries.push_back({order, i, r, used, flags, {}});
        // Runs for slots that were not selected too, since their pages still take up room in the
        // file.
        r += a;
    }
    // Output follows the stored order number; equal numbers fall back to directory position. An
    // error entry is sorted by its order number as well.
    std::stable_sort(entries.begin(), entries.end(), [](const SlotEntry& x, const SlotEntry& y) {
        return std::pair{x.order, x.index} < std::pair{y.order, y.index};
    });
    std::size_t from = 0, take = entries.size();
    // Both ends are clamped: with 10 entries, the range 8 to 20 gives from 8 and take 2, and a
    // range starting at 15 gives an empty result.
    if (ranged) {
        from = static_cast<std::size_t>(std::min<std::uint64_t>(first, entries.size()));
        take = static_cast<std::size_t>(std::min<std::uint64_t>(end - first, entries.size() - from));
    }
    std::vector<FlatResult> out;
    for (std::size_t k = from; k < from + take; ++k) {
        const SlotEntry& s = entries[k];
        // A failed entry still takes its place in the output, so result positions keep matching
        // the requested range.
        if (s.error) {
            out.emplace_back(std::unexpected(*s.error));
            continue;
        }
        // In a ranged read, records above the size limit are parsed without spans; a full read
        // keeps them for all sizes.
        const bool keep_spans = !ranged || s.used <= kRangedSpanMaxBytes;
        auto rec = parse_cbr_record_revision(
            b.substr(static_cast<std::size_t>(s.offset), static_cast<std::size_t>(s.used)), keep_spans,
            kFlatRecordMaxNodes, revision);
        if (!rec) {
            out.emplace_back(std::unexpected(rec.error()));
            continue;
        }
        if (current) rebase_source_spans(*rec, s.offset);
        rec->meta.source_format = record::SourceFormat::Cbl;
        auto& m = rec->meta.source_metadata;
        for (const auto& [key, value] : lib) m.insert_or_assign(key, value);
        // Sorting has separated k from the directory position, so the slot's entry is located
        // again through its saved index.
        const std::size_t e = kDirectoryStart + kEntrySize * s.index;
        if (current) {
            m.insert_or_assign("cbl.source_status", (s.flags & kActive) ? "record" : "inactive");
            m.insert_or_assign("cbl.source_flags", std::to_string(s.flags));
        }
        // The key cbl.slot holds the order number used for sorting, while cbl.directory_index
        // holds the position in the directory; the two can differ.
        m.insert_or_assign("cbl.slot", std::to_string(s.order));
        m.insert_or_assign("cbl.directory_index", std::to_string(s.index));
        m.insert_or_assign("cbl.source_offset", std::to_string(s.offset));
        m.insert_or_assign("cbl.source_length", std::to_string(s.used));
        m.insert_or_assign("cbl.list_title", read_utf16_field(b, true, e + kEntryListTitle, kListTitleSize));
        out.push_back(std::move(*rec));
    }
    return out;
}

}  // namespace velqa::formats
