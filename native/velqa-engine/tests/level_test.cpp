/*
 * Checks how a search request becomes concrete limits on time, depth, hash, threads and lines. The
 * tests go up in layers: the fixed table by level and tier, then the profile derived from a
 * SystemInfo, and last level_search_limits, which joins both with the clock, the thread setting
 * and the custom settings in EngineWorkerState. Machines are made up by machine() and
 * worker_with(), so results do not depend on the host, except in two tests that read it.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <string_view>
#include <utility>

#include "velqa-engine/level.hpp"
#include "velqa-engine/threads.hpp"
#include "velqa-engine/worker.hpp"

namespace velqa::engine {
namespace {

// One row of the table. An empty depth means no depth limit, as in the rows from level 18 upwards.
struct BaseCase {
    int level;
    int tier;
    std::uint64_t ms;
    std::optional<std::uint32_t> depth;
    std::uint16_t hash;
};

TEST(LevelTable, BaseLimitsByLevelAndTier) {
    const BaseCase cases[] = {
        {1, 0, 30, 2, 256},       {1, 3, 30, 2, 32},       {2, 1, 45, 3, 128},        {4, 2, 100, 4, 64},
        {5, 2, 150, 4, 64},       {6, 0, 220, 6, 256},     {10, 0, 540, 14, 256},     {11, 1, 600, 15, 128},
        {15, 3, 800, 19, 32},     {16, 0, 6000, 24, 512},  {16, 1, 4000, 24, 256},    {16, 2, 2000, 24, 128},
        {16, 3, 1000, 24, 64},    {17, 0, 18000, 32, 512}, {17, 3, 3000, 32, 64},     {18, 0, 60000, {}, 1024},
        {18, 1, 40000, {}, 512},  {18, 3, 10000, {}, 128}, {19, 0, 360000, {}, 1024}, {19, 1, 240000, {}, 1024},
        {19, 2, 120000, {}, 512}, {19, 3, 60000, {}, 256}, {20, 0, 540000, {}, 1024}, {20, 2, 180000, {}, 512},
        {20, 3, 90000, {}, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << " tier " << c.tier);
        const SearchLimits l = level_time_depth_hash(static_cast<std::uint8_t>(c.level),
                                                     static_cast<std::uint8_t>(c.tier));
        EXPECT_EQ(l.movetime, c.ms);
        EXPECT_EQ(l.depth, c.depth);
        EXPECT_EQ(l.hash_mb, c.hash);
        EXPECT_EQ(l.multipv, 1);
        EXPECT_EQ(l.analyse, c.level > 15);
        EXPECT_EQ(l.threads, 1);
    }
}

// A level must lie in 1 to 20. A value outside ends the process instead of returning an error,
// hence a death test that matches the message on stderr.
TEST(LevelTableDeathTest, LevelOutsideRangeIsAProgrammingError) {
    EXPECT_DEATH(level_time_depth_hash(0, 0), "validated level and tier");
    EXPECT_DEATH(level_time_depth_hash(21, 0), "validated level and tier");
}

// An online count of zero or less leaves the field unset, which stands for an unreadable count.
// Memory is given in MB and stored in bytes.
SystemInfo machine(long online, std::optional<std::uint32_t> perf, std::optional<std::uint32_t> physical,
                   std::optional<std::uint64_t> mem_mb) {
    SystemInfo s;
    if (online > 0) s.online_processors = online;
    s.performance_logical_cpus = perf;
    s.physical_cpus = physical;
    if (mem_mb) s.memory_bytes = *mem_mb << 20;
    return s;
}

// Performance cores are preferred to physical cores, and those to the online count; the result is
// held to one less than the online count, but at least 1. With 8 online, 4 performance cores win
// over 8 physical ones, and no core counts give 8 - 1 = 7.
TEST(MachineProfile, DefaultThreadsLeaveOneProcessorAndUsePerformanceCores) {
    EXPECT_EQ(engine_default_threads(machine(8, 4, 8, {})), 4);
    EXPECT_EQ(engine_default_threads(machine(8, {}, 6, {})), 6);
    EXPECT_EQ(engine_default_threads(machine(8, {}, {}, {})), 7);
    EXPECT_EQ(engine_default_threads(machine(2, {}, {}, {})), 1);
    EXPECT_EQ(engine_default_threads(machine(1, {}, {}, {})), 1);
    EXPECT_EQ(engine_default_threads(machine(0, {}, {}, {})), 1);     // unreadable
    EXPECT_EQ(engine_default_threads(machine(200, {}, {}, {})), 63);  // limited to 64
    EXPECT_EQ(engine_default_threads(machine(4, 32, {}, {})), 3);     // clamped to n, then n - 1
}

// The allowed count can lower the processor count but not raise it: min(14, 3) = 3, min(14, 32) =
// 14. The 15 physical cores are cut to 3 and one is left free, giving 2, while an explicit setting
// of 8 may use all 3.
TEST(MachineProfile, ThreadsFollowTheProcessorsTheProcessMayUse) {
    SystemInfo pinned = machine(14, {}, 15, {});
    pinned.allowed_processors = 3;  // taskset -c 0-2, or a quota of three processors
    EXPECT_EQ(online_processors(pinned), 3);
    EXPECT_EQ(engine_default_threads(pinned), 2);
    EXPECT_EQ(resolve_thread_setting(8, pinned), 3);
    pinned.allowed_processors = 32;  // never more than the machine has
    EXPECT_EQ(online_processors(pinned), 14);
    pinned.online_processors.reset();
    pinned.allowed_processors = 5;
    EXPECT_EQ(online_processors(pinned), 5);
}

TEST(MachineProfile, CgroupQuotaInProcessors) {
    // Quota over period, rounded up: 150000 / 100000 is 1.5 and gives 2. A quota without a period
    // is divided by 100000.
    const std::pair<std::string_view, std::optional<long>> cases[] = {
        {"300000 100000\n", 3}, {"150000 100000", 2}, {"50000 100000", 1}, {"max 100000\n", std::nullopt},
        {"200000", 2},           {"", std::nullopt},   {"abc 100000", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(cgroup_quota_processors(text), want) << text;
    EXPECT_EQ(cgroup_quota_processors(-1, 100000), std::nullopt);  // v1: no quota
    EXPECT_EQ(cgroup_quota_processors(250000, 100000), 3);
}

TEST(MachineProfile, AffinityOfTheProcessIsRead) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // CPU 0 may be outside the mask of this process, so the first CPU that is in it gets used.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const SystemInfo info = read_system_info();
    const std::uint8_t threads = engine_default_threads();
    // Restored before the expectations but after both reads; later tests in this process would
    // otherwise see a single processor too.
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(info.allowed_processors, 1);
    EXPECT_EQ(online_processors(info), 1);
    EXPECT_EQ(threads, 1);
}

// Hash is an eighth of the memory, held between 32 and 1024 MB: 4096 gives 512, and 128 gives 16,
// raised to 32. Tier 0 needs both threads and memory: 8 threads with 8 GiB reach only tier 1.
TEST(MachineProfile, TierAndHashFromThreadsAndMemory) {
    struct Case {
        SystemInfo info;
        std::uint8_t tier;
        std::uint16_t hash;
        std::uint8_t threads;
    } cases[] = {
        {machine(5, {}, {}, 16384), 1, 1024, 4},  // 16 GiB, 4 threads: not tier 0
        {machine(9, {}, {}, 8192), 1, 1024, 8},  {machine(9, {}, {}, 16384), 0, 1024, 8},
        {machine(1, {}, {}, 4096), 3, 512, 1},   {machine(3, {}, {}, 4096), 2, 512, 2},
        {machine(4, {}, {}, 128), 3, 32, 3},     {machine(4, {}, {}, {}), 3, 256, 3},  // memory unreadable: 2048 MB
    };
    for (const auto& c : cases) {
        const MachineProfile p = engine_machine_profile(c.info);
        EXPECT_EQ(p.tier, c.tier);
        EXPECT_EQ(p.hash_mb, c.hash);
        EXPECT_EQ(p.threads, c.threads);
        EXPECT_EQ(p, (MachineProfile{c.hash, c.threads, c.tier}));
    }
}

// Zero asks for the default. Other values are held to the online processors without leaving one
// free, so 6 on four processors gives 4.
TEST(MachineProfile, ThreadSetting) {
    EXPECT_EQ(resolve_thread_setting(0, machine(8, 4, {}, {})), 4);
    EXPECT_EQ(resolve_thread_setting(6, machine(4, {}, {}, {})), 4);
    EXPECT_EQ(resolve_thread_setting(3, machine(0, {}, {}, {})), 1);
}

TEST(MachineProfile, ThisMachineIsReadable) {
    const MachineProfile p = engine_machine_profile();
    EXPECT_GE(p.threads, 1);
    EXPECT_LE(p.tier, 3);
    EXPECT_GE(p.hash_mb, 32);
    EXPECT_LE(p.hash_mb, 1024);
}

// The system alone would give 8 default threads, and the setting is 5. With a different count in
// the profile, a limit taken from the wrong source shows up as a wrong number.
EngineWorkerState worker_with(std::uint16_t hash, std::uint8_t threads, std::uint8_t tier) {
    EngineWorkerState s;
    s.profile = MachineProfile{hash, threads, tier};
    s.system = machine(16, 8, {}, 32768);
    s.thread_setting = 5;
    return s;
}

TEST(LevelSearchLimits, LearningPurposesUseLevelTwentyFor1900Ms) {
    EngineWorkerState s = worker_with(1024, 6, 2);
    for (auto purpose : {SearchPurpose::Practice, SearchPurpose::Analysis, SearchPurpose::Assist,
                         SearchPurpose::Candidates, SearchPurpose::Review}) {
        for (std::uint8_t level : {1, 10, 20}) {
            const SearchLimits l = level_search_limits(s, {level, 0, purpose});
            EXPECT_EQ(l.movetime, 1900u);
            EXPECT_EQ(l.depth, std::nullopt);
            EXPECT_TRUE(l.analyse);
            EXPECT_EQ(l.threads, 4);    // of the machine's six
            EXPECT_EQ(l.hash_mb, 64);  // four threads for 1.9 s fill 121 MB
            const bool lines = purpose == SearchPurpose::Candidates || purpose == SearchPurpose::Review;
            EXPECT_EQ(l.multipv, lines ? 4 : 1);
        }
    }
}

// A hint's and a review's table follows its threads and time, within the level's and the
// machine's; the game's own search keeps its level's table.
TEST(LevelSearchLimits, LearningTablesAreSizedToTheSearch) {
    struct Case {
        std::uint16_t profile_hash;
        std::uint8_t threads;
        std::optional<std::uint64_t> clock_ms;
        std::uint16_t hash;
    } cases[] = {
        {1024, 1, {}, 16},     // 30 MB of work
        {1024, 3, {}, 64},     // 91 MB
        {1024, 14, {}, 64},    // four of the fourteen threads: 121 MB
        {48, 14, {}, 48},      // the machine's memory
        {1024, 14, 3000, 16},  // a practice move on a short clock: 114 ms
    };
    // The expected size is the work rounded down to a power of two, then cut to the profile: 91 MB
    // gives 64. Four threads for 114 ms fill only about 7 MB and still get 16.
    for (const Case& c : cases) {
        EngineWorkerState s = worker_with(c.profile_hash, c.threads, 0);
        s.clock_ms = c.clock_ms;
        for (auto purpose : {SearchPurpose::Practice, SearchPurpose::Assist, SearchPurpose::Review}) {
            // A review keeps its 1900 ms whatever the clock says, so the short-clock row is tried
            // with Practice alone.
            if (c.clock_ms && purpose != SearchPurpose::Practice) continue;
            EXPECT_EQ(level_search_limits(s, {10, 0, purpose}).hash_mb, c.hash)
                << c.threads << " threads, purpose " << int(purpose);
        }
    }
    EXPECT_EQ(level_search_limits(worker_with(1024, 14, 0), {20, 0, SearchPurpose::Play}).hash_mb, 1024);
}

TEST(LevelSearchLimits, PlayThreadsAndTiers) {
    EngineWorkerState s = worker_with(1024, 7, 0);
    // The source of the thread count depends on the level: 17 and 16 are held to 4 and 2, 18 takes
    // the profile's 7.
    EXPECT_EQ(level_search_limits(s, {17, 3, SearchPurpose::Play}).threads, 4);
    EXPECT_EQ(level_search_limits(s, {16, 3, SearchPurpose::Play}).threads, 2);
    EXPECT_EQ(level_search_limits(s, {18, 3, SearchPurpose::Play}).threads, 7);
    EXPECT_EQ(level_search_limits(s, {20, 3, SearchPurpose::Play}).threads, 5);  // thread setting
    // Levels 1-15 use the request's tier, 16-20 the machine's.
    EXPECT_EQ(level_search_limits(s, {3, 3, SearchPurpose::Play}).hash_mb, 32);
    // The request's tier 3 would give 1000 ms; the profile's tier 0 gives 6000.
    EXPECT_EQ(level_search_limits(s, {16, 3, SearchPurpose::Play}).movetime, 6000u);
    EXPECT_FALSE(level_search_limits(s, {15, 3, SearchPurpose::Play}).analyse);
    EXPECT_TRUE(level_search_limits(s, {16, 3, SearchPurpose::Play}).analyse);
    // The profile caps the hash.
    EngineWorkerState small = worker_with(100, 4, 0);
    EXPECT_EQ(level_search_limits(small, {20, 0, SearchPurpose::Play}).hash_mb, 100);
}

TEST(LevelSearchLimits, EngineClockBudget) {
    EngineWorkerState s = worker_with(1024, 4, 1);
    struct Case {
        std::uint64_t clock;
        std::uint64_t ms;
    } cases[] = {{60000, 540}, {3000, 114}, {200, 1}, {250, 1}};
    // A full clock leaves the level's 540 ms alone and 3000 ms cuts it to 114. A nearly empty
    // clock stops at 1, because 0 would mean an infinite search.
    for (const auto& c : cases) {
        s.clock_ms = c.clock;
        EXPECT_EQ(level_search_limits(s, {10, 1, SearchPurpose::Play}).movetime, c.ms) << c.clock;
    }
    s.clock_ms = 3000;
    EXPECT_EQ(level_search_limits(s, {10, 1, SearchPurpose::Practice}).movetime, 114u);
    EXPECT_EQ(level_search_limits(s, {10, 1, SearchPurpose::Review}).movetime, 1900u);
}

TEST(LevelSearchLimits, CustomSettingsOfLevelTwenty) {
    EngineWorkerState s = worker_with(1024, 4, 1);
    // Hash in MB, time in seconds, threads, depth, enabling flag. The 12 threads hold although the
    // profile has 4 and the thread setting is 5.
    s.custom = CustomSearch{300, 5, 12, 30, true};
    SearchLimits l = level_search_limits(s, {20, 1, SearchPurpose::Play});
    EXPECT_EQ(l.movetime, 5000u);
    EXPECT_EQ(l.depth, 30u);
    EXPECT_EQ(l.hash_mb, 300);
    EXPECT_EQ(l.threads, 12);

    s.custom = CustomSearch{0, 0, 0, 0, true};
    l = level_search_limits(s, {20, 1, SearchPurpose::Play});
    EXPECT_EQ(l.movetime, 0u);  // infinite
    EXPECT_EQ(l.depth, std::nullopt);
    EXPECT_EQ(l.hash_mb, 1024);
    EXPECT_EQ(l.threads, 8);  // default threads of the machine

    // Each number is above its limit and is cut to it; 9999 s becomes one hour.
    s.custom = CustomSearch{4000, 9999, 200, 200, true};
    l = level_search_limits(s, {20, 1, SearchPurpose::Play});
    EXPECT_EQ(l.movetime, 3600000u);
    EXPECT_EQ(l.depth, 127u);
    EXPECT_EQ(l.hash_mb, 1024);
    EXPECT_EQ(l.threads, 16);  // online processors

    s.clock_ms = 3000;  // the clock still rules an infinite custom search
    s.custom = CustomSearch{0, 0, 0, 0, true};
    EXPECT_EQ(level_search_limits(s, {20, 1, SearchPurpose::Play}).movetime, 114u);

    s.clock_ms.reset();
    // Without the flag the numbers are ignored and the table's time for level 20 at tier 1
    // applies.
    s.custom = CustomSearch{300, 5, 12, 30, false};  // not enabled
    EXPECT_EQ(level_search_limits(s, {20, 1, SearchPurpose::Play}).movetime, 360000u);
}

}  // namespace
}  // namespace velqa::engine
