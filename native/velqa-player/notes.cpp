/*
 * Keeps a viewer's lesson notes as JSON records in one file, each under a key made from owner and
 * item. Reading gives either a checked list or nothing, and writing checks the new list before the
 * file is replaced, so a record that cannot be read is not overwritten by a save. LessonNotes
 * joins this to the screen: it holds the draft, the history text and an import that goes through
 * older sources one by one, stopping for an answer at each that has notes. Sources are only read;
 * writes go to the current key.
 */
#include "velqa-player/notes.hpp"

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/sha256.hpp"

#include <cmath>
#include <fmt/format.h>
#include <map>

namespace velqa::player {
namespace {

constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// 2^53 - 1: up to here a double holds every whole number exactly.
constexpr double kMaxNoteTime = 9007199254740991.0;

bool is_lower_hex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Compares an integer with the limit before it becomes a double, since the conversion could round
// a larger one.
std::optional<double> note_time(const base::Json& v) {
    if (const auto* u = v.if_uint()) {
        if (*u > 9007199254740991ull) return std::nullopt;
        return double(*u);
    }
    if (v.if_int()) return std::nullopt;  // negative
    if (const auto* d = v.if_float()) {
        if (!std::isfinite(*d) || *d < 0.0 || *d > kMaxNoteTime) return std::nullopt;
        return *d;
    }
    return std::nullopt;
}

std::string_view trim_note(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// 26 characters of 5 bits make 130 bits, and a first character of at most 7 keeps the value within
// 128. Lower case is refused, as is the id of all zeros.
bool is_canonical_ulid_text(std::string_view text) {
    if (text.size() != 26 || text[0] < '0' || text[0] > '7') return false;
    bool nonzero = false;
    for (char c : text) {
        if (kCrockford.find(c) == std::string_view::npos) return false;
        nonzero = nonzero || c != '0';
    }
    return nonzero;
}

// Hashes the service and account into an owner id. The NULs keep the fields apart, since a service
// id cannot contain one, and the flag byte tells a missing account from a given one.
std::optional<std::string> lesson_notes_owner_id(std::string_view service_id,
                                                 std::optional<std::string_view> account_id) {
    if (service_id.empty() || service_id.size() > 64) return std::nullopt;
    for (char c : service_id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return std::nullopt;
    }
    if (account_id && !is_canonical_ulid_text(*account_id)) return std::nullopt;
    std::string bytes("tarsu-lesson-notes-owner-v2");
    bytes.push_back('\0');
    bytes.append(service_id);
    bytes.push_back('\0');
    bytes.push_back(account_id ? '\1' : '\0');
    if (account_id) bytes.append(*account_id);
    return base::sha256_hex(bytes);
}

// All or nothing: one bad entry refuses the whole list. An entry must have exactly time and text,
// so an unknown member is an error too.
std::optional<NotesList> validate_lesson_notes(const base::Json& value) {
    const auto* array = value.if_array();
    if (!array || array->size() > kMaxNotes) return std::nullopt;
    NotesList out;
    out.reserve(array->size());
    for (const base::Json& entry : *array) {
        const auto* o = entry.if_object();
        if (!o || o->size() != 2) return std::nullopt;
        const auto time = o->find("time"), text = o->find("text");
        if (time == o->end() || text == o->end()) return std::nullopt;
        const auto t = note_time(time->second);
        const auto* s = text->second.if_string();
        if (!t || !s || s->size() > kMaxNoteTextBytes) return std::nullopt;
        out.push_back({*t, *s});
    }
    // The written form has its own limit, as JSON escapes and the many entries can make it larger
    // than the texts suggest.
    if (write_json(value).size() >= kNotesListBytesBelow) return std::nullopt;
    return out;
}

// The cast to an unsigned integer needs times that are not negative; validate_lesson_notes and
// save() both see to that. 83.0 is written as 83, and 83.5 stays a fraction.
base::Json notes_list_json(const NotesList& notes) {
    base::Json::Array a;
    a.reserve(notes.size());
    for (const LessonNote& n : notes) {
        base::Json::Object o;
        // Whole seconds stay integers, as the player's clock gives them most of the time.
        if (n.time == std::floor(n.time) && n.time <= kMaxNoteTime)
            o.emplace("time", base::Json(static_cast<std::uint64_t>(n.time)));
        else
            o.emplace("time", base::Json(n.time));
        o.emplace("text", base::Json(n.text));
        a.emplace_back(std::move(o));
    }
    return base::Json(std::move(a));
}

std::string notes_history_text(const NotesList& notes) {
    std::string out;
    for (const LessonNote& n : notes) {
        // Cuts the fraction off and has no hours: 83.9 gives 01:23 and 3725 gives 62:05.
        const auto whole = static_cast<long long>(n.time);
        out += fmt::format("{:02}:{:02}  {}\n\n", whole / 60, whole % 60, n.text);
    }
    return out;
}

// Keeps each note as often as the list that has it more often. With current [A] and source [A, A,
// B], the first A is already there, the second is added and so is B. Merging the same source again
// adds nothing.
NotesList merge_notes(const NotesList& current, const NotesList& source) {
    auto key = [](const LessonNote& n) { return std::pair(n.time, n.text); };
    std::map<std::pair<double, std::string>, std::size_t> in_current, seen;
    for (const LessonNote& n : current) ++in_current[key(n)];
    NotesList merged = current;
    for (const LessonNote& n : source) {
        const std::size_t count = ++seen[key(n)];
        const auto it = in_current.find(key(n));
        if (count > (it == in_current.end() ? 0 : it->second)) merged.push_back(n);
    }
    return merged;
}

std::string current_notes_key(std::string_view owner, std::string_view item) {
    return fmt::format("tarsu.lesson-notes.v2.{}.{}", owner, item);
}

std::string legacy_notes_key(std::string_view item, std::uint32_t lesson) {
    return fmt::format("tarsu.lesson-notes.{}.{}", item, lesson);
}

std::expected<base::Json::Object, std::string> NotesStore::load() const {
    const base::FileRead read = base::read_file_if_present(file_);
    // No file yet means no records, not an error; the first put() creates it.
    if (read.kind == base::FileRead::Kind::Absent) return base::Json::Object{};
    if (read.kind == base::FileRead::Kind::Failed) return std::unexpected(read.bytes);
    auto parsed = base::parse_json(read.bytes);
    if (!parsed) return std::unexpected(parsed.error().text());
    auto* o = parsed->if_object();
    if (!o) return std::unexpected(std::string("not an object"));
    return std::move(*o);
}

// Rewrites the whole file with one record changed. If the old file can't be read or parsed it
// stops here, as writing would lose the other records.
std::expected<void, std::string> NotesStore::put(const std::string& key, const base::Json& value) const {
    auto records = load();
    if (!records) return std::unexpected(records.error());
    (*records)[key] = value;
    return base::write_file_atomic(file_, write_json(base::Json(std::move(*records))));
}

// An empty list means that there is no record under the key or that it has no notes; nullopt means
// that the notes could not be read or accepted. Callers must keep the two apart, or they would
// write over a damaged record.
std::optional<NotesList> read_lesson_notes(const NotesStore* store, std::string_view key, bool legacy) {
    if (!store || key.empty()) return std::nullopt;
    auto records = store->load();
    if (!records) return std::nullopt;
    const auto it = records->find(key);
    if (it == records->end()) return NotesList{};
    // A legacy record is the bare list; a current one wraps it with schema 2.
    if (legacy) return validate_lesson_notes(it->second);
    const auto* o = it->second.if_object();
    if (!o || o->size() != 2) return std::nullopt;
    const auto schema = o->find("schema"), notes = o->find("notes");
    if (schema == o->end() || notes == o->end()) return std::nullopt;
    if (const auto* u = schema->second.if_uint(); !u || *u != 2) return std::nullopt;
    return validate_lesson_notes(notes->second);
}

bool notes_context_acceptable(const NotesContext& c) {
    return c.session > 0 && is_lower_hex64(c.owner) && is_lower_hex64(c.anonymous_owner) &&
           is_canonical_ulid_text(c.item);
}

// The order here is the order of the questions: notes made without an account first, then the
// legacy ones.
LessonNotes::LessonNotes(const NotesStore* store, const NotesContext& c, std::string_view item_id,
                         std::uint32_t legacy_lesson)
    : store_(store), key_(current_notes_key(c.owner, c.item)) {
    // Without an account both keys are the same, and the notes would be offered for import into
    // themselves.
    if (std::string anonymous = current_notes_key(c.anonymous_owner, c.item); anonymous != key_)
        sources_.push_back({std::move(anonymous), false});
    if (legacy_lesson != 0 && is_canonical_ulid_text(item_id))
        sources_.push_back({legacy_notes_key(item_id, legacy_lesson), true});
}

void LessonNotes::refresh() {
    const auto notes = read_lesson_notes(store_, key_, false);
    history_ = notes ? notes_history_text(*notes) : std::string(kNotesUnreadable);
}

// Returns true only once the note is written. On every failure the draft stays, so the text is not
// lost.
bool LessonNotes::save(double time) {
    const std::string_view text = trim_note(draft);
    if (text.empty()) return false;
    if (!std::isfinite(time) || time < 0) time = 0;
    auto notes = read_lesson_notes(store_, key_, false);
    if (!notes) {
        history_ = kNotesUnreadable;
        return false;
    }
    notes->push_back({time, std::string(text)});
    const base::Json list = notes_list_json(*notes);
    // Checks the list with the new note in it, since this note may be the one that passes the
    // count or size limit.
    if (!validate_lesson_notes(list)) {
        history_ = kNotesOverLimit;
        return false;
    }
    base::Json::Object record;
    record.emplace("schema", base::Json(2));
    record.emplace("notes", list);
    // store_ is not null here: reading the notes above fails without a store.
    if (auto w = store_->put(key_, base::Json(std::move(record))); !w) {
        history_ = kNotesUnreadable;
        return false;
    }
    draft.clear();
    refresh();
    return true;
}

void LessonNotes::begin_import() {
    import_at_ = 0;
    question_.reset();
    continue_import();
}

// Skips empty sources and stops at the first with notes, leaving their number in question_ and
// import_at_ on that source. answer_import() moves on from there. An unreadable source ends the
// import.
void LessonNotes::continue_import() {
    while (import_at_ && *import_at_ < sources_.size()) {
        const NotesSource& s = sources_[*import_at_];
        const auto notes = read_lesson_notes(store_, s.key, s.legacy);
        if (!notes) {
            history_ = kNotesSourceUnreadable;
            end_import();
            return;
        }
        if (!notes->empty()) {
            question_ = notes->size();
            return;
        }
        ++*import_at_;
    }
    end_import();
}

void LessonNotes::answer_import(bool mine) {
    // Ignores an answer when nothing was asked, such as a second press after the question was
    // cleared.
    if (!import_at_ || !question_) return;
    question_.reset();
    if (mine) {
        const NotesSource& s = sources_[*import_at_];
        // Reads both lists again, because either may have changed while the question stood open.
        const auto current = read_lesson_notes(store_, key_, false);
        const auto source = read_lesson_notes(store_, s.key, s.legacy);
        std::optional<base::Json> merged;
        if (current && source) {
            base::Json list = notes_list_json(merge_notes(*current, *source));
            if (validate_lesson_notes(list)) merged = std::move(list);
        }
        bool written = false;
        if (merged) {
            base::Json::Object record;
            record.emplace("schema", base::Json(2));
            record.emplace("notes", std::move(*merged));
            written = store_->put(key_, base::Json(std::move(record))).has_value();
        }
        // A failed import stops here, and the sources after this one are not offered.
        if (!written) {
            history_ = kNotesImportFailed;
            end_import();
            return;
        }
        refresh();
    }
    // Reached after a no as well: that source is left as it is and the next one gets its turn.
    ++*import_at_;
    continue_import();
}

}  // namespace velqa::player
