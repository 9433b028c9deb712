// ADTS framing of a narration segment: frames are found and checked, not decoded.
#include "velqa-lesson/scene.hpp"
#include "velqa-lesson/scene_format.hpp"

namespace velqa::lesson {

namespace {

// Indexed by the header's 4-bit rate field; `read_header` refuses indexes above 12, so a lookup
// stays inside the table.
constexpr std::uint32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};

struct AdtsHeader {
    std::size_t header = 0, length = 0;
    std::uint8_t rate_index = 0, channels = 0;
};

// Needs `at` <= b.size(), or the subtraction would wrap. Yields nothing for a header that is cut
// short or of another kind.
std::optional<AdtsHeader> read_header(std::span<const std::uint8_t> b, std::size_t at) {
    if (b.size() - at < 7) return std::nullopt;
    const std::uint8_t* h = b.data() + at;
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xF0) return std::nullopt;  // sync, MPEG-4, layer 0
    if ((h[2] >> 6) != 1) return std::nullopt;                        // profile 01: AAC-LC
    AdtsHeader out;
    out.rate_index = (h[2] >> 2) & 0x0F;
    // The channel field straddles two bytes: its high bit ends h[2] and its low two bits begin
    // h[3].
    out.channels = std::uint8_t(((h[2] & 1) << 2) | (h[3] >> 6));
    if (out.rate_index > 12 || (out.channels != 1 && out.channels != 2)) return std::nullopt;
    if ((h[6] & 3) != 0) return std::nullopt;  // one raw data block
    out.header = (h[1] & 1) ? 7 : 9;           // protection absent: no CRC
    // A 13-bit length in pieces of 2, 8 and 3 bits, header included: 0, 0x20 and 3 give 256 + 3 =
    // 259.
    out.length = (std::size_t(h[3] & 3) << 11) | (std::size_t(h[4]) << 3) | (h[5] >> 5);
    // A frame must carry payload and end inside the buffer. This also makes the caller's loop
    // advance each time.
    if (out.length <= out.header || out.length > b.size() - at) return std::nullopt;
    return out;
}

}  // namespace

std::expected<AacPackets, SceneError> decode_scene_aac_packets(std::span<const std::uint8_t> bytes) {
    const auto bad = std::unexpected(SceneError::AacPackets);
    if (bytes.size() < 7) return bad;
    const auto first = read_header(bytes, 0);
    if (!first) return bad;
    AacPackets out;
    out.sample_rate = kRates[first->rate_index];
    out.channels = first->channels;
    // Packs object type 2 (AAC-LC) in 5 bits, then rate index and channels in 4 bits each: 48000
    // Hz stereo (index 3) gives 0x11 0x90.
    out.audio_specific_config = {std::uint8_t(0x10 | (first->rate_index >> 1)),
                                 std::uint8_t(((first->rate_index & 1) << 7) | (first->channels << 3))};
    // The smallest frame has 8 bytes, which bounds the list before it grows.
    out.frames.reserve(std::min(bytes.size() / 8, scene_format::kMaxAacFrames));
    std::size_t at = 0;
    for (auto h = first; at < bytes.size();) {
        if (at > 0) {
            h = read_header(bytes, at);
            // One configuration describes the whole segment, so a change of rate or channels
            // midway fails it, as do stray bytes after the last frame.
            if (!h || h->rate_index != first->rate_index || h->channels != first->channels) return bad;
        }
        if (out.frames.size() == scene_format::kMaxAacFrames) return bad;
        // Offsets into the caller's bytes: the whole frame first, then its payload without the
        // header.
        out.frames.push_back({{at, at + h->length}, {at + h->header, at + h->length}});
        at += h->length;
    }
    return out;
}

}  // namespace velqa::lesson
