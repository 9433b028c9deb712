/*
 * Wraps the system calls that change the disk so that each first asks the calling thread's fault
 * plan whether to go on. With no plan the question costs one null test. Installed plans form a
 * chain through outer_, and only the newest is asked or counts steps.
 */
#include "velqa-store-net/disk/durable_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "velqa-base/file_io.hpp"

namespace velqa::storenet {

namespace {

// Points at the innermost live plan and does not own it.
thread_local DurableFaults* t_durable_faults = nullptr;

int durable_fault_here(DurableStep step) { return t_durable_faults ? t_durable_faults->at_step(step) : 0; }

}  // namespace

std::string_view durable_step_name(DurableStep step) {
    switch (step) {
        case DurableStep::Create: return "create";
        case DurableStep::Write: return "write";
        case DurableStep::Flush: return "flush";
        case DurableStep::Rename: return "rename";
        case DurableStep::Remove: return "remove";
        case DurableStep::FolderFlush: return "folder-flush";
        case DurableStep::Link: return "link";
    }
    return "?";
}

// The previous plan is saved before this one takes its place. Plans must therefore end in reverse
// order, on the thread that made them.
DurableFaults::DurableFaults(DurableFaultPlan plan) : plan_(plan), outer_(t_durable_faults) { t_durable_faults = this; }

DurableFaults::~DurableFaults() { t_durable_faults = outer_; }

// The step is recorded first, so the size of steps_ is its 1-based number. With at = 3, steps 1
// and 2 pass, step 3 faults, and step 4 passes unless and_after is set with Fail.
int DurableFaults::at_step(DurableStep step) {
    steps_.push_back(step);
    if (plan_.at == 0 || steps_.size() < plan_.at) return 0;
    if (steps_.size() > plan_.at && !(plan_.and_after && plan_.action == DurableFaultPlan::Action::Fail)) return 0;
    fired_ = true;
    if (plan_.action == DurableFaultPlan::Action::Exit) {
        // _exit skips the stdio buffers, so pending output is pushed out first.
        std::fflush(nullptr);
        ::_exit(plan_.exit_status);
    }
    return plan_.error;
}

int durable_create(const std::filesystem::path& path, mode_t mode) {
    // Negated because a positive result would read as a descriptor.
    if (const int err = durable_fault_here(DurableStep::Create)) return -err;
    int fd = -1;
    do {
        // O_EXCL refuses a name that already exists, even a dangling symbolic link.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

int durable_write(int fd, std::string_view bytes) {
    if (const int err = durable_fault_here(DurableStep::Write)) return err;
    return base::write_all_fd(fd, bytes);
}

int durable_flush(int fd) {
    if (const int err = durable_fault_here(DurableStep::Flush)) return err;
    return base::full_flush_fd(fd);
}

int durable_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const int err = durable_fault_here(DurableStep::Rename)) return err;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int durable_link(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const int err = durable_fault_here(DurableStep::Link)) return err;
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int durable_rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const int err = durable_fault_here(DurableStep::Rename)) return err;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int durable_remove(const std::filesystem::path& path) {
    if (const int err = durable_fault_here(DurableStep::Remove)) return err;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// Counts as a single FolderFlush step, since it flushes directly and not through durable_flush.
int durable_flush_path(const std::filesystem::path& path) {
    if (const int err = durable_fault_here(DurableStep::FolderFlush)) return err;
    int fd = -1;
    do {
        // A folder can only be opened for reading, and that is enough to flush it.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    const int err = base::full_flush_fd(fd);
    ::close(fd);
    return err;
}

}  // namespace velqa::storenet
