// The study store: one learner's lesson-content review on disk, per owner scope, under the
// study root:
//
//   <root>/protected-review-v1/<scope>/.lock          the scope lock (never read or written)
//                                      state.json     the review store (velqa-app's format)
//                                      pending.json   the journal of grades not yet confirmed
//                                      history/<sha256 hex>.json  every replaced version
//
// Folders are 0700, files 0600. No file over 16 MiB is read or written. A file changes only
// through `replace_study_file`, under the scope lock, from the bytes the caller read, after
// the old bytes were kept in history/; a file that changed under the caller is left alone
// (Conflict) and an unreadable one is never repaired (InvalidData).
//
// The scope lock is an flock taken without waiting: a second holder, in this process or
// another, gets Busy at once. Each step that touches the disk checks the context first and
// after, and stops with SessionChanged once it no longer holds.
//
// Records are compact JSON, keys in the order of the structs below; a reader also takes an
// array of the values in that order and refuses unknown, repeated or missing keys and
// anything after the value.
//
// Every function may be called from any thread; the caller owns its arguments.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velqa-app/learn/content_watermark.hpp"
#include "velqa-app/learn/protected_review.hpp"
#include "velqa-app/learn/protected_review_ids.hpp"
#include "velqa-content/session_guard.hpp"

namespace velqa::accounthost {

// The one-byte result of every study operation. 3, 4, 7 and 8 are the review store's own,
// handed on unchanged (4 also names a lesson that is not the worker's).
enum class StudyCode : std::uint8_t {
    InvalidEdition = 0,
    EditionMismatch = 3,
    LessonMismatch = 4,
    ReviewClockUnavailable = 7,
    UnknownCard = 8,
    SignInRequired = 10,
    NoContext = 11,
    WrongState = 12,
    SessionChanged = 13,
    ClockRejected = 14,
    SessionExpired = 15,
    ClockUnavailable = 16,
    Io = 17,
    Busy = 18,
    Conflict = 19,
    InvalidData = 20,
    NotFound = 21,
    TooLarge = 22,
    Ok = 255,
};
inline constexpr std::uint8_t kStudyOk = 255;
inline constexpr std::size_t kStudyFileMaxBytes = 16'777'216;
inline constexpr std::string_view kStudyStoreFolder = "protected-review-v1";

template <class T>
using StudyResult = std::expected<T, StudyCode>;

// The review store's codes as the study store hands them on: 1 -> 20, 2 -> 13, 5 -> 14,
// 6 -> 13, 9 -> 19; the others unchanged.
StudyCode study_code_of(app::ProtectedReviewError e);

// Who the study files belong to and whether the work still counts. The guard holds while
// the shared counter still has its captured value and none of `cancelled`, `stopped` and
// `closed` is set; `running` is only read.
struct StudyContext {
    std::string scope;
    std::optional<app::LessonWatermark> overlay;  // the learner-name overlay of the session
    content::SessionGuard guard;
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
};
bool study_context_current(const StudyContext& context);
// Shares the scope, the counter (same captured value) and the cancel and stop flags; new
// `closed` and `running` flags, no overlay: detaching a worker never stops what holds a copy.
StudyContext copy_study_context(const StudyContext& context);

struct RecipeInfo {
    std::string id;  // 64 hex
    app::Edition edition;
    bool learner_red = false;
    std::uint64_t due_count = 0;  // 0 inside the journal
    friend bool operator==(const RecipeInfo&, const RecipeInfo&) = default;
};

// One pending grade.
struct Journal {
    std::uint8_t version = 1;
    std::string scope;
    RecipeInfo recipe;
    app::ReviewToken token;
    std::uint8_t grade = 0;  // 1..3
    std::int64_t day = 0;    // the learner's day; never INT64_MIN
    friend bool operator==(const Journal&, const Journal&) = default;
};

// The whole of pending.json: entries keyed by their token ids.
struct JournalDoc {
    std::uint8_t version = 1;
    std::string scope;
    std::map<std::string, Journal> entries;
    friend bool operator==(const JournalDoc&, const JournalDoc&) = default;
};

// Compact JSON of the records (keys in struct order); InvalidData for a text that is not UTF-8.
StudyResult<std::string> encode_review_token(const app::ReviewToken& token);
StudyResult<std::string> encode_journal(const Journal& entry);
StudyResult<std::string> encode_pending_journal(const JournalDoc& doc);
StudyResult<Journal> decode_journal(std::string_view bytes);
// The record only; the rules of `load_pending_journal` are not applied.
StudyResult<JournalDoc> decode_pending_journal(std::string_view bytes);

// sha256_hex("tarsu-study-pending-grade-v1" 0x00 + the token's compact JSON).
StudyResult<std::string> pending_token_id(const app::ReviewToken& token);
inline StudyResult<std::string> pending_token_id(const Journal& entry) { return pending_token_id(entry.token); }
// The journal rules for one entry; InvalidEdition for non-canonical edition ids, else
// InvalidData.
StudyCode validate_journal_entry(const Journal& entry, const StudyContext& context);

// An exclusive flock on an open .lock file; dropping it releases the lock.
class StudyLock {
public:
    StudyLock() = default;
    explicit StudyLock(int fd) : fd_(fd) {}
    StudyLock(StudyLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    StudyLock& operator=(StudyLock&& other) noexcept;
    StudyLock(const StudyLock&) = delete;
    StudyLock& operator=(const StudyLock&) = delete;
    ~StudyLock() { release(); }
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

struct LockedScope {
    StudyLock lock;
    std::filesystem::path dir;  // <root>/protected-review-v1/<scope>
};

// A real folder (not a link), made 0700 when missing; Io otherwise.
StudyCode ensure_private_dir(const std::filesystem::path& path);
// Makes the folders and the 0600 .lock as needed and takes the lock without waiting.
StudyResult<LockedScope> lock_study_scope(const std::filesystem::path& root, const StudyContext& context);
// The whole regular file (never through a link); none when missing.
StudyResult<std::optional<std::string>> read_study_file(const std::filesystem::path& path);
// Replaces `dir/name` by `next` when it holds `expected` (none: it must not exist). `still_valid`
// is asked before and after the disk work. Equal bytes write nothing.
StudyCode replace_study_file(const StudyContext& context, const std::filesystem::path& dir, std::string_view name,
                             const std::optional<std::string>& expected, std::string_view next,
                             const std::function<StudyCode()>& still_valid);
// Keeps the bytes as history/<sha256 hex>.json (once).
StudyCode archive_to_history(const std::filesystem::path& dir, std::string_view bytes);

struct LoadedReview {
    std::optional<std::string> bytes;  // as read; none when there was no file
    app::ProtectedReviewStore store;
};
StudyResult<LoadedReview> load_review_state(const std::filesystem::path& dir, std::string_view scope);
// The store these bytes of state.json read back as (the caller wrote them): the thread's next
// load of the same bytes takes it without parsing them again.
void remember_review_state(std::string_view scope, std::string_view bytes, const app::ProtectedReviewStore& store);

struct LoadedJournal {
    std::optional<std::string> bytes;
    JournalDoc doc;
};
StudyResult<LoadedJournal> load_pending_journal(const std::filesystem::path& dir, const StudyContext& context);

// Crash seams for tests: the hook installed on the calling thread is called with the name of
// each step of the replacement and of the journal's grade application, in order.
using StudyFaultHook = std::function<void(std::string_view step)>;
class StudyFaults {
public:
    explicit StudyFaults(StudyFaultHook hook);
    ~StudyFaults();
    StudyFaults(const StudyFaults&) = delete;
    StudyFaults& operator=(const StudyFaults&) = delete;

private:
    StudyFaultHook* outer_;
    StudyFaultHook hook_;
};
void study_fault_point(std::string_view step);

}  // namespace velqa::accounthost
