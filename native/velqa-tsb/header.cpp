/*
 * Reads and writes the fixed start of a container file, a 128-byte header and two key slot areas,
 * and wraps the data key under a password. read_container_prologue checks the length, parses the
 * header, then loads both areas and keeps the valid one with the higher generation. Header and
 * areas end in a CRC over the bytes before it, so encoders fill that in last and decoders test it
 * before using the contents. build_key_slot and unwrap_data_key are the two directions of key
 * wrapping and must agree on the associated data, which ties a slot to its file id.
 */
#include "velqa-tsb/header.hpp"

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/header_format.hpp"

#include "velqa-base/wipe.hpp"

#include <algorithm>
#include <cstring>

namespace velqa::tsb {

namespace hf = header_format;

bool FileHeader::encrypted() const { return (flags & hf::kFlagEncrypted) != 0; }
bool FileHeader::read_only() const { return (flags & hf::kFlagReadOnly) != 0; }

TsbResult<FileHeader> parse_file_header(ByteView b) {
    // The length is tested first, so the magic comparison and all fixed offsets below stay inside
    // the buffer.
    if (b.size() < hf::kHeaderLen || !std::equal(hf::kMagic.begin(), hf::kMagic.end(), b.begin()))
        return std::unexpected(TsbError::of(TsbErrorKind::BadMagic));
    FileHeader h;
    h.version = load_u16_le(&b[8]);
    // Tested before the checksum, so a file of another version is reported as unsupported, not as
    // damaged.
    if (h.version < 1 || h.version > 3) return std::unexpected(TsbError::unsupported_major(h.version));
    if (crc32_ieee(b.first(hf::kHeaderCrcAt)) != load_u32_le(&b[hf::kHeaderCrcAt]))
        return std::unexpected(TsbError::of(TsbErrorKind::HeaderCrc));
    // The offsets are stored in the file, but no other values are accepted. The rest of the code
    // can therefore use the constants.
    if (load_u32_le(&b[12]) != hf::kHeaderLen || load_u64_le(&b[48]) != hf::kSlotAreaAOffset ||
        load_u64_le(&b[56]) != hf::kSlotAreaBOffset || load_u64_le(&b[64]) != hf::kFirstFrameOffset)
        return std::unexpected(TsbError::bad_schema("bố cục header lạ"));
    h.flags = load_u32_le(&b[16]);
    if ((h.flags & ~(hf::kFlagEncrypted | hf::kFlagReadOnly)) != 0)
        return std::unexpected(TsbError::bad_schema("cờ header dự trữ"));
    const std::uint16_t suite = load_u16_le(&b[20]);
    // The suite and the flag must agree both ways: an unencrypted file has to carry suite 0.
    if (suite != (h.encrypted() ? hf::kAeadXChaCha20Poly1305 : 0))
        return std::unexpected(TsbError::bad_schema("aead_suite không khớp cờ ENCRYPTED"));
    // Kept without a check and written back by encode_file_header, so the value survives a read
    // and rewrite.
    h.reserved1 = load_u16_le(&b[10]);
    std::memcpy(h.file_id.data(), &b[24], 16);
    h.created_unix_ms = load_u64_le(&b[40]);
    return h;
}

std::array<std::uint8_t, 128> encode_file_header(const FileHeader& h) {
    std::array<std::uint8_t, 128> b{};
    std::copy(hf::kMagic.begin(), hf::kMagic.end(), b.begin());
    store_u16_le(&b[8], h.version);
    store_u16_le(&b[10], h.reserved1);
    store_u32_le(&b[12], hf::kHeaderLen);
    store_u32_le(&b[16], h.flags);
    store_u16_le(&b[20], static_cast<std::uint16_t>(h.flags & hf::kFlagEncrypted));
    store_u16_le(&b[22], 0);
    std::memcpy(&b[24], h.file_id.data(), 16);
    store_u64_le(&b[40], h.created_unix_ms);
    store_u64_le(&b[48], hf::kSlotAreaAOffset);
    store_u64_le(&b[56], hf::kSlotAreaBOffset);
    store_u64_le(&b[64], hf::kFirstFrameOffset);
    store_u32_le(&b[hf::kHeaderCrcAt], crc32_ieee(ByteView(b.data(), hf::kHeaderCrcAt)));
    return b;
}

// Compares slots in order and looks only at the members their kind uses, so two None slots are
// equal whatever else they hold.
bool key_slots_equal(const std::vector<KeySlot>& a, const std::vector<KeySlot>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind) return false;
        switch (a[i].kind) {
            case KeySlotKind::None: break;
            case KeySlotKind::Password:
                if (!(a[i].password == b[i].password)) return false;
                break;
            case KeySlotKind::Other:
                if (a[i].type != b[i].type || a[i].flags != b[i].flags || a[i].body != b[i].body) return false;
                break;
        }
    }
    return true;
}

// Collects the slots in a growing buffer, then copies them into a zeroed array of fixed size and
// adds the checksum. The generation should be 1 or more, as decode_key_slot_area refuses 0.
TsbResult<std::array<std::uint8_t, 2048>> encode_key_slot_area(const std::vector<KeySlot>& slots,
                                                               std::uint64_t generation) {
    Bytes out(hf::kSlotAreaMagic.begin(), hf::kSlotAreaMagic.end());
    write_u64_le(out, generation);
    if (slots.size() > 0xFFFF) return std::unexpected(TsbError::limit("quá nhiều key slot"));
    write_u16_le(out, static_cast<std::uint16_t>(slots.size()));
    for (const KeySlot& s : slots) {
        switch (s.kind) {
            case KeySlotKind::None:
                write_u8(out, hf::kSlotTypeNone);
                write_u8(out, 0);
                write_u16_le(out, 0);
                break;
            case KeySlotKind::Password: {
                write_u8(out, hf::kSlotTypePassword);
                write_u8(out, 0);
                write_u16_le(out, hf::kPasswordBodyLen);
                const PasswordSlot& p = s.password;
                write_u32_le(out, p.m_cost_kib);
                write_u32_le(out, p.t_cost);
                write_u8(out, p.lanes);
                out.insert(out.end(), p.salt.begin(), p.salt.end());
                out.insert(out.end(), p.nonce.begin(), p.nonce.end());
                out.insert(out.end(), p.wrapped.begin(), p.wrapped.end());
                break;
            }
            case KeySlotKind::Other:
                if (s.body.size() > 0xFFFF) return std::unexpected(TsbError::limit("quá nhiều key slot"));
                write_u8(out, s.type);
                write_u8(out, s.flags);
                write_u16_le(out, static_cast<std::uint16_t>(s.body.size()));
                out.insert(out.end(), s.body.begin(), s.body.end());
                break;
        }
        // The slots must end before the checksum. Testing after each slot stops an oversized list
        // early and makes sure that the copy below fits.
        if (out.size() > hf::kSlotAreaCrcAt) return std::unexpected(TsbError::limit("quá nhiều key slot"));
    }
    std::array<std::uint8_t, 2048> area{};
    std::copy(out.begin(), out.end(), area.begin());
    // The checksum covers the zero padding as well as the slots.
    store_u32_le(&area[hf::kSlotAreaCrcAt], crc32_ieee(ByteView(area.data(), hf::kSlotAreaCrcAt)));
    return area;
}

// Returns the slots and the generation, or nothing if any part is malformed. One bad slot rejects
// the whole area, and choose_key_slot_area then relies on the other one.
std::optional<std::pair<std::vector<KeySlot>, std::uint64_t>> decode_key_slot_area(ByteView a) {
    if (a.size() != hf::kSlotAreaLen) return std::nullopt;
    if (!std::equal(hf::kSlotAreaMagic.begin(), hf::kSlotAreaMagic.end(), a.begin())) return std::nullopt;
    if (crc32_ieee(a.first(hf::kSlotAreaCrcAt)) != load_u32_le(&a[hf::kSlotAreaCrcAt])) return std::nullopt;
    const std::uint64_t generation = load_u64_le(&a[4]);
    if (generation == 0) return std::nullopt;
    const std::uint16_t count = load_u16_le(&a[12]);
    std::vector<KeySlot> slots;
    std::size_t pos = hf::kSlotsStart;
    for (std::uint16_t i = 0; i < count; ++i) {
        // The bound is the start of the checksum, not the end of the area, both for the slot head
        // and for the body below.
        if (pos + hf::kSlotHeadLen > hf::kSlotAreaCrcAt) return std::nullopt;
        const std::uint8_t type = a[pos], flags = a[pos + 1];
        const std::uint16_t len = load_u16_le(&a[pos + 2]);
        pos += hf::kSlotHeadLen;
        if (pos + len > hf::kSlotAreaCrcAt) return std::nullopt;
        const std::uint8_t* body = &a[pos];
        KeySlot s;
        if (type == hf::kSlotTypeNone) {
            if (len != 0) return std::nullopt;
        } else if (type == hf::kSlotTypePassword) {
            // The exact length is what makes the fixed reads below valid: 4 + 4 + 1 + 16 + 24 + 48
            // = 97 bytes, with the salt at 9, the nonce at 25 and the wrapped key at 49.
            if (len != hf::kPasswordBodyLen) return std::nullopt;
            s.kind = KeySlotKind::Password;
            PasswordSlot& p = s.password;
            p.m_cost_kib = load_u32_le(body);
            p.t_cost = load_u32_le(body + 4);
            p.lanes = body[8];
            std::memcpy(p.salt.data(), body + 9, 16);
            std::memcpy(p.nonce.data(), body + 25, 24);
            std::memcpy(p.wrapped.data(), body + 49, 48);
        } else {
            // Types not known here keep their type, flags and raw body, so encode_key_slot_area
            // can write them back unchanged.
            s.kind = KeySlotKind::Other;
            s.type = type;
            s.flags = flags;
            s.body.assign(body, body + len);
        }
        slots.push_back(std::move(s));
        pos += len;
    }
    return std::make_pair(std::move(slots), generation);
}

TsbResult<KeySlotState> choose_key_slot_area(ByteView area_a, ByteView area_b) {
    auto a = decode_key_slot_area(area_a);
    auto b = decode_key_slot_area(area_b);
    if (!a && !b) return std::unexpected(TsbError::of(TsbErrorKind::KeySlotCorrupt));
    // With generations 5 in A and 6 in B, B is chosen; on a tie A is. An area that failed to
    // decode loses whatever its generation was.
    if (a && (!b || a->second >= b->second)) return KeySlotState{std::move(a->first), a->second, SlotArea::A};
    return KeySlotState{std::move(b->first), b->second, SlotArea::B};
}

TsbResult<Prologue> read_container_prologue(ContainerStorage& storage) {
    auto len = storage.len();
    if (!len) return std::unexpected(len.error());
    // A file too short for a header is reported as not being a container. One with a good header
    // that ends before the first frame offset is reported below as having corrupt key slots.
    if (*len < hf::kHeaderLen) return std::unexpected(TsbError::of(TsbErrorKind::BadMagic));
    std::array<std::uint8_t, 128> hb{};
    if (auto r = storage.read_at(0, hb); !r) return std::unexpected(r.error());
    auto header = parse_file_header(hb);
    if (!header) return std::unexpected(header.error());
    if (*len < hf::kFirstFrameOffset) return std::unexpected(TsbError::of(TsbErrorKind::KeySlotCorrupt));
    Bytes areas(2 * hf::kSlotAreaLen);
    // Both areas come from one read, which relies on area B starting right where area A ends.
    if (auto r = storage.read_at(hf::kSlotAreaAOffset, areas); !r) return std::unexpected(r.error());
    auto chosen = choose_key_slot_area(ByteView(areas).first(hf::kSlotAreaLen),
                                       ByteView(areas).subspan(hf::kSlotAreaLen));
    if (!chosen) return std::unexpected(chosen.error());
    return Prologue{*header, std::move(*chosen), *len};
}

KeySlotSpec KeySlotSpec::with_password(std::string_view pw) {
    KeySlotSpec s;
    s.kind = KeySlotKind::Password;
    s.password.assign(pw);
    return s;
}

// Clears the password held in this object. The text passed to with_password was copied and remains
// the caller's to wipe.
KeySlotSpec::~KeySlotSpec() { velqa::base::secure_wipe(password); }

namespace {

// Sealing and opening both use this value. A slot copied into a file with another id therefore
// fails to open, even with the right password.
Bytes slot_associated_data(const Uuid& file_id) {
    Bytes ad(hf::kSlotLabel.begin(), hf::kSlotLabel.end());
    ad.insert(ad.end(), file_id.begin(), file_id.end());
    return ad;
}

}  // namespace

TsbResult<KeySlot> build_key_slot(const Uuid& file_id, const KeySlotSpec& spec, const Key32& data_key,
                                  EntropySource& entropy) {
    if (spec.kind == KeySlotKind::None) return KeySlot::none();
    // Slots of kind Other can be carried along from an existing file but not created.
    if (spec.kind != KeySlotKind::Password)
        return std::unexpected(TsbError::bad_schema("loại key slot không tạo được"));
    KeySlot s;
    s.kind = KeySlotKind::Password;
    PasswordSlot& p = s.password;
    entropy.fill_random(p.salt);
    entropy.fill_random(p.nonce);
    auto kek = derive_password_kek(spec.password, p.salt, spec.m_cost_kib, spec.t_cost, hf::kNewSlotLanes);
    if (!kek) return std::unexpected(kek.error());
    // The password-derived key encrypts the data key and not the file contents. The 32 key bytes
    // and the 16-byte tag make up the 48 bytes of p.wrapped.
    Bytes sealed = aead_seal(kek->bytes(), p.nonce, slot_associated_data(file_id), data_key);
    std::copy(sealed.begin(), sealed.end(), p.wrapped.begin());
    // The stored costs and lanes must be the ones used in the derivation above; with others, the
    // same password would give a different key and the slot would not open.
    p.m_cost_kib = spec.m_cost_kib;
    p.t_cost = spec.t_cost;
    p.lanes = hf::kNewSlotLanes;
    return s;
}

// Gives nothing if authentication fails, as it does with a wrong password or a changed slot, and
// also if the opened text is not 32 bytes long.
std::optional<SecretKey32> unwrap_data_key(const Key32& kek, const PasswordSlot& slot, const Uuid& file_id) {
    auto plain = aead_open(kek, slot.nonce, slot_associated_data(file_id), slot.wrapped);
    if (!plain) return std::nullopt;
    std::optional<SecretKey32> key;
    if (plain->size() == 32) {
        key.emplace();
        std::copy(plain->begin(), plain->end(), key->bytes().begin());
    }
    // Runs for both a good and a wrong length, so the plain copy of the key is cleared before
    // returning.
    velqa::base::secure_wipe(*plain);
    return key;
}

}  // namespace velqa::tsb
