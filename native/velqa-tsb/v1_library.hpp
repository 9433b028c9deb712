// Version-1 libraries: frame-based libraries opened read only, to be copied into paged ones.
// The decoders below are strict (every count checked against the bytes left, nothing may
// follow the last field) and never throw.
#pragma once

#include "velqa-tsb/error.hpp"
#include "velqa-tsb/record_identity.hpp"
#include "velqa-tsb/storage.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace velqa::tsb {

TsbResult<std::vector<V1MetaRow>> decode_v1_meta_frame(ByteView payload);

// A decoded GAMES frame: its payload and where each game's GREC record lies in it. Shared
// by reference count, so an index dropped from a cache stays valid while it is read.
struct GamesIndex {
    std::shared_ptr<const Bytes> payload;
    std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> records;  // game_ord -> (offset, length)
};

TsbResult<GamesIndex> decode_v1_games_frame(std::shared_ptr<const Bytes> payload);

struct PosidxBlock {
    std::uint64_t key = 0;       // first 8 bytes of a position key
    std::uint16_t key_tail = 0;  // the next 2
    std::uint16_t key_part3 = 0;
    std::uint64_t number1 = 0;
    std::uint32_t number2 = 0;  // low 32 bits kept
    bool operator==(const PosidxBlock&) const = default;
};

struct PosidxRun {
    std::uint64_t run_id = 0;
    std::uint8_t sign = 0;  // 0, 1 or 2
    std::uint8_t byte1 = 0;
    bool flag = false;
    std::uint32_t number1 = 0;  // low 32 bits kept
    std::uint32_t number2 = 0;
    std::vector<PosidxBlock> blocks;  // strictly increasing by (key, key_tail, key_part3)
    std::vector<std::uint64_t> list;
    bool operator==(const PosidxRun&) const = default;
};

TsbResult<PosidxRun> decode_v1_posidx_run(ByteView payload);

// The ordinals still waiting for indexing, increasing, repeats collapsed.
TsbResult<std::vector<std::uint32_t>> decode_posidx_pending(ByteView value);

}  // namespace velqa::tsb
