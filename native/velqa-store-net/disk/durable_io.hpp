// The steps through which the identity store and the object cache change the disk: the
// exclusive create of a temporary file, whole writes, full flushes, renames, removals and
// folder flushes. Each returns 0 or the errno of its failure.
//
// The fault seam: a test installs a `DurableFaults` plan on its thread; every step on that
// thread is counted and the N-th either fails with the plan's errno without being done, or
// ends the process there with _exit (a forked child standing in for a crash). Without a plan
// the steps only do their work. The plan belongs to the thread that installed it, so tests
// running side by side never see each other's faults.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::storenet {

enum class DurableStep : std::uint8_t { Create, Write, Flush, Rename, Remove, FolderFlush, Link };

std::string_view durable_step_name(DurableStep step);

struct DurableFaultPlan {
    enum class Action : std::uint8_t { Fail, Exit };
    std::uint64_t at = 0;  // the 1-based step that faults; 0 counts without faulting
    Action action = Action::Fail;
    int error = ENOSPC;    // Fail: the errno the step reports
    int exit_status = 86;  // Exit: the child's status
    bool and_after = false;  // Fail: every later step fails too (a disk that keeps refusing)
};

// Installs the plan on this thread for its lifetime (plans nest; the innermost counts).
class DurableFaults {
public:
    explicit DurableFaults(DurableFaultPlan plan);
    ~DurableFaults();
    DurableFaults(const DurableFaults&) = delete;
    DurableFaults& operator=(const DurableFaults&) = delete;

    // The steps seen so far, in order (the faulted one included).
    const std::vector<DurableStep>& steps() const { return steps_; }
    bool fired() const { return fired_; }

    // Used by the steps: 0 to go on, else the errno to fail with; may not return.
    int at_step(DurableStep step);

private:
    DurableFaultPlan plan_;
    std::vector<DurableStep> steps_;
    bool fired_ = false;
    DurableFaults* outer_;
};

// The file, created exclusively for writing with `mode`: its descriptor, or -errno.
int durable_create(const std::filesystem::path& path, mode_t mode);
int durable_write(int fd, std::string_view bytes);
int durable_flush(int fd);
int durable_rename(const std::filesystem::path& from, const std::filesystem::path& to);
// link(2): a second name, never replacing one.
int durable_link(const std::filesystem::path& from, const std::filesystem::path& to);
// renameat2(2) with RENAME_NOREPLACE: EEXIST rather than replacing; counted as a rename.
int durable_rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);
// unlink(2); ENOENT is returned like any other errno.
int durable_remove(const std::filesystem::path& path);
// Opens the file or folder read-only and flushes it.
int durable_flush_path(const std::filesystem::path& path);

}  // namespace velqa::storenet
