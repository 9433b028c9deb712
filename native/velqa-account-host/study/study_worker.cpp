/*
 * Carries out one learner's study session on its own thread. The start request runs first;
 * commands are then taken from a channel one at a time, and results leave as posted events
 * followed by a repaint call. Opening a recipe fills a queue of card keys, presenting a card puts
 * its token on screen, and grading that token lets the next card come. A grade whose application
 * fails stays in flight, blocking opening and further cards until a retry or a refresh confirms
 * it. The loop ends on a stop, a closed channel, a refusing clock or a context that no longer
 * holds.
 */
#include "velqa-account-host/study/study_worker.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>

#include "velqa-base/sha256.hpp"
#include "velqa-base/thread_name.hpp"

namespace velqa::accounthost {
namespace {

// The explicit length of 23 keeps the closing zero byte as part of the label: 22 characters plus
// the zero. Built from the literal alone, the view would end before it.
constexpr std::string_view kAttemptLabel{"tarsu-study-attempt-v1\0", 23};
// The limit on never-scheduled cards counted as due, shared by the whole store and not granted per
// recipe.
constexpr std::size_t kNewCardsCounted = 10;
// How long a worker without content sleeps before it looks at its context again.
constexpr auto kIdleWait = std::chrono::seconds(60);

StudyCode edition_check(const app::Edition& e) {
    return app::edition_ids_are_canonical(e) ? StudyCode::Ok : StudyCode::InvalidEdition;
}

// Appends `v` as `bytes` bytes, highest first: 258 in 4 bytes gives 00 00 01 02. Positions from 8
// up are written as zero, because shifting a 64-bit value by 64 or more is undefined.
void put_be(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(i >= 8 ? '\0' : char(std::uint8_t(v >> (8 * i))));
}

// The card key's recipe id: the text between the 20-character prefix and the next ':'.
std::string_view recipe_of_key(std::string_view key) {
    // A key no longer than the prefix has no recipe id and gives an empty view; `substr` would
    // throw for a key shorter than the prefix.
    if (key.size() <= app::kProtectedReviewKeyPrefix.size()) return {};
    std::string_view rest = key.substr(app::kProtectedReviewKeyPrefix.size());
    // With no ':' the whole rest is the id, since `find` then returns npos.
    return rest.substr(0, rest.find(':'));
}

}  // namespace

// One counter for the whole process, shared by its workers, so two attempts in one process do not
// draw the same number.
std::atomic<std::uint64_t>& study_attempt_counter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

// Grading and retrying a grade share kind 4, as both end in `commit`. Commands from index 5 on
// have no kind; `handle` returns before it would report one.
std::optional<std::uint8_t> study_command_kind(const StudyCommand& command) {
    switch (command.index()) {
        case 0: return 0;
        case 1: return 2;
        case 2: return 3;
        case 3:
        case 4: return 4;
        default: return std::nullopt;
    }
}

// The kind is the position in the request variant, so reordering its alternatives changes the
// numbers a host receives.
std::uint8_t study_start_kind(const StudyStartRequest& request) { return std::uint8_t(request.index()); }

// Counts due cards per recipe in one pass over the cards, then lists the store's recipes with
// their counts, 0 for those without a due card.
StudyResult<std::vector<RecipeInfo>> list_recipes(const app::ProtectedReviewStore& store, const StudyContext& context,
                                                  std::int64_t now) {
    if (store.scope != context.scope) return std::unexpected(StudyCode::SessionChanged);
    // The keys are views into the card keys of `store`, which must stay unchanged while the map is
    // in use.
    std::map<std::string_view, std::uint64_t> counts;
    std::size_t fresh = 0;
    for (const auto& [key, card] : store.srs.cards) {
        if (card.retired) continue;
        // `fresh` advances only for cards without a schedule, in iteration order across all
        // recipes. If 12 new cards of one recipe come before 3 of another, the first counts 10 and
        // the second none.
        if (card.schedule ? card.schedule->due <= now : fresh++ < kNewCardsCounted) ++counts[recipe_of_key(key)];
    }
    std::vector<RecipeInfo> out;
    for (const auto& [id, recipe] : store.recipes) {
        const auto c = counts.find(id);
        out.push_back({id, recipe.edition, recipe.learner_red, c == counts.end() ? 0 : c->second});
    }
    // Sorted by item, then black before red, then the higher publication revision, with the id as
    // the last tie-break. `open` takes the first match, so this order also decides which recipe it
    // picks.
    std::sort(out.begin(), out.end(), [](const RecipeInfo& a, const RecipeInfo& b) {
        if (a.edition.item_id != b.edition.item_id) return a.edition.item_id < b.edition.item_id;
        if (a.learner_red != b.learner_red) return !a.learner_red;
        if (a.edition.publication_revision != b.edition.publication_revision)
            return a.edition.publication_revision > b.edition.publication_revision;
        return a.id < b.id;
    });
    return out;
}

// `clock_` is built from `s_`, because `start` has already been moved from; `s_` must therefore be
// declared before `clock_` in the class. Without content the clock gets a null pointer.
StudyWorker::StudyWorker(StudyWorkerStart start)
    : s_(std::move(start)), clock_(s_.context, s_.content ? &*s_.content : nullptr, s_.clocks) {}

// The item is sent before the repaint is asked for, so the host finds it in the channel when it
// wakes.
void StudyWorker::post(StudyWorkerItem item) {
    if (s_.events) s_.events->send(std::move(item));
    if (s_.repaint) (*s_.repaint)();
}

// The first field says whether a grade is in flight at this moment, so callers must settle
// `in_flight_` before reporting.
void StudyWorker::report(std::uint8_t kind, StudyCode code) {
    post_event(StudyCommandResult{in_flight_.has_value(), kind, std::uint8_t(code)});
}

// Whole seconds, cut off: 1999 ms gives 1. A missing wall clock or a negative time gives 0.
std::int64_t StudyWorker::now_seconds() {
    const std::int64_t ms = clock_.clocks().wall_ms ? clock_.clocks().wall_ms() : 0;
    return ms < 0 ? 0 : ms / 1000;
}

app::ProtectedReviewContext StudyWorker::review_context() {
    return {s_.context.scope, s_.content ? s_.content->edition : app::Edition{}, clock_.review_clock()};
}

// The lock is dropped on return, so the result is a snapshot that another holder may already have
// replaced. Do not call this with the scope lock held: the second attempt would get Busy.
StudyResult<LoadedReview> StudyWorker::load_locked() {
    auto locked = lock_study_scope(s_.root, s_.context);
    if (!locked) return std::unexpected(locked.error());
    auto loaded = load_review_state(locked->dir, s_.context.scope);
    if (!loaded) return std::unexpected(loaded.error());
    if (!study_context_current(s_.context)) return std::unexpected(StudyCode::SessionChanged);
    return loaded;
}

// Pending grades are reconciled before the store is loaded, so the posted due counts already
// include the ones just applied.
StudyCode StudyWorker::refresh(const std::optional<OpenAfter>& open_after) {
    auto reconciled = reconcile_pending(s_.root, s_.context);
    if (!reconciled) return reconciled.error();
    for (const AppliedOutcome& a : reconciled->applied) {
        // Reconciling may confirm the very grade that `commit` could not. Unless it is cleared
        // here, `open` and `next_card` would go on answering Busy.
        if (in_flight_ && in_flight_->token == a.token) {
            in_flight_.reset();
            if (open_) ready_ = true;
        }
        post_event(GradeApplied{a.token, a.schedule});
    }
    StudyPendingList pending;
    for (const auto& [id, entry] : reconciled->remaining) pending.entries.emplace_back(id, entry.recipe);
    post(std::move(pending));
    auto loaded = load_locked();
    if (!loaded) return loaded.error();
    auto recipes = list_recipes(loaded->store, s_.context, now_seconds());
    if (!recipes) return recipes.error();
    post(StudyRecipeList{std::move(*recipes), open_after});
    return StudyCode::Ok;
}

StudyCode StudyWorker::add_lesson(const StudyAddLesson& request) {
    if (!s_.content) return StudyCode::NoContext;
    // The requested lesson must match the worker's own in its model JSON; the lesson added below
    // is the worker's copy.
    if (app::protected_review_bundle_model_json(request.lesson) !=
        app::protected_review_bundle_model_json(s_.content->lesson))
        return StudyCode::LessonMismatch;
    if (StudyCode c = edition_check(s_.content->edition); c != StudyCode::Ok) return c;
    app::ProtectedReviewStore store;
    app::AddedLesson added;
    {
        // The lock covers reading, changing and replacing state.json as one step, and is released
        // at the end of this block, before the queue and the events are prepared.
        auto locked = lock_study_scope(s_.root, s_.context);
        if (!locked) return locked.error();
        if (auto now = clock_.now(); !now) return now.error();
        auto loaded = load_review_state(locked->dir, s_.context.scope);
        if (!loaded) return loaded.error();
        // Changes only the store in memory. `loaded->bytes` still holds what was read, and the
        // replacement below uses it to detect a file changed in between.
        auto made = app::protected_review_add_lesson(loaded->store, s_.context.scope, review_context(),
                                                     s_.content->lesson, request.learner_red);
        if (!made) return study_code_of(made.error());
        added = std::move(*made);
        auto bytes = app::serialize_protected_review_store(loaded->store);
        if (!bytes) return study_code_of(bytes.error());
        if (bytes->size() > kStudyFileMaxBytes) return StudyCode::TooLarge;
        // The clock is asked again around the disk work, so a session that ran out since the check
        // above is not reported as a successful add.
        if (StudyCode c = replace_study_file(s_.context, locked->dir, "state.json", loaded->bytes, *bytes, [&] {
                auto now = clock_.now();
                return now ? StudyCode::Ok : now.error();
            });
            c != StudyCode::Ok)
            return c;
        store = std::move(loaded->store);
    }
    // Built from the store just written, only to tell the host whether the recipe has a card to
    // study now.
    auto queue = app::protected_review_due_queue(added.prepared, store, s_.context.scope, review_context());
    if (!queue) return study_code_of(queue.error());
    auto recipes = list_recipes(store, s_.context, now_seconds());
    if (!recipes) return recipes.error();
    post(StudyRecipeList{std::move(*recipes), std::nullopt});
    const std::size_t fresh = added.newly_active;
    post_event(CardsAdded{s_.content->edition.item_id, added.prepared.recipe_id,
                          app::srs_add_cards_message(added.cards, fresh, request.learner_red ? "Đỏ" : "Đen"),
                          request.learner_red, !queue->empty()});
    return StudyCode::Ok;
}

StudyCode StudyWorker::open(const StudyOpen& request) {
    // Opening replaces `open_` and may set `in_flight_`, so it has to wait until the current grade
    // is confirmed.
    if (in_flight_) return StudyCode::Busy;
    if (!s_.content) return StudyCode::NoContext;
    if (request.item_id != s_.content->edition.item_id) return StudyCode::WrongState;
    if (auto now = clock_.now(); !now) return now.error();
    auto loaded = load_locked();
    if (!loaded) return loaded.error();
    auto recipes = list_recipes(loaded->store, s_.context, now_seconds());
    if (!recipes) return recipes.error();
    post(StudyRecipeList{*recipes, std::nullopt});
    // Edition and colour are equal among the matches, so without a filter the smallest recipe id
    // wins.
    const auto picked = std::find_if(recipes->begin(), recipes->end(), [&](const RecipeInfo& r) {
        return r.edition == s_.content->edition && r.learner_red == request.learner_red &&
               (!request.recipe_filter || r.id == *request.recipe_filter);
    });
    if (picked == recipes->end()) return StudyCode::NotFound;
    RecipeInfo info = *picked;
    if (StudyCode c = edition_check(s_.content->edition); c != StudyCode::Ok) return c;
    auto made = prepared_recipe_of(*s_.content, loaded->store, info.id, review_context());
    if (!made) return study_code_of(made.error());
    const app::PreparedRecipe prepared = **made;
    auto reconciled = reconcile_pending(s_.root, s_.context);
    if (!reconciled) return reconciled.error();
    StudyPendingList pending;
    // Nothing is in flight here, as checked at the top, so these grades need no matching against
    // `in_flight_` as in `refresh`.
    for (const AppliedOutcome& a : reconciled->applied) post_event(GradeApplied{a.token, a.schedule});
    for (const auto& [id, entry] : reconciled->remaining) pending.entries.emplace_back(id, entry.recipe);
    post(std::move(pending));
    // Opens with no card on screen, so `grade` refuses every token until `next_card` has presented
    // one.
    auto open_with = [&](std::deque<std::string> queue) {
        info.due_count = 0;
        open_ = OpenRecipe{info, prepared, request.item_id, std::move(queue), std::nullopt};
        learner_red_ = request.learner_red;
        ready_ = true;
    };
    // Leftover grades of this recipe are applied before its queue is built; otherwise a card
    // already graded could be queued from its old schedule.
    for (const auto& [id, entry] : reconciled->remaining) {
        if (entry.recipe.id != info.id) continue;
        auto applied = apply_pending_entry(s_.context, s_.root, *s_.content, clock_, entry);
        if (applied) {
            post_event(GradeApplied{entry.token, *applied});
            continue;
        }
        // The first grade that still fails becomes the one in flight, and the recipe opens with an
        // empty queue. The request is kept so that a successful `commit` opens it again with a
        // real queue.
        in_flight_ = entry;
        deferred_ = request;
        open_with({});
        report(4, applied.error());
        // The failure was just reported under kind 4; returning it would report it a second time
        // as a failed open.
        return StudyCode::Ok;
    }
    // The earlier load is out of date once pending grades have been applied, so the queue is built
    // from a fresh one.
    auto again = load_locked();
    if (!again) return again.error();
    auto queue = app::protected_review_due_queue(prepared, again->store, s_.context.scope, review_context());
    if (!queue) return study_code_of(queue.error());
    open_with(std::deque<std::string>(queue->begin(), queue->end()));
    return next_card();
}

StudyCode StudyWorker::next_card() {
    if (in_flight_) return StudyCode::Busy;
    if (!s_.content) return StudyCode::NoContext;
    if (auto now = clock_.now(); !now) return now.error();
    auto loaded = load_locked();
    if (!loaded) return loaded.error();
    if (!open_) return StudyCode::NotFound;
    // A card is still on screen and its grade is not yet confirmed.
    if (!ready_) return StudyCode::Busy;
    if (open_->queue.empty()) {
        // Posted before the reset, because the event reads the item id from `open_`.
        post_event(SessionComplete{open_->item_id, learner_red_});
        open_.reset();
        return StudyCode::Ok;
    }
    // Taken off first, so that the queue size used further down counts only the cards after this
    // one: the first of 5 is presented with 4 left.
    const std::string key = std::move(open_->queue.front());
    open_->queue.pop_front();
    if (StudyCode c = edition_check(s_.content->edition); c != StudyCode::Ok) return c;
    auto card = app::protected_review_card_drill(open_->prepared, loaded->store, s_.context.scope, review_context(), key);
    if (!card) return study_code_of(card.error());
    std::uint64_t counter = study_attempt_counter().load();
    do {
        // At the maximum the attempt is refused, because one more step would wrap to 0 and repeat
        // numbers. A failed exchange reloads `counter`; after a successful one it still holds the
        // value before the step, which is this attempt's number.
        if (counter == std::numeric_limits<std::uint64_t>::max()) return StudyCode::NotFound;
    } while (!study_attempt_counter().compare_exchange_weak(counter, counter + 1));
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // A negative time would turn into a huge unsigned number in the cast below.
    if (ts.tv_sec < 0) return StudyCode::ClockUnavailable;
    std::string framed(kAttemptLabel);
    framed += s_.context.scope;
    framed += key;
    // The process id separates processes whose counters agree, the counter separates attempts
    // within one process, and the time separates runs that get the same process id.
    put_be(framed, std::uint32_t(::getpid()), 4);
    put_be(framed, counter, 8);
    // Nanoseconds as 16 bytes; the upper half stays zero until the year 2554.
    put_be(framed, std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec), 16);
    const std::string digest = base::sha256_hex(std::string_view(framed));
    std::array<std::uint8_t, 16> nonce{};
    // The first 32 hex digits of the digest become 16 bytes, two digits each: "a3" gives 163.
    for (std::size_t i = 0; i < nonce.size(); ++i)
        nonce[i] = std::uint8_t(std::stoul(digest.substr(2 * i, 2), nullptr, 16));
    auto token = app::protected_review_attempt_id(open_->prepared, loaded->store, s_.context.scope, review_context(),
                                                  key, nonce);
    if (!token) return study_code_of(token.error());
    auto exercise = app::drill_card_position(*card, std::uint32_t(open_->queue.size()));
    if (!exercise) return StudyCode::WrongState;
    // Set only after the token and the exercise were both made, so `grade` accepts only a card
    // that is about to be presented.
    open_->on_screen = *token;
    ready_ = false;
    // The card gets its own copy of the context, whose `closed` and `running` flags are separate
    // from the worker's.
    post_event(CardPresented{open_->item_id, learner_red_, std::move(*exercise), *token, copy_study_context(s_.context),
                             s_.content->binding});
    return StudyCode::Ok;
}

StudyCode StudyWorker::grade(const StudyGrade& command) {
    if (in_flight_) return StudyCode::Busy;
    // Only the token last presented can be graded; one from an earlier card gets Conflict.
    if (!open_ || !open_->on_screen || !(*open_->on_screen == command.token)) return StudyCode::Conflict;
    if (!s_.content) return StudyCode::NoContext;
    Journal entry{1, s_.context.scope, RecipeInfo{open_->info.id, s_.content->edition, learner_red_, 0}, command.token,
                  command.grade, command.day};
    // Checked before the entry goes in flight, so a refused grade blocks nothing and can be sent
    // again with other values.
    if (StudyCode c = validate_journal_entry(entry, s_.context); c != StudyCode::Ok) return c;
    in_flight_ = std::move(entry);
    return commit();
}

// Applies the grade in flight. Called by `grade` for a new one and by its own command for a retry,
// which uses the same entry, token and day.
StudyCode StudyWorker::commit() {
    if (!in_flight_) return StudyCode::WrongState;
    if (!s_.content) return StudyCode::NoContext;
    if (!open_) return StudyCode::NotFound;
    if (StudyCode c = edition_check(s_.content->edition); c != StudyCode::Ok) return c;
    auto applied = apply_pending_entry(s_.context, s_.root, *s_.content, clock_, *in_flight_);
    // On failure `in_flight_` stays set, which is what makes the retry possible.
    if (!applied) return applied.error();
    // Copied out, because the reset destroys the entry that holds it.
    const app::ReviewToken token = in_flight_->token;
    in_flight_.reset();
    if (open_) ready_ = true;
    post_event(GradeApplied{token, *applied});
    // The grade is already applied, so a failed refresh is reported under its own kind and does
    // not fail the commit. Busy is dropped: the host just keeps the list it has.
    if (StudyCode c = refresh(std::nullopt); c != StudyCode::Ok && c != StudyCode::Busy) report(0, c);
    if (deferred_) {
        // Moved out and cleared before the call, because `open` may defer the request again when
        // another pending grade fails.
        StudyOpen request = std::move(*deferred_);
        deferred_.reset();
        if (StudyCode c = open(request); c != StudyCode::Ok) report(2, c);
    }
    return StudyCode::Ok;
}

StudyCode StudyWorker::start() {
    StudyCode code = std::visit(
        [&](const auto& r) -> StudyCode {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, StudyRefresh>) return refresh(r.open_after);
            else if constexpr (std::is_same_v<T, StudyAddLesson>) return add_lesson(r);
            else return open(r);
        },
        s_.request);
    // Reported here as well as returned, since `run` only uses the code to decide whether to go
    // on.
    if (code != StudyCode::Ok) report(study_start_kind(s_.request), code);
    return code;
}

void StudyWorker::handle(const StudyCommand& command) {
    StudyCode code = StudyCode::Ok;
    switch (command.index()) {
        case 0: code = refresh(std::nullopt); break;
        case 1: code = open(std::get<StudyOpen>(command)); break;
        case 2: code = next_card(); break;
        case 3: code = grade(std::get<StudyGrade>(command)); break;
        case 4: code = commit(); break;
        // A request to check the clock now. It answers only when the session is over, and does
        // nothing without content.
        case 5:
            if (s_.content)
                if (auto now = clock_.now(); !now) {
                    post_event(SessionEnded{std::uint8_t(now.error())});
                    stop_ = true;
                }
            return;
        default: stop_ = true; return;
    }
    // Commands without a kind have returned above, so the optional holds a value here.
    if (code != StudyCode::Ok) report(*study_command_kind(command), code);
}

void StudyWorker::run() {
    if (start() != StudyCode::Ok) return;
    for (;;) {
        std::optional<std::chrono::steady_clock::time_point> until;
        // Without content there is no session clock to watch; the timed wait only makes sure the
        // context is checked at the bottom of the loop about once a minute.
        if (!s_.content) {
            until = std::chrono::steady_clock::now() + kIdleWait;
        } else {
            auto now = clock_.now();
            if (!now) {
                post_event(SessionEnded{std::uint8_t(now.error())});
                break;
            }
            // The deadline belongs to the session's monotonic clock, so only the time left is
            // carried over to the steady clock. Without a deadline `until` stays empty and the
            // wait has no limit.
            if (s_.content->binding && s_.content->binding->deadline) {
                const content::Instant at = *s_.content->binding->deadline, mono = clock_.clocks().monotonic();
                // The nanoseconds are subtracted as signed numbers, as their difference may be
                // negative: from 8 s 900 ns to 10 s 200 ns leaves 2 s less 700 ns.
                const auto left = std::chrono::seconds(at.seconds - mono.seconds) +
                                  std::chrono::nanoseconds(std::int64_t(at.nanoseconds) - std::int64_t(mono.nanoseconds));
                // A deadline already past gives a wait of zero length.
                until = std::chrono::steady_clock::now() + std::max(left, std::chrono::nanoseconds(0));
            }
        }
        StudyCommand command;
        // Starts as Disconnected, so an empty result from the unlimited `receive` ends the loop
        // like a closed channel.
        base::ReceiveStatus got = base::ReceiveStatus::Disconnected;
        if (until) {
            got = s_.commands->receive_until(*until, command);
        } else if (auto item = s_.commands->receive()) {
            command = std::move(*item);
            got = base::ReceiveStatus::Item;
        }
        if (got == base::ReceiveStatus::Disconnected) break;
        // A timeout runs no command; the next turn asks the clock again, and that answer decides
        // whether the session has ended.
        if (got == base::ReceiveStatus::Item) handle(command);
        if (stop_ || !study_context_current(s_.context)) break;
    }
}

void study_worker_main(StudyWorkerStart start) {
    base::name_this_thread("tarsu-protected-study");
    // The channels are copied out before `start` is moved into the worker, so they can still be
    // closed after it is gone.
    auto commands = start.commands;
    auto events = start.events;
    {
        StudyWorker worker(std::move(start));
        worker.run();
    }
    // Both ends close with the worker: a host still waiting sees it gone.
    if (commands) commands->close();
    if (events) events->close();
}

}  // namespace velqa::accounthost
