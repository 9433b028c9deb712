/*
 * Turns the bytes under a cursor into a SceneValue tree and wipes such trees. Decoding recurses
 * through arrays and maps, and the one cursor passed by reference carries both the read position
 * and the count of values, so the limits hold over the whole tree and not per list. A failure
 * inside a list wipes what that list has gathered and returns the error outward. The innermost
 * rule is the one a developer sees, because the outer levels cannot replace a rule already
 * recorded.
 */
#include "velqa-lesson/scene_value.hpp"

#include <algorithm>
#include <string_view>

#include "velqa-base/utf8.hpp"
#include "velqa-base/wipe.hpp"

namespace velqa::lesson {

namespace {

using SceneResult = std::expected<SceneValue, SceneError>;

// Inside this namespace the two-argument form hides the outer function of the same name; the
// three-argument calls still find that one through the namespace of their argument types.
SceneResult scene_fail(SceneWhy* why, std::string_view rule) {
    return std::unexpected(scene_fail(why, SceneError::BinaryValue, rule));
}

std::expected<std::string, SceneError> read_string(SceneValueCursor& c, SceneWhy* why) {
    const auto len = c.bytes.u32();
    if (!len) return std::unexpected(scene_fail(why, SceneError::BinaryValue, "value: string length cut"));
    // The length is bounded before any text is taken, so 4096 passes and 4097 is refused whatever
    // bytes follow.
    if (*len > kSceneValueMaxString)
        return std::unexpected(scene_fail(why, SceneError::BinaryValue, "value: string over 4096 bytes"));
    const auto text = c.bytes.text(*len);
    if (!text) return std::unexpected(scene_fail(why, SceneError::BinaryValue, "value: string cut"));
    if (!base::is_valid_utf8(*text))
        return std::unexpected(scene_fail(why, SceneError::BinaryValue, "value: string not UTF-8"));
    return std::string(*text);
}

// The values still allowed after the ones counted so far; a list never reserves more.
std::size_t values_left(const SceneValueCursor& c) {
    // The test for a full count keeps the unsigned subtraction from wrapping to a huge number.
    return c.values >= kSceneValueMaxCount ? 0 : kSceneValueMaxCount - c.values;
}

}  // namespace

std::expected<SceneValue, SceneError> decode_scene_value(SceneValueCursor& c, std::size_t depth, SceneWhy* why) {
    // Counted before the tag is read, so containers and map keys use up the allowance as well as
    // plain values.
    if (++c.values > kSceneValueMaxCount) return scene_fail(why, "value: more than 1048576 values");
    // The root has depth 0, so a value at depth 32 is read and one at 33 is refused, which also
    // bounds the recursion.
    if (depth > kSceneValueMaxDepth) return scene_fail(why, "value: nested deeper than 32");
    const auto tag = c.bytes.u8();
    if (!tag) return scene_fail(why, "value: tag cut");
    switch (*tag) {
        case 0: return SceneValue();
        case 1: return SceneValue(false);
        case 2: return SceneValue(true);
        case 3: {
            const auto n = c.bytes.u64();
            if (!n) return scene_fail(why, "value: unsigned cut");
            return SceneValue(*n);
        }
        case 4: {
            const auto n = c.bytes.u64();
            if (!n) return scene_fail(why, "value: negative cut");
            // Gives each integer one encoding: 5 may only come under tag 3, while eight FF bytes
            // here become -1.
            if ((*n >> 63) == 0) return scene_fail(why, "value: negative without its top bit");
            return SceneValue(SceneNegative{std::int64_t(*n)});
        }
        case 5: {
            auto s = read_string(c, why);
            if (!s) return std::unexpected(s.error());
            return SceneValue(std::move(*s));
        }
        case 6: {
            const auto count = c.bytes.u32();
            if (!count) return scene_fail(why, "value: array count cut");
            // An item takes at least its tag byte, so a count of 10 with 9 bytes left cannot be
            // met and is refused before memory is reserved.
            if (*count > kSceneValueMaxItems || *count > c.bytes.left())
                return scene_fail(why, "value: array count over its bound");
            SceneValue out{SceneArray{}};
            auto& items = *out.if_array();
            items.reserve(std::min<std::size_t>(*count, values_left(c)));
            for (std::uint32_t i = 0; i < *count; ++i) {
                auto item = decode_scene_value(c, depth + 1, why);
                if (!item) {
                    wipe_scene_value(out);
                    return item;
                }
                items.push_back(std::move(*item));
            }
            return out;
        }
        case 7: {
            const auto count = c.bytes.u32();
            if (!count) return scene_fail(why, "value: map count cut");
            // The smallest entry is 6 bytes: key tag 1, key length 4, value tag 1. With 11 bytes
            // left, a count of 2 is refused.
            if (*count > kSceneValueMaxItems || *count > c.bytes.left() / 6)
                return scene_fail(why, "value: map count over its bound");
            SceneValue out{SceneMap{}};
            auto& entries = *out.if_map();
            entries.reserve(std::min<std::size_t>(*count, values_left(c) / 2));
            for (std::uint32_t i = 0; i < *count; ++i) {
                auto key = decode_scene_value(c, depth + 1, why);
                std::string* key_text = key ? key->if_string() : nullptr;
                // Wipes the current key and the finished entries before reporting; a rule recorded
                // by the nested read stays.
                const auto bad = [&](std::string_view rule) {
                    if (key) wipe_scene_value(*key);
                    wipe_scene_value(out);
                    return scene_fail(why, rule);
                };
                if (!key) return bad("value: map key");
                if (!key_text) return bad("value: map key not a string");
                // std::string compares bytes as unsigned char, shorter first on a common prefix.
                if (!entries.empty() && !(entries.back().first < *key_text)) return bad("value: map keys not ascending");
                auto val = decode_scene_value(c, depth + 1, why);
                if (!val) return bad("value: map value");
                entries.emplace_back(std::move(*key_text), std::move(*val));
                wipe_scene_value(*key);
            }
            return out;
        }
        default: return scene_fail(why, "value: unknown tag");
    }
}

void wipe_scene_value(SceneValue& value) noexcept {
    // Iterative, so that a deep tree cannot exhaust the stack while it is released.
    std::vector<SceneValue*> todo{&value};
    while (!todo.empty()) {
        SceneValue* v = todo.back();
        todo.pop_back();
        if (auto* s = v->if_string()) base::secure_wipe(*s);
        if (auto* a = v->if_array())
            for (auto& e : *a) todo.push_back(&e);
        // No container changes size during the walk, so the pointers on the list stay valid.
        if (auto* m = v->if_map())
            for (auto& [k, e] : *m) {
                base::secure_wipe(k);
                todo.push_back(&e);
            }
    }
    // Releases the tree only after its strings were overwritten, leaving the caller a null value.
    value = SceneValue();
}

}  // namespace velqa::lesson
