// The window event loop over SDL2 and its thread-safe wake-up.
//
// One loop may exist at a time, created and run on the thread that becomes the
// process's main thread. The handler sees, in order: resumed once, then window
// events, ShellEvents (user events) and about-to-wait whenever the queue is
// drained, and loop-exiting when the run ends. About-to-wait tells the loop how
// long it may sleep (SDL_WaitEventTimeout to the deadline, or one poll).
//
// Posting is safe from any thread at any time: the proxy's alive flag and the
// push happen under one lock, and the loop clears the flag under that lock
// before SDL shuts down, so a late post does nothing and never races it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "velqa-shell-desktop/platform/shell_event.hpp"

union SDL_Event;

namespace velqa::shell {

// Shared by every holder; calling it posts one ShellEvent.
using RepaintCallback = std::shared_ptr<const std::function<void()>>;

struct ControlFlow {
    enum class Kind : std::uint8_t { Wait, WaitUntil, Poll, Exit };
    Kind kind = Kind::Wait;
    Instant until{};
};

ControlFlow control_flow_of(const WakePlan& plan);

class EventLoop;

class LoopHandler {
public:
    virtual ~LoopHandler() = default;
    virtual void resumed(EventLoop& loop) = 0;
    // Every platform event other than the loop's own wake-ups.
    virtual void window_event(EventLoop& loop, const SDL_Event& event) = 0;
    virtual void user_event(EventLoop& loop) = 0;
    virtual ControlFlow about_to_wait(EventLoop& loop) = 0;
    virtual void loop_exiting(EventLoop& loop) = 0;
};

struct LoopShared;

class EventLoop {
public:
    // Fails with "tạo EventLoop" while another loop exists. Needs SDL's event
    // subsystem; video is started too when a display is available.
    static std::expected<std::unique_ptr<EventLoop>, std::string> create();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    RepaintCallback make_repaint_callback() const;
    // Runs until exit is requested (a quit is the handler's to answer); then loop-exiting.
    void run(LoopHandler& handler);
    void request_exit() { exit_requested_ = true; }
    bool exit_requested() const { return exit_requested_; }
    bool has_video() const { return video_; }

private:
    EventLoop() = default;
    void run_main_tasks();

    std::shared_ptr<LoopShared> shared_;
    bool exit_requested_ = false;
    bool video_ = false;
};

// True on the thread that created the current (or last) event loop.
bool on_main_thread();
// Runs `task` on the main thread and waits for it: at once when called there,
// else through the running loop. Without a loop the task is dropped.
void run_on_main_thread(std::function<void()> task);

}  // namespace velqa::shell
