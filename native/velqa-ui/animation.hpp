// Booleans animated towards their value. Each id keeps its linear progress 0..1; a call
// moves it towards the target by elapsed time / duration and returns the eased value.
// The first call for an id returns the target at once (nothing to animate from).
#pragma once
#include <unordered_map>

#include "velqa-ui/storage.hpp"

namespace velqa::ui {

using Easing = float (*)(float);

float ease_linear(float t);
float ease_cubic_in_out(float t);
float ease_cubic_out(float t);
float ease_quad_out(float t);

class BoolAnimations {
public:
    // `now` is the frame time in seconds; `animating` is set when the value has not arrived.
    float animate(Id id, bool value, float duration, Easing easing, double now, bool* animating);
    void clear() { map_.clear(); }

private:
    struct State {
        float progress;
        double time;
    };
    std::unordered_map<Id, State> map_;
};

}  // namespace velqa::ui
