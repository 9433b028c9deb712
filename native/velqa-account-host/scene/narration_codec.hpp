// libavcodec and libavutil for the scene lesson's narration, opened at the first decoding
// instead of at the program's start (libavcodec alone brings about a hundred libraries the
// loader would map and relocate in every process). The functions the AAC decoder calls, taken
// from the libraries by name; ffmpeg's headers give their types.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <expected>
#include <string>

namespace velqa::accounthost {

inline constexpr const char* kAvcodecLibraryFile = "libavcodec.so.59";
inline constexpr const char* kAvutilLibraryFile = "libavutil.so.57";

struct NarrationCodec {
    // libavutil
    decltype(&::av_log_set_level) av_log_set_level = nullptr;
    decltype(&::av_mallocz) av_mallocz = nullptr;
    decltype(&::av_channel_layout_default) av_channel_layout_default = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::av_frame_unref) av_frame_unref = nullptr;
    // libavcodec
    decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_new_packet) av_new_packet = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
};

// Opens those files and takes every function; the error names the file or the missing function.
// The libraries' own log lines are turned off (they would follow every refused input).
std::expected<NarrationCodec, std::string> load_narration_codec(const std::string& avcodec_file,
                                                                const std::string& avutil_file);

// libavcodec.so.59 and libavutil.so.57, opened by the first call of any thread (the others wait
// for it) and kept for the process; a failure is kept too, and given to every later call.
const std::expected<NarrationCodec, std::string>& narration_codec();

}  // namespace velqa::accounthost
