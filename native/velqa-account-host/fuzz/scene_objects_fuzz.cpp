// Scene objects from outside: the first byte picks narration (described from its own ADTS
// framing, so the decoder itself is reached) or a picture of one of the three formats
// (described with the size its header states); the rest is the object.
#include <cstddef>
#include <cstdint>
#include <span>

#include "velqa-account-host/scene/scene_audio.hpp"
#include "velqa-account-host/scene/scene_images.hpp"
#include "velqa-image/image_codecs.hpp"
#include "velqa-lesson/scene.hpp"

using namespace velqa;
using namespace velqa::accounthost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t pick = data[0] % 4;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (pick == 0) {
        const auto packets = lesson::decode_scene_aac_packets(bytes);
        if (!packets || packets->frames.size() < 2) return 0;
        SceneAudioSegment s;
        s.channels = packets->channels;
        s.sample_rate = packets->sample_rate;
        s.config.assign(packets->audio_specific_config.begin(), packets->audio_specific_config.end());
        s.priming = 1024;
        s.start = 0;
        s.end = packets->frames.size() * 1024 - 1024;
        SceneDecodeState state;
        (void)decode_scene_segment(s, bytes, state, [] { return true; });
        return 0;
    }
    static constexpr image::ImageCodec kCodecs[] = {image::ImageCodec::Png, image::ImageCodec::Jpeg,
                                                    image::ImageCodec::Webp};
    const auto header = image::read_image_header(kCodecs[pick - 1], bytes);
    if (!header || std::uint64_t(header->width) * header->height > (1u << 22)) return 0;
    (void)decode_scene_image({header->width, header->height, pick, 1}, bytes);
    return 0;
}
