// A host with the lesson steps installed over doubles: a preparer the test releases by hand,
// a player that records its openings, a signed-in account and clocks the test sets.
#pragma once

#include "velqa-account-host/host.hpp"
#include "velqa-account-host/lesson/lesson_open.hpp"
#include "velqa-content/id.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace velqa::accounthost::lessontest {

// Only the last byte varies, so ids differ and sort by n from 0 to 255; 256 would wrap to the id
// of 0.
inline std::string lesson_id(int n) {
    content::Ulid u{};
    u.bytes[15] = std::uint8_t(n);
    u.bytes[0] = 1;
    u.bytes[1] = 0xCD;  // letters in the text, so a lower-case spelling differs
    return content::format_ulid(u);
}

// Item, asset and product share one id range: n = 1 gives item 1, asset 51 and product 100. Keep n
// below 50, since 50 would give the asset the product's id. The lesson reference is the asset id,
// which the session and the ticket below repeat.
inline app::LessonOpenRequest lesson_request(int n, std::uint32_t rev = 2) {
    app::LessonOpenRequest r;
    r.product_id = lesson_id(100);
    r.item_id = lesson_id(n);
    r.asset_id = lesson_id(n + 50);
    r.asset_rev = rev;
    r.lesson_ref = r.asset_id;
    r.item_rev = 1;
    return r;
}

// A ready media session that names the request's lesson.
inline std::shared_ptr<storenet::MediaSession> lesson_session(const app::LessonOpenRequest& r,
                                                              std::optional<content::Instant> deadline = std::nullopt) {
    storenet::MediaIdentity id;
    id.lesson_ref = r.lesson_ref;
    id.number = r.asset_rev;
    // value() throws on an id that parse_ulid rejects, so a test of a malformed item id must not
    // build a session from it.
    id.item_id = content::parse_ulid(r.item_id).value();
    id.holds_release = true;
    auto s = storenet::MediaSession::make("#EXTM3U\nseg0.ts\n#EXT-X-ENDLIST\n", {}, id, deadline).value();
    // Set by hand, as no worker runs here to mark the session ready.
    s->ready.store(true);
    return s;
}

// The result agrees with the request in every field it copies, so a test spoils one field to get a
// refusal. with_bundle sets just the declaration; the caller fills in the bundle itself.
inline PreparedLesson prepared_for_request(const app::LessonOpenRequest& r, bool with_bundle = false) {
    PreparedLesson p;
    p.session = lesson_session(r);
    p.lesson_ref = r.lesson_ref;
    p.lesson_number = r.asset_rev;
    p.item_id = content::parse_ulid(r.item_id).value();
    p.holds_release = true;
    // The ticket shares the session pointer, so closing p.session also closes what the ticket
    // would play.
    p.ticket.binding = content::MediaServedBinding{p.session};
    p.ticket.item_id = r.item_id;
    p.ticket.lesson_ref = r.lesson_ref;
    p.ticket.lesson_number = r.asset_rev;
    p.declares_board = with_bundle;
    return p;
}

// Each request waits until the test answers it (by item id), or is answered at once. The
// state is shared with the job threads, so a late thread of an earlier fixture never sees
// a later one's answers.
struct GatedPreparer {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        std::map<std::string, MediaPrepareResult> answers;
        std::vector<std::string> asked;
        bool immediate = false;
        std::function<MediaPrepareResult(const app::LessonOpenRequest&)> make = [](const app::LessonOpenRequest& r) {
            return MediaPrepareResult(prepared_for_request(r));
        };
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    MediaPreparer preparer() {
        // Captures the shared state and not this, so a job thread may still run after the preparer
        // object is gone.
        return [state = state](const MediaPrepareContext&, const app::LessonOpenRequest& r,
                               const std::atomic<bool>& cancel) {
            std::unique_lock lock(state->m);
            // Recorded before the wait, so asked_count() tells a test that the job has arrived
            // while it is still unanswered.
            state->asked.push_back(r.item_id);
            // make runs with the lock held: it must not call answer(), asked_count() or
            // set_immediate() on this preparer, which would deadlock.
            if (state->immediate) return state->make(r);
            // The condition is tested before sleeping, so an answer given ahead of the request is
            // found. Setting cancel wakes nobody by itself; drain() or an answer has to notify.
            state->cv.wait_for(lock, std::chrono::seconds(20), [&] { return state->answers.contains(r.item_id) || cancel.load(); });
            // Reached on cancel or after 20 s. An answer that is present wins over a cancel.
            if (!state->answers.contains(r.item_id)) return MediaPrepareResult(std::unexpected(MediaJobError{kJobStopped}));
            MediaPrepareResult out = std::move(state->answers.at(r.item_id));
            // One answer serves one request; a second request for the same item waits for a new
            // one.
            state->answers.erase(r.item_id);
            return out;
        };
    }
    void answer(const std::string& item, MediaPrepareResult result) {
        {
            std::lock_guard lock(state->m);
            state->answers.insert_or_assign(item, std::move(result));
        }
        // Jobs for different items may wait on the one condition, and waking a single one could
        // pick the wrong job.
        state->cv.notify_all();
    }
    // Jobs already waiting are not released by this, so call it before opening a lesson. An empty
    // make keeps the current one.
    void set_immediate(std::function<MediaPrepareResult(const app::LessonOpenRequest&)> make = {}) {
        std::lock_guard lock(state->m);
        state->immediate = true;
        if (make) state->make = std::move(make);
    }
    // Wakes the waiting jobs (their cancel flags are set by then).
    void drain() { state->cv.notify_all(); }
    std::size_t asked_count() {
        std::lock_guard lock(state->m);
        return state->asked.size();
    }
};

struct RecordingPlayer : NoLessonPlayer {
    std::vector<PlayerOpen> opened;
    std::vector<std::array<std::string, 3>> notes;
    int answer = 1;
    int closed = 0;
    std::function<void()> while_opening;
    bool set_notes_context(std::int64_t, const std::string& owner, const std::string& anonymous,
                           const std::string& item) override {
        notes.push_back({owner, anonymous, item});
        return true;
    }
    int open_url(const PlayerOpen& open) override {
        // Recorded before the hook and the answer, so a refused opening is listed in opened too.
        opened.push_back(open);
        if (while_opening) while_opening();
        return answer;
    }
    void close() override { ++closed; }
};

// The clocks capture this, so the fixture has to stay where it was built.
struct LessonHost {
    std::filesystem::path dir;
    AccountHost host;
    std::uint64_t wall_ms = 1'700'000'000'000;
    content::Instant mono{1000, 0};
    GatedPreparer preparer;
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();

    LessonHost() {
        // Process id and object address keep the directories of parallel test runs and of fixtures
        // alive together apart.
        dir = std::filesystem::temp_directory_path() /
              ("velqa-lesson-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        host.store_dir = dir;
        host.service_address = "http://127.0.0.1:9";
        host.service_id = "tarsu-dev";
        // Read on each call, so a test moves time by assigning wall_ms or mono.
        host.clocks = {[this] { return wall_ms; }, [this] { return mono; }};
        host.owner_known = true;
        host.owner_id = lesson_id(7);
        host.service.signed_in->store(true);
        host.player = player;
        host.lessons.services.prepare = preparer.preparer();
        host.lessons.services.notes_owner = [](std::string_view service, const std::optional<std::string>& account) {
            return std::optional<std::string>(std::string(service) + ":" + account.value_or("0"));
        };
        install_lesson_steps(host);
    }
    ~LessonHost() {
        // The jobs are dropped first so that their cancel flags are set when drain() wakes them;
        // woken earlier, they would go back to waiting for up to 20 s.
        host.lessons = {};
        preparer.drain();
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir, ec);
    }
    std::vector<std::string> pass(bool hub = false) { return handle_host_event(host, hub); }
    // Passes until `done` holds (the jobs run on their own threads); false after 10 s.
    template <class F>
    bool pass_until(F done, bool hub = false) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Tested before the first pass, so a condition that already holds runs none.
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::vector<std::string> texts = pass(hub);
            // Texts are gathered here alone: those returned by a direct pass() are lost unless the
            // test keeps them.
            for (std::string& t : texts) notices.push_back(std::move(t));
            std::this_thread::yield();
        }
        return true;
    }
    void open(const app::LessonOpenRequest& r) { app::queue_open_request(host.store_view, r); }
    // Moves the generation and leaves signed_in as it was, so what is tied to the earlier
    // generation turns stale.
    void sign_out() { host.service.generation->fetch_add(1); }
    std::vector<std::string> notices;
};

}  // namespace velqa::accounthost::lessontest
