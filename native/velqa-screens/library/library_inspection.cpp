// The readers of inspection documents: which controls of the inspection section a document
// shows. Pure functions of the document and the view, fuzzed on their own.
#include "velqa-screens/library/library_screen.hpp"

#include <algorithm>
#include <limits>

namespace velqa::screens {
namespace {

// Null when doc is not an object or lacks the key. A member that holds JSON null still gives a
// pointer, so callers must test its type as well. The pointer refers into doc.
const base::Json* document_member(const base::Json& doc, std::string_view key) {
    const auto* o = doc.if_object();
    if (!o) return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

const std::string* string_member(const base::Json& doc, std::string_view key) {
    const base::Json* m = document_member(doc, key);
    return m ? m->if_string() : nullptr;
}

// All or nothing: one element outside 0 to 255, or not an integer, rejects the list. Both integer
// forms are tried because a value may be held as signed or unsigned. An empty array gives an empty
// list, not a missing one.
std::optional<std::vector<std::uint8_t>> byte_list(const base::Json& value) {
    const auto* a = value.if_array();
    if (!a) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(a->size());
    for (const base::Json& e : *a) {
        if (const auto* u = e.if_uint(); u && *u <= 255) {
            out.push_back(std::uint8_t(*u));
        } else if (const auto* i = e.if_int(); i && *i >= 0 && *i <= 255) {
            out.push_back(std::uint8_t(*i));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::uint64_t> non_negative_integer(const base::Json& value) {
    if (const auto* u = value.if_uint()) return *u;
    if (const auto* i = value.if_int(); i && *i >= 0) return std::uint64_t(*i);
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = std::uint64_t(c - '0');
        // Tests for overflow before multiplying. With v at 1844674407370955161 a final digit 5
        // just reaches the 64-bit maximum, while 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Each control depends on its own keys, so a document may show several or none. The shape of
// "after" depends on the document: a byte array beside "book", a decimal string beside
// "candidate_id", an integer beside "game_id". A null or otherwise shaped cursor leaves that
// next-page control unset.
InspectionControls inspection_controls(const base::Json& doc, const LibraryView& view) {
    InspectionControls c;
    if (!doc.if_object()) return c;
    const base::Json* after = document_member(doc, "after");
    if (const std::string* book = string_member(doc, "book")) {
        c.book = *book;
        if (after) c.book_next = byte_list(*after);
        // The family is taken from the view's book list, not from the document, so a book no
        // longer listed there does not count as bookinfo.
        c.bookinfo = std::any_of(view.books.begin(), view.books.end(), [&](const app::BookSource& b) {
            return b.id == *book && b.family == books::BookKind::Bookinfo;
        });
    }
    if (const base::Json* conflicts = document_member(doc, "conflicts"); conflicts && conflicts->if_array()) {
        for (const base::Json& e : *conflicts->if_array())
            if (const std::string* id = string_member(e, "game_id")) c.conflicts.push_back(*id);
        // std::unique drops only neighbouring duplicates, so the ids must be sorted first: b, a, b
        // becomes a, b.
        std::sort(c.conflicts.begin(), c.conflicts.end());
        c.conflicts.erase(std::unique(c.conflicts.begin(), c.conflicts.end()), c.conflicts.end());
    }
    if (const std::string* candidate = string_member(doc, "candidate_id"); candidate && after && after->if_string())
        if (auto n = parse_unsigned_decimal(*after->if_string())) c.next_candidates = std::pair{*candidate, *n};
    if (const std::string* sha = string_member(doc, "sha")) c.sha = *sha;
    if (const std::string* game = string_member(doc, "game_id"); game && after)
        if (auto n = non_negative_integer(*after)) c.next_contents = std::pair{*game, *n};
    return c;
}

std::string inspector_text(const base::Json& document) { return base::write_json(document, base::JsonStyle::Pretty); }

}  // namespace velqa::screens
