/*
 * Fills one in-memory record from a second copy of it and reports whether anything changed.
 * merge_records settles the header texts first, then the other record fields, tags and metadata
 * lines, and last walks both node trees side by side. All steps feed one flag, which starts with
 * the header result and is only turned on after that. The tree walk is the one step that can fail.
 */
#include "velqa-tsb/merge.hpp"

#include "velqa-tsb/grec.hpp"
#include "velqa-tsb/record_identity.hpp"
#include "velqa-tsb/text.hpp"

#include "velqa-base/text.hpp"

#include <algorithm>

namespace velqa::tsb {
namespace {

using record::RecordNode;

// NFC with CR LF and lone CR as LF; nothing trimmed, so a stored comment keeps its text.
std::string lf_text(std::string_view text) {
    const std::string n = velqa::base::nfc(text);
    std::string out;
    out.reserve(n.size());
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (n[i] == '\r') {
            out.push_back('\n');
            // The LF of a CR LF pair is skipped here, so "a\r\nb\rc" gives "a\nb\nc" and a pair
            // does not become two line ends.
            if (i + 1 < n.size() && n[i + 1] == '\n') ++i;
        } else {
            out.push_back(n[i]);
        }
    }
    return out;
}

// Normalizes for the comparison only; callers store the text as it came.
bool same_text(std::string_view a, std::string_view b) { return normalize_text_nfc(a) == normalize_text_nfc(b); }

// Gives at least one part: empty text yields one empty view, and "a\n\nb" split at "\n" yields
// "a", "" and "b". The views point into the caller's text, which must stay alive and unchanged
// while they are used. `sep` must not be empty, or the loop would not end.
std::vector<std::string_view> split_at(std::string_view text, std::string_view sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(sep);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + sep.size());
    }
}

// An empty string counts the same as no comment, but one of only spaces counts as present, since
// lf_text trims nothing.
bool absent_or_empty(const std::optional<std::string>& t) { return !t || lf_text(*t).empty(); }

// Returns false when a line already equals the title after normalization. The operator[] lookup
// creates the key even then, so the caller has to note beforehand whether it existed.
bool merge_title(record::RecordMeta& meta, const std::string& incoming) {
    std::string& alt = meta.source_metadata["alt.titles"];
    for (std::string_view line : split_at(alt, "\n"))
        if (same_text(line, incoming)) return false;
    if (!alt.empty()) alt.push_back('\n');
    alt += incoming;
    return true;
}

bool merge_headers_of(record::RecordMeta& e, const record::RecordMeta& in, std::uint8_t merge_headers,
                      bool incoming_newer) {
    bool changed = false;
    for (const auto& [id, text] : header_text_fields(in)) {
        if (text.empty()) continue;
        // The id comes from header_text_fields, which leaves out ids without a member, so the
        // member pointer is not null here.
        std::string& mine = e.*grec_text_field(id);
        // A differing title skips the conflict rule below: the stored title stays and the other
        // one goes to "alt.titles", whatever merge_headers and incoming_newer say.
        if (id == 1 && !mine.empty() && !same_text(mine, text)) {
            // "alt.titles" is only created when the title goes into it; an equal line leaves it absent.
            const bool had = e.source_metadata.contains("alt.titles");
            if (merge_title(e, text))
                changed = true;
            else if (!had)
                e.source_metadata.erase("alt.titles");
            continue;
        }
        if (mine.empty()) {
            mine = text;
            changed = true;
            continue;
        }
        if ((merge_headers & 1) == 0 || same_text(mine, text)) continue;
        // With "A" stored and "B" incoming, a newer copy makes the field "B" and the loser "A";
        // otherwise the field stays "A" and "B" is the loser.
        std::string loser = text;
        if (incoming_newer) {
            loser = std::exchange(mine, text);
            changed = true;
        }
        std::string& slot = e.source_metadata["merged_from." + std::to_string(id)];
        // There is one slot per field id, so a later loser replaces an earlier one. An equal loser
        // does not count as a change.
        if (slot != loser) {
            slot = std::move(loser);
            changed = true;
        }
    }
    return changed;
}

bool merge_node(RecordNode& e, const RecordNode& in) {
    bool changed = false;
    if (absent_or_empty(e.comment_external) && !absent_or_empty(in.comment_external)) {
        e.comment_external = in.comment_external;
        changed = true;
    }
    if (in.comment_mine) {
        const std::string n = lf_text(*in.comment_mine);
        if (!n.empty()) {
            if (absent_or_empty(e.comment_mine)) {
                e.comment_mine = n;
                changed = true;
            } else {
                const std::string m = lf_text(*e.comment_mine);
                // The stored comment may already be several joined ones, so the new text is
                // compared with each part. Stored "a" and incoming "b" give both around the
                // separator; merging "b" again finds it as a part and adds nothing.
                const auto parts = split_at(m, kCommentJoin);
                if (std::find(parts.begin(), parts.end(), std::string_view(n)) == parts.end()) {
                    e.comment_mine = m + std::string(kCommentJoin) + n;
                    changed = true;
                }
            }
        }
    }
    // eval_engine is taken along even if it was set, so that it comes from the same copy as the
    // evaluation.
    if (!e.eval_cache && in.eval_cache) {
        e.eval_cache = in.eval_cache;
        e.eval_engine = in.eval_engine;
        changed = true;
    }
    if (e.nags.empty() && !in.nags.empty()) {
        e.nags = in.nags;
        changed = true;
    }
    if (e.marks.empty() && !in.marks.empty()) {
        e.marks = in.marks;
        changed = true;
    }
    if (!e.clock_ms && in.clock_ms) {
        e.clock_ms = in.clock_ms;
        changed = true;
    }
    return changed;
}

}  // namespace

// Ids without a member in 1..55 are skipped. The texts are copies, so later writes to `meta` do
// not show in the list.
std::vector<std::pair<std::uint32_t, std::string>> header_text_fields(const record::RecordMeta& meta) {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    out.reserve(40);
    for (std::uint32_t id = 1; id <= 55; ++id)
        if (auto member = grec_text_field(id)) out.emplace_back(id, meta.*member);
    return out;
}

TsbResult<bool> merge_records(record::CanonicalRecord& existing, const record::CanonicalRecord& incoming,
                              std::uint8_t merge_headers, bool incoming_newer) {
    record::RecordMeta& e = existing.meta;
    const record::RecordMeta& in = incoming.meta;
    bool changed = merge_headers_of(e, in, merge_headers, incoming_newer);

    // Here and below, Unknown, a missing guid and zero stars mean unset. A value already set wins,
    // and the differing one is not noted.
    if (e.result == record::GameResult::Unknown && in.result != record::GameResult::Unknown) {
        e.result = in.result;
        changed = true;
    }
    if (e.record_type == record::RecordType::Unknown && in.record_type != record::RecordType::Unknown) {
        e.record_type = in.record_type;
        changed = true;
    }
    if (!e.source_guid && in.source_guid) {
        e.source_guid = in.source_guid;
        changed = true;
    }
    if (e.user_stars == 0 && in.user_stars != 0) {
        e.user_stars = in.user_stars;
        changed = true;
    }
    // The search runs over the growing list, so incoming tags that are equal after normalization
    // are added once, in the first spelling.
    for (const std::string& tag : in.tags) {
        const bool have = std::any_of(e.tags.begin(), e.tags.end(),
                                      [&](const std::string& t) { return same_text(t, tag); });
        if (!have) {
            e.tags.push_back(tag);
            changed = true;
        }
    }
    // Runs after merge_headers_of, so a "merged_from." slot written there is kept over the
    // incoming record's own slot of that name.
    for (const auto& [key, value] : in.source_metadata) {
        auto it = e.source_metadata.find(key);
        if (it == e.source_metadata.end()) {
            e.source_metadata.emplace(key, value);
            changed = true;
            continue;
        }
        if (!key.starts_with("legacy.") && key != "alt.titles") continue;
        for (std::string_view line : split_at(value, "\n")) {
            if (line.empty()) continue;
            // Split anew for each line, because the append below may move the string the views
            // point into. It also lets a line repeated within the incoming value be added once.
            const auto lines = split_at(it->second, "\n");
            if (std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
            it->second.push_back('\n');
            it->second += line;
            changed = true;
        }
    }

    // An explicit stack keeps deep trees off the call stack. The raw pointers stay valid because
    // merge_node does not touch `children`.
    std::vector<std::pair<RecordNode*, const RecordNode*>> stack{{&existing.root, &incoming.root}};
    while (!stack.empty()) {
        auto [en, inn] = stack.back();
        stack.pop_back();
        if (merge_node(*en, *inn)) changed = true;
        // Children are paired by rank in sorted order, not by stored position: with orders {1,0}
        // and {0,1}, existing child 1 meets incoming child 0. The counts are compared before
        // pairing, so each rank exists on both sides.
        auto eo = sorted_child_indices(en->children);
        if (!eo) return std::unexpected(eo.error());
        auto io = sorted_child_indices(inn->children);
        if (!io) return std::unexpected(io.error());
        if (eo->size() != io->size())
            return std::unexpected(TsbError::bad_schema("fill: hai cây không cùng hình dạng"));
        for (std::size_t k = 0; k < eo->size(); ++k)
            stack.emplace_back(&en->children[(*eo)[k]], &inn->children[(*io)[k]]);
    }
    return changed;
}

}  // namespace velqa::tsb
