// Decoder of GREC game records (the games of version-1 libraries), strict to the byte:
// reserved bits and values are refused, sizes are checked before allocation, the tree is
// built on an explicit stack (at most 100,000 nodes below the root, 512 deep) and the
// record must end where its tree ends. Nothing writes GREC any more.
#pragma once

#include "velqa-record/record.hpp"
#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/error.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace velqa::tsb {

// One whole record: format version 2, game_id from the record id, the tree with derived or
// explicit node ids. Fails with LimitExceeded for the size, node and depth limits and
// BadSchema for everything else.
TsbResult<record::CanonicalRecord> decode_grec_record(ByteView bytes);

// One node payload for `flags` into a node whose id and move_uci are already set.
TsbStatus decode_grec_node(ByteReader& reader, std::uint8_t flags, record::RecordNode& node);

// BLAKE3("TSB-NID1" | record id | each move u16 LE) reduced mod 36^8, in base 36.
record::NodeId derive_grec_node_id(const Uuid& record_id, std::span<const std::uint16_t> path);

// Unchecked: callers check the square (0..89) and move rules first.
std::string square_name(std::uint8_t square);
std::string packed_move_to_uci(std::uint16_t move);

// The RecordMeta text member a header field id names, or nullptr for non-text and unknown ids.
std::string record::RecordMeta::*grec_text_field(std::uint64_t field_id);

}  // namespace velqa::tsb
