/*
 * Puts the sound files into the executable at assembly time and hands them out as byte spans
 * without copying. Each file lies between two labels emitted by an assembler block; the extern
 * declarations make those labels visible to C++, two parallel tables map a sample index to them,
 * and the ambient track has its own pair. Built without VELQA_SOUNDS_DIR, the same two functions
 * return empty spans, so callers link either way. Adding a sample means changing the assembler
 * list, the declarations, both tables and kEmbeddedSampleCount together.
 */
#include "velqa-shell-desktop/platform/sound_assets.hpp"

#include <array>

namespace velqa::shell {

#ifdef VELQA_SOUNDS_DIR
// Each file between a start and an end symbol, straight from the generator's output; an
// assembler include keeps the compile fast whatever the files weigh.
#define VELQA_SOUND_INCBIN(sym, file)                                 \
    asm(".section .rodata\n.balign 16\n.global " #sym "_start\n" #sym \
        "_start:\n"                                                   \
        ".incbin \"" VELQA_SOUNDS_DIR "/" file "\"\n.global " #sym "_end\n" #sym "_end:\n.previous\n");
// The end label follows the last byte directly, and the padding for .balign comes before the next
// start label, so it is not counted in a length. .previous returns to the section that was active
// before, which keeps what follows out of .rodata.
VELQA_SOUND_INCBIN(velqa_sound_0, "sample-00.wav")
VELQA_SOUND_INCBIN(velqa_sound_1, "sample-01.wav")
VELQA_SOUND_INCBIN(velqa_sound_2, "sample-02.wav")
VELQA_SOUND_INCBIN(velqa_sound_3, "sample-03.wav")
VELQA_SOUND_INCBIN(velqa_sound_4, "sample-04.wav")
VELQA_SOUND_INCBIN(velqa_sound_5, "sample-05.wav")
VELQA_SOUND_INCBIN(velqa_sound_6, "sample-06.wav")
VELQA_SOUND_INCBIN(velqa_sound_7, "sample-07.wav")
VELQA_SOUND_INCBIN(velqa_sound_8, "sample-08.wav")
VELQA_SOUND_INCBIN(velqa_sound_9, "sample-09.wav")
VELQA_SOUND_INCBIN(velqa_sound_10, "sample-10.wav")
VELQA_SOUND_INCBIN(velqa_sound_11, "sample-11.wav")
VELQA_SOUND_INCBIN(velqa_sound_12, "sample-12.wav")
VELQA_SOUND_INCBIN(velqa_sound_13, "sample-13.wav")
VELQA_SOUND_INCBIN(velqa_sound_14, "sample-14.wav")
VELQA_SOUND_INCBIN(velqa_sound_15, "sample-15.wav")
VELQA_SOUND_INCBIN(velqa_sound_16, "sample-16.wav")
VELQA_SOUND_INCBIN(velqa_sound_ambient, "ambient.flac")
extern "C" {
// C linkage keeps the names unmangled so that they match the labels. They are arrays because the
// label's address is what is wanted; a pointer declaration would read the file's first bytes as an
// address.
extern const std::uint8_t velqa_sound_0_start[], velqa_sound_0_end[];
extern const std::uint8_t velqa_sound_1_start[], velqa_sound_1_end[];
extern const std::uint8_t velqa_sound_2_start[], velqa_sound_2_end[];
extern const std::uint8_t velqa_sound_3_start[], velqa_sound_3_end[];
extern const std::uint8_t velqa_sound_4_start[], velqa_sound_4_end[];
extern const std::uint8_t velqa_sound_5_start[], velqa_sound_5_end[];
extern const std::uint8_t velqa_sound_6_start[], velqa_sound_6_end[];
extern const std::uint8_t velqa_sound_7_start[], velqa_sound_7_end[];
extern const std::uint8_t velqa_sound_8_start[], velqa_sound_8_end[];
extern const std::uint8_t velqa_sound_9_start[], velqa_sound_9_end[];
extern const std::uint8_t velqa_sound_10_start[], velqa_sound_10_end[];
extern const std::uint8_t velqa_sound_11_start[], velqa_sound_11_end[];
extern const std::uint8_t velqa_sound_12_start[], velqa_sound_12_end[];
extern const std::uint8_t velqa_sound_13_start[], velqa_sound_13_end[];
extern const std::uint8_t velqa_sound_14_start[], velqa_sound_14_end[];
extern const std::uint8_t velqa_sound_15_start[], velqa_sound_15_end[];
extern const std::uint8_t velqa_sound_16_start[], velqa_sound_16_end[];
extern const std::uint8_t velqa_sound_ambient_start[], velqa_sound_ambient_end[];
}

namespace {
std::span<const std::uint8_t> between(const std::uint8_t* a, const std::uint8_t* b) {
    return {a, static_cast<std::size_t>(b - a)};
}
}  // namespace

std::span<const std::uint8_t> embedded_sample_wav(std::size_t index) {
    // Position is the sample index: entry 3 is sample-03.wav.
    static constexpr std::array<const std::uint8_t*, kEmbeddedSampleCount + 1> kStarts = {
        velqa_sound_0_start,  velqa_sound_1_start,  velqa_sound_2_start,
        velqa_sound_3_start,  velqa_sound_4_start,  velqa_sound_5_start,
        velqa_sound_6_start,  velqa_sound_7_start,  velqa_sound_8_start,
        velqa_sound_9_start,  velqa_sound_10_start, velqa_sound_11_start,
        velqa_sound_12_start, velqa_sound_13_start, velqa_sound_14_start,
        velqa_sound_15_start, velqa_sound_16_start, nullptr};
    // Must keep the order of kStarts: a mismatched pair would give a wrong length, and an end
    // below its start would wrap to a huge size_t.
    static constexpr std::array<const std::uint8_t*, kEmbeddedSampleCount + 1> kEnds = {
        velqa_sound_0_end,  velqa_sound_1_end,  velqa_sound_2_end,
        velqa_sound_3_end,  velqa_sound_4_end,  velqa_sound_5_end,
        velqa_sound_6_end,  velqa_sound_7_end,  velqa_sound_8_end,
        velqa_sound_9_end,  velqa_sound_10_end, velqa_sound_11_end,
        velqa_sound_12_end, velqa_sound_13_end, velqa_sound_14_end,
        velqa_sound_15_end, velqa_sound_16_end, nullptr};
    // Index 17 would reach the null slot and larger ones would run past the tables.
    if (index >= kEmbeddedSampleCount) return {};
    return between(kStarts[index], kEnds[index]);
}

std::span<const std::uint8_t> embedded_ambient_track() {
    return between(velqa_sound_ambient_start, velqa_sound_ambient_end);
}
#else
std::span<const std::uint8_t> embedded_sample_wav(std::size_t) { return {}; }
std::span<const std::uint8_t> embedded_ambient_track() { return {}; }
#endif

}  // namespace velqa::shell
