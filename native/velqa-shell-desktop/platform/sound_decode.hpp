// A decoder over sound-file bytes held in memory (WAV, FLAC, Ogg Vorbis: what libsndfile
// reads; the format is found from the data). The bytes must outlive the decoder. One
// decoder belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace velqa::shell {

class SoundDecoder {
public:
    // nullptr when the bytes are not a sound file the library reads.
    static std::unique_ptr<SoundDecoder> open(std::span<const std::uint8_t> bytes);
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    std::uint32_t sample_rate() const { return rate_; }
    std::uint32_t channels() const { return channels_; }
    // Interleaved 16-bit values, up to out.size() of them (whole frames); 0 at the end.
    std::size_t read(std::span<std::int16_t> out);

    struct Memory {
        std::span<const std::uint8_t> bytes;
        std::int64_t pos = 0;
    };

private:
    SoundDecoder() = default;
    Memory mem_;
    void* file_ = nullptr;  // SNDFILE*, kept out of the header
    std::uint32_t rate_ = 0;
    std::uint32_t channels_ = 0;
};

}  // namespace velqa::shell
