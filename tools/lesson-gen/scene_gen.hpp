// Generated scene documents, for tests, fuzz seeds, benches and trying scene lessons by hand.
// From a seed and a few options: a lesson tree (a main line of legal moves from the start
// position, or the moves given), narration segments that tile the scene (synthetic ADTS
// frames, a tone, or spoken text through espeak-ng and ffmpeg), images drawn as PNG, JPEG and
// WebP, cues that walk the tree with moves, resets, arrows, circles and texts, the motions
// and mark styles they need, and layers of every kind with their transitions.
// Same options (and the same outside programs), same bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "velqa-lesson/scene.hpp"
#include "velqa-lesson/scene_value.hpp"

namespace lesson_gen {

enum class Narration : std::uint8_t {
    Frames,  // ADTS headers around seeded bytes: well-formed frames, no outside program
    Tone,    // a sine tone encoded by ffmpeg
    Speech,  // `say` spoken by espeak-ng -v vi, encoded by ffmpeg
};

struct SceneGenOptions {
    std::uint64_t seed = 1;
    // Moves of the main line from the start position; empty: `positions` positions of a
    // seeded tree (a main line and side branches).
    std::vector<std::string> moves;
    std::size_t positions = 8;
    Narration narration = Narration::Frames;
    std::vector<std::string> say;            // Speech: one segment a text
    std::size_t segments = 2;                // Frames and Tone
    std::uint64_t segment_ms = 3000;         // Frames and Tone: length of each segment
    std::size_t cues = 0;                    // seeded walk: 0 gives 4 a position; with `moves` one move and one circle a move
    std::vector<std::string> layer_kinds;    // "panel", "card", "image", "shared_image", "geometry", "color"
    std::size_t layers = 6;                  // seeded layers when `layer_kinds` is empty
    std::size_t images = 3;                  // image objects: PNG, JPEG, WebP in turn
    std::uint32_t image_width = 64, image_height = 48;
};

struct GeneratedObject {
    std::uint32_t number = 0;
    std::string extension;  // "aac", "png", "jpg", "webp"
    std::string bytes;
};

struct GeneratedScene {
    velqa::lesson::SceneDocument document;
    std::vector<GeneratedObject> objects;
    std::string bytes;  // the encoded document
};

// An error names what failed (an outside program, or an option that cannot be met).
std::expected<GeneratedScene, std::string> generate_scene(const SceneGenOptions& options);

// The encoders, for tests that edit a document one field at a time.
velqa::lesson::SceneValue presentation_value(const velqa::lesson::Presentation& p);
void encode_scene_value(const velqa::lesson::SceneValue& v, std::string& out);
std::string encode_scene_script(const velqa::lesson::SceneScript& s);
// The signature, both lengths, the script, and "TSV1" with the value.
std::string encode_scene_document(const velqa::lesson::SceneScript& s, const velqa::lesson::SceneValue& value);
std::string encode_scene_document(const velqa::lesson::SceneDocument& d);

// A map value from entries in any order (the encoding needs ascending keys).
velqa::lesson::SceneValue scene_map(std::vector<std::pair<std::string, velqa::lesson::SceneValue>> entries);

// ADTS frames (AAC-LC) around seeded payload bytes: `frames` frames at the sampling-frequency
// index and channel configuration given, with a CRC word (9-byte headers) when `crc`.
std::string synthetic_adts(std::uint64_t seed, std::size_t frames, std::size_t payload, std::uint8_t rate_index = 3,
                           std::uint8_t channels = 1, bool crc = false);

// Runs a program (no shell) and gives its standard output, or an error naming it.
std::expected<std::string, std::string> run_program(const std::vector<std::string>& argv);

// AAC-LC ADTS of a 48 kHz mono tone of `samples` samples, encoded by ffmpeg.
std::expected<std::string, std::string> ffmpeg_tone_adts(std::uint64_t samples, double hertz = 440);

}  // namespace lesson_gen
