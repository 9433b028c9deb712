/*
 * Reads from Linux what the machine and this process may use, and turns it into default search
 * threads, a hash size and a machine tier. The readers gather processor counts, affinity, cgroup
 * quota, core kinds and memory into a SystemInfo; the functions that decide work from that struct
 * alone, so the same input gives the same answer. A source that cannot be read yields nothing
 * rather than an error, and the deciding functions then fall back to low values. Nothing is
 * cached: each overload without a SystemInfo reads the machine again.
 */
#include "velqa-engine/threads.hpp"

#include <sched.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace velqa::engine {

namespace {

// An empty file gives an empty string, which differs from nothing, the answer for a file that
// cannot be opened.
std::optional<std::string> read_system_text(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// from_chars does not skip blanks, so leading ones are stepped over by hand. What follows the
// number is ignored, so "-1\n" reads as -1.
std::optional<long> read_long(const std::string& path) {
    auto text = read_system_text(path);
    if (!text) return std::nullopt;
    long v = 0;
    auto first = text->data(), last = text->data() + text->size();
    while (first < last && (*first == ' ' || *first == '\n')) ++first;
    auto [p, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || p == first) return std::nullopt;
    return v;
}

// Counts the CPUs of a list such as "0-7,12,14-15".
std::optional<std::uint32_t> count_cpu_list(std::string_view list) {
    // Ranges include both ends: "0-7,12,14-15" gives 8 + 1 + 2 = 11. An empty list gives 0, which
    // sysctl_u32 turns into nothing.
    std::uint32_t count = 0;
    while (!list.empty()) {
        auto comma = list.find(',');
        auto part = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!part.empty() && (part.back() == '\n' || part.back() == ' ')) part.remove_suffix(1);
        if (part.empty()) continue;
        auto dash = part.find('-');
        unsigned a = 0, b = 0;
        auto ra = std::from_chars(part.data(), part.data() + (dash == std::string_view::npos ? part.size() : dash), a);
        if (ra.ec != std::errc()) return std::nullopt;
        // A single number counts as a range of one, so 12 adds 12 - 12 + 1 = 1.
        b = a;
        if (dash != std::string_view::npos) {
            auto rb = std::from_chars(part.data() + dash + 1, part.data() + part.size(), b);
            // A reversed range is refused, because the unsigned subtraction below would wrap.
            if (rb.ec != std::errc() || b < a) return std::nullopt;
        }
        count += b - a + 1;
    }
    return count;
}

// Hardware threads of one core share a package/core pair, so the set counts them once: 8 logical
// CPUs on 4 two-thread cores give 4. The package is part of the key because core ids can repeat
// between sockets.
std::optional<std::uint32_t> physical_cpu_count() {
    std::set<std::pair<long, long>> cores;
    for (int cpu = 0; cpu < 4096; ++cpu) {
        const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        auto core = read_long(base + "core_id");
        if (!core) {
            // An offline CPU has no topology but still has its "online" file, so it is skipped.
            // When that is missing too, the numbering has ended. CPU 0 is exempt because it often
            // has no such file.
            if (cpu > 0 && !read_system_text("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/online")) break;
            continue;
        }
        cores.insert({read_long(base + "physical_package_id").value_or(0), *core});
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<std::uint32_t>(cores.size());
}

std::optional<long> affinity_processors() {
    // Masks grow until the kernel's fits (machines with more than 1024 CPUs).
    for (int cpus = 1024; cpus <= 65536; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return std::nullopt;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        // Pid 0 is the calling thread. EINVAL says the mask was too small, so the loop doubles it;
        // another error ends the attempt.
        const int rc = sched_getaffinity(0, size, set);
        const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (rc == 0) return count > 0 ? std::optional<long>(count) : std::nullopt;
        if (errno != EINVAL) return std::nullopt;
    }
    return std::nullopt;
}

// The cgroup path of this process on the unified hierarchy ("0::/x") or on
// the v1 cpu controller ("4:cpu,cpuacct:/x").
std::optional<std::string> own_cgroup(bool unified) {
    auto text = read_system_text("/proc/self/cgroup");
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // A line is id, controllers and path. Only the first two colons split it, so a path that
        // contains colons stays whole.
        const auto a = line.find(':');
        const auto b = a == std::string::npos ? std::string::npos : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        // The unified hierarchy has an empty controller field. For v1, names are compared whole,
        // so "cpuacct" or "cpuset" alone does not pass for "cpu".
        bool match = unified ? controllers.empty() : false;
        if (!unified) {
            std::istringstream names(controllers);
            std::string name;
            while (std::getline(names, name, ','))
                if (name == "cpu") match = true;
        }
        if (match) return line.substr(b + 1);
    }
    return std::nullopt;
}

// The smallest quota on the way from the process's cgroup up to the root.
std::optional<long> quota_processors() {
    std::optional<long> best;
    auto keep = [&](std::optional<long> v) {
        if (v && (!best || *v < *best)) best = v;
    };
    // Visits the path and then each parent: "/a/b", "/a", "/". The parents matter because a limit
    // set on one also binds the groups below it.
    auto walk = [&](std::string path, auto&& read_at) {
        while (true) {
            read_at(path);
            if (path.empty() || path == "/") break;
            const auto slash = path.find_last_of('/');
            // A slash at position 0 leaves "/" rather than an empty path, so the root is visited
            // before the loop ends.
            path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
        }
    };
    if (auto path = own_cgroup(true)) {
        walk(*path, [&](const std::string& p) {
            // The root is written as an empty string to avoid a doubled slash. A level without the
            // file sets no limit.
            if (auto t = read_system_text("/sys/fs/cgroup" + (p == "/" ? std::string() : p) + "/cpu.max"))
                keep(cgroup_quota_processors(*t));
        });
    }
    if (auto path = own_cgroup(false)) {
        // The v1 controller may be mounted under either name; a directory that is absent reads as
        // nothing.
        for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
            walk(*path, [&](const std::string& p) {
                const std::string dir = root + (p == "/" ? std::string() : p);
                auto quota = read_long(dir + "/cpu.cfs_quota_us");
                auto period = read_long(dir + "/cpu.cfs_period_us");
                if (quota && period) keep(cgroup_quota_processors(*quota, *period));
            });
        }
    }
    return best;
}

}  // namespace

// Rounds up, so a quota of 250000 over 100000 gives 3 processors and 50000 gives 1. A v1 quota of
// -1 means no limit and gives nothing.
std::optional<long> cgroup_quota_processors(long quota_us, long period_us) {
    if (quota_us <= 0 || period_us <= 0) return std::nullopt;
    return std::max<long>(1, (quota_us + period_us - 1) / period_us);
}

// "300000 100000" gives 3 and "max 100000" gives nothing. Without a second number the period is
// 100000. Each number must fill its whole field, otherwise the text is rejected.
std::optional<long> cgroup_quota_processors(std::string_view cpu_max) {
    while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' ')) cpu_max.remove_suffix(1);
    const auto space = cpu_max.find(' ');
    const std::string_view quota = cpu_max.substr(0, space);
    if (quota == "max" || quota.empty()) return std::nullopt;
    long q = 0, period = 100000;
    auto rq = std::from_chars(quota.data(), quota.data() + quota.size(), q);
    if (rq.ec != std::errc() || rq.ptr != quota.data() + quota.size()) return std::nullopt;
    if (space != std::string_view::npos) {
        const std::string_view p = cpu_max.substr(space + 1);
        auto rp = std::from_chars(p.data(), p.data() + p.size(), period);
        if (rp.ec != std::errc() || rp.ptr != p.data() + p.size()) return std::nullopt;
    }
    return cgroup_quota_processors(q, period);
}

// The tighter limit wins: an affinity of 8 with a quota of 3 gives 3. If only one is known, it is
// used alone.
std::optional<long> read_allowed_processors() {
    std::optional<long> n = affinity_processors();
    if (auto q = quota_processors(); q && (!n || *q < *n)) n = q;
    return n;
}

std::optional<std::uint32_t> sysctl_u32(std::string_view name) {
    std::optional<std::uint32_t> v;
    if (name == "hw.perflevel0.logicalcpu") {
        // The file exists on hybrid processors only. Elsewhere this gives nothing, and the default
        // thread count goes by physical cores.
        if (auto list = read_system_text("/sys/devices/cpu_core/cpus")) v = count_cpu_list(*list);
    } else if (name == "hw.physicalcpu") {
        v = physical_cpu_count();
    }
    if (v && *v == 0) return std::nullopt;
    return v;
}

SystemInfo read_system_info() {
    SystemInfo info;
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which leaves the field unset.
    if (n > 0) info.online_processors = n;
    info.allowed_processors = read_allowed_processors();
    info.performance_logical_cpus = sysctl_u32("hw.perflevel0.logicalcpu");
    info.physical_cpus = sysctl_u32("hw.physicalcpu");
    struct sysinfo si {};
    // totalram is counted in units of mem_unit bytes, so the two are multiplied, in 64 bits.
    if (sysinfo(&si) == 0 && si.totalram > 0)
        info.memory_bytes = static_cast<std::uint64_t>(si.totalram) * std::max<std::uint64_t>(si.mem_unit, 1);
    return info;
}

// 8 online with 3 allowed gives 3, and an allowed count still serves when the online one is
// unknown. The limit of 64 also keeps the narrowing cast from wrapping.
std::uint8_t online_processors(const SystemInfo& info) {
    long n = info.online_processors.value_or(0);
    if (info.allowed_processors && *info.allowed_processors > 0 && (n <= 0 || *info.allowed_processors < n))
        n = *info.allowed_processors;
    if (n <= 0) return 1;
    return static_cast<std::uint8_t>(std::min<long>(n, 64));
}

std::uint8_t engine_default_threads(const SystemInfo& info) {
    const std::uint32_t n = online_processors(info);
    std::uint32_t p = n;
    auto pick = [](const std::optional<std::uint32_t>& v) { return v && *v != 0; };
    if (pick(info.performance_logical_cpus))
        p = std::clamp<std::uint32_t>(*info.performance_logical_cpus, 1, n);
    else if (pick(info.physical_cpus))
        p = std::clamp<std::uint32_t>(*info.physical_cpus, 1, n);
    // One processor is left free: 8 online with 4 performance CPUs gives 4, while 4 online with 4
    // physical cores gives 3. On a single processor n - 1 is 0 and is raised to 1. n is at least
    // 1, so the subtraction cannot wrap.
    return static_cast<std::uint8_t>(std::max<std::uint32_t>(1, std::min(n - 1, p)));
}

std::uint8_t engine_default_threads() { return engine_default_threads(read_system_info()); }

MachineProfile engine_machine_profile(const SystemInfo& info) {
    const std::uint32_t threads = engine_default_threads(info);
    // Unknown memory counts as 2048 MB, which gives a hash of 256 MB and tier 3.
    std::uint64_t ram_mb = 2048;
    if (info.memory_bytes && *info.memory_bytes != 0) ram_mb = *info.memory_bytes >> 20;
    std::uint8_t tier = 3;
    // Both conditions must hold, so 8 threads with 8192 MB is tier 1. Megabytes are rounded down,
    // so 8191 MB already falls to tier 2.
    if (threads >= 8 && ram_mb >= 16384)
        tier = 0;
    else if (threads >= 4 && ram_mb >= 8192)
        tier = 1;
    else if (threads >= 2 && ram_mb >= 4096)
        tier = 2;
    const auto hash = static_cast<std::uint16_t>(std::clamp<std::uint64_t>(ram_mb / 8, 32, 1024));
    return MachineProfile{hash, static_cast<std::uint8_t>(threads), tier};
}

MachineProfile engine_machine_profile() { return engine_machine_profile(read_system_info()); }

// An explicit setting is capped by the processors, not by the default: on 8 processors 6 stays 6
// and 12 becomes 8.
std::uint8_t resolve_thread_setting(std::uint8_t setting, const SystemInfo& info) {
    if (setting == 0) return engine_default_threads(info);
    return std::min(setting, online_processors(info));
}

std::uint8_t resolve_thread_setting(std::uint8_t setting) {
    return resolve_thread_setting(setting, read_system_info());
}

}  // namespace velqa::engine
