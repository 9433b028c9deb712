// libFuzzer target: GREC records (and the identity hashes of what decodes) and FEN texts.
#include "velqa-tsb/grec.hpp"
#include "velqa-tsb/position_key.hpp"
#include "velqa-tsb/record_identity.hpp"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    if (auto rec = decode_grec_record(ByteView(data, size))) (void)record_identity_hashes(*rec);
    if (auto board = parse_fen_to_board(std::string_view(reinterpret_cast<const char*>(data), size)))
        (void)tsb_position_key(board->board, true);
    return 0;
}
