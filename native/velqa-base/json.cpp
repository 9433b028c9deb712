/*
 * Joins the reader's steps into a parse of a whole text and measures bracket nesting without
 * parsing. The depth scan keeps one count and no stack, so it can run ahead of a recursive read at
 * no stack cost.
 */
#include "velqa-base/json.hpp"

#include "velqa-base/json_reader.hpp"

#include <fmt/format.h>

namespace velqa::base {

std::string JsonError::text() const {
    if (line == 0) return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

std::expected<Json, JsonError> parse_json(std::string_view text, const JsonReadOptions& options) {
    JsonReader r(text, options);
    auto v = r.read_value();
    if (!v) return std::unexpected(v.error());
    if (auto f = r.finish(); !f) return std::unexpected(f.error());
    return v;
}

std::size_t json_bracket_depth(std::string_view text, std::size_t stop_above) {
    std::size_t depth = 0, greatest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The byte after a backslash is passed over, so `\"` does not end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '{':
            case '[':
                // `[[],{"a":[` counts 1, 2, 1, 2, 3 and gives 3.
                if (++depth > greatest) {
                    greatest = depth;
                    if (greatest > stop_above) return greatest;
                }
                break;
            case '}':
            case ']':
                // A stray closer must not wrap the unsigned count.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return greatest;
}

}  // namespace velqa::base
