// How a scene document is refused: one of four section texts, and nothing more specific.
// A developer tool may pass a `SceneWhy` to the readers and checks to learn which rule
// failed; nothing else reports or logs it.
#pragma once

#include <cstdint>
#include <string_view>

namespace velqa::lesson {

enum class SceneError : std::uint8_t { Presentation, Script, BinaryValue, AacPackets };

// "scene presentation", "scene script", "scene binary value", "scene AAC packets".
constexpr std::string_view scene_error_text(SceneError e) {
    switch (e) {
        case SceneError::Presentation: return "scene presentation";
        case SceneError::Script: return "scene script";
        case SceneError::BinaryValue: return "scene binary value";
        case SceneError::AacPackets: return "scene AAC packets";
    }
    return "scene presentation";
}

// The first rule that failed, a static text such as "cue chain: move from"; for developers.
struct SceneWhy {
    std::string_view rule;
};

// Records the rule (the first one only) and gives the error, for `return std::unexpected(...)`.
inline SceneError scene_fail(SceneWhy* why, SceneError e, std::string_view rule) {
    if (why && why->rule.empty()) why->rule = rule;
    return e;
}

}  // namespace velqa::lesson
