// A forked child standing in for a crash: it runs `act` and ends at its n-th durable step.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

#include "velqa-store-net/disk/durable_io.hpp"

namespace velqa::storenet::testing {

// True when the plan fired (the child died there), false when `act` finished before step n.
inline bool crash_at_step(std::uint64_t n, const std::function<void()>& act) {
    const pid_t child = ::fork();
    if (child == 0) {
        DurableFaults plan(DurableFaultPlan{n, DurableFaultPlan::Action::Exit});
        act();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 86;
}

}  // namespace velqa::storenet::testing
