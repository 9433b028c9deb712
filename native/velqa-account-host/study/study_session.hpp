// The study session: the account host's controller of the learner's lesson review. It lives
// in the host and runs on the main thread only; it does no file work itself. It starts and
// drives the study worker through two bounded channels (capacity 8 each; a send never waits,
// a command that does not fit is parked and retried every frame), keeps the recipes the worker
// last listed, the grades handed in that the store has not confirmed yet ("receipts", kept per
// owner scope), the study events for the shell, and the receipt flush thread
// ("tarsu-study-receipt-flush") that writes receipts into pending.json.
//
// Everything is bound to an owner scope derived from the service id and the signed-in user;
// an account that stops being ready, a changed owner or a stale context ends the session
// (SessionEnded with SessionChanged), and receipts stay in their own owner's scope.
//
// Threads: the worker and the flush hold copies of the context (shared atomics); the media
// session's notifier only sends Wake without waiting. Nothing here takes a lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velqa-account-host/study/study_worker.hpp"
#include "velqa-base/job.hpp"
#include "velqa-content/id.hpp"

namespace velqa::accounthost {

// What the session reads of the service client, taken fresh for each call.
struct StudyClient {
    // No account operation, no account change under way, the client running and signed in.
    bool ready = false;
    std::optional<std::string> service_id;  // of the connected endpoint
    std::optional<std::string> user_id;     // of the signed-in account
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<const std::string> display_name;  // for the learner-name overlay; may be null
};

// The ids of an edition, parsed.
struct EditionIds {
    content::Ulid product_id;
    content::Ulid item_id;
    std::array<std::uint8_t, 32> release_sha256{};
    std::uint32_t publication_revision = 0;
    app::AssetRef video;
    app::AssetRef bundle;
    std::string video_sha256;
    friend bool operator==(const EditionIds&, const EditionIds&) = default;
};

// What the preparation of a lesson edition asks the service for (ids as canonical texts).
struct StudyPrepareRequest {
    app::Edition edition;
};
// A failed preparation: the service client's error kind and inner code.
struct StudyPrepareError {
    std::uint8_t kind = 0;
    std::uint32_t code = 0;
    friend bool operator==(const StudyPrepareError&, const StudyPrepareError&) = default;
};
// What the media preparation of one lesson gives: the edition it prepared, the lesson bundle's
// bytes and the media session it is served under (with its deadline).
struct PreparedStudyLesson {
    app::Edition edition;
    std::string bundle_bytes;
    std::optional<content::MediaSessionSnapshot> session;
};
// The lesson's media preparation, run on the prepare job's thread; empty: not available here.
using StudyLessonPreparer = std::function<std::expected<PreparedStudyLesson, StudyPrepareError>(
    const StudyPrepareRequest&, const base::JobToken&)>;
using StudyPrepareResult = std::expected<StudyContent, StudyPrepareError>;

// The preparation's error as a StudyCode.
StudyCode study_code_of_prepare(const StudyPrepareError& e);
StudyResult<StudyPrepareRequest> build_prepare_request(const EditionIds& ids);
// Starts the "tarsu-study-prepare" job: the preparation, the edition checked against the
// prepared lesson's, the bundle read, the media session taken as binding and time limit.
std::expected<base::JobHandle<StudyPrepareResult>, StudyPrepareError> spawn_study_prepare(
    const StudyLessonPreparer& preparer, const StudyPrepareRequest& request, base::JobToken token,
    std::shared_ptr<base::WakeSlot> repaint);

struct StudyScope {
    StudyContext context;  // a copy_study_context
    std::filesystem::path root;
    std::map<std::string, Journal> receipts;  // token id -> grade
    bool needs_flush = false;
};

struct StudyFlushOutcome {
    enum class Kind : std::uint8_t { Pending, Applied, Failed };
    std::string token_id;
    Journal entry;
    Kind kind = Kind::Pending;
    app::Schedule schedule;  // Applied
    StudyCode code = StudyCode::Ok;  // Failed
};
struct StudyFlushResult {
    std::string owner;
    std::vector<StudyFlushOutcome> outcomes;  // in token-id order
};
struct StudyFlushJob {
    StudyContext context;
    std::filesystem::path root;
    std::string owner;
    std::vector<std::pair<std::string, Journal>> receipts;
    std::shared_ptr<base::Channel<StudyFlushResult>> results;
    std::shared_ptr<base::WakeSlot> repaint;
};

struct StudyPrepareSlot {
    base::JobHandle<StudyPrepareResult> job;
    StudyContext context;
    EditionIds ids;
    StudyStartRequest request;
};

inline constexpr std::size_t kStudyChannelCapacity = 8;

struct StudySession {
    StudySession() = default;
    StudySession(const StudySession&) = delete;
    StudySession& operator=(const StudySession&) = delete;
    ~StudySession();  // the worker is told to end; a running flush finishes on its own

    std::shared_ptr<StudyCommandChannel> commands;  // present exactly while a worker is believed to run
    std::shared_ptr<StudyEventChannel> events;
    std::optional<StudyContext> context;
    std::optional<app::Edition> worker_edition;
    std::shared_ptr<const std::function<void()>> wake_notifier;
    std::optional<StudyPrepareSlot> prepare;
    std::shared_ptr<base::Channel<StudyFlushResult>> flush;
    std::vector<RecipeInfo> recipes;
    std::deque<StudyEvent> outbox;
    std::optional<std::filesystem::path> root;
    std::optional<std::string> owner;
    std::optional<StudyCommand> parked;
    std::map<std::string, StudyScope> scopes;
    std::map<std::string, RecipeInfo> pending_on_disk;
    bool grade_in_flight = false;
    // A lesson asked to open while a grade was in flight: opened once the grade is settled.
    std::optional<OpenAfter> pending_open;

    // How the session reaches the rest of the program.
    std::shared_ptr<base::WakeSlot> repaint;  // may be null
    StudyClocks clocks = system_study_clocks();
    StudyLessonPreparer preparer;
};

// Owner scope of the ready account, or SignInRequired / the translated owner error.
StudyResult<std::string> study_owner(const StudyClient& client);
StudyCode study_session_check(const StudySession& session, const StudyClient& client);
// Ok, or the code with the command given back.
std::pair<StudyCode, std::optional<StudyCommand>> send_study_command(StudySession& session, StudyCommand command);
StudyCode post_study_command(StudySession& session, StudyCommand command);
StudyCode retry_study_commit(StudySession& session, const StudyClient& client);
StudyCode refresh_study_session(StudySession& session, const StudyClient& client, const std::filesystem::path& root);
StudyCode restart_study_session(StudySession& session, const StudyClient& client, const std::filesystem::path& root,
                                std::optional<OpenAfter> open_after);
void reset_study_session(StudySession& session);
void close_study_session(StudySession& session);
StudyResult<StudyContext> prepare_study_context(StudySession& session, const StudyClient& client,
                                                const std::filesystem::path& root);
StudyCode spawn_study_worker(StudySession& session, const StudyContext& context, const std::filesystem::path& root,
                             std::optional<StudyContent> content, StudyStartRequest request);
void detach_study_worker(StudySession& session);

// The entry points of a lesson review.
StudyCode start_study_prepare(StudySession& session, const StudyClient& client, const std::filesystem::path& root,
                              const EditionIds& ids, StudyStartRequest request);
StudyResult<EditionIds> study_parse_recipe_ids(const app::Edition& edition);
StudyCode open_study_session(StudySession& session, const StudyClient& client, const std::string& item_id,
                             bool learner_red);
StudyCode submit_study_grade(StudySession& session, const StudyClient& client, const app::ReviewToken& presented,
                             std::uint8_t grade, std::int64_t day);
bool study_worker_matches_edition(const EditionIds& ids, const StudySession& session);

// Once per frame: what the worker, the prepare job and the flush produced, in queue order.
std::vector<StudyEvent> poll_study_session(StudySession& session, const StudyClient& client);
void schedule_receipt_flush(StudySession& session);
void publish_pending_grades(StudySession& session);
void receipt_flush_main(StudyFlushJob job);

// At the program's exit: ends the session and writes every scope's receipts into pending.json
// on the calling thread, trying a busy scope again until `budget` has passed. The receipts
// left unwritten.
std::size_t write_study_receipts_at_exit(StudySession& session,
                                         std::chrono::steady_clock::duration budget = std::chrono::seconds(1));

}  // namespace velqa::accounthost
