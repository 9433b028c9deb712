/*
 * Runs SDL's event queue for a handler and lets other threads reach the main thread through it.
 * Repaint requests and main-thread tasks arrive as one registered user event type, told apart by a
 * code; the tasks themselves wait in a deque shared under a mutex. Callers hold that shared state
 * weakly or look it up, so a post after the loop's end does nothing. Between events the handler
 * says whether to poll, wait or wait until a deadline.
 */
#include "velqa-shell-desktop/platform/event_loop.hpp"

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <SDL.h>

namespace velqa::shell {

// Destroying a task that has not run breaks its promise, which also wakes the thread waiting on
// it.
struct MainTask {
    std::function<void()> run;
    std::promise<void> done;
};

// The mutex guards alive and tasks; event_type is set before the state is published and stays
// fixed.
struct LoopShared {
    std::mutex mutex;
    bool alive = false;
    std::uint32_t event_type = 0;
    std::deque<MainTask> tasks;
};

namespace {

constexpr std::int32_t kCodeShellEvent = 0;
constexpr std::int32_t kCodeMainTask = 1;

std::mutex g_loop_mutex;
std::weak_ptr<LoopShared> g_loop;  // the loop that exists, if any
std::atomic<std::thread::id> g_main_thread{};

// The caller holds shared.mutex and has seen alive set. The destructor clears alive under the same
// mutex before it shuts SDL down, so no push can come after that.
bool push_locked(LoopShared& shared, std::int32_t code) {
    SDL_Event event{};
    event.type = shared.event_type;
    event.user.code = code;
    return SDL_PushEvent(&event) == 1;
}

}  // namespace

ControlFlow control_flow_of(const WakePlan& plan) {
    switch (plan.kind) {
        case WakePlan::Kind::Wait: return {ControlFlow::Kind::Wait, {}};
        case WakePlan::Kind::WaitUntil: return {ControlFlow::Kind::WaitUntil, plan.until};
        case WakePlan::Kind::Poll: return {ControlFlow::Kind::Poll, {}};
    }
    return {};
}

std::expected<std::unique_ptr<EventLoop>, std::string> EventLoop::create() {
    std::lock_guard guard(g_loop_mutex);
    // SDL has one event queue per process, and two loops would take each other's events.
    if (!g_loop.expired()) return std::unexpected(std::string("tạo EventLoop"));
    std::unique_ptr<EventLoop> loop(new EventLoop());
    // The window's close button sends a window close and nothing more: SDL would follow it with
    // a quit, which a close guard would then see as a second close, the one that discards.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return std::unexpected("tạo EventLoop: " + std::string(SDL_GetError()));
    // Failing to start video is not an error here; the flag makes the destructor quit video only
    // if it was started.
    loop->video_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const std::uint32_t type = SDL_RegisterEvents(1);
    if (type == static_cast<std::uint32_t>(-1)) {
        if (loop->video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        return std::unexpected(std::string("tạo EventLoop: no user event type left"));
    }
    loop->shared_ = std::make_shared<LoopShared>();
    loop->shared_->alive = true;
    loop->shared_->event_type = type;
    g_loop = loop->shared_;
    // The creating thread becomes the main thread, so create and run belong on the same one.
    g_main_thread = std::this_thread::get_id();
    return loop;
}

EventLoop::~EventLoop() {
    std::deque<MainTask> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->alive = false;  // from here on posts do nothing
        // Swapped out under the lock but destroyed after it is released, since destroying a task
        // can run code of its captures.
        dropped.swap(shared_->tasks);
    }
    dropped.clear();  // waiters see a broken promise and go on
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    std::lock_guard guard(g_loop_mutex);
    g_loop.reset();
}

RepaintCallback EventLoop::make_repaint_callback() const {
    std::weak_ptr<LoopShared> weak = shared_;
    return std::make_shared<const std::function<void()>>([weak] {
        auto shared = weak.lock();
        if (!shared) return;
        std::lock_guard lock(shared->mutex);
        if (shared->alive) push_locked(*shared, kCodeShellEvent);
    });
}

// The lock is free while a task runs, so other threads can go on posting. One event empties the
// deque: after three quick posts the first event may run all three tasks, and the other two find
// nothing to do.
void EventLoop::run_main_tasks() {
    while (true) {
        MainTask task;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->tasks.empty()) return;
            task = std::move(shared_->tasks.front());
            shared_->tasks.pop_front();
        }
        task.run();
        task.done.set_value();
    }
}

void EventLoop::run(LoopHandler& handler) {
    // Reset first, so a request made inside resumed counts: the loop is then skipped and
    // loop_exiting still runs.
    exit_requested_ = false;
    handler.resumed(*this);
    SDL_Event event{};
    // Dispatches one event; false once the run is to end.
    auto dispatch = [&](const SDL_Event& e) {
        if (e.type == shared_->event_type) {
            if (e.user.code == kCodeMainTask)
                run_main_tasks();
            else
                handler.user_event(*this);
        } else {
            // A quit is a request like the window's close: the handler decides (a guard may
            // keep the window open), and ends the run with request_exit.
            handler.window_event(*this, e);
        }
    };
    while (!exit_requested_) {
        while (!exit_requested_ && SDL_PollEvent(&event) == 1) dispatch(event);
        if (exit_requested_) break;
        // Asked only once the queue is drained, so the answer can take account of everything the
        // events changed.
        const ControlFlow flow = handler.about_to_wait(*this);
        if (flow.kind == ControlFlow::Kind::Exit || exit_requested_) break;
        if (flow.kind == ControlFlow::Kind::Poll) continue;
        int got = 0;
        if (flow.kind == ControlFlow::Kind::Wait) {
            got = SDL_WaitEvent(&event);
        } else {
            const auto left = flow.until - Clock::now();
            // A deadline already past goes round again without sleeping, so the handler has to act
            // on it or move it, or the loop spins.
            if (left <= Clock::duration::zero()) continue;
            // Rounded up, so the loop never wakes just before its deadline.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            // With 2.3 ms left it waits 3. The cap of 2^30 ms, about 12 days, keeps the value
            // within int; waking early only asks the handler again.
            got = SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(ms, 1 << 30)));
        }
        if (got == 1) dispatch(event);
    }
    handler.loop_exiting(*this);
}

// Before any loop is created the stored id is the default one, which matches no running thread, so
// the answer is false.
bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

// Blocks the caller until the task has run, so the caller must not hold a lock the task needs. On
// the main thread it runs at once, as waiting there would stop the loop that has to run it.
// Without a live loop the task is dropped.
void run_on_main_thread(std::function<void()> task) {
    if (on_main_thread()) {
        task();
        return;
    }
    std::shared_ptr<LoopShared> shared;
    {
        std::lock_guard guard(g_loop_mutex);
        shared = g_loop.lock();
    }
    if (!shared) return;
    std::future<void> done;
    {
        std::lock_guard lock(shared->mutex);
        if (!shared->alive) return;
        MainTask t{std::move(task), {}};
        done = t.done.get_future();
        shared->tasks.push_back(std::move(t));
        // Task and event go in under one lock, so on failure the last task is still this one and
        // can be taken back.
        if (!push_locked(*shared, kCodeMainTask)) {
            shared->tasks.pop_back();
            return;
        }
    }
    // Uses wait rather than get, which would throw when the loop ends and breaks the promise.
    done.wait();
}

}  // namespace velqa::shell
