/*
 * Turns the bytes of one scene document into a checked `SceneDocument`, or into an error and the
 * rule that was broken. Control runs straight through `decode_scene_document`: section lengths,
 * script header, records, script checks, value tree, presentation, cross-checks; the first step to
 * fail ends it. The record readers share one `ScriptReader` over one cursor, so the order of their
 * calls is the byte order of the script. Sizes are tested ahead of the reads that rely on them, so
 * a read must not move above its test.
 */
#include "velqa-lesson/scene.hpp"

#include <algorithm>

#include "velqa-base/utf8.hpp"
#include "velqa-lesson/scene_format.hpp"
#include "velqa-lesson/scene_value.hpp"

namespace velqa::lesson {

namespace layout = scene_format;

namespace {

// `T` appears only in the result and cannot be deduced: the default serves
// `decode_scene_document`, and other callers name theirs, as in `fail<std::string>`.
template <class T = SceneDocument>
std::expected<T, SceneError> fail(SceneWhy* why, SceneError e, std::string_view rule) {
    return std::unexpected(scene_fail(why, e, rule));
}

// Reading of the script's records; every failure is SceneError::Script.
struct ScriptReader {
    // A reference, so the caller's own cursor has moved past the records afterwards and can be
    // tested for the end of the section.
    BeCursor& c;
    SceneWhy* why;
    bool ok = true;

    // The result is false every time, so a check can be written as `test || fail(rule)` inside a
    // chain of reads. Only the first failure is recorded; later calls leave its rule in place.
    bool fail(std::string_view rule) {
        if (ok) scene_fail(why, SceneError::Script, rule);
        ok = false;
        return false;
    }
    // `v` has been read before this runs, so the cursor may move even after a failure, but `out`
    // then keeps its value.
    template <class T>
    bool get(std::optional<T> v, T& out, std::string_view rule) {
        if (!ok) return false;
        if (!v) return fail(rule);
        out = *v;
        return true;
    }
    bool u8(std::uint8_t& out) { return get(c.u8(), out, "script: record cut"); }
    bool u16(std::uint16_t& out) { return get(c.u16(), out, "script: record cut"); }
    bool u32(std::uint32_t& out) { return get(c.u32(), out, "script: record cut"); }
    bool u64(std::uint64_t& out) { return get(c.u64(), out, "script: record cut"); }
    template <class Array>
    bool raw(Array& out) {
        if (!ok) return false;
        return c.copy_into(out) || fail("script: record cut");
    }
    bool text(std::string& out, std::size_t limit) {
        if (!ok) return false;
        // `read_scene_text` is given `why` and reports the exact rule itself, so `ok` is cleared
        // directly here instead of reporting a second time through `fail`.
        auto t = read_scene_text(c, limit, why);
        if (!t) {
            ok = false;
            return false;
        }
        out = std::move(*t);
        return true;
    }
};

bool read_position(ScriptReader& r, ScenePosition& p) {
    // The operands run from left to right and stop at the first false, so this chain is the field
    // order of the record. A `mainline` of 2 ends it before `uci` is read.
    return r.raw(p.id) && r.u32(p.parent) && r.u8(p.mainline) &&
           (p.mainline <= 1 || r.fail("position: mainline not 0 or 1")) && r.raw(p.uci) &&
           r.text(p.fen, layout::kMaxFenBytes);
}

bool read_object(ScriptReader& r, SceneObject& o) {
    std::uint8_t kind = 0;
    if (!r.u32(o.number) || !r.u8(kind)) return false;
    if (kind == layout::kObjectImage) {
        SceneImage im;
        if (!r.u8(im.format) || !r.u32(im.width) || !r.u32(im.height)) return false;
        o.detail = im;
    } else if (kind == layout::kObjectAudio) {
        SceneAudio a;
        std::uint16_t len = 0;
        if (!r.u8(a.codec) || !r.u32(a.sample_rate) || !r.u8(a.channels) || !r.u64(a.start) || !r.u64(a.end) ||
            !r.u64(a.decode_from) || !r.u32(a.lead_in) || !r.u32(a.trail) || !r.u16(len))
            return false;
        // Tested before any byte is taken or copied, since a u16 length could claim up to 65,535.
        if (len > layout::kMaxConfigBytes) return r.fail("object: config over 4096 bytes");
        const auto config = r.c.bytes(len);
        if (!config) return r.fail("script: record cut");
        a.config.assign(config->begin(), config->end());
        o.detail = std::move(a);
    } else {
        return r.fail("object: kind not 2 or 3");
    }
    // Both kinds end with these two fields, so each branch above must consume exactly its own
    // part.
    return r.u32(o.stored_bytes) && r.raw(o.sha256);
}

bool read_cue(ScriptReader& r, SceneCue& q) {
    std::uint8_t kind = 0;
    if (!r.raw(q.id) || !r.u64(q.start) || !r.u64(q.end) || !r.u8(kind)) return false;
    // Kind n must store the alternative at variant index n - 1, because `SceneCue::kind()` is
    // derived from that index: kind 3 stores an `ArrowCue`, index 2, and reads back as 3.
    switch (kind) {
        case 1: {
            MoveCue m;
            if (!r.u32(m.from) || !r.u32(m.to) || !r.u64(m.anim_start) || !r.u64(m.anim_end) || !r.u16(m.ordinal))
                return false;
            q.detail = m;
            return true;
        }
        case 2: {
            ResetCue m;
            if (!r.u32(m.position) || !r.u8(m.mode)) return false;
            q.detail = m;
            return true;
        }
        case 3: {
            // Squares are stored as read, so a value of 200 passes this point; the cue rules are
            // applied by `validate_scene_script`, once the positions and objects are in the
            // document.
            ArrowCue m;
            if (!r.u32(m.position) || !r.u8(m.from_square) || !r.u8(m.to_square) || !r.u8(m.style)) return false;
            q.detail = m;
            return true;
        }
        case 4: {
            CircleCue m;
            if (!r.u32(m.position) || !r.u8(m.square) || !r.u8(m.style)) return false;
            q.detail = m;
            return true;
        }
        case 5: {
            TextCue m;
            if (!r.text(m.text, layout::kMaxCueTextBytes)) return false;
            q.detail = std::move(m);
            return true;
        }
        case 6: {
            FlaggedTextCue m;
            if (!r.text(m.text, layout::kMaxCueTextBytes) || !r.u8(m.flag)) return false;
            if (m.flag > 1) return r.fail("cue: flag not 0 or 1");
            q.detail = std::move(m);
            return true;
        }
        case 7: {
            ImageCue m;
            if (!r.u32(m.object) || !r.u16(m.x) || !r.u16(m.y) || !r.u16(m.width) || !r.u16(m.height) ||
                !r.u8(m.byte))
                return false;
            q.detail = m;
            return true;
        }
        case 8: {
            ByteCue m;
            if (!r.u8(m.value)) return false;
            q.detail = m;
            return true;
        }
        case 9: {
            CountCue m;
            if (!r.u16(m.value)) return false;
            q.detail = m;
            return true;
        }
        default: return r.fail("cue: kind not 1..9");
    }
}

template <class T, class Read>
bool read_records(ScriptReader& r, std::uint32_t count, std::vector<T>& out, Read read) {
    // The counts were bounded by the section's size before any record is read.
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        T item{};
        // Items already read stay in `out`; the caller gives up the whole document on false.
        if (!read(r, item)) return false;
        out.push_back(std::move(item));
    }
    return true;
}

}  // namespace

std::expected<std::string, SceneError> read_scene_text(BeCursor& c, std::size_t limit, SceneWhy* why) {
    const auto len = c.u16();
    if (!len) return fail<std::string>(why, SceneError::Script, "text: length cut");
    // The length counts bytes, not characters. As 0 is refused, the shortest text takes 3 bytes:
    // two of length and one of content.
    if (*len == 0 || *len > limit) return fail<std::string>(why, SceneError::Script, "text: length out of range");
    const auto text = c.text(*len);
    if (!text) return fail<std::string>(why, SceneError::Script, "text: cut");
    // Must come before the loop, which steps through the text one whole character at a time.
    if (!base::is_valid_utf8(*text)) return fail<std::string>(why, SceneError::Script, "text: not UTF-8");
    for (std::size_t i = 0; i < text->size();) {
        const char32_t ch = base::next_char(*text, i);
        // Compares characters, not bytes: U+00C0 is stored as C3 80, and a test by bytes would
        // wrongly refuse it for the 80.
        if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F))
            return fail<std::string>(why, SceneError::Script, "text: control character");
    }
    return std::string(*text);
}

std::expected<SceneDocument, SceneError> decode_scene_document(std::span<const std::uint8_t> bytes, SceneWhy* why) {
    // 1. Layout.
    if (bytes.size() < layout::kPrefixSize || bytes.size() > layout::kMaxDocument)
        return fail(why, SceneError::Presentation, "layout: length out of range");
    if (!std::equal(layout::kSignature.begin(), layout::kSignature.end(), bytes.begin()))
        return fail(why, SceneError::Presentation, "layout: signature");
    // Bytes 16..23 hold the two u32 lengths, exactly enough for both reads, so neither result
    // needs a test.
    BeCursor head(bytes.subspan(16, 8));
    // Held in 64 bits so the sum below cannot wrap: two lengths of 0xFFFFFFFF would give
    // 0xFFFFFFFE in 32 bits. Once the sum matches, both sections are known to lie within the
    // input.
    const std::uint64_t script_len = *head.u32();
    const std::uint64_t value_len = *head.u32();
    if (script_len + value_len + layout::kPrefixSize != bytes.size())
        return fail(why, SceneError::Presentation, "layout: section lengths do not add up");

    // 2. Script header.
    if (script_len < layout::kScriptHeaderSize || script_len > layout::kMaxDocument)
        return fail(why, SceneError::Script, "header: script_len out of range");
    const auto script_bytes = bytes.subspan(layout::kPrefixSize, script_len);
    BeCursor c(script_bytes);
    // The header reads from here to the counts take 84 bytes in all. Their results are used
    // untested, relying on the check of `script_len` against the header size above.
    const auto magic = c.text(4);
    const std::uint32_t reserved = *c.u32();
    SceneDocument doc;
    doc.total_ticks = *c.u64();
    c.copy_into(doc.renderer_profile_sha256);
    c.copy_into(doc.script_id);
    doc.asset_rev = *c.u32();
    const std::uint32_t tick_rate = *c.u32();
    // The counts stand in the order positions, cues, objects, but the records follow as positions,
    // objects, cues.
    const std::uint32_t positions = *c.u32(), cues = *c.u32(), objects = *c.u32();
    if (*magic != "TSC1") return fail(why, SceneError::Script, "header: magic");
    if (reserved != 0) return fail(why, SceneError::Script, "header: reserved not 0");
    if (tick_rate != layout::kTickRate) return fail(why, SceneError::Script, "header: tick_rate not 48000");
    if (positions < 1 || positions > layout::kMaxPositions || cues > layout::kMaxCues || objects < 1 ||
        objects > layout::kMaxObjects)
        return fail(why, SceneError::Script, "header: count out of range");
    // The smallest size the claimed records could have. It must be checked before `read_records`
    // reserves memory, or a short section could claim the highest counts and cause a large
    // allocation.
    const std::uint64_t least = layout::kScriptHeaderSize + layout::kMinPositionSize * positions +
                                layout::kMinCueSize * cues + layout::kMinObjectSize * objects;
    if (script_len < least) return fail(why, SceneError::Script, "header: records cannot fit script_len");

    // 3. Records, then the cursor must stand at the section's end.
    ScriptReader r{c, why};
    // The reader has already recorded the rule, so only the error code is returned.
    if (!read_records(r, positions, doc.positions, read_position) ||
        !read_records(r, objects, doc.objects, read_object) || !read_records(r, cues, doc.cues, read_cue))
        return std::unexpected(SceneError::Script);
    if (!c.at_end()) return fail(why, SceneError::Script, "script: records end before script_len");

    // 4. The script's own checks.
    if (auto ok = validate_scene_script(doc, why); !ok) return std::unexpected(ok.error());

    // 5. The value section.
    const auto value_bytes = bytes.subspan(layout::kPrefixSize + script_len);
    // The size comes first because `value_len` may be as low as 0, and `begin() + 4` would then
    // pass the end.
    if (value_bytes.size() < 4 || !std::equal(value_bytes.begin(), value_bytes.begin() + 4, "TSV1"))
        return fail(why, SceneError::BinaryValue, "value: magic");
    SceneValueCursor vc{BeCursor(value_bytes.subspan(4))};
    auto root = decode_scene_value(vc, 0, why);
    if (!root) return std::unexpected(root.error());
    if (!vc.bytes.at_end()) {
        // The tree exists by now, so this early return has to wipe it too.
        wipe_scene_value(*root);
        return fail(why, SceneError::BinaryValue, "value: bytes after the value");
    }

    // 6. The presentation; the tree is wiped whatever the outcome.
    std::expected<Presentation, SceneError> pres = std::unexpected(SceneError::Presentation);
    // `pres` starts out as a failure, so the last branch needs only to record its rule.
    if (root->if_array() || root->if_map())
        pres = read_presentation(*root, why);
    else
        scene_fail(why, SceneError::Presentation, "presentation: root neither array nor map");
    // `Presentation` owns its strings and lists, so wiping the tree leaves it whole. The wipe
    // stands before the return below so that a failed reading is covered as well.
    wipe_scene_value(*root);
    if (!pres) return std::unexpected(SceneError::Presentation);
    doc.presentation = std::move(*pres);

    // 7. Ranges and cross-checks.
    if (auto ok = check_scene_document(doc, why); !ok) return std::unexpected(ok.error());
    return doc;
}

bool is_style_name(std::string_view text) {
    if (text.empty() || text.size() > 128) return false;
    // Explicit ranges keep the result independent of the locale and refuse bytes above 0x7F,
    // whether `char` is signed or not.
    return std::all_of(text.begin(), text.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
               ch == '_';
    });
}

std::string position_id_hex(const SceneId& id) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (const std::uint8_t b : id) {
        // High half first: the byte 0x3A gives "3a".
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace velqa::lesson
