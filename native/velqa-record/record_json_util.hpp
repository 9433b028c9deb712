// Shared pieces of the record readers (internal to velqa-record).
#pragma once

#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/large_stack.hpp"
#include "velqa-record/record.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velqa::record::detail {

template <class T>
using Read = std::expected<T, base::JsonError>;

// An enum value: its name as a string, or {"name": null}. Anything else is "expected value".
Read<std::size_t> read_enum_index(base::JsonReader& r, std::span<const std::string_view> names);
// An object of strings; a repeated key keeps the last value.
Read<TextMap> read_text_map(base::JsonReader& r);
Read<std::optional<std::string>> read_opt_string(base::JsonReader& r);

// Runs a text reader over a parsed value: the value is written and read again, so both input
// forms share one set of rules; positions are dropped, and the value's own depth (already
// built in memory) bounds the recursion.
template <class F>
auto read_from_value(const base::Json& value, F&& read) -> decltype(read(std::declval<base::JsonReader&>())) {
    const std::string text = base::write_json(value);
    base::JsonReadOptions opts;
    opts.max_depth = std::nullopt;
    opts.keep_last_duplicate = true;
    base::JsonReader r(text, opts);
    auto out = read(r);
    if (!out) return std::unexpected(base::JsonError{out.error().message});
    return out;
}

// Runs f on a 64 MiB thread and waits; the program cannot go on without that thread.
[[noreturn]] void large_stack_unavailable();
template <class F>
auto run_deep(F&& f) {
    auto r = base::run_on_large_stack(base::kLargeStackBytes, std::forward<F>(f));
    if (!r) large_stack_unavailable();
    return std::move(*r);
}

// A compact text read back as a value (keys in order, last duplicate kept).
base::Json value_from_compact(const std::string& text);

}  // namespace velqa::record::detail
