/*
 * Makes the learner's watermark for an open lesson session and works out what a screen should show
 * of it at a given moment. content_watermark_overlay composes the text between two checks of the
 * session and keeps it with a copy of the guard and the time. content_watermark_at later gives
 * these to the content clock, which supplies the corner and the time left.
 */
#include "velqa-app/learn/content_watermark.hpp"

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-content/id.hpp"

namespace velqa::app {

namespace {

// Control characters and the bidirectional marks, embeddings, overrides and isolates: none
// of them may change what the learner's name looks like on screen.
bool dropped_from_name(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// The state is const, yet a second call can answer differently, because the guard is examined
// afresh.
bool session_open(const LessonSessionState& s) {
    return s.account_ready && s.session_ready && content::session_guard_current(s.guard);
}

std::string learner_name(const std::string* display_name) {
    if (display_name == nullptr) return std::string(kDefaultLearnerName);
    std::string cleaned;
    std::size_t kept = 0;
    bool at_sign = false;
    for (std::size_t i = 0; i < display_name->size();) {
        const char32_t c = base::next_char(*display_name, i);
        if (dropped_from_name(c)) continue;
        at_sign = at_sign || c == U'@';
        // The first 48 characters are kept; the rest is read only for an "@".
        if (kept++ < 48) base::append_utf8(cleaned, c);
    }
    if (at_sign) return std::string(kDefaultLearnerName);
    // White space is collapsed after the cut, so a name with long runs of spaces can end up
    // shorter than 48 characters.
    std::string name = base::collapse_white_space(cleaned);
    return name.empty() ? std::string(kDefaultLearnerName) : name;
}

}  // namespace

std::optional<std::string> watermark_text(const std::optional<std::string>& account_id,
                                          const std::string* display_name) {
    if (!account_id) return std::nullopt;
    const auto id = content::parse_ulid(*account_id);
    // Formatting the parsed id again refuses texts that parse but are not spelled canonically,
    // such as lower-case ones.
    if (!id || content::format_ulid(*id) != *account_id) return std::nullopt;
    // A canonical Ulid has 26 characters, so position 20 leaves the last six and substr cannot
    // throw.
    return learner_name(display_name) + " · " + account_id->substr(20);
}

std::optional<std::string> made_while_session_open(const LessonSessionState& state,
                                                   const std::function<std::optional<std::string>()>& make) {
    if (!session_open(state)) return std::nullopt;
    std::optional<std::string> made = make();
    if (!made || !session_open(state)) return std::nullopt;
    return made;
}

std::optional<LessonWatermark> content_watermark_overlay(const LessonSessionState& state, content::Instant (*now)()) {
    // Read before the text is made, so the time spent making it counts towards its age.
    const content::Instant created = now();
    auto text = made_while_session_open(state, [&] { return watermark_text(state.account_id, state.display_name.get()); });
    if (!text) return std::nullopt;
    return LessonWatermark{state.guard, std::make_shared<const std::string>(std::move(*text)), created};
}

ContentWatermark content_watermark_at(const std::optional<LessonWatermark>& overlay, content::Instant now) {
    if (!overlay) return {};
    const auto phase =
        content::watermark_phase(content::WatermarkClock{overlay->guard, overlay->text, overlay->created}, now);
    if (!phase || !phase->text) return {};
    return {phase->text, phase->remaining_ms, phase->phase};
}

}  // namespace velqa::app
