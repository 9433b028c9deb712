// Runs a function on a fresh thread with a stack of a chosen size and waits for it:
// std::thread cannot set a stack size, and deep recursive reads need more than the default.
//
// The function borrows whatever it captures; the call returns only after the thread has
// ended, so borrowing the caller's locals is safe. The function must not throw.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace velqa::base {

inline constexpr std::size_t kLargeStackBytes = 64u * 1024u * 1024u;

struct LargeStackError {
    int code = 0;  // the errno value from pthread
    std::string message() const;
};

// Runs fn(arg) on the new thread; fails only when the thread cannot be started.
std::expected<void, LargeStackError> run_thunk_on_large_stack(std::size_t stack_bytes, void (*fn)(void*), void* arg);

template <class F>
auto run_on_large_stack(std::size_t stack_bytes, F&& f) -> std::expected<std::invoke_result_t<F&>, LargeStackError> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        auto thunk = [](void* p) { (*static_cast<std::remove_reference_t<F>*>(p))(); };
        return run_thunk_on_large_stack(stack_bytes, thunk, static_cast<void*>(&f));
    } else {
        struct Ctx {
            std::remove_reference_t<F>* f;
            std::optional<R> result;
        } ctx{&f, std::nullopt};
        auto thunk = [](void* p) {
            auto* c = static_cast<Ctx*>(p);
            c->result.emplace((*c->f)());
        };
        auto started = run_thunk_on_large_stack(stack_bytes, thunk, &ctx);
        if (!started) return std::unexpected(started.error());
        return std::move(*ctx.result);
    }
}

}  // namespace velqa::base
