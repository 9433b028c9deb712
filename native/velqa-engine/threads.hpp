// Measuring the machine: default search threads, the hash memory allowed and
// the machine tier that scales the strong levels.
//
// Every function has a form over an explicit SystemInfo so that tests can
// describe any machine; the zero-argument forms read this one (online
// processors from sysconf, the processors this process may run on from its
// affinity mask and cgroup CPU quota, performance and physical cores from
// /sys, memory from sysinfo).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velqa::engine {

struct MachineProfile {
    std::uint16_t hash_mb = 0;
    std::uint8_t threads = 0;  // default search threads
    std::uint8_t tier = 0;     // 0 strongest .. 3 weakest
    friend bool operator==(const MachineProfile&, const MachineProfile&) = default;
};

// What the shell reports of the machine at start-up.
struct EngineDefaults {
    std::uint8_t processors = 1;  // online processors, 1..64
    std::uint8_t threads = 1;     // default search threads
    std::uint16_t hash_mb = 0;    // default hash size
    friend bool operator==(const EngineDefaults&, const EngineDefaults&) = default;
};

// What the operating system told us; absent (or 0) means it could not be read.
struct SystemInfo {
    std::optional<long> online_processors;
    std::optional<std::uint32_t> performance_logical_cpus;
    std::optional<std::uint32_t> physical_cpus;
    std::optional<std::uint64_t> memory_bytes;
    // Processors the process may use: its affinity mask (taskset) and its
    // cgroup's CPU quota (a container), when smaller than the machine's.
    std::optional<long> allowed_processors;
};

SystemInfo read_system_info();

// Linux stand-in for the named system values this code asks for:
// "hw.perflevel0.logicalcpu" (logical CPUs of the performance cores, from
// /sys/devices/cpu_core/cpus on hybrid processors), "hw.physicalcpu"
// (distinct package/core pairs under /sys/devices/system/cpu). Nothing for
// other names, for 0 and for unreadable files.
std::optional<std::uint32_t> sysctl_u32(std::string_view name);

// The processors a cgroup quota gives ("cpu.max" text "300000 100000", or
// the v1 quota and period numbers), rounded up; nothing when unlimited.
std::optional<long> cgroup_quota_processors(std::string_view cpu_max);
std::optional<long> cgroup_quota_processors(long quota_us, long period_us);

// The processors the calling process may run on (affinity and quota); nothing
// when neither can be read.
std::optional<long> read_allowed_processors();

// Online processors, no more than the allowed ones, limited to 1..64; 1 when
// they cannot be counted.
std::uint8_t online_processors(const SystemInfo& info);

std::uint8_t engine_default_threads(const SystemInfo& info);
std::uint8_t engine_default_threads();
MachineProfile engine_machine_profile(const SystemInfo& info);
MachineProfile engine_machine_profile();
// 0 is automatic (the default thread count).
std::uint8_t resolve_thread_setting(std::uint8_t setting, const SystemInfo& info);
std::uint8_t resolve_thread_setting(std::uint8_t setting);

}  // namespace velqa::engine
