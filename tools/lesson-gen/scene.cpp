// lesson-gen scene --out DIR [--seed N] [--desc FILE]: a generated scene document written as
// DIR/scene.tsc2, and each of its objects as DIR/object-<number>.<aac|png|jpg|webp>.
//
// The description is a JSON object, every member optional:
//   {"seed": 7, "moves": ["h2e2", "h9g7"], "say": ["Xin chào", "..."], "tone_ms": 1500,
//    "segments": 2, "segment_ms": 3000, "positions": 8, "cues": 0, "layers": ["card", "image"],
//    "images": 3}
// "say" speaks each text (one segment a text) through espeak-ng and ffmpeg; "tone_ms" makes
// `segments` tones of that length through ffmpeg; without either the narration is synthetic
// frames of `segment_ms` each.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "cli.hpp"
#include "scene_desc.hpp"
#include "scene_gen.hpp"
#include "velqa-base/json.hpp"

namespace {

using velqa::base::Json;

// Returns the first problem found, or none. Members read before the problem have already been
// written to `o`, so the options are not to be used after an error.
std::optional<std::string> read_description(const Json& desc, lesson_gen::SceneGenOptions& o) {
    const auto* obj = desc.if_object();
    if (!obj) return "mô tả phải là một đối tượng JSON";
    // A missing key leaves the option at its present value; a value of another type is an error
    // and changes nothing.
    const auto number = [&](const char* key, auto& out) -> std::optional<std::string> {
        if (const auto it = obj->find(key); it != obj->end()) {
            const auto* v = it->second.if_uint();
            if (!v) return fmt::format("\"{}\" phải là số nguyên không âm", key);
            out = static_cast<std::remove_reference_t<decltype(out)>>(*v);
        }
        return std::nullopt;
    };
    const auto texts = [&](const char* key, std::vector<std::string>& out) -> std::optional<std::string> {
        if (const auto it = obj->find(key); it != obj->end()) {
            const auto* a = it->second.if_array();
            if (!a) return fmt::format("\"{}\" phải là một mảng chuỗi", key);
            for (const auto& e : *a) {
                if (!e.if_string()) return fmt::format("\"{}\" phải là một mảng chuỗi", key);
                // Adds to whatever the list already holds instead of replacing it.
                out.push_back(*e.if_string());
            }
        }
        return std::nullopt;
    };
    // Unknown keys are refused before anything is read, so a misspelt member is reported and not
    // silently ignored. A new member has to be added to this list as well as read below.
    for (const auto& [key, value] : *obj) {
        static const char* const known[] = {"seed",   "moves", "say",    "tone_ms", "segments",
                                            "segment_ms", "positions", "cues", "layers", "images"};
        if (std::find(std::begin(known), std::end(known), key) == std::end(known))
            return fmt::format("mô tả có khóa lạ \"{}\"", key);
    }
    if (auto e = number("seed", o.seed)) return e;
    if (auto e = number("segments", o.segments)) return e;
    if (auto e = number("segment_ms", o.segment_ms)) return e;
    if (auto e = number("positions", o.positions)) return e;
    if (auto e = number("cues", o.cues)) return e;
    if (auto e = number("images", o.images)) return e;
    if (auto e = texts("moves", o.moves)) return e;
    if (auto e = texts("say", o.say)) return e;
    if (auto e = texts("layers", o.layer_kinds)) return e;
    // An empty "say" array leaves the narration kind alone, just as if the key were absent.
    if (!o.say.empty()) o.narration = lesson_gen::Narration::Speech;
    // The tone length goes into the same option as "segment_ms" and is read later, so it wins when
    // both are given: "segment_ms" 3000 with "tone_ms" 1500 makes tones of 1500 ms.
    if (obj->contains("tone_ms")) {
        if (!o.say.empty()) return "\"tone_ms\" không đi cùng \"say\"";
        if (auto e = number("tone_ms", o.segment_ms)) return e;
        o.narration = lesson_gen::Narration::Tone;
    }
    // The limits themselves are allowed: 64 images pass and 65 are refused. They are tested on the
    // finished options, so values the caller set beforehand count too.
    if (o.images > 64 || o.segments > 64 || o.say.size() > 64 || o.positions > 65'536 || o.segment_ms > 30'000)
        return "mô tả vượt giới hạn của bộ sinh";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_scene_description(const std::string& path, lesson_gen::SceneGenOptions& options) {
    const auto text = lesson_cli::read_file(path);
    if (!text) return "không đọc được " + path;
    const auto desc = velqa::base::parse_json(*text);
    if (!desc) return "mô tả không phải JSON: " + desc.error().text();
    return read_description(*desc, options);
}

// Returns 2 for a mistake on the command line and 1 when the description, the generator or a write
// fails.
int gen_scene(const lesson_cli::Args& args) {
    const auto out = lesson_cli::option(args, "--out");
    const auto seed = lesson_cli::option(args, "--seed");
    const auto desc_path = lesson_cli::option(args, "--desc");
    if (!out) {
        std::cerr << "lesson-gen scene: cần --out DIR\n";
        return 2;
    }
    lesson_gen::SceneGenOptions options;
    if (desc_path)
        if (const auto e = read_scene_description(*desc_path, options)) {
            std::cerr << "lesson-gen scene: " << *e << "\n";
            return 1;
        }
    // Applied after the description, so --seed overrides the "seed" member.
    if (seed) {
        const auto n = lesson_cli::to_u64(*seed);
        if (!n) {
            std::cerr << "lesson-gen scene: --seed cần số nguyên không âm\n";
            return 2;
        }
        options.seed = *n;
    }
    const auto scene = lesson_gen::generate_scene(options);
    if (!scene) {
        std::cerr << "lesson-gen scene: " << scene.error() << "\n";
        return 1;
    }
    const std::filesystem::path dir = *out;
    std::error_code ec;
    // An error here is not reported by itself; a directory that could not be made shows up when
    // scene.tsc2 fails to open.
    std::filesystem::create_directories(dir, ec);
    // Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
    // did not open also comes back as false.
    const auto write = [](const std::filesystem::path& p, const std::string& bytes) {
        std::ofstream f(p, std::ios::binary);
        f.write(bytes.data(), std::streamsize(bytes.size()));
        return bool(f);
    };
    if (!write(dir / "scene.tsc2", scene->bytes)) {
        std::cerr << "lesson-gen scene: không ghi được vào " << dir << "\n";
        return 1;
    }
    // Stops at the first failure and leaves the files already written in place.
    for (const auto& o : scene->objects)
        if (!write(dir / fmt::format("object-{}.{}", o.number, o.extension), o.bytes)) {
            std::cerr << "lesson-gen scene: không ghi được đối tượng " << o.number << "\n";
            return 1;
        }
    // The byte count is that of scene.tsc2 alone, without the objects. At 48 ticks a millisecond,
    // two segments of 3000 ms show as 288000 ticks.
    std::cout << fmt::format("{} ({} bytes, {} objects, {} ticks)\n", (dir / "scene.tsc2").string(), scene->bytes.size(),
                             scene->objects.size(), scene->document.total_ticks);
    return 0;
}
