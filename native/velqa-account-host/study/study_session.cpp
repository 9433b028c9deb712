/*
 * Runs the caller's side of a lesson review: it starts the worker, hands it commands and gathers
 * what comes back as events for the next poll. Opening a lesson goes from the recipe list to a
 * preparation job, whose content poll_study_session passes to a new worker thread. A grade is held
 * as a receipt in memory, under its owner's scope, until a flush has recorded it or it is reported
 * applied. Session, worker and jobs talk through channels and shared flags, while StudySession
 * itself is changed without a lock, so its functions must not run at the same time.
 */
#include "velqa-account-host/study/study_session.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>
#include <thread>

#include "velqa-base/atomic_file.hpp"
#include "velqa-base/thread_name.hpp"

namespace velqa::accounthost {
namespace {

namespace fs = std::filesystem;
using C = StudyCode;

// A session without a context counts as not current, so callers need not test for a worker first.
bool worker_context_current(const StudySession& s) { return s.context && study_context_current(*s.context); }

bool same_root(const fs::path& a, const fs::path& b) { return base::fs_writer_key(a) == base::fs_writer_key(b); }

void queue(StudySession& s, StudyEvent e) { s.outbox.push_back(std::move(e)); }

// The event carries grade_in_flight as it stands at this moment, so a caller that settles a grade
// has to clear the flag before calling.
void queue_result(StudySession& s, std::uint8_t kind, StudyCode code) {
    queue(s, StudyCommandResult{s.grade_in_flight, kind, std::uint8_t(code)});
}

// Gives 0 to 15, or -1 for a character that is no hex digit; 'b' and 'B' both give 11.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes the high half of each byte first, so 0xa7 becomes "a7" and the result has 64 characters.
// study_parse_recipe_ids reads the same order back.
std::string lower_hex(const std::array<std::uint8_t, 32>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// Runs on a detached thread and owns copies or shared pointers of what it uses, so it may outlive
// the session that started it. Whatever happens in the checks below, one result is sent.
void prepare_job_main(StudyLessonPreparer preparer, StudyPrepareRequest request, base::JobToken token,
                      std::shared_ptr<base::Channel<StudyPrepareResult>> results,
                      std::shared_ptr<base::WakeSlot> repaint) {
    base::name_this_thread("tarsu-study-prepare");
    // This value is what gets sent when the token is already dead at the start; kind 3 becomes
    // SessionChanged in study_code_of_prepare.
    StudyPrepareResult out = std::unexpected(StudyPrepareError{3, 0});
    if (token.live()) {
        auto prepared = preparer(request, token);
        if (!prepared) {
            out = std::unexpected(prepared.error());
        } else if (!token.live()) {
            // The token is asked again after the preparer returns, since the session may have
            // ended during the work; content prepared for it is then dropped.
            out = std::unexpected(StudyPrepareError{3, 0});
        } else if (!(prepared->edition == request.edition)) {
            out = std::unexpected(StudyPrepareError{0, 0});  // another edition than asked for
        } else if (auto bundle = lesson::parse_lesson_bundle(prepared->bundle_bytes); !bundle) {
            out = std::unexpected(StudyPrepareError{5, 0});  // the lesson's data does not verify
        } else {
            out = StudyContent{request.edition, std::move(*bundle), prepared->session};
        }
    }
    // The caller is woken only after the result is in the channel, so a poll that follows the wake
    // finds it there.
    if (results->send(std::move(out)) && repaint) (*repaint)();
}

}  // namespace

// --- the preparation --------------------------------------------------------------------------

StudyCode study_code_of_prepare(const StudyPrepareError& e) {
    // Turns the numeric kinds of a preparation error into the codes callers see. Kinds without a
    // case become NotFound, among them 4 (no preparer, or no thread) and 5 (a bundle that does not
    // parse).
    switch (e.kind) {
        case 0: return C::WrongState;
        case 1: return C::SignInRequired;
        case 3: return C::SessionChanged;
        case 7:
            if (e.code == 16) return C::ClockUnavailable;
            if (e.code == 17) return C::ClockRejected;
            if (e.code == 18) return C::SessionExpired;
            return C::NotFound;
        case 9: {
            static constexpr C kBySubCode[] = {C::SessionChanged, C::NotFound, C::ClockRejected, C::SessionExpired,
                                               C::SessionChanged, C::NotFound, C::NotFound, C::NotFound,
                                               C::ClockUnavailable, C::Io};
            // The table starts at code 2, so code 4 reads entry 2, ClockRejected, and code 11
            // reads the last entry, Io. The bounds here have to move along with the table's
            // length.
            if (e.code >= 2 && e.code <= 11) return kBySubCode[e.code - 2];
            return C::NotFound;
        }
        default: return C::NotFound;
    }
}

// The way back from study_parse_recipe_ids: binary ids become text again. The check comes last
// because it judges the whole edition; one that is not canonical never reaches the preparer.
StudyResult<StudyPrepareRequest> build_prepare_request(const EditionIds& ids) {
    StudyPrepareRequest r;
    r.edition.product_id = content::format_ulid(ids.product_id);
    r.edition.item_id = content::format_ulid(ids.item_id);
    r.edition.publication_revision = ids.publication_revision;
    r.edition.release_sha256 = lower_hex(ids.release_sha256);
    r.edition.video = ids.video;
    r.edition.bundle = ids.bundle;
    r.edition.video_sha256 = ids.video_sha256;
    if (!app::edition_ids_are_canonical(r.edition)) return std::unexpected(C::WrongState);
    return r;
}

std::expected<base::JobHandle<StudyPrepareResult>, StudyPrepareError> spawn_study_prepare(
    const StudyLessonPreparer& preparer, const StudyPrepareRequest& request, base::JobToken token,
    std::shared_ptr<base::WakeSlot> repaint) {
    if (!preparer) return std::unexpected(StudyPrepareError{4, 0});  // no media preparation here
    auto [channel, handle] = base::new_job_channel<StudyPrepareResult>(token);
    try {
        std::thread(prepare_job_main, preparer, request, token, channel, std::move(repaint)).detach();
    } catch (const std::system_error&) {
        // std::thread throws this when the system cannot start a thread. It is turned into an
        // error value, so callers have a single way to handle failure.
        return std::unexpected(StudyPrepareError{4, 0});
    }
    return std::move(handle);
}

// --- owner, checks and commands -----------------------------------------------------------------

StudyResult<std::string> study_owner(const StudyClient& client) {
    // A client that is not ready or lacks an id is SignInRequired; ids from which no owner id can
    // be made are InvalidData. The string returned is also the key in scopes and the scope written
    // into journal entries.
    if (!client.ready || !client.service_id || !client.user_id) return std::unexpected(C::SignInRequired);
    auto owner = app::protected_review_owner_id(*client.service_id, *client.user_id);
    if (!owner) return std::unexpected(C::InvalidData);
    return *owner;
}

// The owner is checked before the worker, so a signed-out client gets SignInRequired and a changed
// one SessionChanged, whatever state the worker is in. Ok means there is a command channel and its
// context still holds.
StudyCode study_session_check(const StudySession& s, const StudyClient& client) {
    auto owner = study_owner(client);
    if (!owner) return owner.error();
    if (!s.owner || *s.owner != *owner) return C::SessionChanged;
    if (!s.commands) return C::NotFound;
    if (!worker_context_current(s)) return C::SessionChanged;
    return C::Ok;
}

// Does not wait for room in the channel. With any code but Ok the command comes back in the second
// value, so that a caller can park it and send it later.
std::pair<StudyCode, std::optional<StudyCommand>> send_study_command(StudySession& s, StudyCommand command) {
    if (!s.commands) return {C::NotFound, std::move(command)};
    if (!worker_context_current(s)) return {C::SessionChanged, std::move(command)};
    switch (s.commands->try_send(command)) {
        case base::SendStatus::Sent: return {C::Ok, std::nullopt};
        case base::SendStatus::Full: return {C::Busy, std::move(command)};
        default: return {C::NotFound, std::move(command)};
    }
}

// A command that finds no room is dropped and reported as Busy. Grades go through
// send_study_command instead, because they must be parked and not dropped.
StudyCode post_study_command(StudySession& s, StudyCommand command) {
    return send_study_command(s, std::move(command)).first;
}

StudyCode retry_study_commit(StudySession& s, const StudyClient& client) {
    if (StudyCode c = study_session_check(s, client); c != C::Ok) return c;
    // Marked even if the commit below cannot be sent: the receipts then still go out with a flush
    // once no grade is in flight.
    if (auto scope = s.scopes.find(*s.owner); scope != s.scopes.end()) scope->second.needs_flush = true;
    // The parked command has to reach the worker first; a commit sent now would overtake it. The
    // next poll sends it.
    if (s.parked) return C::Ok;
    return post_study_command(s, StudyCommit{});
}

// --- the worker link ------------------------------------------------------------------------

StudyResult<StudyContext> prepare_study_context(StudySession& s, const StudyClient& client, const fs::path& root) {
    auto owner = study_owner(client);
    if (!owner) return std::unexpected(owner.error());
    // Closing drops the former owner's recipes, pending list and worker before the new owner is
    // set. The former owner's receipts stay in scopes under their own key.
    if (s.owner && *s.owner != *owner) close_study_session(s);
    s.owner = *owner;
    s.root = root;
    StudyContext context;
    context.scope = *owner;
    context.guard = content::capture_session_guard(client.generation, client.cancel,
                                                   std::make_shared<std::atomic<bool>>(false));
    app::LessonSessionState state{context.guard, client.user_id, client.display_name, true, true};
    context.overlay = app::content_watermark_overlay(state);
    if (!context.overlay) return std::unexpected(C::SessionChanged);
    // Receipts left from an earlier session cannot be flushed under a context that no longer
    // holds. The scope therefore takes the new context and root, and is marked so that the next
    // poll tries again.
    if (auto scope = s.scopes.find(*owner); scope != s.scopes.end()) {
        scope->second.context = copy_study_context(context);
        scope->second.root = root;
        scope->second.needs_flush = true;
    }
    return context;
}

void detach_study_worker(StudySession& s) {
    // Without a worker there is nothing to do, so repeated calls are harmless. The thread is not
    // waited for, and the parked command and grade_in_flight are left to the caller.
    if (!s.commands) return;
    // Set before the stop command is tried, since that command is lost when the channel is full;
    // the flag reaches the worker either way.
    if (s.context) s.context->closed->store(true, std::memory_order_release);
    (void)s.commands->try_send(StudyStop{});
    // Closing both ends frees a worker waiting for room to post.
    s.commands->close();
    if (s.events) s.events->close();
    s.commands.reset();
    s.events.reset();
    s.context.reset();
    s.worker_edition.reset();
    s.wake_notifier.reset();
}

// Replaces the worker that is running, if there is one. The session's fields are set only once the
// thread has started, so after a failed start the session simply has no worker.
StudyCode spawn_study_worker(StudySession& s, const StudyContext& context, const fs::path& root,
                             std::optional<StudyContent> content, StudyStartRequest request) {
    detach_study_worker(s);
    auto commands = std::make_shared<StudyCommandChannel>(kStudyChannelCapacity);
    auto events = std::make_shared<StudyEventChannel>(kStudyChannelCapacity);
    std::shared_ptr<const std::function<void()>> notifier;
    if (content && content->binding) {
        // Captures the channel and the repaint slot by shared pointer and not the session, so a
        // call that comes late, or from another thread, does not touch a session that is gone.
        notifier = std::make_shared<const std::function<void()>>([commands, repaint = s.repaint] {
            (void)commands->try_send(StudyWake{});
            if (repaint) (*repaint)();
        });
        content::bind_session_notifier(*content->binding, notifier, s.clocks.monotonic());
    }
    // Copied out now because the content is moved into the worker's start data below.
    std::optional<app::Edition> edition;
    if (content) edition = content->edition;
    try {
        std::thread(study_worker_main, StudyWorkerStart{context, root, std::move(content), std::move(request), commands,
                                                        events, s.repaint, s.clocks})
            .detach();
    } catch (const std::system_error&) {
        return C::NotFound;
    }
    s.commands = std::move(commands);
    s.events = std::move(events);
    // This copy shares its closed and running flags with the worker's copy; detach_study_worker
    // relies on that to tell the worker to end.
    s.context = context;
    s.worker_edition = std::move(edition);
    s.wake_notifier = std::move(notifier);
    return C::Ok;
}

// Waits for no thread and writes nothing. Receipts still held in scopes go away with the session,
// so write_study_receipts_at_exit has to run before this if they are to be kept.
StudySession::~StudySession() {
    prepare.reset();
    detach_study_worker(*this);
}

// Ends the preparation, the worker and everything waiting, but keeps owner, root, recipes and
// scopes. A submitted grade that is cut off here still has its receipt, which the flush at the end
// can record.
void reset_study_session(StudySession& s) {
    s.prepare.reset();
    detach_study_worker(s);
    s.parked.reset();
    s.grade_in_flight = false;
    s.pending_open.reset();
    s.outbox.clear();
    if (s.owner)
        if (auto scope = s.scopes.find(*s.owner); scope != s.scopes.end()) scope->second.needs_flush = true;
    // Has to come after grade_in_flight is cleared, as no flush starts while a grade is in flight.
    schedule_receipt_flush(s);
}

// The reset goes first because it needs s.owner to find the scope and start its flush. The
// receipts themselves stay in scopes and outlast the close.
void close_study_session(StudySession& s) {
    reset_study_session(s);
    s.root.reset();
    s.owner.reset();
    s.recipes.clear();
    s.pending_on_disk.clear();
}

StudyCode restart_study_session(StudySession& s, const StudyClient& client, const fs::path& root,
                                std::optional<OpenAfter> open_after) {
    // Only a grade of the same owner blocks the restart. When the owner has changed, the old
    // session is given up anyway and the grade lives on as a receipt.
    if (s.grade_in_flight) {
        auto owner = study_owner(client);
        if (!owner) return owner.error();
        if (s.owner == *owner) return C::Busy;
    }
    reset_study_session(s);
    auto context = prepare_study_context(s, client, root);
    if (!context) return context.error();
    // This worker gets no lesson content. A lesson asked for in open_after is opened by
    // take_worker_items when a recipe list arrives that carries the wish.
    return spawn_study_worker(s, *context, root, std::nullopt, StudyRefresh{std::move(open_after)});
}

// Keeps the running worker when root and owner are the same and its context still holds; otherwise
// starts a new one. A full channel is answered with Busy and does not lead to a restart.
StudyCode refresh_study_session(StudySession& s, const StudyClient& client, const fs::path& root) {
    if (s.root && same_root(*s.root, root)) {
        auto owner = study_owner(client);
        if (!owner) return owner.error();
        if (s.owner == *owner && s.commands && worker_context_current(s)) return post_study_command(s, StudyRefresh{});
    }
    return restart_study_session(s, client, root, std::nullopt);
}

// --- the entry points of a lesson review ---------------------------------------------------------

StudyResult<EditionIds> study_parse_recipe_ids(const app::Edition& e) {
    EditionIds ids;
    // The length is checked first, as the loop reads 64 characters without looking at the size
    // again.
    if (e.release_sha256.size() != 64) return std::unexpected(C::WrongState);
    for (std::size_t i = 0; i < 32; ++i) {
        const int hi = hex_digit(e.release_sha256[2 * i]), lo = hex_digit(e.release_sha256[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::unexpected(C::WrongState);
        // The characters "a7" give 10 * 16 + 7 = 167. Upper case is taken too, so editions that
        // differ only in the case of this text give equal ids.
        ids.release_sha256[i] = std::uint8_t(hi * 16 + lo);
    }
    auto product = content::parse_ulid(e.product_id);
    auto item = content::parse_ulid(e.item_id);
    if (!product || !item) return std::unexpected(C::WrongState);
    ids.product_id = *product;
    ids.item_id = *item;
    ids.publication_revision = e.publication_revision;
    ids.video = e.video;
    ids.bundle = e.bundle;
    ids.video_sha256 = e.video_sha256;
    return ids;
}

StudyCode start_study_prepare(StudySession& s, const StudyClient& client, const fs::path& root, const EditionIds& ids,
                              StudyStartRequest request) {
    auto owner = study_owner(client);
    if (!owner) return owner.error();
    if (s.grade_in_flight && s.owner == *owner) return C::Busy;
    // The old worker is taken down before the new context is made, so an error in any later step
    // leaves the session without a worker.
    s.prepare.reset();
    detach_study_worker(s);
    s.parked.reset();
    // The same owner's grade was turned away with Busy above, so a grade still in flight here
    // belongs to another owner, and its receipt stays in that owner's scope.
    s.grade_in_flight = false;
    auto context = prepare_study_context(s, client, root);
    if (!context) return context.error();
    auto prepare_request = build_prepare_request(ids);
    if (!prepare_request) return prepare_request.error();
    // Shares the guard's generation and cancel flag, so a change of session reaches the job as
    // well; the new flag belongs to this one job.
    base::JobToken token{context->guard.generation, context->guard.cancelled,
                         std::make_shared<std::atomic<bool>>(false), context->guard.captured_generation};
    auto job = spawn_study_prepare(s.preparer, *prepare_request, token, s.repaint);
    if (!job) return study_code_of_prepare(job.error());
    // Keeps the context and the start request until the content arrives, so that the worker runs
    // under the context the preparation was made for.
    s.prepare = StudyPrepareSlot{std::move(*job), std::move(*context), ids, std::move(request)};
    return C::Ok;
}

// Tries the shortest way first: a worker already on this item gets a command, a listed recipe
// starts a preparation, and with only a root known the recipes are listed again with the wish
// attached. Ok means the request was taken; the outcome arrives as events.
StudyCode open_study_session(StudySession& s, const StudyClient& client, const std::string& item_id, bool learner_red) {
    auto owner = study_owner(client);
    if (!owner) return owner.error();
    if (s.owner && *s.owner != *owner) close_study_session(s);
    s.owner = *owner;
    if (s.grade_in_flight) {
        // The lesson opens once the grade in flight is settled.
        s.pending_open = OpenAfter{item_id, learner_red};
        // The wish stays in pending_open whatever the commit answers, and a later open replaces
        // it. poll_study_session takes it up when the flag is clear.
        return retry_study_commit(s, client);
    }
    // Only the item is compared, since learner_red goes along in the command.
    if (s.commands && worker_context_current(s) && s.worker_edition && s.worker_edition->item_id == item_id)
        return post_study_command(s, StudyOpen{item_id, learner_red, std::nullopt});
    const auto recipe = std::find_if(s.recipes.begin(), s.recipes.end(), [&](const RecipeInfo& r) {
        return r.edition.item_id == item_id && r.learner_red == learner_red;
    });
    if (recipe != s.recipes.end()) {
        if (!s.root) return C::WrongState;
        auto ids = study_parse_recipe_ids(recipe->edition);
        if (!ids) return C::WrongState;
        // A copy, because the call takes the root by reference while the functions below it assign
        // or reset s.root.
        const fs::path root = *s.root;
        return start_study_prepare(s, client, root, *ids, StudyOpen{item_id, learner_red, std::nullopt});
    }
    if (s.root) {
        const fs::path root = *s.root;
        return restart_study_session(s, client, root, OpenAfter{item_id, learner_red});
    }
    // With neither a recipe nor a root there is nowhere to look, so the answer is an event and the
    // code stays Ok.
    queue(s, LessonNotListed{item_id, learner_red});
    return C::Ok;
}

// Stores the receipt before the grade is sent, so a full channel or a worker that has gone does
// not lose it. One grade at a time: a second one is Busy until the first is settled.
StudyCode submit_study_grade(StudySession& s, const StudyClient& client, const app::ReviewToken& presented,
                             std::uint8_t grade, std::int64_t day) {
    if (StudyCode c = study_session_check(s, client); c != C::Ok) return c;
    if (s.grade_in_flight) return C::Busy;
    const auto recipe = std::find_if(s.recipes.begin(), s.recipes.end(),
                                     [&](const RecipeInfo& r) { return r.id == presented.recipe; });
    if (recipe == s.recipes.end()) return C::WrongState;
    if (!s.commands || !s.root) return C::NotFound;
    // The recipe's last field is written as 0 and not copied from the list, so the entry does not
    // depend on what the list holds there.
    const Journal entry{1, *s.owner, RecipeInfo{recipe->id, recipe->edition, recipe->learner_red, 0}, presented, grade,
                        day};
    auto id = pending_token_id(entry);
    if (!id) return id.error();
    auto [scope, made] = s.scopes.try_emplace(*s.owner);
    // A new scope takes the worker's context and root. One that exists already got its own from
    // prepare_study_context.
    if (made) {
        scope->second.context = copy_study_context(*s.context);
        scope->second.root = *s.root;
    }
    if (auto held = scope->second.receipts.find(*id); held != scope->second.receipts.end()) {
        // The same token may come again only with the same content. If the receipt holds grade 3
        // and grade 4 is presented for that token, the answer is Conflict and the receipt stays as
        // it was.
        if (held->second != entry) return C::Conflict;
    } else {
        scope->second.receipts.emplace(*id, entry);
    }
    scope->second.needs_flush = true;
    s.grade_in_flight = true;
    auto [code, back] = send_study_command(s, StudyGrade{presented, grade, day});
    // A full channel still counts as accepted: the command is parked, the flag stays set and the
    // next poll sends it.
    if (code == C::Busy) {
        s.parked = std::move(back);
        return C::Ok;
    }
    // The caller sees the error, but the receipt remains and, with the flag cleared, the next poll
    // may flush it to the journal without the worker.
    if (code != C::Ok) s.grade_in_flight = false;
    return code;
}

// Compares parsed ids, not text, so the spelling of the hash does not matter. A worker without an
// edition, or with one that does not parse, matches nothing.
bool study_worker_matches_edition(const EditionIds& ids, const StudySession& s) {
    if (!worker_context_current(s) || !s.worker_edition) return false;
    auto held = study_parse_recipe_ids(*s.worker_edition);
    return held && *held == ids;
}

// --- the poll and the receipt flush --------------------------------------------------------------

void publish_pending_grades(StudySession& s) {
    // Merges the ids on disk with the receipts in memory, sorted and without duplicates. With A
    // and B on disk and receipts for B and C, the event lists A, B, C and all_saved is false
    // because of C.
    std::set<std::string> ids;
    for (const auto& [id, recipe] : s.pending_on_disk) ids.insert(id);
    bool all_saved = true;
    if (s.owner)
        if (auto scope = s.scopes.find(*s.owner); scope != s.scopes.end())
            for (const auto& [id, entry] : scope->second.receipts) {
                ids.insert(id);
                if (!s.pending_on_disk.contains(id)) all_saved = false;
            }
    queue(s, PendingGrades{std::vector<std::string>(ids.begin(), ids.end()), all_saved});
}

// Works on copies, so the session can change or close meanwhile. Each entry is recorded on its
// own, and a failure does not keep the next ones from being tried.
void receipt_flush_main(StudyFlushJob job) {
    base::name_this_thread("tarsu-study-receipt-flush");
    StudyFlushResult result{job.owner, {}};
    for (auto& [id, entry] : job.receipts) {
        StudyFlushOutcome o{id, entry, StudyFlushOutcome::Kind::Pending, {}, C::Ok};
        auto recorded = record_pending_grade(job.context, job.root, entry);
        // An error means Failed, a schedule means the grade was already in the review state, and
        // an empty value leaves the preset Pending: recorded but not yet applied.
        if (!recorded) {
            o.kind = StudyFlushOutcome::Kind::Failed;
            o.code = recorded.error();
        } else if (*recorded) {
            o.kind = StudyFlushOutcome::Kind::Applied;
            o.schedule = **recorded;
        }
        result.outcomes.push_back(std::move(o));
    }
    if (job.results->send(std::move(result)) && job.repaint) (*job.repaint)();
}

void schedule_receipt_flush(StudySession& s) {
    // One flush runs at a time, and none starts while a grade is in flight.
    if (s.flush || s.grade_in_flight || !s.owner) return;
    auto scope = s.scopes.find(*s.owner);
    if (scope == s.scopes.end()) return;
    StudyScope& sc = scope->second;
    if (!sc.needs_flush || sc.receipts.empty() || !study_context_current(sc.context)) return;
    // Cleared before the start, so a failing entry is not tried again on each poll. A new grade, a
    // retry, a reset or a new context sets it again.
    sc.needs_flush = false;
    StudyFlushJob job{copy_study_context(sc.context), sc.root, *s.owner,
                      std::vector<std::pair<std::string, Journal>>(sc.receipts.begin(), sc.receipts.end()),
                      std::make_shared<base::Channel<StudyFlushResult>>(std::size_t{1}), s.repaint};
    // Taken before the job is moved into the thread; the session keeps this end to receive the
    // result.
    auto results = job.results;
    try {
        std::thread(receipt_flush_main, std::move(job)).detach();
    } catch (const std::system_error&) {
        publish_pending_grades(s);
        return;
    }
    s.flush = std::move(results);
}

namespace {

void take_flush_result(StudySession& s) {
    if (!s.flush) return;
    StudyFlushResult result;
    switch (s.flush->try_receive(result)) {
        case base::ReceiveStatus::Empty: return;
        case base::ReceiveStatus::Disconnected:
            // The thread ended without a result. The receipts are untouched, and publishing them
            // again shows which are not on disk.
            s.flush.reset();
            publish_pending_grades(s);
            return;
        case base::ReceiveStatus::Item: break;
    }
    s.flush.reset();
    // The owner may have changed since the flush began. Receipts are still removed from the scope
    // they came from, but the pending list and the events are touched only for the current owner.
    const bool matches = s.owner == result.owner;
    const auto scope = s.scopes.find(result.owner);
    auto forget_receipt = [&](const std::string& id) {
        if (scope != s.scopes.end()) scope->second.receipts.erase(id);
    };
    for (StudyFlushOutcome& o : result.outcomes) {
        switch (o.kind) {
            case StudyFlushOutcome::Kind::Pending:
                // The journal on disk now holds the entry, so the copy in memory is no longer
                // needed.
                forget_receipt(o.token_id);
                if (matches) s.pending_on_disk.try_emplace(o.token_id, o.entry.recipe);
                break;
            case StudyFlushOutcome::Kind::Applied: {
                forget_receipt(o.token_id);
                if (!matches) break;
                s.pending_on_disk.erase(o.token_id);
                // While a grade is in flight and the worker runs, it is sent a commit and the
                // outcome is left to its events. Without such a worker, or if the send fails for
                // good, the grade is settled here.
                if (s.grade_in_flight && s.commands && s.context &&
                    s.context->running->load(std::memory_order_acquire) && worker_context_current(s)) {
                    auto [code, back] = send_study_command(s, StudyCommit{});
                    if (code == C::Ok) break;
                    if (code == C::Busy) {
                        s.parked = std::move(back);
                        break;
                    }
                }
                s.grade_in_flight = false;
                queue(s, GradeApplied{o.entry.token, o.schedule});
                break;
            }
            case StudyFlushOutcome::Kind::Failed:
                // The receipt is kept, so a later flush can try again.
                if (matches) queue_result(s, 4, o.code);
                break;
        }
    }
    if (matches) publish_pending_grades(s);
}

void take_prepare_result(StudySession& s) {
    if (!s.prepare) return;
    // This preset error remains when the job ended without sending anything, and is then reported
    // as NotFound.
    StudyPrepareResult result = std::unexpected(StudyPrepareError{4, 0});
    const base::ReceiveStatus got = s.prepare->job.try_receive(result);
    if (got == base::ReceiveStatus::Empty) return;
    StudyPrepareSlot slot = std::move(*s.prepare);
    s.prepare.reset();
    if (!result) {
        queue_result(s, 2, study_code_of_prepare(result.error()));
        return;
    }
    // Nothing can be started without a root, so the prepared content is dropped and the caller is
    // told.
    if (!s.root) {
        queue_result(s, 2, C::NoContext);
        return;
    }
    const fs::path root = *s.root;
    if (StudyCode c = spawn_study_worker(s, slot.context, root, std::move(*result), std::move(slot.request)); c != C::Ok)
        queue_result(s, 2, c);
}

void take_worker_items(StudySession& s, const StudyClient& client) {
    // Tested anew on each turn, because an item may detach the worker or open a lesson, which
    // takes away or replaces the channels used here.
    while (s.commands) {
        StudyWorkerItem item;
        const base::ReceiveStatus got = s.events->try_receive(item);
        if (got == base::ReceiveStatus::Empty) return;
        if (got == base::ReceiveStatus::Disconnected) {
            detach_study_worker(s);
            return;
        }
        if (auto* list = std::get_if<StudyPendingList>(&item)) {
            // The list replaces what was known, so entries no longer on disk disappear from the
            // pending grades.
            s.pending_on_disk.clear();
            for (auto& [id, recipe] : list->entries) s.pending_on_disk.emplace(std::move(id), std::move(recipe));
            publish_pending_grades(s);
            continue;
        }
        if (auto* recipes = std::get_if<StudyRecipeList>(&item)) {
            s.recipes = std::move(recipes->recipes);
            queue(s, StudyRecipes{s.recipes});
            if (!recipes->open_after) continue;
            const OpenAfter want = *recipes->open_after;
            const bool listed = std::any_of(s.recipes.begin(), s.recipes.end(), [&](const RecipeInfo& r) {
                return r.edition.item_id == want.item_id && r.learner_red == want.learner_red;
            });
            if (!listed) {
                queue(s, LessonNotListed{want.item_id, want.learner_red});
            } else if (StudyCode c = open_study_session(s, client, want.item_id, want.learner_red); c != C::Ok) {
                queue_result(s, 2, c);
            }
            continue;
        }
        StudyEvent& e = std::get<StudyEvent>(item);
        if (const auto* applied = std::get_if<GradeApplied>(&e)) {
            s.grade_in_flight = false;
            // The receipt is looked up by the token's own scope, not by the current owner; only
            // the pending list depends on who is signed in.
            if (auto id = pending_token_id(applied->token)) {
                if (auto scope = s.scopes.find(applied->token.scope); scope != s.scopes.end())
                    scope->second.receipts.erase(*id);
                if (s.owner == applied->token.scope) s.pending_on_disk.erase(*id);
            }
        } else if (const auto* result = std::get_if<StudyCommandResult>(&e)) {
            // The worker's word on the flag overrides the session's, which may free a waiting
            // pending_open later in this same poll.
            s.grade_in_flight = result->grade_in_flight;
        } else if (std::holds_alternative<SessionEnded>(e)) {
            // Detaching ends the loop, yet the event is still queued below, as it lives in the
            // local item and not in the channel.
            detach_study_worker(s);
            s.grade_in_flight = false;
        }
        queue(s, std::move(e));
    }
}

}  // namespace

// Runs one turn of the session and returns the events gathered since the last. Owner and context
// are checked before anything is sent or received, so that no command or worker event passes once
// the session has changed.
std::vector<StudyEvent> poll_study_session(StudySession& s, const StudyClient& client) {
    take_flush_result(s);  // 1
    if (s.owner) {         // 2
        auto owner = study_owner(client);
        if (!owner || *owner != *s.owner) {
            // Closing empties the outbox, so events of the ended session are not delivered and the
            // end itself is returned directly.
            close_study_session(s);
            return {SessionEnded{std::uint8_t(C::SessionChanged)}};
        }
    }
    if ((s.commands && !worker_context_current(s)) ||  // 3
        (s.prepare && !study_context_current(s.prepare->context))) {
        close_study_session(s);
        return {SessionEnded{std::uint8_t(C::SessionChanged)}};
    }
    if (s.parked) {  // 4
        StudyCommand parked = std::move(*s.parked);
        s.parked.reset();
        auto [code, back] = send_study_command(s, std::move(parked));
        if (code == C::Busy) {
            s.parked = std::move(back);
        } else if (code != C::Ok) {
            // With the flag cleared, the receipt of the grade that could not be sent can go out
            // with the flush in step 7.
            s.grade_in_flight = false;
            queue(s, StudyCommandResult{false, 4, std::uint8_t(code)});
        }
    }
    take_prepare_result(s);        // 5
    take_worker_items(s, client);  // 6
    // Comes after the worker's items, since one of them may just have settled the grade the lesson
    // was waiting for.
    if (s.pending_open && !s.grade_in_flight) {
        const OpenAfter want = std::move(*s.pending_open);
        s.pending_open.reset();
        if (StudyCode c = open_study_session(s, client, want.item_id, want.learner_red); c != C::Ok)
            queue_result(s, 2, c);
    }
    schedule_receipt_flush(s);  // 7
    std::vector<StudyEvent> out(std::make_move_iterator(s.outbox.begin()), std::make_move_iterator(s.outbox.end()));
    s.outbox.clear();  // 8
    return out;
}

// Records the receipts of every owner on the calling thread and returns how many could not be
// kept. Threads are told to stop first, so that they can let go of the scope.
std::size_t write_study_receipts_at_exit(StudySession& s, std::chrono::steady_clock::duration budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    s.prepare.reset();
    detach_study_worker(s);
    s.parked.reset();
    s.grade_in_flight = false;
    s.pending_open.reset();
    std::size_t left = 0;
    for (auto& [owner, scope] : s.scopes) {
        for (auto it = scope.receipts.begin(); it != scope.receipts.end();) {
            StudyResult<std::optional<app::Schedule>> r = std::unexpected(C::Busy);
            for (;;) {
                r = record_pending_grade(scope.context, scope.root, it->second);
                // Only Busy is tried again, and all receipts share one deadline. The test follows
                // the attempt, so even with a budget of zero each receipt gets one try.
                if (r || r.error() != C::Busy || std::chrono::steady_clock::now() >= deadline) break;
                ::sched_yield();  // a flush or a worker still holds the scope for a moment
            }
            // Recorded and already applied both count as kept, so the receipt can go in either
            // case.
            if (r) {
                it = scope.receipts.erase(it);
            } else {
                std::fprintf(stderr, "[learn] study: a grade could not be kept at exit (code %u)\n",
                             unsigned(r.error()));
                ++left;
                ++it;
            }
        }
    }
    s.owner.reset();  // nothing is left for a flush to start with
    close_study_session(s);
    return left;
}

}  // namespace velqa::accounthost
