// Reading start-up JSON files that may be large or deeply nested without
// risking the main thread's stack: a size limit, a UTF-8 check, one bracket
// scan that refuses more than 1040 levels, and texts nested 194 levels or more
// handed to the record reader on a 64 MiB-stack thread (joined before return).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velqa-base/large_stack.hpp"
#include "velqa-record/tsm.hpp"

namespace velqa::shell {

inline constexpr std::size_t kGuardedMaxNesting = 1040;
// Texts nested deeper than this are read on the large stack.
inline constexpr std::size_t kGuardedCallerMaxNesting = 193;

// The whole file's bytes; the error is the system's text.
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

struct GuardedText {
    std::string text;
    std::size_t depth = 0;  // deepest bracket nesting outside strings
};

// Steps before the reader: bytes, the limit (`too_large` as the error), UTF-8,
// the depth scan (the record error "JSON depth limit").
std::expected<GuardedText, std::string> read_guarded_text(const std::filesystem::path& path, std::size_t limit,
                                                          std::string_view too_large);

// Stops the program: without this thread deep files could not be read safely.
[[noreturn]] void large_stack_thread_failed();

// `reader(text, max_depth)` returns the record or a TsmError; max_depth is the
// reader's nesting limit, nullopt on the large-stack thread (the scan has
// bounded the nesting there). Errors come back as the text the user sees.
template <class Reader>
auto read_json_guarded(const std::filesystem::path& path, std::size_t limit, std::string_view too_large,
                       Reader&& reader)
    -> std::expected<typename std::invoke_result_t<Reader&, std::string_view, std::optional<std::size_t>>::value_type,
                     std::string> {
    auto guarded = read_guarded_text(path, limit, too_large);
    if (!guarded) return std::unexpected(std::move(guarded.error()));
    const std::string_view text = guarded->text;
    auto parsed = [&] {
        if (guarded->depth <= kGuardedCallerMaxNesting)
            return reader(text, std::optional<std::size_t>(kGuardedCallerMaxNesting));
        auto deep = base::run_on_large_stack(base::kLargeStackBytes,
                                             [&] { return reader(text, std::optional<std::size_t>()); });
        if (!deep) large_stack_thread_failed();
        return std::move(*deep);
    }();
    if (!parsed) return std::unexpected(record::tsm_error_message(parsed.error()));
    return std::move(*parsed);
}

}  // namespace velqa::shell
