// The 4,224-byte prologue of every container.
//   [0,128)     file header: magic(8) version(u16) reserved1(u16) header_len(u32) flags(u32)
//               aead_suite(u16) reserved2(u16) file_id(16) created_unix_ms(u64) slot_area_a(u64)
//               slot_area_b(u64) first_frame(u64) zero(52) crc32(u32 of bytes 0..123)
//   [128,2176)  key-slot area A, [2176,4224) key-slot area B, each:
//               "TSLT" generation(u64) count(u16) count x [type(u8) flags(u8) len(u16) body] zero.. crc32@2044
// Integers are little-endian; CRC-32 is zlib's.
#pragma once

#include <array>
#include <cstdint>

namespace velqa::tsb::header_format {

inline constexpr std::array<std::uint8_t, 8> kMagic = {0x89, 'T', 'S', 'B', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint32_t kHeaderLen = 128;
inline constexpr std::uint64_t kSlotAreaAOffset = 128;
inline constexpr std::uint64_t kSlotAreaBOffset = 2176;
inline constexpr std::uint64_t kFirstFrameOffset = 4224;
inline constexpr std::size_t kHeaderCrcAt = 124;

inline constexpr std::uint32_t kFlagEncrypted = 1u << 0;
inline constexpr std::uint32_t kFlagReadOnly = 1u << 2;
inline constexpr std::uint16_t kAeadXChaCha20Poly1305 = 1;

inline constexpr std::size_t kSlotAreaLen = 2048;
inline constexpr std::size_t kSlotAreaCrcAt = 2044;
inline constexpr std::array<std::uint8_t, 4> kSlotAreaMagic = {'T', 'S', 'L', 'T'};
inline constexpr std::size_t kSlotsStart = 14;
inline constexpr std::size_t kSlotHeadLen = 4;

inline constexpr std::uint8_t kSlotTypeNone = 0;
inline constexpr std::uint8_t kSlotTypePassword = 2;
// m_cost_kib(u32) t_cost(u32) lanes(u8) salt(16) nonce(24) wrapped data key(48)
inline constexpr std::size_t kPasswordBodyLen = 97;
inline constexpr std::size_t kWrappedKeyLen = 48;

// Start of the associated data of every wrapped data key (label then file_id, 29 bytes).
// Files depend on these bytes: they can never change.
inline constexpr std::array<std::uint8_t, 13> kSlotLabel = {'t', 's', 'b', '-', 'k', 'e', 'y',
                                                            's', 'l', 'o', 't', '-', '1'};

// Start of the associated data of every sealed frame (prefix, file_id, frame header bytes
// 0..23: 44 bytes). Files depend on these bytes: they can never change.
inline constexpr std::array<std::uint8_t, 4> kFrameAdPrefix = {'T', 'S', 'B', 'F'};

// Parameters of every new password slot, and the bounds accepted when reading one.
inline constexpr std::uint32_t kNewSlotMemoryKib = 32'768;
inline constexpr std::uint32_t kNewSlotPasses = 3;
inline constexpr std::uint8_t kNewSlotLanes = 1;

}  // namespace velqa::tsb::header_format
