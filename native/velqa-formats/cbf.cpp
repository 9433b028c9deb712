/*
 * Turns the bytes of one XML game record into a CanonicalRecord. The bytes are decoded to text and
 * parsed into a flat list of elements; then the children of Head fill the metadata and the
 * children of MoveList build the tree. The moves arrive as one depth-first sequence, so the tree
 * shape is recovered from two flags on each move and a stack of parents still waiting for another
 * child. The first failing step ends the read with its error text, and no partial record is
 * returned.
 */
#include "velqa-formats/cbf.hpp"

#include "velqa-base/charset.hpp"
#include "velqa-formats/norm.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/xml.hpp"

#include <array>
#include <vector>

namespace velqa::formats {

namespace {

using Fail = std::unexpected<std::string>;
using record::RecordMeta;

struct HeadField {
    std::string_view element;
    std::string RecordMeta::*field;
};

// Head elements whose cleaned text goes straight into one metadata string; names that need
// interpreting are handled in read_head_field. The array size must match the number of rows, since
// a surplus slot would hold an empty name and a null member pointer.
constexpr std::array<HeadField, 29> kHeadFields = {{
    {"Name", &RecordMeta::title},
    {"Red", &RecordMeta::red},
    {"Black", &RecordMeta::black},
    {"Contest", &RecordMeta::event},
    {"ContestType", &RecordMeta::event_class},
    {"Round", &RecordMeta::round},
    {"Group", &RecordMeta::group},
    {"Table", &RecordMeta::table},
    {"Site", &RecordMeta::site},
    {"TimeRule", &RecordMeta::time_rule},
    {"URL", &RecordMeta::source_url},
    {"From", &RecordMeta::source_path},
    {"ECCO", &RecordMeta::ecco},
    {"Referee", &RecordMeta::judge},
    {"Recorder", &RecordMeta::recorder},
    {"Commentator", &RecordMeta::annotator},
    {"CommentatorURL", &RecordMeta::annotator_contact},
    {"Creator", &RecordMeta::author},
    {"CreatorURL", &RecordMeta::author_contact},
    {"DateCreated", &RecordMeta::source_created},
    {"DateModified", &RecordMeta::source_modified},
    {"RecordKind", &RecordMeta::property},
    {"ResultType", &RecordMeta::finish_type},
    {"RedTeam", &RecordMeta::red_team},
    {"RedRating", &RecordMeta::red_rating},
    {"RedTime", &RecordMeta::red_time},
    {"BlackTeam", &RecordMeta::black_team},
    {"BlackRating", &RecordMeta::black_rating},
    {"BlackTime", &RecordMeta::black_time},
}};

// A UTF-16 byte order mark wins over the XML declaration. Otherwise a GBK or GB2312 declaration
// selects GB18030, which covers both.
std::expected<std::string, std::string> decode_cbf(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return decode_record_text(bytes);
    // Only ASCII text is searched for, so a lossy decode is enough even when the bytes are GBK or
    // the cut at 160 splits a character. Lower-casing lets a declaration written as GBK match too.
    const std::string head = ascii_lower(base::decode_lossy(base::Charset::Utf8, bytes.substr(0, 160)).text);
    if (head.find("encoding=\"gbk\"") != std::string::npos || head.find("encoding='gbk'") != std::string::npos ||
        head.find("encoding=\"gb2312\"") != std::string::npos)
        return decode_gb18030_strict(bytes);
    return decode_record_text(bytes);
}

// An absent attribute is false; a present one is false only when it is exactly 0, so an empty
// value or 00 counts as set.
bool flag_set(const XmlElement& e, std::string_view name) {
    const std::string* v = e.attribute(name);
    return v && *v != "0";
}

// Checks the shape only: two digits, a dash, two digits, as in 77-47. The digit arithmetic in
// parse_cbf_record relies on it to stay within 0 to 9.
bool valid_value(std::string_view v) {
    auto d = [](char c) { return c >= '0' && c <= '9'; };
    return v.size() == 5 && d(v[0]) && d(v[1]) && v[2] == '-' && d(v[3]) && d(v[4]);
}

std::optional<std::size_t> first_named(const XmlDocument& doc, std::string_view name) {
    for (std::size_t i = 0; i < doc.elements.size(); ++i)
        if (doc.elements[i].name == name) return i;
    return std::nullopt;
}

base::Json attribute_object(const XmlElement& e) {
    base::JsonObject o;
    for (const auto& [k, v] : e.attributes) o.insert_or_assign(k, v);
    return o;
}

// A table match returns at once, so a name handled by the branches below must not also stand in
// kHeadFields. An element matching neither is recorded under its own name with the prefix "cbf.".
void read_head_field(RecordMeta& meta, std::string& fen, const XmlElement& e) {
    const std::string text = clean_field_text(e.text);
    for (const auto& f : kHeadFields) {
        if (f.element == e.name) {
            meta.*f.field = text;
            return;
        }
    }
    if (e.name == "Date") {
        normalize_record_date(meta, "cbf", text);
    } else if (e.name == "Result" || e.name == "RecordResult") {
        normalize_record_result(meta, "cbf", text);
    } else if (e.name == "FEN") {
        // An empty FEN element leaves the start position of the new record untouched.
        if (!text.empty()) fen = text;
    } else if (e.name == "RecordType") {
        // One leading plus is dropped, so +3 and 3 both give type 3. Anything but a single digit
        // from 0 to 4, such as 7 or 12, is recorded as raw text and never reaches the cast.
        std::string_view t = text;
        if (t.starts_with('+')) t.remove_prefix(1);
        const bool digit = t.size() == 1 && t[0] >= '0' && t[0] <= '4';
        if (digit)
            meta.record_type = static_cast<record::RecordType>(t[0] - '0');
        else
            set_source_metadata(meta, "cbf.type_raw", text);
    } else {
        set_source_metadata(meta, "cbf." + e.name, text);
    }
}

}  // namespace

std::expected<record::CanonicalRecord, std::string> parse_cbf_record(std::string_view bytes) {
    return parse_cbf_record(bytes, ReaderRevision::Current);
}

std::expected<record::CanonicalRecord, std::string> parse_cbf_record(std::string_view bytes, ReaderRevision revision) {
    const bool keep_attributes = revision == ReaderRevision::Current;
    auto text = decode_cbf(bytes);
    if (!text) return Fail(text.error());
    auto doc = parse_xml(*text);
    if (!doc) return Fail(doc.error());
    const XmlElement& root = doc->elements[0];
    const std::string* version = root.attribute("Version");
    // A missing Version is accepted; a present one must be exactly 1.0.
    if (root.name != "ChineseChessRecord" || (version && *version != "1.0"))
        return Fail("Unsupported CBF root/version");
    auto rec = new_source_record(record::SourceFormat::Cbf);
    const auto head = first_named(*doc, "Head");
    if (!head) return Fail("CBF Head missing");
    std::string fen;
    for (std::size_t child : doc->elements[*head].children) read_head_field(rec.meta, fen, doc->elements[child]);
    if (!fen.empty()) rec.start_fen = fen;
    if (version) rec.meta.source_version = "cbf-" + clean_field_text(*version);

    const auto list = first_named(*doc, "MoveList");
    if (!list) return Fail("CBF MoveList missing");
    TreeBuilder builder;
    std::size_t current = 0;
    std::vector<std::size_t> stack;
    bool first = true, stopped = false;
    for (std::size_t child : doc->elements[*list].children) {
        const XmlElement& e = doc->elements[child];
        if (e.name != "Move") continue;
        const std::string* value = e.attribute("value");
        if (!value) return Fail("CBF move value missing");
        if (!valid_value(*value)) return Fail("Invalid CBF coordinate");
        const std::string* sel_attr = e.attribute("sel");
        const std::string sel = sel_attr ? *sel_attr : "0";
        const bool end = flag_set(e, "end"), branch = flag_set(e, "branch");
        // The first Move stands for the root: its value must have the right shape but is not
        // played, and its text becomes the root's comment. With end set, the tree is complete
        // without any moves.
        if (first) {
            first = false;
            auto& r = builder.node(0);
            if (keep_attributes) {
                r.ext.insert_or_assign("cbf.sel", sel);
                r.extra.insert_or_assign("cbf.attributes", attribute_object(e));
            }
            if (!e.text.empty()) r.comment_external = normalize_line_endings(e.text);
            if (end) {
                stopped = true;
                break;
            }
            continue;
        }
        const auto& v = *value;
        // The rank digits are flipped with 9 minus the digit while the file digits pass unchanged:
        // 77-47 becomes the arguments 7, 2, 4, 2.
        auto move = coordinate_move_text(static_cast<unsigned>(v[0] - '0'), 9 - static_cast<unsigned>(v[1] - '0'),
                                         static_cast<unsigned>(v[3] - '0'), 9 - static_cast<unsigned>(v[4] - '0'));
        if (!move) return Fail(move.error());
        auto index = builder.add_node(current, std::move(*move));
        if (!index) return Fail(index.error());
        auto& node = builder.node(*index);
        if (keep_attributes) {
            node.ext.insert_or_assign("cbf.sel", sel);
            node.ext.insert_or_assign("source.annotation_raw", sel);
            node.ext.insert_or_assign("source.offset", std::to_string(e.offset));
            node.extra.insert_or_assign("cbf.attributes", attribute_object(e));
        }
        if (!e.text.empty()) node.comment_external = normalize_line_endings(e.text);
        // Without end the next move is a child of this one; with branch this move also has a later
        // sibling, so its parent is stacked. With both flags the next move is that sibling and
        // current stays. With end alone the line is finished and the latest stacked parent takes
        // the next move. Example: A (branch), B (end), C (end) stacks the root, puts B under A,
        // returns to the root for C, and then stops.
        if (!end && branch) {
            stack.push_back(current);
            current = *index;
        } else if (!end) {
            current = *index;
        } else if (!branch) {
            // No parent is waiting for another child, so this leaf closes the tree; Move elements
            // after it are not read.
            if (stack.empty()) {
                stopped = true;
                break;
            }
            current = stack.back();
            stack.pop_back();
        }
    }
    // Reached when the moves run out with a line or branch still open, or when the list holds no
    // Move at all.
    if (!stopped) return Fail("Incomplete CBF tree");
    auto tree = std::move(builder).finish();
    if (!tree) return Fail(tree.error());
    rec.root = std::move(*tree);
    return rec;
}

}  // namespace velqa::formats
