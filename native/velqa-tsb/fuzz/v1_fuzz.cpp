// libFuzzer target: the version-1 library decoders (META, GAMES, POSIDX, "posidx.pending",
// LIBINFO, FOLDERS). Seeds: fuzz/seeds/{meta,games,posidx,pending,libinfo,folders}.bin.
#include "velqa-tsb/folders.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/v1_library.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    const ByteView in(data, size);
    (void)decode_v1_meta_frame(in);
    // The decoder takes a shared buffer, so the raw input is copied into one first.
    auto games = decode_v1_games_frame(std::make_shared<const Bytes>(in.begin(), in.end()));
    if (games) {
        // Each entry is an offset and a length into the payload; a range ending past the payload
        // counts as a crash.
        for (const auto& [ord, at] : games->records)
            if (at.first + at.second > games->payload->size()) std::abort();
    }
    (void)decode_v1_posidx_run(in);
    (void)decode_posidx_pending(in);
    auto info = decode_libinfo_frame(in);
    // An encoding that fails to decode aborts as well, since an error never equals a value.
    if (info && decode_libinfo_frame(encode_libinfo(*info)) != info) std::abort();
    (void)decode_v1_folders_frame(in);
    return 0;
}
