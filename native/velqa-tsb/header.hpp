// The file header and the key slots of the prologue: encoding, decoding, the choice
// between the two key-slot areas, and the password slots that wrap the data key.
#pragma once

#include "velqa-tsb/crypto.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/error.hpp"
#include "velqa-tsb/storage.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace velqa::tsb {

struct FileHeader {
    std::uint16_t version = 3;
    std::uint16_t reserved1 = 0;
    std::uint32_t flags = 0;
    Uuid file_id{};
    std::uint64_t created_unix_ms = 0;

    bool encrypted() const;
    bool read_only() const;
    bool operator==(const FileHeader&) const = default;
};

TsbResult<FileHeader> parse_file_header(ByteView bytes128);
std::array<std::uint8_t, 128> encode_file_header(const FileHeader& h);

enum class KeySlotKind : std::uint8_t { None, Password, Other };

struct PasswordSlot {
    std::uint32_t m_cost_kib = 0;
    std::uint32_t t_cost = 0;
    std::uint8_t lanes = 0;
    std::array<std::uint8_t, 16> salt{};
    Nonce24 nonce{};
    std::array<std::uint8_t, 48> wrapped{};
    bool operator==(const PasswordSlot&) const = default;
};

// One key slot. Other slots (unknown types) are kept as raw bytes and written back unchanged.
struct KeySlot {
    KeySlotKind kind = KeySlotKind::None;
    PasswordSlot password;   // Password
    std::uint8_t type = 0;   // Other: its type byte
    std::uint8_t flags = 0;  // Other: its flags byte
    Bytes body;              // Other: its body

    static KeySlot none() { return KeySlot{}; }
};

bool key_slots_equal(const std::vector<KeySlot>& a, const std::vector<KeySlot>& b);

enum class SlotArea : std::uint8_t { A, B };

// The slots of the area read or written last, with its generation.
struct KeySlotState {
    std::vector<KeySlot> slots;
    std::uint64_t generation = 0;
    SlotArea current = SlotArea::A;
};

TsbResult<std::array<std::uint8_t, 2048>> encode_key_slot_area(const std::vector<KeySlot>& slots,
                                                               std::uint64_t generation);
// None when the area is unusable (bad magic or CRC, generation 0, malformed slots).
std::optional<std::pair<std::vector<KeySlot>, std::uint64_t>> decode_key_slot_area(ByteView area2048);
// The usable area with the higher generation (A on a tie); KeySlotCorrupt when neither is.
TsbResult<KeySlotState> choose_key_slot_area(ByteView area_a, ByteView area_b);

struct Prologue {
    FileHeader header;
    KeySlotState key_slots;
    std::uint64_t store_len = 0;
};

TsbResult<Prologue> read_container_prologue(ContainerStorage& storage);

// What a caller asks for when a slot is made. The password copy is wiped on destruction.
struct KeySlotSpec {
    KeySlotKind kind = KeySlotKind::None;
    std::uint32_t m_cost_kib = 32'768;
    std::uint32_t t_cost = 3;
    std::string password;

    static KeySlotSpec none() { return {}; }
    static KeySlotSpec with_password(std::string_view pw);
    KeySlotSpec() = default;
    KeySlotSpec(const KeySlotSpec&) = default;
    KeySlotSpec& operator=(const KeySlotSpec&) = default;
    ~KeySlotSpec();
};

TsbResult<KeySlot> build_key_slot(const Uuid& file_id, const KeySlotSpec& spec, const Key32& data_key,
                                  EntropySource& entropy);
// The data key, or none when the tag does not verify.
std::optional<SecretKey32> unwrap_data_key(const Key32& kek, const PasswordSlot& slot, const Uuid& file_id);

}  // namespace velqa::tsb
