// A prepared scene as lesson playback's threads see it: the verified release (its scene and
// object reader), the object table in object order (narration segments and pictures), the
// scene's length in 48 kHz samples, and the session's job token, whose liveness every
// thread checks between its steps.
//
// Shared (shared_ptr) by the session, the clock, the audio thread, the image worker and the
// fetch thread; read-only after it is made, except for the release's own cache, which is
// thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "velqa-base/job.hpp"
#include "velqa-content/scene_release.hpp"

namespace velqa::accounthost {

// A scene lesson's one-byte failure; 255 is none.
enum class ScenePlaybackError : std::uint8_t { Access = 0, Decode = 1, Output = 2, Worker = 3 };
inline constexpr std::uint8_t kSceneNoError = 255;

// A narration segment: timeline samples start..end (end exclusive), where decoding begins,
// the encoder's priming and padding frames, and the codec's description.
struct SceneAudioSegment {
    std::uint64_t start = 0, end = 0, decode_start = 0;
    std::uint32_t priming = 0, padding = 0;
    std::uint8_t codec = 1;  // 1 AAC-LC, the only one played
    std::uint32_t sample_rate = 48'000;
    std::uint8_t channels = 1;
    std::vector<std::uint8_t> config;  // the AudioSpecificConfig, 2 bytes when sound
    std::uint32_t object = 0;
};
struct SceneImageEntry {
    std::uint32_t width = 0, height = 0;
    std::uint8_t format = 1;  // 1 PNG, 2 JPEG, 3 WebP
    std::uint32_t object = 0;
};
using SceneObjectEntry = std::variant<SceneAudioSegment, SceneImageEntry>;

struct SceneSource {
    content::SceneReleaseHandle release;
    std::vector<SceneObjectEntry> objects;  // ascending object index
    std::uint64_t length = 0;               // samples at 48 kHz
    base::JobToken token;
};

// The table and length from the release's scene.
std::shared_ptr<SceneSource> make_scene_source(content::SceneReleaseHandle release, base::JobToken token);

std::uint32_t scene_object_index(const SceneObjectEntry& entry);
// The entry of an object index (binary search), or none.
const SceneObjectEntry* find_scene_object(const SceneSource& source, std::uint32_t index);

bool scene_source_live(const SceneSource& source);

// An object's content (its stored form unwrapped), kept alive by the shared bytes.
struct SceneObjectBytes {
    content::SharedBytes stored;
    std::span<const std::uint8_t> content;
};
// The object's bytes through the release (which may wait for a fetch); none when the object
// is missing, failed its checks, or the source's waiters were released.
std::optional<SceneObjectBytes> request_scene_object_bytes(SceneSource& source, std::uint32_t index);

// Makes every waiting object request return at once and ends the object reads; the guard,
// which the session shares, and the document stay good.
void scene_source_release_waiters(SceneSource& source);

}  // namespace velqa::accounthost
