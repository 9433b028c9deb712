/*
 * Turns a file's name and bytes into records and supplies the pieces its readers build them from.
 * dispatch_by_extension checks the size, lower-cases the extension and hands the bytes to one
 * reader; flat records are then unflattened, so callers get trees or error texts in one result
 * type. TreeBuilder keeps nodes, parents and main children in three vectors that share one index.
 * Nodes are added parent first, and finish links the whole arena into one root.
 */
#include "velqa-formats/parser.hpp"

#include "velqa-base/charset.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-formats/cbf.hpp"
#include "velqa-formats/cbl.hpp"
#include "velqa-formats/cbl21.hpp"
#include "velqa-formats/cbl_format.hpp"
#include "velqa-formats/cbr.hpp"
#include "velqa-formats/other.hpp"
#include "velqa-formats/textfmt.hpp"
#include "velqa-formats/xqf.hpp"
#include "velqa-record/tsm.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velqa::formats {

record::RecordNode fresh_root_node() {
    record::RecordNode root;
    root.id = builder_node_id(0);
    return root;
}

record::CanonicalRecord new_source_record(record::SourceFormat format) {
    record::CanonicalRecord r;
    r.tsm_version = 2;
    r.start_fen = std::string(kStartFen);
    r.meta.source_format = format;
    r.root = fresh_root_node();
    return r;
}

record::NodeId builder_node_id(std::size_t index) {
    // One SplitMix64 step of x = index + 1; the root uses x = 0.
    std::uint64_t z = index == 0 ? 0 : static_cast<std::uint64_t>(index) + 1;
    // The root takes x = 0 and index 1 takes x = 2, so x = 1 is never used. The unsigned sums and
    // products wrap at 64 bits, which the mixing relies on.
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    record::NodeId id;
    for (std::size_t k = 0; k < 8; ++k) {
        id.bytes[k] = kDigits[z % 36];
        z /= 36;
    }
    return id;
}

TreeBuilder::TreeBuilder() {
    // Index 0 is the root. Its parent entry of 0 is a filler; the passes over parents in finish
    // start at 1, so the root does not become its own child.
    nodes_.push_back(fresh_root_node());
    parent_.push_back(0);
    main_child_.emplace_back();
}

void TreeBuilder::reserve(std::size_t nodes) {
    nodes = std::min(nodes, kBuilderMaxNodes);
    nodes_.reserve(nodes);
    parent_.reserve(nodes);
    main_child_.reserve(nodes);
}

std::expected<std::size_t, std::string> TreeBuilder::add_node(std::size_t parent, std::string move_uci) {
    // Tested before the vectors grow, so a refused node leaves all three at the same length. With
    // the root counted, 99,999 moves fit.
    if (nodes_.size() >= kBuilderMaxNodes) return std::unexpected(std::string(kNodeLimitExceeded));
    const std::size_t index = nodes_.size();
    // This reference holds until nodes_ grows again, and so does one from node(); across further
    // additions keep the index instead.
    record::RecordNode& node = nodes_.emplace_back();
    node.id = builder_node_id(index);
    node.move_uci = std::move(move_uci);
    parent_.push_back(static_cast<std::uint32_t>(parent));
    main_child_.emplace_back();
    return index;
}

std::expected<record::RecordNode, std::string> TreeBuilder::finish() && {
    const std::size_t n = nodes_.size();
    // Parents precede children, so depths come in one forward pass.
    std::vector<std::uint32_t> depth(n, 0);
    for (std::size_t i = 1; i < n; ++i) {
        depth[i] = depth[parent_[i]] + 1;
        if (depth[i] > kBuilderMaxDepth) return std::unexpected(std::string(kTreeDepthLimit));
    }
    // Children lists as index ranges: count, then fill in index order.
    std::vector<std::uint32_t> first(n + 1, 0);
    // With parents 0, 0, 1, 0 for nodes 1 to 4, the counts sum to first = 0, 3, 4, 4, 4, 4 and
    // kids becomes 1, 2, 4, 3: the children of p lie from first[p] up to, but not including,
    // first[p + 1].
    for (std::size_t i = 1; i < n; ++i) ++first[parent_[i] + 1];
    for (std::size_t i = 0; i < n; ++i) first[i + 1] += first[i];
    std::vector<std::uint32_t> kids(n > 0 ? n - 1 : 0);
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (std::size_t i = 1; i < n; ++i) kids[fill[parent_[i]]++] = static_cast<std::uint32_t>(i);
    // The main child moves to the front; the others keep their order.
    for (std::size_t p = 0; p < n; ++p) {
        // A main child that is not among p's children is not found below, and the order stays as
        // added.
        if (!main_child_[p]) continue;
        auto* b = kids.data() + first[p];
        auto* e = kids.data() + first[p + 1];
        for (auto* it = b; it != e; ++it) {
            if (*it == *main_child_[p]) {
                const auto main = *it;
                // Shifts the earlier siblings one place right: 1, 2, 4 with main child 4 becomes
                // 4, 1, 2.
                for (auto* m = it; m != b; --m) *m = *(m - 1);
                *b = main;
                break;
            }
        }
    }
    // Children have greater indices than their parent: attach from the last index down.
    for (std::size_t i = n; i-- > 0;) {
        // By the time node i is moved into its parent, its own children are already inside it.
        // Going upwards would move it away first and attach its children to an emptied slot.
        auto& node = nodes_[i];
        node.children.reserve(first[i + 1] - first[i]);
        for (std::uint32_t k = first[i]; k < first[i + 1]; ++k) node.children.push_back(std::move(nodes_[kids[k]]));
    }
    return std::move(nodes_[0]);
}

std::string board_to_fen(std::string_view cells, bool black_to_move) {
    std::string out;
    for (std::size_t row = 0; row < 10; ++row) {
        if (row) out.push_back('/');
        int run = 0;
        for (std::size_t col = 0; col < 9; ++col) {
            const std::size_t at = row * 9 + col;
            // Cells past the end of a short string count as empty, so ten rows of nine come out
            // whatever the length.
            const char c = at < cells.size() ? cells[at] : '.';
            if (c == '.') {
                ++run;
                continue;
            }
            // The run must be written before the piece: "r..k....." gives "r2k5", where the 5
            // comes from the flush after the row. A run is at most 9, so one digit is enough.
            if (run) out.push_back(static_cast<char>('0' + run));
            run = 0;
            out.push_back(c);
        }
        if (run) out.push_back(static_cast<char>('0' + run));
    }
    out += black_to_move ? " b - - 0 1" : " w - - 0 1";
    return out;
}

std::expected<std::string, std::string> coordinate_move_text(unsigned ff, unsigned fr, unsigned tf, unsigned tr) {
    // The input is unsigned, so a subtraction that went below zero arrives as a huge value and
    // fails here too. (7, 2, 4, 2) gives "h2e2".
    if (ff >= 9 || tf >= 9 || fr >= 10 || tr >= 10) return std::unexpected(std::string(kInvalidCoordinate));
    return std::string{static_cast<char>('a' + ff), static_cast<char>('0' + fr), static_cast<char>('a' + tf),
                       static_cast<char>('0' + tr)};
}

namespace {

std::optional<std::string> decode_utf16_strict(std::string_view bytes, bool little) {
    if (bytes.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(little ? (a | (b << 8)) : ((a << 8) | b));
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            const char16_t lo = unit(i + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
            // In hexadecimal, the pair D83D DE00 gives 10000 + F400 (3D shifted left by ten bits)
            // + 200 = 1F600.
            base::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            base::append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::expected<std::string, std::string> decode_record_text(std::string_view bytes) {
    if (bytes.size() >= 2) {
        // The marks can be tested first because the bytes FF and FE do not occur in valid UTF-8,
        // so no valid UTF-8 text is taken for UTF-16.
        const bool le = bytes.starts_with("\xFF\xFE");
        const bool be = bytes.starts_with("\xFE\xFF");
        if (le || be) {
            auto text = decode_utf16_strict(bytes.substr(2), le);
            if (!text) return std::unexpected(std::string(kInvalidUtf16));
            return std::move(*text);
        }
    }
    if (auto ok = base::validate_utf8(bytes); !ok) return std::unexpected(ok.error().message());
    std::size_t skip = 0;
    while (bytes.substr(skip).starts_with("\xEF\xBB\xBF")) skip += 3;
    return std::string(bytes.substr(skip));
}

std::expected<std::string, std::string> decode_gb18030_strict(std::string_view bytes) {
    auto text = base::decode_gb18030_strict(bytes);
    if (!text) return std::unexpected(std::string(kInvalidGb18030));
    return std::move(*text);
}

std::vector<std::pair<std::string, std::string>> entries_with_move_prefix(const record::TextMap& map) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto it = map.lower_bound(std::string_view("move_")); it != map.end() && it->first.starts_with("move_"); ++it)
        out.emplace_back(it->first, it->second);
    return out;
}

std::string_view file_extension(std::string_view name) {
    // The result is a view into name and lasts no longer than its characters. "a.b.CBL" gives
    // "CBL", "game." gives an empty text, and a bare "pgn" counts as the extension pgn.
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the machine's settings; under Turkish rules
    // "I" would become a dotless i.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

namespace {

std::vector<TreeResult> one(TreeResult r) {
    std::vector<TreeResult> out;
    out.push_back(std::move(r));
    return out;
}

std::vector<TreeResult> read_cbl(std::string_view bytes, ReaderRevision revision) {
    std::vector<FlatResult> flat;
    // The size test comes first so that bytes 8 to 11 can be read; they form a little-endian
    // 32-bit number, compared unsigned.
    if (bytes.size() >= 12 && bytes.starts_with(cbl21::kMagic) &&
        (static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8 |
         static_cast<unsigned char>(bytes[10]) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[11])) << 24) == cbl21::kFormatNumber) {
        if (revision == ReaderRevision::Earlier) return read_cbl21_library_earlier(bytes);
        auto body = open_cbl21_container(bytes);
        if (!body) return one(std::unexpected(body.error()));
        flat = read_cbl21_library(*body, SourceTextEncoding::Gb18030);
    } else {
        auto records = read_cbl_library_revision(bytes, 0, kNoRangeEnd, false, revision);
        if (!records) return one(std::unexpected(records.error()));
        flat = std::move(*records);
    }
    std::vector<TreeResult> out;
    out.reserve(flat.size());
    // A failed record keeps its place as an error text, so it neither drops nor shifts the others.
    for (auto& f : flat) {
        if (f)
            out.push_back(record::unflatten_record(std::move(*f)));
        else
            out.emplace_back(std::unexpected(std::move(f.error())));
    }
    return out;
}

TreeResult read_tsm(std::string_view bytes) {
    auto rec = record::read_tsm_bytes(bytes);
    if (!rec) return std::unexpected(record::tsm_error_message(rec.error()));
    return std::move(*rec);
}

}  // namespace

std::vector<TreeResult> dispatch_by_extension(std::string_view name, std::string_view bytes) {
    return dispatch_by_extension(name, bytes, ReaderRevision::Current);
}

std::vector<TreeResult> dispatch_by_extension(std::string_view name, std::string_view bytes, ReaderRevision revision) {
    // Exactly 64 MiB passes. The text spells out the figure, so change it together with
    // kMaxDispatchBytes.
    if (bytes.size() > kMaxDispatchBytes) return one(std::unexpected(std::string("File exceeds 64 MiB")));
    const std::string ext = unicode_lower(file_extension(name));
    auto tree = [](std::expected<record::FlatRecord, std::string> flat) -> TreeResult {
        if (!flat) return std::unexpected(flat.error());
        return record::unflatten_record(std::move(*flat));
    };
    if (ext == "cbl") return read_cbl(bytes, revision);
    // The revision is not passed to the TSM, TXT and DhtmlXQ readers, so both revisions treat
    // those files alike.
    if (ext == "tsm") return one(read_tsm(bytes));
    if (ext == "pgn") return parse_pgn(bytes, revision);
    if (ext == "cbf") return one(parse_cbf_record(bytes, revision));
    if (ext == "mxq" || ext == "che" || ext == "ccm")
        return one(parse_notation_family_revision(bytes, ext, SourceTextEncoding::Gb18030, revision));
    if (ext == "cbr") return one(tree(parse_cbr_record_revision(bytes, true, kFlatRecordMaxNodes, revision)));
    if (ext == "xqf")
        return one(tree(parse_xqf_revision(bytes, SourceTextEncoding::Gb18030, kFlatRecordMaxNodes, revision)));
    // Text files come in two kinds; the tag, looked for anywhere and in this exact case, picks
    // between them.
    if (ext == "txt")
        return one(bytes.find("[DhtmlXQ") != std::string_view::npos ? parse_dhtmlxq_record(bytes)
                                                                    : parse_txt_record(bytes));
    if (ext == "htm" || ext == "ubb" || ext == "html" || ext == "dhtml" || ext == "dhtmlxq")
        return one(parse_dhtmlxq_record(bytes));
    return one(std::unexpected("Unsupported format: " + ext));
}

}  // namespace velqa::formats
