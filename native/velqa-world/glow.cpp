/*
 * Computes board light, camera orbit values and swirl particles from plain inputs, with no state
 * kept between calls. The light is a sum of separate timed effects, scaled by one closing fade.
 * The orbit calculation replaces an unusable camera with a built one and runs again on it. The
 * particle generator advances a random state that the caller owns.
 */
#include "velqa-world/glow.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velqa::world {
namespace {

// Needs p and q to differ. The result is flat at both ends: a quarter of the way along gives
// 0.15625, halfway gives 0.5.
double smoothstep(double p, double q, double s) {
    const double u = std::clamp((s - p) / (q - p), 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}

double sq(double v) { return v * v; }

bool finite(const Vec3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
double length(const Vec3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

std::uint32_t swirl_next(std::uint32_t c) { return 1013904223u - (c ^ (c >> 15)) * 2048144789u; }
double swirl_u(std::uint32_t c) { return static_cast<double>(c) / 4294967296.0; }

}  // namespace

Glow impact_glow_sample(std::span<const LaunchFlight> sources, double x, double z, double c) {
    double w0 = 0.0, w1 = 0.0, w2 = 0.0;
    for (const LaunchFlight& s : sources) {
        const double g = c - s.land;
        // Written as a negation so that a NaN time is skipped as well as a landing still to come.
        if (!(g >= 0.0)) continue;
        const double r = std::hypot(x - s.land_x, z - s.land_z);
        const double v = s.general ? 1.1 : 0.55;
        // The ring's radius grows with time since landing: after 0.2 it is 0.11 for an ordinary
        // piece and 0.22 for a general.
        const double ring = std::exp(-sq((r - g * v) / 0.03));
        const double base = std::exp(-g / 0.9) * std::exp(-r / 0.05) * 0.8;
        if (s.general) {
            const double t = base + std::exp(-g / 0.45) * ring * 1.4;
            w0 += t, w2 += t * 0.4, w1 += t * 0.8;
        } else {
            const double t = base + std::exp(-g / 0.45) * ring;
            if (s.side == 1) {
                w0 += 0.22 * t, w2 += t * 0.6, w1 += t * 1.0;
            } else {
                w0 += t, w2 += t * 0.1, w1 += t * 0.34;
            }
        }
    }
    // Two bright spots run along the centre line towards z = 0. Their distance w falls from 0.27
    // to 0 in 0.15, being 0.135 at c = 2.125, then stays 0 until 2.25. The second term lights the
    // stretch they have already passed.
    if (std::fabs(x) < 0.018 && c >= 2.05 && c < 2.25) {
        const double w = 0.27 * (1.0 - std::min((c - 2.05) / 0.15, 1.0));
        const double m = 2.2 * std::exp(-sq((std::fabs(z) - w) / 0.035)) +
                         0.6 * smoothstep(w - 0.01, w + 0.06, std::fabs(z));
        w0 += m, w2 += 0.4 * m, w1 += 0.8 * m;
    }
    // From 2.2 a central glow decays while a ring spreads at speed 2.2, reaching radius 0.22 at c
    // = 2.3.
    const double h = c - 2.2;
    if (h >= 0.0) {
        const double rho = std::hypot(x, z);
        const double t = std::exp(-h / 0.6) * 1.5 * std::exp(-rho / 0.08) +
                         3.0 * std::exp(-2.0 * h) * std::exp(-sq((rho - 2.2 * h) / 0.05));
        w0 += t, w2 += 0.6 * t, w1 += 0.86 * t;
    }
    // This is 1 up to c = 2.85, 0.5 at 3.4 and 0 from 3.95. It scales the final sum, so no light
    // of any kind remains after that.
    const double f = 1.0 - smoothstep(0.0, 1.0, std::clamp((c - 2.85) / 1.1, 0.0, 1.0));
    if (h >= 0.0 && std::fabs(z) <= 0.0315) {
        const double l = smoothstep(0.0, 1.0, std::min(4.0 * h, 1.0)) * f;
        if (l > 0.0) {
            // Two heads move outwards along x at speed 0.9, over a faint strip that takes 0.25 to
            // build up.
            const double m = 1.2 * std::exp(-sq((std::fabs(x) - 0.9 * h) / 0.05)) + 0.3 * l;
            w0 += m, w2 += 0.4 * m, w1 += 0.8 * m;
        }
    }
    return {f * w0, f * w1, f * w2};
}

OrbitParams orbit_camera_params(const OrbitCamera& camera, const Vec3d& target, double dy, double dx, double a,
                                double b) {
    const double rho = std::atan2(dy, dx) + 0.36;
    const Vec3d d{camera.eye.x - target.x, camera.eye.y - target.y, camera.eye.z - target.z};
    const double D = length(d);
    // A non-finite eye or target shows up in D, and a NaN up vector fails its comparison, so
    // neither needs its own test.
    const bool usable = D > 1e-6 && std::isfinite(D) && finite(camera.forward) && length(camera.up) > 1e-6 &&
                        std::isfinite(camera.fov_deg);
    if (!usable) {
        const double r = 1.02 * a;
        OrbitCamera fb;
        // The three factors form a unit vector, which puts the eye exactly r from the target.
        fb.eye = {target.x + r * 0.9047517 * std::sin(rho), target.y + r * 0.4259395,
                  target.z + r * 0.9047517 * std::cos(rho)};
        fb.look_at = {target.x, target.y + 0.5 * b, target.z};
        const Vec3d f{fb.look_at.x - fb.eye.x, fb.look_at.y - fb.eye.y, fb.look_at.z - fb.eye.z};
        const double fl = length(f);
        fb.forward = fl > 0.0 ? Vec3d{f.x / fl, f.y / fl, f.z / fl} : Vec3d{0.0, -1.0, 0.0};
        fb.up = {0.0, 1.0, 0.0};
        fb.fov_deg = 36.0;
        // A fallback built from a non-positive size is itself degenerate: stop there.
        if (!(r > 0.0) || !std::isfinite(r)) {
            // Distance and elevation keep their zero defaults here, and the relative azimuth comes
            // out as 0.36.
            OrbitParams p;
            p.reference_azimuth = rho;
            p.azimuth = std::atan2(dy, dx);
            p.relative_azimuth = std::atan2(std::sin(rho - p.azimuth), std::cos(rho - p.azimuth));
            p.ground = fb.look_at, p.up = fb.up, p.fov_deg = fb.fov_deg, p.target = target, p.a = a, p.b = b;
            return p;
        }
        return orbit_camera_params(fb, target, dy, dx, a, b);
    }

    OrbitParams p;
    const double dh = std::hypot(d.x, d.z);
    // Almost straight above or below the target the horizontal offset gives no reliable direction,
    // so the angle of dy and dx is used.
    p.azimuth = dh <= 0.001 * D ? std::atan2(dy, dx) : std::atan2(d.x, d.z);
    p.reference_azimuth = rho;
    // Sine and cosine wrap the difference into -pi to pi: 3.3 minus -3.0 becomes about 0.017, not
    // 6.3.
    p.relative_azimuth = std::atan2(std::sin(rho - p.azimuth), std::cos(rho - p.azimuth));
    p.distance = D;
    // The view ray is cut with the plane at the target's height. A level or rising view would
    // divide by almost zero or hit behind the eye, hence look_at.
    if (camera.forward.y < -0.001) {
        const double k = (target.y - camera.eye.y) / camera.forward.y;
        p.ground = {camera.eye.x + camera.forward.x * k, camera.eye.y + camera.forward.y * k,
                    camera.eye.z + camera.forward.z * k};
    } else {
        p.ground = camera.look_at;
    }
    // An eye below the target reports elevation 0, not a negative angle.
    p.elevation = std::asin(std::clamp(d.y / D, 0.0, 1.0));
    p.up = camera.up;
    p.fov_deg = camera.fov_deg;
    p.target = target;
    p.a = a, p.b = b;
    return p;
}

// Each particle uses seven draws in a fixed order, so reordering or adding one changes every later
// particle. A count of 0 leaves the state as it was.
std::vector<SwirlParticle> spawn_swirl_particles(std::size_t count, double a, double b, std::uint32_t& state) {
    std::vector<SwirlParticle> out;
    out.reserve(count);
    std::uint32_t c = state;
    for (std::size_t n = 0; n < count; ++n) {
        SwirlParticle p;
        const std::uint32_t d = swirl_next(c);
        p.angle = 6.28 * swirl_u(d);
        std::uint32_t e = swirl_next(d);
        // The power 0.7 shifts particles outwards: a draw of 0.5 gives about 0.69a, where an even
        // spread would give 0.58a.
        p.radius = a * (0.03 / 0.38 + std::pow(swirl_u(e), 0.7));
        e = swirl_next(e);
        p.height = b * swirl_u(e) - b * 0.0625;
        e = swirl_next(e);
        std::uint32_t g = swirl_next(e);
        p.angular_speed = 1.8 * swirl_u(e) + 0.6;
        // About 15 in 100 particles turn the other way, at the same speeds of 0.6 to 2.4.
        if (swirl_u(g) >= 0.85) p.angular_speed = -p.angular_speed;
        g = swirl_next(g);
        c = swirl_next(g);
        p.size = 0.06 * swirl_u(g) + 0.01;
        p.phase = 6.28 * swirl_u(c);
        out.push_back(p);
    }
    state = c;
    return out;
}

}  // namespace velqa::world
