/*
 * Starts one pthread with the requested stack size, has it call the given function, and blocks
 * until it ends; setup failures come back as the pthread return code.
 */
#include "velqa-base/large_stack.hpp"

#include <pthread.h>

#include "velqa-base/file_io.hpp"

namespace velqa::base {

namespace {
struct Start {
    void (*fn)(void*);
    void* arg;
};
void* trampoline(void* p) {
    auto* s = static_cast<Start*>(p);
    s->fn(s->arg);
    return nullptr;
}
}  // namespace

std::string LargeStackError::message() const { return system_error_text(code); }

std::expected<void, LargeStackError> run_thunk_on_large_stack(std::size_t stack_bytes, void (*fn)(void*), void* arg) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(LargeStackError{rc});
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    // Lives in this frame while the new thread reads it, which holds because the join below comes
    // before the return.
    Start start{fn, arg};
    pthread_t th{};
    if (rc == 0) rc = pthread_create(&th, &attr, trampoline, &start);
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(LargeStackError{rc});
    pthread_join(th, nullptr);
    return {};
}

}  // namespace velqa::base
