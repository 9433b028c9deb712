/*
 * Reduces a typed or pasted code to one canonical spelling; the display form is built from that
 * result, so both functions refuse the same texts.
 */
#include "velqa-content/link_code.hpp"

namespace velqa::content {

std::optional<std::string> normalize_link_user_code(std::string_view text) {
    // The limit counts raw bytes, separators included.
    if (text.empty() || text.size() > kLinkCodeMaxInput) return std::nullopt;
    constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '-') continue;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        // Runs after upper-casing, so 'l' and 'o' are covered: "abcd-efgo" gives "ABCDEFG0".
        if (c == 'I' || c == 'L')
            c = '1';
        else if (c == 'O')
            c = '0';
        if (alphabet.find(c) == std::string_view::npos) return std::nullopt;
        out.push_back(c);
    }
    if (out.size() != kLinkCodeLength) return std::nullopt;
    return out;
}

std::optional<std::string> format_link_user_code(std::string_view text) {
    auto code = normalize_link_user_code(text);
    if (!code) return std::nullopt;
    return code->substr(0, 4) + "-" + code->substr(4);
}

}  // namespace velqa::content
