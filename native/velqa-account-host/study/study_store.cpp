/*
 * Reads and writes the per-scope study files as JSON and guards them against concurrent or
 * outdated writers. A caller first takes the folder lock with lock_study_scope, then loads
 * state.json or pending.json together with its exact bytes, and hands those bytes back to
 * replace_study_file as the expected content. The replacement goes through only while the file
 * still holds them; the old content is archived under its hash first, and the new file is read
 * back after writing. The context is checked again around the slow steps, so a session that ends
 * midway is reported as SessionChanged. Decoding is strict, and pending.json entries must also
 * match the id they are filed under. Parsed review state and the fault hook are thread-local, so
 * neither needs a lock.
 */
#include "velqa-account-host/study/study_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <span>

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-base/utf8.hpp"

namespace velqa::accounthost {
namespace {

namespace fs = std::filesystem;
using base::JsonReader;
using base::JsonWriter;
using E = app::ProtectedReviewError;

// The explicit length 29 counts the 28 visible characters plus the trailing NUL; without it the
// view would stop before the NUL. The label is part of the hashed input in pending_token_id, so
// changing one byte changes the ids and entries already in pending.json no longer load.
constexpr std::string_view kTokenIdLabel{"tarsu-study-pending-grade-v1\0", 29};

thread_local StudyFaultHook* t_study_fault_hook = nullptr;

// The last review state this thread read or wrote, by its exact bytes: a grade reads the same
// state.json up to three times, and a large one costs more to check than to compare.
struct ParsedReviewState {
    std::string scope;
    std::string bytes;
    app::ProtectedReviewStore store;
};
// Holds one entry per thread. Work that alternates between two scopes replaces it each time and
// parses again.
thread_local std::optional<ParsedReviewState> t_parsed_state;

// --- writing -------------------------------------------------------------------------------

struct StudyJsonOut {
    // Encoding does not stop at bad text: `ok` drops to false and stays there, the writer runs on,
    // and finished() turns the result into InvalidData. Strings that bypass text(), such as the
    // entry keys in encode_pending_journal, need their own UTF-8 check.
    JsonWriter w;
    bool ok = true;
    void text(std::string_view key, std::string_view s) {
        w.key(key);
        if (!base::is_valid_utf8(s)) ok = false;
        w.string(s);
    }
};

void put_asset(StudyJsonOut& o, std::string_view key, const app::AssetRef& a) {
    o.w.key(key);
    o.w.begin_object();
    o.text("asset_id", a.asset_id);
    o.w.key("revision");
    o.w.uint64(a.revision);
    o.w.end_object();
}

void put_edition(StudyJsonOut& o, const app::Edition& e) {
    o.w.key("edition");
    o.w.begin_object();
    o.text("product_id", e.product_id);
    o.text("item_id", e.item_id);
    o.w.key("publication_revision");
    o.w.uint64(e.publication_revision);
    o.text("release_sha256", e.release_sha256);
    put_asset(o, "video", e.video);
    put_asset(o, "bundle", e.bundle);
    o.text("video_sha256", e.video_sha256);
    o.w.end_object();
}

// These bytes are what pending_token_id hashes, so the order and names of the fields are part of
// the id. Reordering them would still decode, but the stored ids would no longer match on load.
void put_token(StudyJsonOut& o, const app::ReviewToken& t) {
    o.w.begin_object();
    o.text("scope", t.scope);
    o.text("recipe", t.recipe);
    o.text("card", t.card);
    o.w.key("base_reps");
    o.w.uint64(t.base_reps);
    o.text("operation", t.operation);
    o.w.end_object();
}

// The field order follows kJournalKeys. The object form is read by name in any order, but the
// array form accepted by read_strict_record goes by position.
void put_journal(StudyJsonOut& o, const Journal& j) {
    o.w.begin_object();
    o.w.key("version");
    o.w.uint64(j.version);
    o.text("scope", j.scope);
    o.w.key("recipe");
    o.w.begin_object();
    o.text("id", j.recipe.id);
    put_edition(o, j.recipe.edition);
    o.w.key("learner_red");
    o.w.boolean(j.recipe.learner_red);
    o.w.key("due_count");
    o.w.uint64(j.recipe.due_count);
    o.w.end_object();
    o.w.key("token");
    put_token(o, j.token);
    o.w.key("grade");
    o.w.uint64(j.grade);
    o.w.key("day");
    o.w.int64(j.day);
    o.w.end_object();
}

StudyResult<std::string> finished(StudyJsonOut& o) {
    if (!o.ok) return std::unexpected(StudyCode::InvalidData);
    return o.w.take();
}

// --- reading -------------------------------------------------------------------------------

using Step = std::expected<void, base::JsonError>;

// An object with exactly these keys, each once, or an array of the values in key order.
template <class F>
Step read_strict_record(JsonReader& r, std::span<const std::string_view> keys, F&& field) {
    // One bit per key, so a record can have at most 8 keys; the largest here, the edition, has 7.
    // A longer key list needs a wider bitset.
    std::bitset<8> seen;
    if (r.peek() == JsonReader::Next::Array) {
        if (auto ok = r.begin_array("a record"); !ok) return ok;
        // In array form the position picks the field. For the two asset keys, ["x", 3] gives
        // asset_id "x" and revision 3, a third value is refused here, and a lone ["x"] ends with
        // one bit set and fails the count below.
        for (std::size_t i = 0;; ++i) {
            auto more = r.next_element();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            if (i == keys.size()) return std::unexpected(r.error("too many values"));
            if (auto ok = field(i); !ok) return ok;
            seen.set(i);
        }
    } else {
        if (auto ok = r.begin_object("a record"); !ok) return ok;
        for (;;) {
            auto key = r.next_key();
            if (!key) return std::unexpected(key.error());
            if (!*key) break;
            std::size_t i = 0;
            while (i < keys.size() && keys[i] != **key) ++i;
            if (i == keys.size()) return std::unexpected(r.error("unknown field"));
            // Checked before the value is read, so a repeated key cannot overwrite the first
            // value.
            if (seen[i]) return std::unexpected(r.error("duplicate field"));
            seen.set(i);
            if (auto ok = field(i); !ok) return ok;
        }
    }
    // Unknown and repeated keys are already refused above, so a full count means that each key was
    // present once.
    if (seen.count() != keys.size()) return std::unexpected(r.error("missing field"));
    return {};
}

Step get_text(JsonReader& r, std::string& out) {
    auto s = r.read_string();
    if (!s) return std::unexpected(s.error());
    out = std::move(*s);
    return {};
}

template <class T>
Step get_uint(JsonReader& r, T& out) {
    // The limit comes from the target type, so the cast below cannot cut the value. For an 8-bit
    // target, 300 is refused instead of becoming 44.
    auto v = r.read_uint(std::numeric_limits<T>::max(), "an unsigned integer");
    if (!v) return std::unexpected(v.error());
    out = static_cast<T>(*v);
    return {};
}

Step get_flag(JsonReader& r, bool& out) {
    auto v = r.read_bool();
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
}

// The position of a name in these arrays is the index that the matching get_ function switches on.
// Moving a name means moving its case too, or values land in the wrong member.
constexpr std::array<std::string_view, 2> kAssetKeys{"asset_id", "revision"};
constexpr std::array<std::string_view, 7> kEditionKeys{"product_id",  "item_id", "publication_revision",
                                                       "release_sha256", "video", "bundle", "video_sha256"};
constexpr std::array<std::string_view, 4> kRecipeKeys{"id", "edition", "learner_red", "due_count"};
constexpr std::array<std::string_view, 5> kTokenKeys{"scope", "recipe", "card", "base_reps", "operation"};
constexpr std::array<std::string_view, 6> kJournalKeys{"version", "scope", "recipe", "token", "grade", "day"};
constexpr std::array<std::string_view, 3> kDocKeys{"version", "scope", "entries"};

Step get_asset(JsonReader& r, app::AssetRef& a) {
    return read_strict_record(r, kAssetKeys, [&](std::size_t i) -> Step {
        return i == 0 ? get_text(r, a.asset_id) : get_uint(r, a.revision);
    });
}

Step get_edition(JsonReader& r, app::Edition& e) {
    return read_strict_record(r, kEditionKeys, [&](std::size_t i) -> Step {
        switch (i) {
            case 0: return get_text(r, e.product_id);
            case 1: return get_text(r, e.item_id);
            case 2: return get_uint(r, e.publication_revision);
            case 3: return get_text(r, e.release_sha256);
            case 4: return get_asset(r, e.video);
            case 5: return get_asset(r, e.bundle);
            default: return get_text(r, e.video_sha256);
        }
    });
}

Step get_recipe(JsonReader& r, RecipeInfo& info) {
    return read_strict_record(r, kRecipeKeys, [&](std::size_t i) -> Step {
        switch (i) {
            case 0: return get_text(r, info.id);
            case 1: return get_edition(r, info.edition);
            case 2: return get_flag(r, info.learner_red);
            default: return get_uint(r, info.due_count);
        }
    });
}

Step get_token(JsonReader& r, app::ReviewToken& t) {
    return read_strict_record(r, kTokenKeys, [&](std::size_t i) -> Step {
        switch (i) {
            case 0: return get_text(r, t.scope);
            case 1: return get_text(r, t.recipe);
            case 2: return get_text(r, t.card);
            case 3: return get_uint(r, t.base_reps);
            default: return get_text(r, t.operation);
        }
    });
}

Step get_journal(JsonReader& r, Journal& j) {
    return read_strict_record(r, kJournalKeys, [&](std::size_t i) -> Step {
        switch (i) {
            case 0: return get_uint(r, j.version);
            case 1: return get_text(r, j.scope);
            case 2: return get_recipe(r, j.recipe);
            case 3: return get_token(r, j.token);
            case 4: return get_uint(r, j.grade);
            default: {
                // The full 64-bit range is read here, negative days included;
                // validate_journal_entry later refuses the lowest value.
                auto v = r.read_int(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                    "i64");
                if (!v) return std::unexpected(v.error());
                j.day = *v;
                return {};
            }
        }
    });
}

Step get_entries(JsonReader& r, std::map<std::string, Journal>& entries) {
    if (auto ok = r.begin_object("the entries"); !ok) return ok;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        Journal j;
        if (auto ok = get_journal(r, j); !ok) return ok;
        // emplace leaves the existing entry alone when the key is taken, so a repeated id makes
        // the whole document fail instead of silently dropping one of two grades.
        if (!entries.emplace(std::move(**key), std::move(j)).second) return std::unexpected(r.error("duplicate entry"));
    }
}

template <class T, class F>
StudyResult<T> decode_whole(std::string_view bytes, F&& read) {
    // The size is checked before parsing, so oversized input is reported as TooLarge and not as
    // InvalidData. Only the shape is judged here; version, scope and the meaning of the values are
    // left to the callers.
    if (bytes.size() > kStudyFileMaxBytes) return std::unexpected(StudyCode::TooLarge);
    JsonReader r(bytes);
    T out;
    // finish() runs only after a successful read and makes leftover input after the value an
    // error.
    if (!read(r, out) || !r.finish()) return std::unexpected(StudyCode::InvalidData);
    return out;
}

// --- files ---------------------------------------------------------------------------------

bool guard_holds(const StudyContext& c) { return study_context_current(c); }

// The file or folder exists without following a final link.
std::optional<struct stat> look(const fs::path& p, int& err) {
    // lstat describes a link itself, so a symbolic link fails the S_ISREG and S_ISDIR tests of the
    // callers. `err` carries the errno out, because ENOENT is often a normal answer while other
    // errors are not.
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) {
        err = 0;
        return st;
    }
    err = errno;
    return std::nullopt;
}

StudyCode same_as_expected(const std::optional<std::string>& current, const std::optional<std::string>& expected) {
    // An absent file and an empty one are different states: nullopt against "" is a Conflict,
    // nullopt against nullopt is a match.
    if (current.has_value() != expected.has_value()) return StudyCode::Conflict;
    if (current && *current != *expected) return StudyCode::Conflict;
    return StudyCode::Ok;
}

// A temporary of the atomic writer left by a crash. Only called under the scope lock, where no
// writer of ours can be half-way; a writer outside the lock is still caught by the comparison
// after this.
StudyCode clear_stale_temporary(const fs::path& tmp) {
    int err = 0;
    if (!look(tmp, err)) return err == ENOENT ? StudyCode::Ok : StudyCode::Io;
    // ENOENT here means the file vanished after the look above, which is the wanted end state
    // anyway.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return StudyCode::Io;
    std::fprintf(stderr, "[learn] study store: removed the stale temporary file %s\n", tmp.c_str());
    return StudyCode::Ok;
}

// Writes with the atomic writer and reads back exactly `bytes`.
StudyCode write_and_verify(const fs::path& target, std::string_view bytes, std::string_view written_step) {
    if (!base::write_file_atomic(target, bytes)) return StudyCode::Io;
    study_fault_point(written_step);
    // Reading back shows whether another writer replaced the file just after the write. A missing
    // or different file is a Conflict, while a read failure keeps its own code.
    auto back = read_study_file(target);
    if (!back) return back.error();
    if (!*back || **back != bytes) return StudyCode::Conflict;
    return StudyCode::Ok;
}

}  // namespace

StudyCode study_code_of(app::ProtectedReviewError e) {
    switch (e) {
        case E::Corrupt: return StudyCode::InvalidData;
        case E::Mismatch: return StudyCode::SessionChanged;
        case E::ClockOutOfRange: return StudyCode::ClockRejected;
        case E::SessionInvalid: return StudyCode::SessionChanged;
        case E::Stale: return StudyCode::Conflict;
        // The remaining errors are converted by number, which relies on both enums giving them
        // equal values. Adding or renumbering a value in either one needs a look at this line.
        default: return StudyCode(std::uint8_t(e));
    }
}

bool study_context_current(const StudyContext& c) {
    // A context without a `closed` flag counts as not current. The null test has to come first
    // because the flag is dereferenced next.
    return c.closed && !c.closed->load(std::memory_order_acquire) && content::session_guard_current(c.guard);
}

StudyContext copy_study_context(const StudyContext& c) {
    // `closed` is deliberately not among the copied members; the copy has whatever a default
    // StudyContext starts with, so setting the flag of the source does not go through this
    // assignment to the copy. The guard is carried over, so both are judged against the same
    // session.
    StudyContext out;
    out.scope = c.scope;
    out.guard = c.guard;
    return out;
}

StudyResult<std::string> encode_review_token(const app::ReviewToken& token) {
    StudyJsonOut o;
    put_token(o, token);
    return finished(o);
}

StudyResult<std::string> encode_journal(const Journal& entry) {
    StudyJsonOut o;
    put_journal(o, entry);
    return finished(o);
}

StudyResult<std::string> encode_pending_journal(const JournalDoc& doc) {
    StudyJsonOut o;
    o.w.begin_object();
    o.w.key("version");
    o.w.uint64(doc.version);
    o.text("scope", doc.scope);
    o.w.key("entries");
    o.w.begin_object();
    // The map iterates in key order, so equal documents give equal bytes. replace_study_file
    // relies on this to recognise unchanged content and skip the write.
    for (const auto& [id, entry] : doc.entries) {
        if (!base::is_valid_utf8(id)) o.ok = false;
        o.w.key(id);
        put_journal(o, entry);
    }
    o.w.end_object();
    o.w.end_object();
    return finished(o);
}

StudyResult<Journal> decode_journal(std::string_view bytes) {
    return decode_whole<Journal>(bytes, [](JsonReader& r, Journal& j) { return bool(get_journal(r, j)); });
}

StudyResult<JournalDoc> decode_pending_journal(std::string_view bytes) {
    return decode_whole<JournalDoc>(bytes, [](JsonReader& r, JournalDoc& d) {
        return bool(read_strict_record(r, kDocKeys, [&](std::size_t i) -> Step {
            switch (i) {
                case 0: return get_uint(r, d.version);
                case 1: return get_text(r, d.scope);
                default: return get_entries(r, d.entries);
            }
        }));
    });
}

StudyResult<std::string> pending_token_id(const app::ReviewToken& token) {
    auto json = encode_review_token(token);
    if (!json) return std::unexpected(json.error());
    // The id is the SHA-256 in hex of the label, its NUL and the token's JSON. The same token
    // therefore gets the same id each time, and handing in a grade twice for it leads to one key.
    std::string framed(kTokenIdLabel);
    framed += *json;
    return base::sha256_hex(std::string_view(framed));
}

StudyCode validate_journal_entry(const Journal& j, const StudyContext& context) {
    constexpr auto bad = StudyCode::InvalidData;
    // An entry has to agree with itself as well as with the context: its own scope and the token's
    // scope must both be the context's, and the recipe id must be the one the token names.
    // due_count must be 0, so a listed recipe with 5 cards due has to be cleared before it is
    // journaled.
    if (j.version != 1 || j.scope != context.scope || j.token.scope != context.scope || j.recipe.id != j.token.recipe ||
        j.recipe.due_count != 0 || j.day == std::numeric_limits<std::int64_t>::min())
        return bad;
    if (j.grade < 1 || j.grade > 3 || !app::is_lower_hex64(j.recipe.id)) return bad;
    // For recipe id R the card must read as the key prefix, R, a colon and then exactly 64
    // lowercase hex digits. starts_with is tested first, which also keeps substr from being given
    // a position beyond the end of the text.
    const std::string prefix = std::string(app::kProtectedReviewKeyPrefix) + j.recipe.id + ":";
    if (!j.token.card.starts_with(prefix) || !app::is_lower_hex64(std::string_view(j.token.card).substr(prefix.size())))
        return bad;
    if (!app::is_lower_hex64(j.token.operation)) return bad;
    if (!app::edition_ids_are_canonical(j.recipe.edition)) return StudyCode::InvalidEdition;
    return StudyCode::Ok;
}

StudyLock& StudyLock::operator=(StudyLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is given up before the other one is taken over. Setting the source
        // to -1 leaves a single owner, so the descriptor is closed once.
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void StudyLock::release() {
    // Closing the descriptor is what drops the flock. Setting it to -1 makes a second call do
    // nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

StudyCode ensure_private_dir(const fs::path& path) {
    int err = 0;
    if (auto st = look(path, err)) return S_ISDIR(st->st_mode) ? StudyCode::Ok : StudyCode::Io;
    if (err != ENOENT) return StudyCode::Io;
    // Creates one level only, so the parent must exist already. EEXIST means another process or
    // thread made the path between the look and this call; it is then looked at again, since it
    // might not be a folder.
    if (::mkdir(path.c_str(), 0700) == 0) return StudyCode::Ok;
    if (errno != EEXIST) return StudyCode::Io;
    auto again = look(path, err);
    return again && S_ISDIR(again->st_mode) ? StudyCode::Ok : StudyCode::Io;
}

StudyResult<LockedScope> lock_study_scope(const fs::path& root, const StudyContext& context) {
    if (!guard_holds(context)) return std::unexpected(StudyCode::SessionChanged);
    // The scope names a folder: only the 64 hex digits of an owner id may.
    if (!app::is_lower_hex64(context.scope)) return std::unexpected(StudyCode::InvalidData);
    const fs::path store = root / kStudyStoreFolder;
    const fs::path dir = store / context.scope;
    // Parents come first, because ensure_private_dir does not create missing parents.
    for (const fs::path& p : {root, store, dir})
        if (StudyCode c = ensure_private_dir(p); c != StudyCode::Ok) return std::unexpected(c);
    const fs::path lock_path = dir / ".lock";
    int fd = -1;
    int err = 0;
    if (auto st = look(lock_path, err)) {
        if (!S_ISREG(st->st_mode)) return std::unexpected(StudyCode::Io);
        auto opened = base::open_examined_file(lock_path, *st);
        if (!opened) return std::unexpected(StudyCode::Io);
        fd = *opened;
    } else if (err == ENOENT) {
        // O_EXCL makes exactly one creator win. A caller that loses this race gets Conflict and
        // finds the file on its next try.
        fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(StudyCode::Conflict);
    } else {
        return std::unexpected(StudyCode::Io);
    }
    // From here the lock object owns the descriptor, so the error returns below close it.
    StudyLock lock(fd);
    int rc = 0;
    do {
        // Does not wait: a scope held elsewhere comes back as Busy and the caller decides when to
        // try again. A call interrupted by a signal is simply repeated.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(errno == EWOULDBLOCK ? StudyCode::Busy : StudyCode::Io);
    // The session may have ended while the folders and the lock were being set up. Returning here
    // also frees the lock.
    if (!guard_holds(context)) return std::unexpected(StudyCode::SessionChanged);
    return LockedScope{std::move(lock), dir};
}

StudyResult<std::optional<std::string>> read_study_file(const fs::path& path) {
    int err = 0;
    auto st = look(path, err);
    if (!st) {
        // A missing file is a normal result, given as an empty optional; an existing file of zero
        // bytes gives an empty string instead.
        if (err == ENOENT) return std::optional<std::string>{};
        return std::unexpected(StudyCode::Io);
    }
    if (!S_ISREG(st->st_mode)) return std::unexpected(StudyCode::Io);
    if (std::uint64_t(st->st_size) > kStudyFileMaxBytes) return std::unexpected(StudyCode::TooLarge);
    auto opened = base::open_examined_file(path, *st);
    if (!opened) return std::unexpected(StudyCode::Io);
    const int fd = *opened;
    std::string bytes;
    // The extra byte leaves room for the read that meets the end. A 100-byte file gets a 101-byte
    // buffer: the first read can bring 100 bytes, and the next returns 0 without growing the
    // buffer.
    bytes.resize(std::size_t(st->st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        // Reached when the file grew after it was examined. The buffer is enlarged before reading,
        // because a read into zero remaining bytes would return 0 and look like the end. Growth
        // stops at one byte over the limit, which is enough for the check below to tell a file at
        // the limit from one beyond it.
        if (got == bytes.size()) {
            if (bytes.size() > kStudyFileMaxBytes) break;
            bytes.resize(std::min(bytes.size() * 2, kStudyFileMaxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::unexpected(StudyCode::Io);
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (got > kStudyFileMaxBytes) return std::unexpected(StudyCode::TooLarge);
    bytes.resize(got);
    return std::optional<std::string>(std::move(bytes));
}

StudyCode archive_to_history(const fs::path& dir, std::string_view bytes) {
    const fs::path history = dir / "history";
    if (StudyCode c = ensure_private_dir(history); c != StudyCode::Ok) return c;
    const std::string hex = base::sha256_hex(bytes);
    const fs::path target = history / (hex + ".json");
    auto present = read_study_file(target);
    if (!present) return present.error();
    // The name is the hash of the content, so a file already there should hold the same bytes and
    // archiving it again costs no write. Different bytes under that name are left untouched and
    // reported as Conflict.
    if (*present) return **present == bytes ? StudyCode::Ok : StudyCode::Conflict;
    if (StudyCode c = clear_stale_temporary(history / ("." + hex + ".json.tmp")); c != StudyCode::Ok) return c;
    return write_and_verify(target, bytes, "archive:written");
}

StudyCode replace_study_file(const StudyContext& context, const fs::path& dir, std::string_view name,
                             const std::optional<std::string>& expected, std::string_view next,
                             const std::function<StudyCode()>& still_valid) {
    // Asks the caller's condition first and the session guard second; an empty still_valid counts
    // as Ok.
    auto valid = [&] {
        if (StudyCode c = still_valid ? still_valid() : StudyCode::Ok; c != StudyCode::Ok) return c;
        return guard_holds(context) ? StudyCode::Ok : StudyCode::SessionChanged;
    };
    // A larger file could not be read back by read_study_file, so it is refused before anything on
    // disk changes.
    if (next.size() > kStudyFileMaxBytes) return StudyCode::TooLarge;
    if (StudyCode c = valid(); c != StudyCode::Ok) return c;
    const fs::path target = dir / std::string(name);
    auto current = read_study_file(target);
    if (!current) return current.error();
    if (StudyCode c = same_as_expected(*current, expected); c != StudyCode::Ok) return c;
    // Repeating a replacement with content already in place succeeds without an archive copy or a
    // write, but the session and the caller's condition still have to hold.
    if (*current && **current == next) {
        if (!guard_holds(context)) return StudyCode::SessionChanged;
        return still_valid ? still_valid() : StudyCode::Ok;
    }
    study_fault_point("replace:read");
    // The old content must be in history before it is overwritten. If archiving fails, the target
    // is still as it was.
    if (*current)
        if (StudyCode c = archive_to_history(dir, **current); c != StudyCode::Ok) return c;
    study_fault_point("replace:archived");
    if (StudyCode c = clear_stale_temporary(dir / ("." + std::string(name) + ".tmp")); c != StudyCode::Ok) return c;
    if (StudyCode c = valid(); c != StudyCode::Ok) return c;
    // Archiving takes time, and a writer that ignores the scope lock could have changed the file
    // meanwhile, so the comparison is repeated right before the write.
    auto again = read_study_file(target);
    if (!again) return again.error();
    if (StudyCode c = same_as_expected(*again, expected); c != StudyCode::Ok) return c;
    if (StudyCode c = write_and_verify(target, next, "replace:written"); c != StudyCode::Ok) return c;
    study_fault_point("replace:verified");
    // The new content is already on disk at this point. An error from here means that the session
    // or the condition changed, not that nothing was written, so the caller should load the file
    // again before it retries.
    if (!guard_holds(context)) return StudyCode::SessionChanged;
    return still_valid ? still_valid() : StudyCode::Ok;
}

StudyResult<LoadedReview> load_review_state(const fs::path& dir, std::string_view scope) {
    auto bytes = read_study_file(dir / "state.json");
    if (!bytes) return std::unexpected(bytes.error());
    // No file yet means an empty store, and the absent bytes tell a later replace_study_file to
    // expect no file.
    if (!*bytes) return LoadedReview{std::nullopt, app::protected_review_empty_store(scope)};
    if (t_parsed_state && t_parsed_state->scope == scope && t_parsed_state->bytes == **bytes)
        return LoadedReview{std::move(*bytes), t_parsed_state->store};
    auto store = app::deserialize_protected_review_store(**bytes, scope);
    if (!store) return std::unexpected(StudyCode::InvalidData);
    // Copies the bytes and the store, so it has to run before both are moved out on the next line.
    remember_review_state(scope, **bytes, *store);
    return LoadedReview{std::move(*bytes), std::move(*store)};
}

void remember_review_state(std::string_view scope, std::string_view bytes, const app::ProtectedReviewStore& store) {
    // The pair is taken on trust: `store` must be what `bytes` decodes to for this scope, because
    // load_review_state later returns it for equal bytes without parsing.
    t_parsed_state = ParsedReviewState{std::string(scope), std::string(bytes), store};
}

StudyResult<LoadedJournal> load_pending_journal(const fs::path& dir, const StudyContext& context) {
    auto bytes = read_study_file(dir / "pending.json");
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return LoadedJournal{std::nullopt, JournalDoc{1, context.scope, {}}};
    auto doc = decode_pending_journal(**bytes);
    if (!doc || doc->version != 1 || doc->scope != context.scope) return std::unexpected(StudyCode::InvalidData);
    // One bad entry fails the whole load, so a later write cannot drop the others by replacing a
    // partly read journal.
    for (const auto& [id, entry] : doc->entries) {
        if (StudyCode c = validate_journal_entry(entry, context); c != StudyCode::Ok) return std::unexpected(c);
        auto computed = pending_token_id(entry);
        // An entry whose content was altered without its key, or that was filed under another id,
        // is caught here.
        if (!computed || *computed != id) return std::unexpected(StudyCode::InvalidData);
    }
    return LoadedJournal{std::move(*bytes), std::move(*doc)};
}

StudyFaults::StudyFaults(StudyFaultHook hook) : outer_(t_study_fault_hook), hook_(std::move(hook)) {
    // Points into this object, so it must stay at its address while installed. The previous hook
    // is kept in outer_ and put back at destruction; nested instances must therefore end in
    // reverse order, on the thread that made them.
    t_study_fault_hook = &hook_;
}
StudyFaults::~StudyFaults() { t_study_fault_hook = outer_; }

void study_fault_point(std::string_view step) {
    // Does nothing on a thread without a hook. The second test covers an installed but empty
    // function, which would throw if called.
    if (t_study_fault_hook && *t_study_fault_hook) (*t_study_fault_hook)(step);
}

}  // namespace velqa::accounthost
