// Scene documents: one binary file of at most 16 MiB holding a scene lesson's script (the
// positions of the lesson tree, the narration segments and images it uses, the timed cues
// that drive the board) and its presentation (presentation.hpp). Layout in scene_format.hpp.
//
// A document is never trusted: every count, length and reference is bounded before use, and
// a document that breaks any rule is refused whole with the text of the failing section
// (scene_error.hpp); no partial document is returned. Memory follows only counts checked
// against the bytes left. A `SceneDocument` owns its data, holds no view of the input and is
// read-only once decoded; all functions here are pure and may run on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-lesson/be_cursor.hpp"
#include "velqa-lesson/presentation.hpp"
#include "velqa-lesson/scene_error.hpp"

namespace velqa::lesson {

using SceneId = std::array<std::uint8_t, 16>;
using SceneDigest = std::array<std::uint8_t, 32>;

// One node of the lesson tree; list index = position index.
struct ScenePosition {
    SceneId id{};
    std::uint32_t parent = 0xFFFF'FFFF;  // parent index, or FF FF FF FF for a root
    std::uint8_t mainline = 0;
    std::array<char, 4> uci{};  // four zero bytes for a root
    std::string fen;
    bool is_root() const { return parent == 0xFFFF'FFFF; }
    friend bool operator==(const ScenePosition&, const ScenePosition&) = default;
};

// Kind 2: a narration audio segment covering the ticks start..end of the scene.
struct SceneAudio {
    std::uint8_t codec = 1;  // 1 AAC-LC in ADTS frames of 1,024 samples; 2 other (48 kHz)
    std::uint32_t sample_rate = 48'000;
    std::uint8_t channels = 1;
    std::uint64_t start = 0, end = 0, decode_from = 0;
    std::uint32_t lead_in = 0, trail = 0;
    std::vector<std::uint8_t> config;  // for codec 1 the 2-byte AudioSpecificConfig
    friend bool operator==(const SceneAudio&, const SceneAudio&) = default;
};
// Kind 3: an image.
struct SceneImage {
    std::uint8_t format = 1;  // 1 PNG, 2 JPEG, 3 WebP
    std::uint32_t width = 1, height = 1;
    friend bool operator==(const SceneImage&, const SceneImage&) = default;
};

// An object the scene uses, stored and fetched apart from the document by its number.
struct SceneObject {
    std::uint32_t number = 1;
    std::variant<SceneAudio, SceneImage> detail;
    std::uint32_t stored_bytes = 0;
    SceneDigest sha256{};

    std::uint8_t kind() const { return detail.index() == 0 ? 2 : 3; }
    const SceneAudio* audio() const { return std::get_if<SceneAudio>(&detail); }
    const SceneImage* image() const { return std::get_if<SceneImage>(&detail); }
    friend bool operator==(const SceneObject&, const SceneObject&) = default;
};

// Cue parts by kind; positions are position indexes, squares board points rank * 9 + file.
struct MoveCue {  // kind 1
    std::uint32_t from = 0, to = 0;
    std::uint64_t anim_start = 0, anim_end = 0;
    std::uint16_t ordinal = 1;
    friend bool operator==(const MoveCue&, const MoveCue&) = default;
};
struct ResetCue {  // kind 2
    std::uint32_t position = 0;
    std::uint8_t mode = 0;
    friend bool operator==(const ResetCue&, const ResetCue&) = default;
};
struct ArrowCue {  // kind 3
    std::uint32_t position = 0;
    std::uint8_t from_square = 0, to_square = 1, style = 0;
    friend bool operator==(const ArrowCue&, const ArrowCue&) = default;
};
struct CircleCue {  // kind 4
    std::uint32_t position = 0;
    std::uint8_t square = 0, style = 0;
    friend bool operator==(const CircleCue&, const CircleCue&) = default;
};
struct TextCue {  // kind 5
    std::string text;
    friend bool operator==(const TextCue&, const TextCue&) = default;
};
// Kinds 6 to 9 are read and checked with the script, but no accepted document holds one.
struct FlaggedTextCue {  // kind 6
    std::string text;
    std::uint8_t flag = 0;
    friend bool operator==(const FlaggedTextCue&, const FlaggedTextCue&) = default;
};
struct ImageCue {  // kind 7
    std::uint32_t object = 0;
    std::uint16_t x = 0, y = 0, width = 1, height = 1;
    std::uint8_t byte = 0;
    friend bool operator==(const ImageCue&, const ImageCue&) = default;
};
struct ByteCue {  // kind 8
    std::uint8_t value = 0;
    friend bool operator==(const ByteCue&, const ByteCue&) = default;
};
struct CountCue {  // kind 9
    std::uint16_t value = 1;
    friend bool operator==(const CountCue&, const CountCue&) = default;
};

enum class SceneCueKind : std::uint8_t { Move = 1, Reset, Arrow, Circle, Text, FlaggedText, Image, Byte, Count };

// One timed event; list index = cue index.
struct SceneCue {
    SceneId id{};
    std::uint64_t start = 0, end = 1;
    // In SceneCueKind order: the variant index is the kind minus 1.
    std::variant<MoveCue, ResetCue, ArrowCue, CircleCue, TextCue, FlaggedTextCue, ImageCue, ByteCue, CountCue> detail;

    SceneCueKind kind() const { return SceneCueKind(detail.index() + 1); }
    friend bool operator==(const SceneCue&, const SceneCue&) = default;
};

// The script: header fields and the three lists in file order.
struct SceneScript {
    std::uint64_t total_ticks = 0;
    SceneDigest renderer_profile_sha256{};
    SceneId script_id{};
    std::uint32_t asset_rev = 0;
    std::vector<ScenePosition> positions;
    std::vector<SceneObject> objects;  // ascending numbers
    std::vector<SceneCue> cues;        // ascending starts
    friend bool operator==(const SceneScript&, const SceneScript&) = default;
};

// A decoded and checked document: the script and its presentation.
struct SceneDocument : SceneScript {
    Presentation presentation;
    friend bool operator==(const SceneDocument&, const SceneDocument&) = default;
};

// Decodes and checks one document; the first failing step gives its section's error.
std::expected<SceneDocument, SceneError> decode_scene_document(std::span<const std::uint8_t> bytes,
                                                               SceneWhy* why = nullptr);

// A script text: u16 length L (1..limit), L bytes of UTF-8 with no character below U+0020
// or in U+007F..U+009F. Fails with SceneError::Script.
std::expected<std::string, SceneError> read_scene_text(BeCursor& cursor, std::size_t limit, SceneWhy* why = nullptr);

// The checks of the script alone (header ranges, the lesson tree and its FENs, the tiling of
// the audio segments, each cue's rules). Fails with SceneError::Script.
std::expected<void, SceneError> validate_scene_script(const SceneScript& script, SceneWhy* why = nullptr);

// validate_scene_script again (its failure stays SceneError::Script), then the presentation's
// ranges and its cross-checks against the script: motions, marks, the cue chain of the board
// and the layers (SceneError::Presentation).
std::expected<void, SceneError> check_scene_document(const SceneDocument& document, SceneWhy* why = nullptr);

// 1..128 bytes, each an ASCII letter, digit, "-" or "_".
bool is_style_name(std::string_view text);

// 32 lower-case hex digits, two a byte in byte order.
std::string position_id_hex(const SceneId& id);

// A byte range [begin, end) of the input.
struct ByteRange {
    std::size_t begin = 0, end = 0;
    std::size_t size() const { return end - begin; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
struct AacFrame {
    ByteRange frame;    // header included
    ByteRange payload;  // after the 7- or 9-byte header
    friend bool operator==(const AacFrame&, const AacFrame&) = default;
};
// An audio segment split into its ADTS frames; every frame has the same rate and channels.
struct AacPackets {
    std::vector<AacFrame> frames;
    std::uint32_t sample_rate = 0;
    std::array<std::uint8_t, 2> audio_specific_config{};
    std::uint8_t channels = 0;
};

// Splits AAC-LC ADTS bytes (with or without CRC) into frames that end exactly at the end of
// the input, at most 2,000,000 of them. Fails with SceneError::AacPackets.
std::expected<AacPackets, SceneError> decode_scene_aac_packets(std::span<const std::uint8_t> bytes);

}  // namespace velqa::lesson
