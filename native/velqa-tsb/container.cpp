/*
 * Creates and opens containers, finds the commit to work from, and replaces key slots. Opening
 * reads the prologue, unwraps the data key if the file is encrypted, and then lets
 * locate_last_commit choose a trailer that verify_commit_trailer accepts. The trees stay unloaded
 * until load_roots_v2 reads the roots frame named by the chosen manifest. Creating writes the
 * prologue but no commit, so a new container can be opened again only after its first commit_v3.
 */
#include "velqa-tsb/container.hpp"

#include "velqa-base/utf8.hpp"
#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/commit_format.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/header_format.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/text.hpp"

#include "velqa-base/wipe.hpp"

#include <algorithm>
#include <cstring>

namespace velqa::tsb {

namespace hf = header_format;
namespace cf = commit_format;

namespace {

std::unique_ptr<EntropySource> or_os(std::unique_ptr<EntropySource> e) {
    if (!e) e = std::make_unique<OsEntropy>();
    return e;
}

// How far each step of the backward search for a trailer reaches, which also bounds the memory it
// uses.
constexpr std::uint64_t kScanWindow = 1'048'576;

}  // namespace

// Overwrites the password before its memory is released, so that it does not linger there.
OpenCredentials::~OpenCredentials() {
    if (password) velqa::base::secure_wipe(*password);
}

// Expects empty storage, since the prologue is appended and must land at offset 0; the callers
// check that. The slots are encoded first, so a failure there writes nothing.
TsbResult<TsbContainer> write_new_container_prologue(std::unique_ptr<ContainerStorage> storage,
                                                     const FileHeader& header, std::optional<SecretKey32> data_key,
                                                     const KeySlotState& slots,
                                                     std::unique_ptr<EntropySource> entropy) {
    auto area = encode_key_slot_area(slots.slots, slots.generation);
    if (!area) return std::unexpected(area.error());
    // One zero-filled buffer covers everything up to the first frame. Only the header and slot
    // area A are filled in; area B stays zero until the slots are first rewritten.
    Bytes prologue(hf::kFirstFrameOffset, 0);
    const auto h = encode_file_header(header);
    std::copy(h.begin(), h.end(), prologue.begin());
    std::copy(area->begin(), area->end(), prologue.begin() + hf::kSlotAreaAOffset);
    if (auto r = storage->append(prologue); !r) return std::unexpected(r.error());
    TsbContainer c;
    c.storage = std::move(storage);
    c.entropy = or_os(std::move(entropy));
    c.header = header;
    c.key_slots = KeySlotState{slots.slots, slots.generation, SlotArea::A};
    c.data_key = std::move(data_key);
    c.append_offset = hf::kFirstFrameOffset;
    c.next_seg_id = 1;
    return c;
}

TsbResult<TsbContainer> create_container(std::unique_ptr<ContainerStorage> storage, const KeySlotSpec& spec,
                                         std::unique_ptr<EntropySource> entropy) {
    // The default is needed at once, as the file id, creation time and data key are drawn from it
    // before the prologue is written.
    entropy = or_os(std::move(entropy));
    auto empty = storage->is_empty();
    if (!empty) return std::unexpected(empty.error());
    if (!*empty) return std::unexpected(TsbError::bad_schema("tạo thư viện trên storage không rỗng"));
    if (!storage->is_exclusive()) return std::unexpected(TsbError::of(TsbErrorKind::Locked));

    const bool password = spec.kind == KeySlotKind::Password;
    FileHeader header;
    header.file_id = new_uuid_v7(*entropy);
    header.version = 1;
    header.reserved1 = 0;
    header.flags = password ? hf::kFlagEncrypted : 0;
    header.created_unix_ms = entropy->now_unix_millis();
    std::optional<SecretKey32> data_key;
    if (password) {
        data_key.emplace();
        entropy->fill_random(data_key->bytes());
    }
    static const Key32 kNoKey{};
    auto slot = build_key_slot(header.file_id, spec, data_key ? data_key->bytes() : kNoKey, *entropy);
    if (!slot) return std::unexpected(slot.error());
    KeySlotState slots{{std::move(*slot)}, 1, SlotArea::A};
    auto c = write_new_container_prologue(std::move(storage), header, std::move(data_key), slots, std::move(entropy));
    if (!c) return std::unexpected(c.error());
    // The prologue went out with version 1; the header is now overwritten in place with version 3,
    // the only version commit_v3 accepts.
    c->header.version = 3;
    const auto h = encode_file_header(c->header);
    if (auto r = c->storage->write_at(0, h); !r) return std::unexpected(r.error());
    c->store_version = 3;
    return c;
}

// Has three outcomes. An empty result means that no valid commit ends here and the caller may look
// further back. An error means a commit that reads correctly but uses an unknown feature or kind,
// which must stop the search instead of falling back to older state. Otherwise the verified commit
// is returned.
TsbResult<std::optional<VerifiedCommit>> verify_commit_trailer(TsbContainer& c, std::uint64_t t, bool deep) {
    using Out = std::optional<VerifiedCommit>;
    std::array<std::uint8_t, 64> tb{};
    if (!c.storage->read_at(t, tb)) return Out{};
    auto trailer = decode_commit_trailer(tb);
    if (!trailer) return Out{};
    // A trailer copied in from another container can be well formed, and the file id tells it
    // apart.
    if (trailer->file_id != c.header.file_id) return Out{};
    const std::uint64_t m = trailer->manifest_offset, n = trailer->manifest_len;
    if (m < hf::kFirstFrameOffset || n >= cf::kMaxManifestFrameLen) return Out{};
    // The first test keeps m + n from wrapping. The manifest must end exactly where the trailer
    // starts: 200 bytes at 50,000 need a trailer at 50,200.
    if (m > UINT64_MAX - n || m + n != t) return Out{};

    auto bytes = read_frame_bytes(c, m, n);
    if (!bytes) return Out{};
    // The trailer holds no segment id, so the entry made from it carries 0.
    const SegEntry entry{0, static_cast<std::uint8_t>(FrameKind::Manifest), m, n, 0, 0};
    auto frame = decode_frame(c, entry, *bytes, false);
    if (!frame) return Out{};
    auto manifest = decode_manifest(frame->payload);
    if (!manifest) return Out{};
    if (manifest->generation != trailer->generation) return Out{};

    bool book = false;
    for (const auto& f : manifest->features) {
        if (f == cf::kFeatureBook) {
            book = true;
            continue;
        }
        return std::unexpected(TsbError::unknown_feature(f));
    }
    // Which kinds are known depends on the header version and on the book feature, so the features
    // are gone through first.
    for (const auto& s : manifest->segments)
        if (!frame_kind_known(c.header.version, book, s.kind)) return std::unexpected(TsbError::unknown_kind(s.kind));
    for (const auto& s : manifest->segments) {
        // Each segment must lie between the prologue and the manifest. The middle test makes the
        // sum in the last one free of overflow.
        if (s.offset < hf::kFirstFrameOffset || s.offset > UINT64_MAX - s.frame_len || s.offset + s.frame_len > m)
            return Out{};
    }
    // Compares the header of each listed frame with its entry. Payloads are not read, so damage
    // inside one is not noticed here.
    if (deep) {
        for (const auto& s : manifest->segments) {
            std::array<std::uint8_t, 48> hb{};
            if (!c.storage->read_at(s.offset, hb)) return Out{};
            auto fh = parse_frame_header(hb);
            if (!fh) return Out{};
            // The stored length is widened before the overhead is added, so the sum cannot wrap at
            // 32 bits.
            if (fh->seg_id != s.seg_id || fh->kind != s.kind ||
                static_cast<std::uint64_t>(fh->stored_len) + frame_format::kOverhead != s.frame_len)
                return Out{};
        }
    }
    return Out{VerifiedCommit{*trailer, std::move(*manifest), t}};
}

// Tries the end of the file first and, if no commit ends there, searches backwards for the newest
// one that passes the deep check.
TsbStatus locate_last_commit(TsbContainer& c, std::uint64_t len, OpenMode mode) {
    const bool exclusive = c.storage->is_exclusive();
    switch (mode) {
        case OpenMode::Write:
            if (!exclusive) return std::unexpected(TsbError::of(TsbErrorKind::Locked));
            // A header marked read-only does not fail a Write open; the container opens with
            // read_only set, and writing calls such as commit_v3 then refuse.
            c.read_only = c.header.read_only();
            break;
        case OpenMode::Read: c.read_only = true; break;
        // Auto becomes writable only with exclusive storage and a header that permits it, and
        // otherwise reads without an error.
        case OpenMode::Auto: c.read_only = !(exclusive && !c.header.read_only()); break;
    }
    const std::uint64_t first = hf::kFirstFrameOffset;
    auto use = [&](VerifiedCommit&& v, bool damaged) {
        c.last_trailer_offset = v.offset;
        c.append_offset = v.offset + cf::kTrailerLen;
        // Taken before the manifest is moved away on the next line.
        c.next_seg_id = v.manifest.next_seg_id;
        c.manifest = std::move(v.manifest);
        // The file is not changed on opening. The flag leaves the cut to a later write, so a
        // reader can open a damaged file too.
        c.tail_cut_pending = damaged;
        c.report = {};
        if (damaged) {
            c.report.damaged_tail_bytes = len - c.append_offset;
            c.report.warnings.emplace_back("đuôi file hỏng — đã lùi về điểm lưu hợp lệ gần nhất");
        }
    };
    if (len >= first + cf::kTrailerLen) {
        // After a clean commit the last 64 bytes are its trailer, so this shallow check usually
        // settles it without a scan.
        auto v = verify_commit_trailer(c, len - cf::kTrailerLen, false);
        if (!v) return std::unexpected(v.error());
        if (*v) {
            use(std::move(**v), false);
            return {};
        }
    }
    if (len <= first) return std::unexpected(TsbError::of(TsbErrorKind::NoValidTrailer));

    std::uint64_t start = len > first + kScanWindow ? len - kScanWindow : first;
    std::uint64_t end = len;
    Bytes window;
    for (;;) {
        window.resize(static_cast<std::size_t>(end - start));
        if (auto r = c.storage->read_at(start, window); !r) return std::unexpected(r.error());
        if (window.size() >= 8) {
            // Counts down from the last place where eight bytes fit, so the newest trailer is met
            // first. The decrement inside the test lets the unsigned index reach 0 without
            // wrapping.
            for (std::uint64_t i = window.size() - 8 + 1; i-- > 0;) {
                const std::uint64_t d = start + i;
                if (!std::equal(cf::kTrailerMagic.begin(), cf::kTrailerMagic.end(),
                                window.begin() + static_cast<long>(i)))
                    continue;
                // The magic can appear too close to the end for a full trailer to follow it.
                if (d + cf::kTrailerLen > len) continue;
                auto v = verify_commit_trailer(c, d, true);
                if (!v) return std::unexpected(v.error());
                if (*v) {
                    use(std::move(**v), true);
                    return {};
                }
            }
        }
        // This window began at the first frame, so there is nothing earlier left to search.
        if (start == first) return std::unexpected(TsbError::of(TsbErrorKind::NoValidTrailer));
        const std::uint64_t next_start = start - first > kScanWindow ? start - kScanWindow : first;
        // Seven bytes of overlap catch a magic split between two windows. With start at 5,000 the
        // next window ends at 5,007 and its last candidate is 4,999, so no position is missed or
        // tried twice.
        end = std::min(len, start + 7);
        start = next_start;
    }
}

TsbResult<TsbContainer> open_container(std::unique_ptr<ContainerStorage> storage, const OpenCredentials& creds,
                                       OpenMode mode, std::unique_ptr<EntropySource> entropy) {
    auto prologue = read_container_prologue(*storage);
    if (!prologue) return std::unexpected(prologue.error());
    TsbContainer c;
    c.storage = std::move(storage);
    c.entropy = or_os(std::move(entropy));
    c.header = prologue->header;
    c.key_slots = std::move(prologue->key_slots);
    const auto& slots = c.key_slots.slots;

    if (c.header.encrypted()) {
        // A slot without protection contradicts the encrypted flag, so it is refused before any
        // password work is done.
        for (const auto& s : slots)
            if (s.kind == KeySlotKind::None) return std::unexpected(TsbError::bad_schema("file mã hóa có slot NONE"));
        std::vector<KeySlotNeed> needs;
        bool refused = false;
        for (const auto& s : slots) {
            if (s.kind != KeySlotKind::Password) continue;
            if (!creds.password) {
                needs.push_back(KeySlotNeed::Password);
                continue;
            }
            const PasswordSlot& p = s.password;
            // A failed derivation ends the opening at once, whereas a failed unwrap only moves on
            // to the next slot.
            auto kek = derive_password_kek(*creds.password, p.salt, p.m_cost_kib, p.t_cost, p.lanes);
            if (!kek) return std::unexpected(kek.error());
            auto key = unwrap_data_key(kek->bytes(), p, c.header.file_id);
            if (key) {
                c.data_key = std::move(key);
                break;
            }
            refused = true;
        }
        if (!c.data_key) {
            // A password that was tried and failed is reported as wrong; the list of needs is for
            // callers that gave none.
            if (refused) return std::unexpected(TsbError::of(TsbErrorKind::WrongPassword));
            return std::unexpected(TsbError::no_usable_slot(std::move(needs)));
        }
    } else if (!key_slots_equal(slots, {KeySlot::none()})) {
        return std::unexpected(TsbError::bad_schema("file không mã hóa phải có đúng một slot NONE"));
    }

    if (auto r = locate_last_commit(c, prologue->store_len, mode); !r) return std::unexpected(r.error());
    return c;
}

// Reads the roots of versions 2 and 3, binary in version 3 and JSON in version 2. The map is built
// aside and assigned at the end, so a failure leaves c.roots as it was.
TsbStatus load_roots_v2(TsbContainer& c) {
    if (c.header.version != 2 && c.header.version != 3)
        return std::unexpected(TsbError::unsupported_major(c.header.version));
    c.store_version = c.header.version;
    auto it = std::find_if(c.manifest.segments.begin(), c.manifest.segments.end(),
                           [](const SegEntry& e) { return e.kind == static_cast<std::uint8_t>(FrameKind::Roots); });
    if (it == c.manifest.segments.end()) return std::unexpected(TsbError::bad_schema("missing roots"));
    auto frame = read_frame_at(c, *it);
    if (!frame) return std::unexpected(frame.error());
    const ByteView p = frame->payload;

    std::map<std::string, PageRef> roots;
    if (c.header.version == 3) {
        ByteReader r(p);
        auto version = r.read_u8();
        if (!version || *version != cf::kRootsVersion3) return std::unexpected(TsbError::bad_schema("roots version"));
        auto count = r.read_varint_u64();
        if (!count) return std::unexpected(count.error());
        // Every entry takes more than one byte, so a count above the bytes left cannot be true.
        if (*count > r.remaining()) return std::unexpected(TsbError::bad_schema("roots count"));
        const std::string* prev = nullptr;
        for (std::uint64_t i = 0; i < *count; ++i) {
            auto n = r.read_varint_u64();
            if (!n) return std::unexpected(n.error());
            if (*n > r.remaining()) return std::unexpected(TsbError::bad_schema("roots name"));
            // The length was checked just above, so this read cannot fail and its result is used
            // directly.
            auto raw = r.read_bytes_exact(static_cast<std::size_t>(*n));
            std::string name(reinterpret_cast<const char*>(raw->data()), raw->size());
            if (!base::is_valid_utf8(name)) return std::unexpected(TsbError::bad_schema("roots utf8"));
            // Strict order also rules out duplicate names, so the emplace below always inserts.
            if (prev != nullptr && !(*prev < name))
                return std::unexpected(TsbError::bad_schema("roots names not strictly sorted"));
            auto entry = decode_seg_entry(r);
            if (!entry) return std::unexpected(entry.error());
            auto [pos, _] = roots.emplace(std::move(name), PageRef::of_stored(*entry));
            // The name has been moved into the map, so the next comparison uses the stored key.
            // Map nodes do not move, and the pointer stays valid as more are added.
            prev = &pos->first;
        }
        if (!r.at_end()) return std::unexpected(TsbError::bad_schema("roots trailing bytes"));
    } else {
        auto v2 = decode_roots_v2_json(std::string_view(reinterpret_cast<const char*>(p.data()), p.size()));
        if (!v2) return std::unexpected(v2.error());
        for (auto& [name, entry] : *v2) roots.emplace(name, PageRef::of_stored(entry));
    }
    c.roots = std::move(roots);
    return {};
}

// Writes the same slots to both areas, one after the other with a sync between, so an interrupted
// write can harm only one of them. With A current at generation 4, B gets 5 first, then A gets 5,
// and B becomes current.
TsbStatus rewrite_key_slots(TsbContainer& c, const std::vector<KeySlot>& slots) {
    if (c.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    const std::uint64_t generation = c.key_slots.generation + 1;
    auto area = encode_key_slot_area(slots, generation);
    if (!area) return std::unexpected(area.error());
    const bool current_a = c.key_slots.current == SlotArea::A;
    const std::uint64_t other_off = current_a ? hf::kSlotAreaBOffset : hf::kSlotAreaAOffset;
    const std::uint64_t current_off = current_a ? hf::kSlotAreaAOffset : hf::kSlotAreaBOffset;
    if (auto r = c.storage->write_at(other_off, *area); !r) return std::unexpected(r.error());
    if (auto r = c.storage->sync(); !r) return std::unexpected(r.error());
    if (auto r = c.storage->write_at(current_off, *area); !r) return std::unexpected(r.error());
    if (auto r = c.storage->sync(); !r) return std::unexpected(r.error());
    // The state in memory changes only after both areas are written and synced.
    c.key_slots.slots = slots;
    c.key_slots.generation = generation;
    c.key_slots.current = current_a ? SlotArea::B : SlotArea::A;
    return {};
}

// Wraps the existing data key under the new password. The data key itself stays the same, so no
// frame has to be rewritten.
TsbStatus set_library_password(TsbContainer& c, std::string_view new_password) {
    if (c.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    // Without a data key the frames are not sealed, and a slot alone cannot change that.
    if (!c.data_key)
        return std::unexpected(TsbError::bad_schema("thư viện không mã hóa: xuất sang file mới để đặt mật khẩu"));
    KeySlotSpec spec = KeySlotSpec::with_password(new_password);
    spec.m_cost_kib = hf::kNewSlotMemoryKib;
    spec.t_cost = hf::kNewSlotPasses;
    auto slot = build_key_slot(c.header.file_id, spec, c.data_key->bytes(), *c.entropy);
    if (!slot) return std::unexpected(slot.error());
    std::vector<KeySlot> next;
    // Leaves out each old password slot, so the new one replaces them all, and keeps slots of
    // other kinds.
    for (const auto& s : c.key_slots.slots)
        if (s.kind != KeySlotKind::Password) next.push_back(s);
    next.push_back(std::move(*slot));
    return rewrite_key_slots(c, next);
}

}  // namespace velqa::tsb
