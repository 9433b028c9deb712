// Lesson video notes: the owner digest, the notes records kept in `lesson-notes.json` of the
// data directory (one JSON object of records by key, re-read before every change, replaced
// whole and atomically, 0600), their strict checks, and the notes column's saving, listing
// and importing. A record that fails its checks is never overwritten; the column says so.
// Main thread only.
#pragma once

#include "velqa-base/json.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::player {

inline constexpr std::string_view kNotesUnreadable = "Chưa đọc được ghi chú đã lưu. Bản cũ vẫn được giữ nguyên.";
inline constexpr std::string_view kNotesOverLimit =
    "Ghi chú vượt giới hạn lưu. Hãy rút ngắn hoặc sao lưu trước khi thêm.";
inline constexpr std::string_view kNotesSourceUnreadable = "Chưa đọc được ghi chú cũ. Nguồn vẫn được giữ nguyên.";
inline constexpr std::string_view kNotesImportFailed =
    "Chưa nhập được ghi chú. Nguồn và bản đang lưu vẫn được giữ nguyên.";

inline constexpr std::size_t kMaxNotes = 10000;
inline constexpr std::size_t kMaxNoteTextBytes = 16384;
inline constexpr std::size_t kNotesListBytesBelow = 1048545;

// 26 characters from the upper-case Crockford alphabet, the first "0" to "7", not all "0".
bool is_canonical_ulid_text(std::string_view text);

// SHA-256 (lower-case hex) of "tarsu-lesson-notes-owner-v2" 0, the service id, 0, and 1 with
// the account id or 0 alone; none for a service id that is not 1 to 64 letters, digits or
// "-", or an account id that is not a canonical ULID.
std::optional<std::string> lesson_notes_owner_id(std::string_view service_id,
                                                 std::optional<std::string_view> account_id);

struct LessonNote {
    double time = 0;  // seconds of video time
    std::string text;
    friend bool operator==(const LessonNote&, const LessonNote&) = default;
};
using NotesList = std::vector<LessonNote>;

// A notes list with every rule kept, else none.
std::optional<NotesList> validate_lesson_notes(const base::Json& value);
base::Json notes_list_json(const NotesList& notes);
// The history text: "MM:SS  text" and a blank line per note, minutes not wrapped at 60.
std::string notes_history_text(const NotesList& notes);
// The current list with each source note appended when it now occurs more often in the
// source read so far than in the current list.
NotesList merge_notes(const NotesList& current, const NotesList& source);

std::string current_notes_key(std::string_view owner, std::string_view item);
std::string legacy_notes_key(std::string_view item, std::uint32_t lesson);

// The records file. Nothing stored reads as an empty object; a file that cannot be read or
// is not one JSON object is unreadable, and nothing is then written over it.
class NotesStore {
public:
    explicit NotesStore(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }
    std::expected<base::Json::Object, std::string> load() const;
    // Re-reads the file, sets the record and replaces the file.
    std::expected<void, std::string> put(const std::string& key, const base::Json& value) const;

private:
    std::filesystem::path file_;
};

// A record read with its checks: a bare list (`legacy`) or {"schema": 2, "notes": list};
// nothing stored gives an empty list; anything else none.
std::optional<NotesList> read_lesson_notes(const NotesStore* store, std::string_view key, bool legacy);

struct NotesContext {
    std::int64_t session = 0;
    std::string owner, anonymous_owner, item;
};
// The parts have their forms: session > 0, owners 64 lower-case hex, item a canonical ULID.
bool notes_context_acceptable(const NotesContext& context);

struct NotesSource {
    std::string key;
    bool legacy = false;
};

// The notes column of one opening: its key, import sources, draft and history.
class LessonNotes {
public:
    // The key and sources of the context, and for a non-zero legacy number the older key of
    // the opening's item id.
    LessonNotes(const NotesStore* store, const NotesContext& context, std::string_view item_id,
                std::uint32_t legacy_lesson);

    const std::string& key() const { return key_; }
    const std::vector<NotesSource>& sources() const { return sources_; }
    std::string draft;
    const std::string& history() const { return history_; }

    void refresh();
    // Saves the trimmed draft at `time` (not finite: 0); true when written.
    bool save(double time);

    // Importing: `begin_import` walks the sources until one needs the learner's word;
    // `question` then holds its note count until `answer_import` continues.
    void begin_import();
    std::optional<std::size_t> question() const { return question_; }
    void answer_import(bool mine);
    void end_import() { import_at_.reset(), question_.reset(); }

private:
    void continue_import();
    const NotesStore* store_;
    std::string key_;
    std::vector<NotesSource> sources_;
    std::string history_;
    std::optional<std::size_t> import_at_;
    std::optional<std::size_t> question_;
};

}  // namespace velqa::player
