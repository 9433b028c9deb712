/*
 * Runs the game-over show: result_banner fills a ResultCinematic with text, kicks and idle embers
 * and stores it in the world, and result_cinematic_step then advances it once per update. The step
 * moves the clock, freezes it briefly at the hit, fires the stages as event bits, and from those
 * bits spawns particles and queues sounds. It also writes the world's time_scale, so ending the
 * show early has to go through a function that restores it. Randomness comes from the world's
 * generator, so the order of the draws is part of the result. The recipe functions build the
 * layered sounds and touch no world state.
 */
#include "velqa-world/result_cinematic.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "velqa-base/colour.hpp"
#include "velqa-world/clips.hpp"
#include "velqa-world/world.hpp"

namespace velqa::world {
namespace {

constexpr double kResultPi = std::numbers::pi;
constexpr std::size_t kEmbersPerSpawn = 120;
constexpr std::size_t kSparks = 70;

// Expects x in 0 to 1, which the callers ensure by clamping; it is flat at both ends, so fades
// start and stop softly (0.25 gives about 0.16).
double smooth(double x) { return x * x * (3.0 - 2.0 * x); }

// Merges the four lists; other settings of the receiving recipe stay as they are.
void append(SoundRecipe& to, const SoundRecipe& from) {
    to.layers.insert(to.layers.end(), from.layers.begin(), from.layers.end());
    to.partials.insert(to.partials.end(), from.partials.begin(), from.partials.end());
    to.noise_bands.insert(to.noise_bands.end(), from.noise_bands.begin(), from.noise_bands.end());
    to.sub_layers.insert(to.sub_layers.end(), from.sub_layers.begin(), from.sub_layers.end());
}

SoundSubLayer sub(std::vector<std::pair<float, float>> a, std::vector<std::pair<float, float>> b,
                  std::vector<std::pair<float, float>> c, float onset, float length, std::uint8_t fa, std::uint8_t fb) {
    return SoundSubLayer{std::move(a), std::move(b), std::move(c), onset, length, fa, fb};
}

void spawn_sparks(ResultCinematic& cine, std::uint32_t& rng) {
    cine.sparks.clear();
    const auto [cx, cy, cz] = cine.centre;
    for (std::size_t n = 0; n < kSparks; ++n) {
        double u[17];
        // Seventeen draws are taken up front for each spark, so a change to how one value is used
        // does not shift the sequence for later sparks.
        for (double& v : u) v = hash_rng_draw(rng);
        SparkParticle s;
        const double theta = 2.0 * kResultPi * u[0];
        const double b = 0.7 * (0.4 + 0.8 * u[1]);
        s.x = cx + 0.02 * (u[2] - 0.5);
        s.y = cy + 0.004 + 0.015 * u[3];
        s.z = cz + 0.02 * (u[4] - 0.5);
        s.vx = std::cos(theta) * b;
        s.vy = 0.55 * (0.3 + u[5]);
        s.vz = std::sin(theta) * b;
        s.angles = {6.0 * u[6], 6.0 * u[7], 6.0 * u[8]};
        s.spin_rates = {30.0 * (u[9] - 0.5), 30.0 * (u[10] - 0.5), 30.0 * (u[11] - 0.5)};
        s.look = {0.6 + 0.8 * u[12], 0.45 + 0.9 * u[13], 0.3 + 0.6 * u[14], 0.45 + 0.9 * u[15], 0.08, 0.45};
        s.lightness = 0.4 * (0.6 + 0.6 * u[16]);
        // Stays invisible until step_particles sets the opacity from look[0] and the fade.
        s.opacity = 0.0;
        cine.sparks.push_back(s);
    }
}

// During the freeze h is 0: the decay factors become 1 and nothing moves, while opacities are
// still recomputed.
void step_particles(ResultCinematic& cine, double h) {
    const double floor_y = cine.centre[1] + 0.002;
    const double o = std::exp(-0.8 * h);
    // Full until clock 1.44, then linear to 0 at 3.8, the moment the cinematic ends; at 2.62 it is
    // one half.
    const double fade = 1.0 - std::clamp((cine.clock - 1.44) / 2.36, 0.0, 1.0);
    for (SparkParticle& s : cine.sparks) {
        s.vy = (s.vy - 1.4 * h) * o;
        s.vx *= o;
        s.vz *= o;
        s.x += h * s.vx;
        s.y += h * s.vy;
        s.z += h * s.vz;
        for (int i = 0; i < 3; ++i) s.angles[i] += h * s.spin_rates[i];
        // A bounce: the spark is put back on the floor, keeps 0.6 of its sideways speed and spin,
        // and rises with a quarter of its falling speed.
        if (s.y < floor_y) {
            s.y = floor_y;
            s.vx *= 0.6;
            s.vy = std::fabs(s.vy) * 0.25;
            s.vz *= 0.6;
            for (double& r : s.spin_rates) r *= 0.6;
        }
        s.opacity = s.look[0] * fade;
    }
    const double m = std::exp(-2.4 * h);
    for (EmberParticle& e : cine.embers) {
        e.age += h;
        // Cleared first, so that embers still waiting to start, burnt out or not alive are skipped
        // below with nothing to draw.
        e.size = 0.0;
        e.opacity = 0.0;
        if (!e.alive || !(e.age > 0.0 && e.age < e.life)) continue;
        e.vx *= m;
        e.vz *= m;
        // Drag eats the upward speed while a small constant lift feeds it, so it settles near 0.02
        // / 2.4, about 0.008.
        e.vy = 0.02 * h + m * e.vy;
        e.x += h * e.vx;
        e.y += h * e.vy;
        e.z += h * e.vz;
        e.y = std::max(e.y, 0.004);
        e.spin += h * e.spin_rate;
        e.size = e.start_size + (e.end_size - e.start_size) * (1.0 - std::exp(-2.2 * e.age));
        // Fades in over 0.06 s, holds, and fades out from 35 % of the life to its end: for a life
        // of 2 s, from 0.7 s on.
        e.opacity = e.brightness * smooth(std::min(1.0, e.age / 0.06)) *
                    (1.0 - smooth(std::clamp((e.age / e.life - 0.35) / 0.65, 0.0, 1.0)));
    }
}

}  // namespace

double banner_height(std::uint8_t outcome) {
    struct Card {
        double w, h;
    };
    constexpr Card cards[] = {{1672, 941}, {1983, 793}, {1774, 887}};
    const Card& c = cards[std::min<std::uint8_t>(outcome, 2)];
    // The card is scaled to a width of 1024 and its height rounded to a whole number, then to a
    // world width of 0.372. Outcome 0 gives 576 and so 0.20925; outcome 2 gives 512 and 0.186.
    // Outcomes above 2 use the draw's card.
    return std::round(c.h * 1024.0 / c.w) / 1024.0 * 0.372;
}

SoundRecipe result_tick_recipe() {
    SoundRecipe r = sample_sound_recipe(0, 0.5f, 0.7f);
    r.sub_layers.push_back(sub({}, {{0.0f, 2400.0f}}, {{0.0f, 0.2f}, {0.5f, 0.001f}}, 0.0f, 0.5f, 1, 1));
    return r;
}

SoundRecipe result_whoosh_recipe(float w) {
    // The cap applies to the hit's call, where w = 3 would give 0.9; the flash stage's 0.7 gives
    // 0.21.
    SoundRecipe r = sample_sound_recipe(1, std::min(0.3f * w, 0.8f), 0.7f);
    r.sub_layers.push_back(
        sub({{0.0f, 110.0f * w}, {0.35f, 42.0f}}, {}, {{0.0f, 0.55f * w}, {0.6f * w, 0.001f}}, 0.0f, 0.7f * w, 0, 0));
    r.sub_layers.push_back(sub({}, {{0.0f, 1800.0f}}, {{0.0f, 0.12f * w}, {0.12f * w, 0.001f}}, 0.0f, 0.12f * w, 1, 1));
    return r;
}

SoundRecipe result_impact_recipe(std::uint64_t puff_rng) {
    // The rumble's bumps come from a copy of the puff generator, without its output multiplier.
    std::uint64_t state = puff_rng;
    // The top 24 bits over 2^24 give a value from 0 up to but not including 1, which a float holds
    // exactly.
    auto draw = [&state] { return static_cast<float>(xorshift_next(state) >> 40) / 16777216.0f; };
    std::vector<std::pair<float, float>> rumble{{0.0f, 0.0001f}, {0.1f, 1.32f}};
    float t = 0.1f;
    for (int j = 0; j < 8; ++j) {
        // Two separate statements fix which draw sets the gap and which the level; as arguments of
        // one call their order would be open.
        const float a = draw();
        const float b = draw();
        t += 0.18f + 0.32f * a;
        // Later bumps get weaker, the eighth by a factor of about 0.11, and the floor of 0.002
        // keeps the level above zero.
        rumble.emplace_back(t, std::max((0.3f + 0.7f * b) * 1.2f * std::exp(-0.32f * float(j)), 0.002f));
    }
    rumble.emplace_back(t + 0.9f, 0.001f);

    SoundRecipe boom = sample_sound_recipe(6, 0.6f, 0.8f);
    boom.sub_layers.push_back(sub({}, {{0.0f, 1500.0f}}, {{0.0f, 0.84f}, {0.28f, 0.001f}}, 0.0f, 0.3f, 1, 2));
    // t now holds the last bump's time, so a length of t + 1.0 covers the closing point at t +
    // 0.9.
    boom.sub_layers.push_back(sub({}, {{0.0f, 520.0f}, {3.2f, 80.0f}}, std::move(rumble), 0.0f, t + 1.0f, 1, 1));
    boom.sub_layers.push_back(
        sub({{0.0f, 70.0f}, {1.2f, 28.0f}}, {}, {{0.0f, 0.96f}, {1.6f, 0.001f}}, 0.0f, 1.7f, 0, 0));

    SoundRecipe tail = sample_sound_recipe(2, 0.5f, 0.9f);
    tail.sub_layers.push_back(sub({}, {{0.0f, 5000.0f}}, {{0.0f, 0.3f}, {0.9f, 0.001f}}, 0.0f, 0.9f, 1, 1));
    tail.sub_layers.push_back(sub({}, {{0.0f, 900.0f}}, {{0.0f, 0.3f}, {0.4f, 0.001f}}, 0.0f, 0.4f, 1, 1));

    // The whoosh is the base, so its settings outside the four lists are the ones that hold for
    // the combined sound.
    SoundRecipe r = result_whoosh_recipe(3.0f);
    append(r, boom);
    append(r, tail);
    return r;
}

void spawn_embers(ResultCinematic& cine, const std::array<double, 3>& p, std::uint32_t& rng, std::uint32_t colour,
                  double speed, double life) {
    const double rgb[3] = {double((colour >> 16) & 0xFF) / 255.0, double((colour >> 8) & 0xFF) / 255.0,
                           double(colour & 0xFF) / 255.0};
    // Makes the ring usable even when the cinematic was not set up by result_banner.
    if (cine.embers.size() != kEmberSlots) cine.embers.resize(kEmberSlots);
    for (std::size_t n = 0; n < kEmbersPerSpawn; ++n) {
        double u[10];
        for (double& v : u) v = hash_rng_draw(rng);
        EmberParticle e;
        const double angle = 6.28 * u[0];
        const double f = 0.45 + 0.6 * u[1];
        e.x = p[0], e.y = p[1] - 0.01, e.z = p[2];
        e.vx = speed * std::cos(angle) * f;
        e.vy = speed * (0.02 + 0.06 * u[2]);
        e.vz = speed * std::sin(angle) * f;
        e.start_size = 0.01 * speed;
        e.end_size = speed * (0.05 + 0.07 * u[3]);
        e.brightness = 0.5 + 0.3 * u[4];
        e.life = life * (1.6 + 1.2 * u[5]);
        // A negative age is a start delay of up to about 0.05 s: step_particles counts it up and
        // shows the ember once it is above 0.
        e.age = -0.05 * u[6];
        e.spin = 6.28 * u[7];
        e.spin_rate = 1.2 * (u[8] - 0.5);
        const double tint = 0.9 * (0.75 + 0.5 * u[9]);
        // The colour is unpacked as 0xRRGGBB and made linear before tinting, so the tint scales
        // light and not encoded values.
        e.r = base::srgb_to_linear(rgb[0]) * tint;
        e.g = base::srgb_to_linear(rgb[1]) * tint;
        e.b = base::srgb_to_linear(rgb[2]) * tint;
        e.alive = 1;
        cine.embers[cine.ember_cursor % kEmberSlots] = e;
        // Wraps round and overwrites the oldest slots. The hit's two spawns fill 240 of them, so
        // the second does not touch the first's.
        cine.ember_cursor = (cine.ember_cursor + 1) % kEmberSlots;
    }
}

void result_banner(BoardWorld& world, BoardResult result) {
    ResultCinematic cine;
    if (result != BoardResult::RedWins && result != BoardResult::BlackWins) {
        cine.outcome = 2;
        cine.text = kBannerDraw;
    } else {
        const std::uint8_t code = result == BoardResult::RedWins ? 0 : 1;
        // 0 when the human's side won, 1 when it lost: red human and red win give 0 ^ 0 = 0, red
        // human and black win 0 ^ 1 = 1.
        cine.outcome = static_cast<std::uint8_t>((static_cast<std::uint8_t>(world.human_side) ^ code) & 1);
        if (world.vs_engine) {
            cine.text = cine.outcome == 0 ? kBannerWon : kBannerLost;
        } else {
            // With two people playing, the text names the winning colour, while outcome still
            // picks the card and the sound from the human side's view.
            cine.text = std::string(code == 0 ? "ĐỎ" : "XANH") + " " + kBannerWon;
        }
    }
    push_sound_cue(world, sample_sound_recipe(9 + cine.outcome, 1.0f, 1.0f));

    cine.facing = world.human_side == core::Side::Red ? 1.0 : -1.0;
    // atan2 gives 0 for red and pi for black, so the banner turns to the human's side, then 0.36
    // rad further.
    cine.banner_angle = std::atan2(0.0, cine.facing) + 0.36;
    const double A = cine.banner_angle;
    for (const core::Piece& p : world.pieces) {
        const double px = square_x(p.file), pz = square_z(p.rank);
        KickRecord k;
        k.id = p.id;
        const double r = std::hypot(px, pz);
        const double along = std::sin(A) * px + std::cos(A) * pz;
        const double across = std::fabs(std::cos(A) * px - std::sin(A) * pz);
        // Pieces in the banner's strip move 0.03 off its line.
        const double push = across < 0.21 && std::fabs(along) < 0.03 ? (along < 0.0 ? -0.03 : 0.03) - along : 0.0;
        k.offset_x = std::sin(A) * push;
        k.offset_z = std::cos(A) * push;
        // A piece at the very centre has no outward direction and would divide by almost zero, so
        // it takes the direction across the banner's line.
        if (r > 1e-4) {
            k.dir_x = px / r, k.dir_z = pz / r;
        } else {
            k.dir_x = std::sin(A), k.dir_z = std::cos(A);
        }
        k.distance = r;
        k.axis_x = hash_rng_draw(world.rng) - 0.5;
        k.axis_y = hash_rng_draw(world.rng) - 0.5;
        k.axis_z = hash_rng_draw(world.rng) - 0.5;
        cine.kicks.push_back(k);
    }
    EmberParticle idle;
    idle.life = 1.0;
    // Past its life from the start, so step_particles gives these slots no size or opacity until a
    // spawn overwrites them.
    idle.age = 9.0;
    cine.embers.assign(kEmberSlots, idle);
    cine.banner_height = banner_height(cine.outcome);
    // Replaces a cinematic that is still there. The lines after it undo a slowed clock and clear
    // the check effects, so they do not play under the banner.
    world.result_cine = std::move(cine);
    world.time_scale = 1.0f;
    world.check_lift.reset();
    world.check_flash.reset();
}

void result_cinematic_step(BoardWorld& world, double dt) {
    if (!world.result_cine) return;
    ResultCinematic& c = *world.result_cine;
    // A negative, infinite or NaN frame time counts as 0, so it cannot spoil the clock for good.
    const double d = std::isfinite(dt) && dt > 0.0 ? dt : 0.0;
    if (c.start_pending) {
        c.start_pending = false;
        push_sound_cue(world, result_tick_recipe());
    }
    std::uint8_t events = 0;
    // The call that finishes still reports its events; the next one comes here and clears what is
    // left of them.
    if (c.finished) {
        c.step_dt = 0.0;
        c.flash = 0.0;
        c.wave = 0.0;
        c.events_now = 0;
    } else {
        c.real_time += d;
        if (c.clock < kResultHitAt || c.hold_done) {
            c.step_dt = d;
            c.clock += d;
        } else {
            // The clock stands while real time fills the hold. The frame that completes it is
            // still frozen, so at 60 frames per second the 0.11 s take 7 frames.
            c.hold += d;
            c.step_dt = 0.0;
            if (c.hold >= kResultHold) c.hold_done = true;
        }
        // A stage bit makes its stage fire once. The tests are independent, so one long step can
        // pass several: a first step of 1 s fires flash, tick and hit together.
        if (!(c.stages & 1) && c.clock >= kResultFlashAt) {
            c.stages |= 1;
            c.flash = std::max(c.flash, 0.006);
            events |= 1;
        }
        if (!(c.stages & 2) && c.clock >= kResultTickAt) {
            c.stages |= 2;
            events |= 2;
        }
        if (!(c.stages & 4) && c.clock >= kResultHitAt) {
            c.stages |= 4;
            c.flash = 0.05;
            c.wave = 0.6;
            events |= 4;
        }
        // These decay with real time, so flash and wave keep fading during the freeze; the wave is
        // gone after 0.6 / 3.2, about 0.19 s.
        c.flash *= std::exp(-6.0 * d);
        c.wave = std::max(c.wave - 3.2 * d, 0.0);
        if (c.clock >= kResultEnd) {
            c.finished = true;
            events |= 8;
        }
        c.events_now = events;

        // Spawned before the particles are stepped, so they already move in the frame of the hit.
        if (events & 4) {
            const std::array<double, 3> at{c.centre[0], c.centre[1] + 0.004, c.centre[2]};
            spawn_embers(c, at, world.rng, 0xE2CDA2, 2.4, 1.0);
            spawn_embers(c, at, world.rng, 0xD3BB8C, 1.5, 0.7);
            spawn_sparks(c, world.rng);
        }
        step_particles(c, c.step_dt);
    }
    // 1 while running and 0 during the hold. The lower bound avoids dividing by zero when d is 0,
    // which gives 0 as well.
    world.time_scale = c.finished ? 1.0f : static_cast<float>(c.step_dt / std::max(d, 1e-6));
    if (events & 1) push_sound_cue(world, result_whoosh_recipe(0.7f));
    if (events & 2) push_sound_cue(world, result_tick_recipe());
    if (events & 4) push_sound_cue(world, result_impact_recipe(world.puff_rng));
}

void board_world_skip_result_cinematic(BoardWorld& world) {
    world.result_cine.reset();
    // Needed when skipping during the hold: the scale is 0 then, and without a cinematic
    // result_cinematic_step returns before setting it.
    world.time_scale = 1.0f;
}

int board_world_settle(BoardWorld& world) {
    const std::size_t n = world.sound_cues.size();
    int steps = 0;
    // A normal run takes about 235 steps: 51 to the hit, 7 frozen and the rest to 3.8, so the
    // limit of 600 is just a guard against looping on.
    while (world.result_cine && !world.result_cine->finished && steps < 600) {
        result_cinematic_step(world, 1.0 / 60.0);
        ++steps;
    }
    // Cuts the queue back to its length on entry; the min keeps resize from adding empty cues if
    // the queue has become shorter.
    world.sound_cues.resize(std::min(world.sound_cues.size(), n));
    world.time_scale = 1.0f;
    return steps;
}

}  // namespace velqa::world
