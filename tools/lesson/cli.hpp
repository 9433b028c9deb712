// What the subcommands of `lesson` and `lesson-gen` share: their arguments and a few
// readers of them. Header-only so that either program includes it.
#pragma once

#include <charconv>
#include <cstring>
#include <span>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lesson_cli {

// The words after the subcommand's name.
using Args = std::vector<std::string>;

// The value after `name` ("--at 1200"), or none.
inline std::optional<std::string> option(const Args& args, std::string_view name) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return std::nullopt;
}

inline bool flag(const Args& args, std::string_view name) {
    for (const auto& a : args)
        if (a == name) return true;
    return false;
}

// The words that are neither options nor their values; `valued` lists the options that take one.
inline std::vector<std::string> positional(const Args& args, std::initializer_list<std::string_view> valued) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        bool takes = false;
        for (const auto v : valued) takes = takes || args[i] == v;
        if (takes) {
            ++i;
            continue;
        }
        if (!args[i].starts_with("--")) out.push_back(args[i]);
    }
    return out;
}

inline std::optional<std::uint64_t> to_u64(std::string_view text) {
    std::uint64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// A whole file, or none (the subcommand says what could not be read).
inline std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Command {
    const char* name;
    int (*run)(const Args&);
    const char* usage;
};

// Runs the subcommand argv[1] names with the words after it; usage (exit 2) otherwise.
inline int dispatch(const char* program, std::span<const Command> commands, int argc, char** argv) {
    if (argc >= 2)
        for (const Command& c : commands)
            if (std::strcmp(c.name, argv[1]) == 0) return c.run(Args(argv + 2, argv + argc));
    std::cerr << "usage:\n";
    for (const Command& c : commands) std::cerr << "  " << program << " " << c.name << " " << c.usage << "\n";
    return 2;
}

}  // namespace lesson_cli
