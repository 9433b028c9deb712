/*
 * Plans a flight for each piece on the board, then plays the flights against a clock. Starting the
 * intro sorts the pieces into five groups and stores takeoff, landing and start point for each.
 * Every step advances the clock, converts it to an effective time that pauses during a hold, and
 * finds the moments just crossed. Those become cues, which are returned and also queued as sounds,
 * while recent landings set the shake. The stored intro is dropped when its clock reaches the end.
 */
#include "velqa-world/launch_cinematic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "velqa-world/clips.hpp"
#include "velqa-world/world.hpp"

namespace velqa::world {
namespace {

struct GroupTiming {
    double first_landing, spacing, flight, bx, bz, distance;
};

constexpr std::array<GroupTiming, 5> kGroups{{
    {0.5, 0.034, 0.34, -0.42, -0.62, 1.6},
    {1.02, 0.045, 0.34, -0.42, -0.62, 1.6},
    {1.22, 0.032, 0.34, -0.42, -0.62, 1.6},
    {1.52, 0.032, 0.34, -0.42, -0.62, 1.6},
    {2.05, 0.0, 0.62, 0.0, -0.22, 2.2},
}};

// Entry i is sent as cue kind 2 + i, so the order here must match the cases in launch_cue_sound.
constexpr std::array<double, 4> kClosingCues{2.05, 2.2, 2.6, 3.35};

int launch_group(core::PieceKind k) {
    switch (k) {
        case core::PieceKind::Soldier: return 0;
        case core::PieceKind::Cannon: return 1;
        case core::PieceKind::Horse:
        case core::PieceKind::Rook: return 2;
        case core::PieceKind::Advisor:
        case core::PieceKind::Elephant: return 3;
        case core::PieceKind::General: return 4;
    }
    return 0;
}

double fract(double x) { return x - std::floor(x); }

// A repeatable value in [0, 1): the same id and factor give the same result in every game. Adding
// 1 keeps id 0 from yielding 0 for every factor.
double id_noise(std::uint8_t id, double a) { return fract(43758.5453 * std::sin((id + 1.0) * a * 12.9898)); }

SoundRecipe launch_cue_sound(const LaunchCue& cue) {
    switch (cue.kind) {
        case 0: return sample_sound_recipe(12, 0.55f, 1.0f);
        case 1: {
            // The cue value is the landing piece's id, so each piece keeps its own variation,
            // between 0.85 and 1.2.
            const double n = fract(43758.5453 * std::sin(12.9898 * (1.0 + 3.7 * cue.value)));
            return sample_sound_recipe(13, 0.32f, static_cast<float>(0.85 + 0.35 * n));
        }
        case 2: return sample_sound_recipe(13, 0.55f, 0.78f);
        case 3: return sample_sound_recipe(14, 0.75f, 1.0f);
        case 4: return sample_sound_recipe(15, 0.75f, 1.0f);
        default: return sample_sound_recipe(16, 0.85f, 1.0f);
    }
}

}  // namespace

// Outer files come first and the centre last: files 0, 2, 4, 6, 8 become 0, 8, 2, 6, 4. Side and
// then id break ties, so the landing order does not depend on the order of the board's list.
void sort_launch_group(std::vector<core::Piece>& group) {
    std::stable_sort(group.begin(), group.end(), [](const core::Piece& a, const core::Piece& b) {
        const int da = std::abs(int(a.file) - 4), db = std::abs(int(b.file) - 4);
        if (da != db) return da > db;
        if (a.file != b.file) return a.file < b.file;
        if (a.side != b.side) return a.side < b.side;
        return a.id < b.id;
    });
}

// Time stands still for kLaunchHold once kLaunchHoldAt is reached, then runs on that much behind
// the real clock.
double launch_effective_time(double c) { return c <= kLaunchHoldAt ? c : c - std::min(c - kLaunchHoldAt, kLaunchHold); }

void board_world_start_launch_cinematic(BoardWorld& world) {
    world.new_game_drop.reset();
    world.result_cine.reset();
    world.time_scale = 1.0f;

    std::array<std::vector<core::Piece>, 5> groups;
    for (const core::Piece& p : world.pieces) groups[launch_group(p.kind)].push_back(p);

    LaunchCinematic cine;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        sort_launch_group(groups[g]);
        const GroupTiming& gt = kGroups[g];
        for (std::size_t k = 0; k < groups[g].size(); ++k) {
            const core::Piece& p = groups[g][k];
            LaunchFlight f;
            // Generals land together at 2.05, the moment of the first closing cue.
            f.land = g == 4 ? 2.05 : gt.first_landing + gt.spacing * static_cast<double>(k);
            f.takeoff = f.land - gt.flight;
            f.land_x = square_x(p.file);
            f.land_y = 0.001;
            f.land_z = square_z(p.rank);
            const double dx = gt.bx + (id_noise(p.id, 3.1) - 0.5) * 2.0 * 0.08;
            const double dz = gt.bz + (id_noise(p.id, 7.7) - 0.5) * 2.0 * 0.08;
            // Normalises the direction (dx, 1, dz), so a flight starts exactly gt.distance from
            // its landing point. Without jitter the first row gives j = 0.80 and a start height of
            // about 1.28.
            const double j = 1.0 / std::max(std::sqrt(dz * dz + dx * dx + 1.0), 1e-12);
            f.start_x = f.land_x + gt.distance * dx * j;
            f.start_y = gt.distance * j + 0.001;
            f.start_z = f.land_z + gt.distance * dz * j;
            f.id = p.id;
            f.group = static_cast<std::uint8_t>(g);
            f.side = static_cast<std::uint8_t>(p.side);
            f.general = g == 4 ? 1 : 0;
            cine.flights.push_back(f);
        }
    }
    cine.clock = 0.0;
    // Minus infinity lets the first landing pass the beat spacing test.
    cine.last_beat = -std::numeric_limits<double>::infinity();
    world.launch_cine = std::move(cine);
}

std::vector<LaunchCue> launch_cinematic_step(BoardWorld& world, float dt) {
    std::vector<LaunchCue> cues;
    if (!world.launch_cine) return cues;
    LaunchCinematic& cine = *world.launch_cine;

    // Real time up to a second a step: a slow renderer drops frames of the intro, not its pace.
    double d = std::isfinite(dt) ? std::clamp(static_cast<double>(dt), 0.0, kLaunchLongestStep) : 0.0;
    const double old_clock = cine.clock;
    cine.clock = std::min(old_clock + d, kLaunchEnd);
    const double prev = launch_effective_time(old_clock), now = launch_effective_time(cine.clock);
    // Open at the start and closed at the end, so consecutive steps report a moment once, and a
    // long step can report several. During the hold both ends are equal and nothing fires.
    auto fires = [&](double t) { return prev < t && t <= now; };

    for (std::uint8_t g = 0; g < 5; ++g) {
        // A group without pieces keeps infinity and so never sends its takeoff cue.
        double earliest = std::numeric_limits<double>::infinity();
        for (const LaunchFlight& f : cine.flights)
            if (f.group == g) earliest = std::min(earliest, f.takeoff);
        if (fires(earliest)) cues.push_back({0, g});
    }
    for (const LaunchFlight& f : cine.flights) {
        // Generals are left out because the closing cue at 2.05 sounds for them.
        if (f.general || !fires(f.land)) continue;
        // Landings closer than 0.028 s share one beat.
        if (f.land - cine.last_beat >= 0.028) {
            cues.push_back({1, f.id});
            cine.last_beat = f.land;
        }
    }
    for (std::size_t i = 0; i < kClosingCues.size(); ++i)
        if (fires(kClosingCues[i])) cues.push_back({static_cast<std::uint8_t>(2 + i), 0});

    // The strongest single landing counts, not the sum, so a quick series does not build up. A
    // general's 0.012 has dropped to about 0.0044 after 0.16.
    double s = 0.0;
    for (const LaunchFlight& f : cine.flights)
        if (f.land <= now) s = std::max(s, std::exp(-(now - f.land) / 0.16) * (f.general ? 0.012 : 0.0015));
    if (now >= kLaunchHoldAt) s = std::max(s, 0.02 * std::exp(-(now - kLaunchHoldAt) / 0.35));
    // Taking the maximum keeps a stronger shake already set elsewhere.
    world.shake = std::max(world.shake, static_cast<float>(s));

    for (const LaunchCue& c : cues) push_sound_cue(world, launch_cue_sound(c));
    // This has to come after the last use of cine, which refers into the object destroyed here.
    if (cine.clock >= kLaunchEnd) world.launch_cine.reset();
    return cues;
}

}  // namespace velqa::world
