// The two sound test modes of VELQA_TEST, run by the program's entry before any window
// exists; each writes WAV files and prints one line, and the entry then ends the program
// with status 0. Write errors are ignored, as a test mode has no one to tell.
//   "audio_dump":   the piece-contact clink -> tarsu_clink.wav, the shatter -> tarsu_impact.wav
//   "launch_audio": the 7 s of sound of the launch intro -> tarsu_launch.wav
// The folder is /tmp in the program; tests pass their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velqa::shell {

class SamplePack;

inline constexpr std::size_t kLaunchAudioSamples = 308700;  // 7 s at 44,100 Hz
inline constexpr float kLaunchAudioPeak = 0.95f;

// Returns the line printed on standard output.
std::string run_audio_dump(const std::filesystem::path& dir = "/tmp");
std::string run_launch_audio(SamplePack& pack, const std::filesystem::path& dir = "/tmp");

// The launch render itself: 360 world steps of 1/60 s, every cue mixed or synthesised
// into a 308,700-sample buffer at the frame it was queued. Not yet scaled.
std::vector<float> render_launch_audio(SamplePack& pack);
// Scales the buffer down to a peak of 0.95 when it is louder; returns the peak before.
float limit_launch_peak(std::vector<float>& buffer);

}  // namespace velqa::shell
