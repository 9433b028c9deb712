/*
 * Supplies the easing curves and steps a linear progress per id. The curve shapes only the
 * returned value, so a reversal midway carries on from the stored progress without a jump.
 */
#include "velqa-ui/animation.hpp"

#include <algorithm>

namespace velqa::ui {

float ease_linear(float t) { return t; }
float ease_cubic_in_out(float t) {
    return t < 0.5f ? 4.0f * t * t * t : 1.0f - (-2.0f * t + 2.0f) * (-2.0f * t + 2.0f) * (-2.0f * t + 2.0f) / 2.0f;
}
float ease_cubic_out(float t) {
    const float u = 1.0f - t;
    return 1.0f - u * u * u;
}
float ease_quad_out(float t) { return 1.0f - (1.0f - t) * (1.0f - t); }

float BoolAnimations::animate(Id id, bool value, float duration, Easing easing, double now, bool* animating) {
    const float target = value ? 1.0f : 0.0f;
    auto [it, fresh] = map_.try_emplace(id, State{target, now});
    State& s = it->second;
    if (!fresh) {
        const double dt = std::max(0.0, now - s.time);
        const float step = duration > 0.0f ? float(dt / duration) : 1.0f;
        // With a duration of 0.2 s and 0.05 s elapsed the step is 0.25; min and max land it
        // exactly on the target, which the != below relies on.
        s.progress = target > s.progress ? std::min(target, s.progress + step) : std::max(target, s.progress - step);
        s.time = now;
    }
    if (animating) *animating = s.progress != target;
    return std::clamp(easing ? easing(s.progress) : s.progress, 0.0f, 1.0f);
}

}  // namespace velqa::ui
