/*
 * Carries a grade from the learner's answer into the review state so that an interruption neither
 * loses it nor applies it twice. The grade is first entered in pending.json, then applied to
 * state.json, and its entry is removed once the state shows it. reconcile_pending does that last
 * step for entries left by an interrupted run. Journal and state are read and replaced under the
 * scope lock, against the bytes read and with a check that the session still holds. The lock is
 * released between the steps.
 */
#include "velqa-account-host/study/study_journal.hpp"

#include <time.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "velqa-base/sha256.hpp"

namespace velqa::accounthost {
namespace {

namespace fs = std::filesystem;
using E = app::ProtectedReviewError;

// Sets `stale` anew on each call. A schedule comes back only if the store shows this very token
// and grade as applied; stale means the card has since moved past the token.
std::optional<app::Schedule> applied_in(const app::ProtectedReviewStore& store, std::string_view scope,
                                        const Journal& entry, bool& stale) {
    auto check = app::protected_review_check_token(store, scope, entry.token, entry.grade);
    stale = !check && check.error() == E::Stale;
    if (check && check->kind == app::TokenCheck::Kind::AlreadyApplied && check->schedule) return check->schedule;
    return std::nullopt;
}

bool history_name(std::string_view name) {
    // 69 is 64 hex digits plus the 5 characters of ".json". The length is tested first, so the
    // substring is the whole stem.
    return name.size() == 69 && name.ends_with(".json") && app::is_lower_hex64(name.substr(0, 64));
}

StudyCode code_of(const StudyResult<std::int64_t>& now) { return now ? StudyCode::Ok : now.error(); }

// pending.json replaced by `doc`, from the bytes read under the same lock.
StudyCode write_journal(const StudyContext& context, const fs::path& dir, const std::optional<std::string>& read,
                        const JournalDoc& doc) {
    auto bytes = encode_pending_journal(doc);
    if (!bytes) return StudyCode::InvalidData;
    // Passed along with the bytes read, so that a journal is not replaced for a learner who is no
    // longer the current one.
    auto guard = [&] { return study_context_current(context) ? StudyCode::Ok : StudyCode::SessionChanged; };
    return replace_study_file(context, dir, "pending.json", read, *bytes, guard);
}

}  // namespace

StudyClocks system_study_clocks() {
    return {[] {
                // Zeroed first, so a failed clock call reads as time 0.
                struct timespec ts {};
                ::clock_gettime(CLOCK_REALTIME, &ts);
                if (ts.tv_sec < 0) return std::int64_t(-1);
                // The bound keeps the multiplication by 1000 and the added milliseconds within 64
                // bits. In range, 5 s and 250,000,000 ns give 5,250.
                if (ts.tv_sec > std::numeric_limits<std::int64_t>::max() / 1000 - 1) return std::int64_t(0);
                return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
            },
            [] { return content::monotonic_now(); }};
}

StudyResult<std::int64_t> StudyClock::now() {
    // The session is tested before the time, so a successful result also says that the context is
    // current and any media binding is active and before its deadline. apply_pending_entry uses it
    // as a guard for that reason.
    if (!study_context_current(*context_)) return std::unexpected(StudyCode::SessionChanged);
    if (content_ && content_->binding) {
        const content::MediaSessionSnapshot& b = *content_->binding;
        if (!b.state || !b.state->active.load(std::memory_order_acquire))
            return std::unexpected(StudyCode::SessionExpired);
        // Reaching the deadline exactly already counts as expired. It is measured on the monotonic
        // clock, which a change of the wall clock does not move.
        if (b.deadline && clocks_.monotonic() >= *b.deadline) return std::unexpected(StudyCode::SessionExpired);
    }
    std::int64_t wall = clocks_.wall_ms ? clocks_.wall_ms() : 0;
    if (wall < 0) wall = 0;
    // Time never runs backwards within one StudyClock: after 1,000, a wall clock set back to 900
    // still gives 1,000.
    last_ = std::max(last_, wall);
    return last_;
}

app::ReviewClock StudyClock::review_clock() {
    // The function holds `this`, so the StudyClock must outlive any review context built with it.
    return [this]() -> std::expected<std::int64_t, E> {
        auto ms = now();
        if (ms) return *ms;
        if (ms.error() == StudyCode::SessionChanged || ms.error() == StudyCode::SessionExpired)
            return std::unexpected(E::SessionInvalid);
        return std::unexpected(E::ClockUnavailable);
    };
}

std::expected<const app::PreparedRecipe*, app::ProtectedReviewError> prepared_recipe_of(
    const StudyContent& content, const app::ProtectedReviewStore& store, std::string_view recipe_id,
    const app::ProtectedReviewContext& review) {
    const auto stored = store.recipes.find(std::string(recipe_id));
    // A held preparation is reused only if the stored recipe is still equal and the scope is the
    // same; otherwise the cards are made again from the lesson.
    if (auto held = content.prepared.find(std::string(recipe_id));
        held != content.prepared.end() && stored != store.recipes.end() && held->second.recipe == stored->second &&
        held->second.scope == store.scope)
        return &held->second;
    auto made = app::protected_review_cards_of_recipe(store, store.scope, recipe_id, review, content.lesson);
    if (!made) return std::unexpected(made.error());
    // The caller gets a pointer into this cache, so a later call that remakes the same recipe
    // overwrites what it points to.
    auto& slot = content.prepared[std::string(recipe_id)];
    slot = std::move(*made);
    return &slot;
}

// Nothing returned means "not shown as applied", which includes a state that cannot be read.
// Callers therefore keep the entry rather than drop it.
std::optional<app::Schedule> find_applied_outcome(const fs::path& dir, std::string_view scope, const Journal& entry) {
    auto loaded = load_review_state(dir, scope);
    if (!loaded || entry.grade < 1 || entry.grade > 3) return std::nullopt;
    bool stale = false;
    if (auto s = applied_in(loaded->store, scope, entry, stale)) return s;
    // Unless the token is stale, the present state has settled the question and the history need
    // not be read.
    if (!stale) return std::nullopt;
    // The card moved on since: the grade counts as applied when a kept state shows it.
    std::error_code ec;
    fs::directory_iterator it(dir / "history", ec);
    if (ec) return std::nullopt;
    for (const fs::directory_entry& file : it) {
        const std::string name = file.path().filename().string();
        if (!history_name(name)) continue;
        auto bytes = read_study_file(file.path());
        // A history file is named after the SHA-256 of its content. One that does not match its
        // name is skipped, so a damaged copy cannot vouch for a grade.
        if (!bytes || !*bytes || base::sha256_hex(std::string_view(**bytes)) != std::string_view(name).substr(0, 64))
            continue;
        auto kept = app::deserialize_protected_review_store(**bytes, scope);
        if (!kept) continue;
        if (auto s = applied_in(*kept, scope, entry, stale)) return s;
    }
    return std::nullopt;
}

// Called both to enter a grade and to clear it: an applied grade has its entry removed and its
// schedule returned, any other is left in the journal and returns an empty optional.
StudyResult<std::optional<app::Schedule>> record_pending_grade(const StudyContext& context, const fs::path& root,
                                                               const Journal& entry) {
    if (StudyCode c = validate_journal_entry(entry, context); c != StudyCode::Ok) return std::unexpected(c);
    auto locked = lock_study_scope(root, context);
    if (!locked) return std::unexpected(locked.error());
    auto journal = load_pending_journal(locked->dir, context);
    if (!journal) return std::unexpected(journal.error());
    auto id = pending_token_id(entry);
    if (!id) return std::unexpected(StudyCode::InvalidData);
    JournalDoc doc = journal->doc;
    const std::optional<app::Schedule> applied = find_applied_outcome(locked->dir, context.scope, entry);
    if (applied) {
        doc.entries.erase(*id);
    } else if (auto found = doc.entries.find(*id); found != doc.entries.end()) {
        // The same token with a different entry is a conflict; the grade recorded first is not
        // overwritten. An identical entry is accepted, so a retry does no harm.
        if (found->second != entry) return std::unexpected(StudyCode::Conflict);
    } else {
        doc.entries.emplace(*id, entry);
    }
    if (StudyCode c = write_journal(context, locked->dir, journal->bytes, doc); c != StudyCode::Ok)
        return std::unexpected(c);
    return applied;
}

StudyResult<Reconciled> reconcile_pending(const fs::path& root, const StudyContext& context) {
    auto locked = lock_study_scope(root, context);
    if (!locked) return std::unexpected(locked.error());
    auto journal = load_pending_journal(locked->dir, context);
    if (!journal) return std::unexpected(journal.error());
    Reconciled out;
    JournalDoc doc = journal->doc;
    // Walks the loaded journal and erases from the copy, so the iteration stays valid.
    for (const auto& [id, entry] : journal->doc.entries) {
        if (auto s = find_applied_outcome(locked->dir, context.scope, entry)) {
            out.applied.push_back({entry.token, *s});
            doc.entries.erase(id);
        } else {
            out.remaining.emplace_back(id, entry);
        }
    }
    // With nothing applied the journal is unchanged and no write is needed.
    if (out.applied.empty()) return out;
    // If this write fails the caller gets only the error. The entries are still in the file, so
    // the next run finds the same outcomes.
    if (StudyCode c = write_journal(context, locked->dir, journal->bytes, doc); c != StudyCode::Ok)
        return std::unexpected(c);
    return out;
}

StudyResult<app::Schedule> apply_pending_entry(const StudyContext& context, const fs::path& root,
                                               const StudyContent& content, StudyClock& clock, const Journal& entry) {
    // The journal entry comes before the state change. If the run stops after state.json is
    // written, the entry remains, and reconcile_pending finds the grade applied and removes it
    // without grading again.
    auto recorded = record_pending_grade(context, root, entry);
    if (!recorded) return std::unexpected(recorded.error());
    // Already applied by an earlier attempt: its schedule is the answer, and grading again would
    // count the review twice.
    if (*recorded) return **recorded;
    study_fault_point("apply:recorded");
    {
        // This block ends the lock's life before record_pending_grade takes the same lock again
        // below.
        auto locked = lock_study_scope(root, context);
        if (!locked) return std::unexpected(locked.error());
        if (auto now = clock.now(); !now) return std::unexpected(now.error());
        auto loaded = load_review_state(locked->dir, context.scope);
        if (!loaded) return std::unexpected(loaded.error());
        if (entry.grade < 1 || entry.grade > 3) return std::unexpected(StudyCode::InvalidData);
        const app::ProtectedReviewContext review{context.scope, content.edition, clock.review_clock()};
        auto prepared = prepared_recipe_of(content, loaded->store, entry.recipe.id, review);
        if (!prepared) return std::unexpected(study_code_of(prepared.error()));
        // Changes the loaded store in place; nothing is on disk until the replacement below
        // succeeds.
        auto graded = app::protected_review_apply_grade(**prepared, loaded->store, context.scope, review, entry.token,
                                                        entry.grade, entry.day);
        if (!graded) return std::unexpected(study_code_of(graded.error()));
        auto bytes = app::serialize_protected_review_store(loaded->store);
        if (!bytes) return std::unexpected(study_code_of(bytes.error()));
        if (bytes->size() > kStudyFileMaxBytes) return std::unexpected(StudyCode::TooLarge);
        // The clock serves as guard here, so a session that expired or changed during the grading
        // stops the write.
        if (StudyCode c = replace_study_file(context, locked->dir, "state.json", loaded->bytes, *bytes,
                                             [&] { return code_of(clock.now()); });
            c != StudyCode::Ok)
            return std::unexpected(c);
        // Only after the write succeeded, so that the remembered state matches the file.
        remember_review_state(context.scope, *bytes, loaded->store);
    }
    study_fault_point("apply:state-written");
    // The second call reads the state back: it should find the grade applied, remove the entry and
    // return the schedule.
    auto cleaned = record_pending_grade(context, root, entry);
    if (!cleaned) return std::unexpected(cleaned.error());
    study_fault_point("apply:cleaned");
    // Not applied after our write: someone put an older state back.
    if (!*cleaned) return std::unexpected(StudyCode::Conflict);
    return **cleaned;
}

}  // namespace velqa::accounthost
