#include "velqa-engine/threads.hpp"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace velqa::engine {

namespace {

std::optional<std::string> read_system_text(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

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
        b = a;
        if (dash != std::string_view::npos) {
            auto rb = std::from_chars(part.data() + dash + 1, part.data() + part.size(), b);
            if (rb.ec != std::errc() || b < a) return std::nullopt;
        }
        count += b - a + 1;
    }
    return count;
}

std::optional<std::uint32_t> physical_cpu_count() {
    std::set<std::pair<long, long>> cores;
    for (int cpu = 0; cpu < 4096; ++cpu) {
        const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        auto core = read_long(base + "core_id");
        if (!core) {
            if (cpu > 0 && !read_system_text("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/online")) break;
            continue;
        }
        cores.insert({read_long(base + "physical_package_id").value_or(0), *core});
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<std::uint32_t>(cores.size());
}

}  // namespace

std::optional<std::uint32_t> sysctl_u32(std::string_view name) {
    std::optional<std::uint32_t> v;
    if (name == "hw.perflevel0.logicalcpu") {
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
    if (n > 0) info.online_processors = n;
    info.performance_logical_cpus = sysctl_u32("hw.perflevel0.logicalcpu");
    info.physical_cpus = sysctl_u32("hw.physicalcpu");
    struct sysinfo si {};
    if (sysinfo(&si) == 0 && si.totalram > 0)
        info.memory_bytes = static_cast<std::uint64_t>(si.totalram) * std::max<std::uint64_t>(si.mem_unit, 1);
    return info;
}

std::uint8_t online_processors(const SystemInfo& info) {
    if (!info.online_processors || *info.online_processors <= 0) return 1;
    return static_cast<std::uint8_t>(std::min<long>(*info.online_processors, 64));
}

std::uint8_t engine_default_threads(const SystemInfo& info) {
    const std::uint32_t n = online_processors(info);
    std::uint32_t p = n;
    auto pick = [](const std::optional<std::uint32_t>& v) { return v && *v != 0; };
    if (pick(info.performance_logical_cpus))
        p = std::clamp<std::uint32_t>(*info.performance_logical_cpus, 1, n);
    else if (pick(info.physical_cpus))
        p = std::clamp<std::uint32_t>(*info.physical_cpus, 1, n);
    return static_cast<std::uint8_t>(std::max<std::uint32_t>(1, std::min(n - 1, p)));
}

std::uint8_t engine_default_threads() { return engine_default_threads(read_system_info()); }

MachineProfile engine_machine_profile(const SystemInfo& info) {
    const std::uint32_t threads = engine_default_threads(info);
    std::uint64_t ram_mb = 2048;
    if (info.memory_bytes && *info.memory_bytes != 0) ram_mb = *info.memory_bytes >> 20;
    std::uint8_t tier = 3;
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

std::uint8_t resolve_thread_setting(std::uint8_t setting, const SystemInfo& info) {
    if (setting == 0) return engine_default_threads(info);
    return std::min(setting, online_processors(info));
}

std::uint8_t resolve_thread_setting(std::uint8_t setting) {
    return resolve_thread_setting(setting, read_system_info());
}

}  // namespace velqa::engine
