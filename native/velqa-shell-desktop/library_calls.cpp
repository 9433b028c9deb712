/*
 * Answers library requests with a refusal or an empty result when no library is open, and holds
 * two helpers, one for a record's paged mark and one for writing identifiers. The refusals share
 * one message, so a caller gets the same error whichever operation it tried.
 */
#include "velqa-shell-desktop/library_calls.hpp"

namespace velqa::shell {

namespace {
std::unexpected<std::string> not_open() { return std::unexpected(std::string(kLibraryNotOpen)); }
}  // namespace

std::expected<record::Session, std::string> NoRecordLibrary::open_library_game(std::string_view, bool,
                                                                               const record::NodeId&) {
    return not_open();
}
std::expected<std::string, std::string> NoRecordLibrary::save_session_game_to_library(std::string_view,
                                                                                      const record::Session&) {
    return not_open();
}
// The two folder lookups cannot carry an error, so here a closed library reads as a folder that is
// not there.
std::optional<LibraryFolderState> NoRecordLibrary::folder(std::uint32_t) { return std::nullopt; }
std::vector<std::string> NoRecordLibrary::folder_ancestry(std::uint32_t) { return {}; }
std::expected<void, std::string> NoRecordLibrary::move_records_to_folder(std::span<const tsb::Uuid>, std::uint32_t) {
    return not_open();
}
std::expected<void, std::string> NoRecordLibrary::commit_library_changes() { return not_open(); }
std::expected<std::vector<record::CanonicalRecord>, std::string> NoRecordLibrary::load_games_for_export(
    std::span<const std::string>, bool) {
    return not_open();
}

bool record_is_paged(const record::CanonicalRecord& record) {
    const auto it = record.meta.extra.find(kPagedMetaKey);
    if (it == record.meta.extra.end()) return false;
    // A value of another type than bool counts as not paged, like a missing key.
    const bool* b = it->second.if_bool();
    return b && *b;
}

std::string format_ulid(std::uint64_t high, std::uint64_t low, bool lower) {
    static constexpr char kUpper[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    static constexpr char kLower[] = "0123456789abcdefghjkmnpqrstvwxyz";
    const char* digits = lower ? kLower : kUpper;
    // 130 bits of room: the first character carries the top 3 bits of the 128.
    std::string out(26, '0');
    // Filled from the last character back: each round takes the low 5 bits, then high's low 5 bits
    // move into the top of low. With high 0 and low 33, the text ends in "11" after 24 zeros.
    for (int i = 25; i >= 0; --i) {
        out[std::size_t(i)] = digits[low & 31u];
        low = (low >> 5) | (high << 59);
        high >>= 5;
    }
    return out;
}

}  // namespace velqa::shell
