/*
 * Resolves the decoding functions of two shared libraries into one table of pointers and keeps a
 * single result for the whole process. The loader opens both files, fills the table by name and
 * looks at the collected error once, after the last lookup; the accessor runs it with the fixed
 * library names.
 */
#include "velqa-account-host/scene/narration_codec.hpp"

#include "velqa-base/shared_library.hpp"

namespace velqa::accounthost {

std::expected<NarrationCodec, std::string> load_narration_codec(const std::string& avcodec_file,
                                                                const std::string& avutil_file) {
    auto util = base::SharedLibrary::open(avutil_file);
    if (!util) return std::unexpected(std::move(util.error()));
    auto codec = base::SharedLibrary::open(avcodec_file);
    if (!codec) return std::unexpected(std::move(codec.error()));
    NarrationCodec c;
    std::string error;
// One name serves as both the table's field and the symbol looked up, so the two cannot drift
// apart. All lookups share the same `error`.
#define VELQA_TAKE_AV(lib, name) lib->take(c.name, #name, error)
    VELQA_TAKE_AV(util, av_log_set_level);
    VELQA_TAKE_AV(util, av_mallocz);
    VELQA_TAKE_AV(util, av_channel_layout_default);
    VELQA_TAKE_AV(util, av_frame_alloc);
    VELQA_TAKE_AV(util, av_frame_free);
    VELQA_TAKE_AV(util, av_frame_unref);
    VELQA_TAKE_AV(codec, avcodec_find_decoder);
    VELQA_TAKE_AV(codec, avcodec_alloc_context3);
    VELQA_TAKE_AV(codec, avcodec_open2);
    VELQA_TAKE_AV(codec, avcodec_free_context);
    VELQA_TAKE_AV(codec, avcodec_send_packet);
    VELQA_TAKE_AV(codec, avcodec_receive_frame);
    VELQA_TAKE_AV(codec, av_packet_alloc);
    VELQA_TAKE_AV(codec, av_packet_free);
    VELQA_TAKE_AV(codec, av_new_packet);
    VELQA_TAKE_AV(codec, av_packet_unref);
#undef VELQA_TAKE_AV
    if (!error.empty()) return std::unexpected(std::move(error));
    // The first call through the table, so it comes after the check: a function that was not found
    // could leave its pointer null.
    c.av_log_set_level(AV_LOG_QUIET);
    return c;
}

const std::expected<NarrationCodec, std::string>& narration_codec() {
    // A function-local static: its first initialisation runs once, other threads wait for it.
    static const std::expected<NarrationCodec, std::string> codec = load_narration_codec(kAvcodecLibraryFile,
                                                                                         kAvutilLibraryFile);
    return codec;
}

}  // namespace velqa::accounthost
