// Generated scene documents for the scene tests, and small helpers to edit them one field
// at a time and see which section refuses them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "scene_gen.hpp"
#include "velqa-lesson/scene.hpp"
#include "velqa-lesson/scene_value.hpp"

namespace velqa::lesson::scene_testing {

inline std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// "ok" or the section text, with the rule that failed after " / ".
inline std::string outcome_of_bytes(const std::string& bytes) {
    SceneWhy why;
    const auto d = decode_scene_document(as_bytes(bytes), &why);
    if (d) return "ok";
    return std::string(scene_error_text(d.error())) + " / " + std::string(why.rule);
}
inline std::string section_of(const std::string& outcome) { return outcome.substr(0, outcome.find(" / ")); }

inline std::string outcome_of(const SceneDocument& d) { return outcome_of_bytes(lesson_gen::encode_scene_document(d)); }
inline std::string outcome_of(const SceneScript& s, const SceneValue& v) {
    return outcome_of_bytes(lesson_gen::encode_scene_document(s, v));
}

// A scene with every cue kind and every layer kind (seeded tree, synthetic narration).
inline const lesson_gen::GeneratedScene& rich_scene() {
    static const lesson_gen::GeneratedScene g = [] {
        auto r = lesson_gen::generate_scene({.seed = 5, .positions = 10, .segments = 2, .segment_ms = 4000, .layers = 8});
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }();
    return g;
}

// Three positions on a main line (h2e2, h9g7), two segments of three seconds.
inline const lesson_gen::GeneratedScene& line_scene() {
    static const lesson_gen::GeneratedScene g = [] {
        auto r = lesson_gen::generate_scene(
            {.seed = 2, .moves = {"h2e2", "h9g7"}, .segments = 2, .segment_ms = 3000, .layer_kinds = {"card", "image"}});
        if (!r) throw std::runtime_error(r.error());
        return std::move(*r);
    }();
    return g;
}

inline std::size_t first_cue(const SceneDocument& d, SceneCueKind k, std::size_t from = 0) {
    for (std::size_t i = from; i < d.cues.size(); ++i)
        if (d.cues[i].kind() == k) return i;
    ADD_FAILURE() << "no cue of kind " << int(k);
    return 0;
}

inline SceneValue& field(SceneValue& v, std::string_view key) {
    for (auto& [k, e] : *v.if_map())
        if (k == key) return e;
    throw std::runtime_error("no key " + std::string(key));
}
inline SceneValue& item(SceneValue& v, std::size_t i) { return (*v.if_array())[i]; }
inline void erase_key(SceneValue& v, std::string_view key) {
    auto& m = *v.if_map();
    std::erase_if(m, [&](const auto& e) { return e.first == key; });
}

inline constexpr const char* kOk = "ok";
inline constexpr const char* kScript = "scene script";
inline constexpr const char* kPres = "scene presentation";
inline constexpr const char* kValue = "scene binary value";

// One field edit of a document and the section that must refuse it ("ok": none).
struct Edit {
    const char* name;
    std::function<void(SceneDocument&)> edit;
    const char* want;
};

inline void run_edits(const SceneDocument& base, const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        SceneDocument d = base;
        e.edit(d);
        const std::string got = outcome_of(d);
        EXPECT_EQ(section_of(got), e.want) << e.name << " (" << got << ")";
    }
}

}  // namespace velqa::lesson::scene_testing
