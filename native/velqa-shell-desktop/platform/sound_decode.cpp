/*
 * Lets libsndfile decode a sound from memory by giving it callbacks that act on a byte span and a
 * position. open builds the decoder, and the Memory inside it is the user pointer of the
 * callbacks; read then pulls samples through them, and the destructor closes the handle. The
 * position stays between 0 and the byte count, which mem_read relies on for its clamp.
 */
#include "velqa-shell-desktop/platform/sound_decode.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace velqa::shell {

namespace {

using Memory = SoundDecoder::Memory;

sf_count_t mem_len(void* user) { return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size()); }

sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<Memory*>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->pos + offset : size + offset;
    m->pos = std::clamp<sf_count_t>(to, 0, size);
    return m->pos;
}

sf_count_t mem_read(void* ptr, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, size - m->pos);
    if (n > 0) std::memcpy(ptr, m->bytes.data() + m->pos, static_cast<std::size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t mem_tell(void* user) { return static_cast<Memory*>(user)->pos; }

}  // namespace

std::unique_ptr<SoundDecoder> SoundDecoder::open(std::span<const std::uint8_t> bytes) {
    // Allocated before the open call, so the address of mem_ given to the library stays put when
    // the pointer is returned.
    std::unique_ptr<SoundDecoder> d(new SoundDecoder());
    d->mem_.bytes = bytes;
    SF_VIRTUAL_IO io = {mem_len, mem_seek, mem_read, mem_write, mem_tell};
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &d->mem_);
    if (!f) return nullptr;
    if (info.channels < 1 || info.samplerate < 1) {
        // file_ is still null here, so the destructor will not close the handle a second time.
        sf_close(f);
        return nullptr;
    }
    d->file_ = f;
    d->rate_ = static_cast<std::uint32_t>(info.samplerate);
    d->channels_ = static_cast<std::uint32_t>(info.channels);
    return d;
}

SoundDecoder::~SoundDecoder() {
    if (file_) sf_close(static_cast<SNDFILE*>(file_));
}

std::size_t SoundDecoder::read(std::span<std::int16_t> out) {
    // Whole frames only: 5 slots of stereo give 2 frames, so at most 4 values. open has ensured
    // that channels_ is at least 1.
    const sf_count_t frames = static_cast<sf_count_t>(out.size() / channels_);
    if (frames == 0) return 0;
    const sf_count_t got = sf_readf_short(static_cast<SNDFILE*>(file_), out.data(), frames);
    return got > 0 ? static_cast<std::size_t>(got) * channels_ : 0;
}

}  // namespace velqa::shell
