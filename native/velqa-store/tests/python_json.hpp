// python3's json module as an outside reader: it loads our bytes and writes them back (ASCII
// escapes, its own number forms), so our reader reading its text checks both ways.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace velqa::store {

// Python's re-dump of each document (one line each: compact JSON holds no raw line break),
// or none when python3 refuses one of them.
inline std::optional<std::vector<std::string>> python_json_redump(const std::vector<std::string>& docs) {
    const auto dir = std::filesystem::temp_directory_path() / ("velqa-pyjson-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "in.jsonl", out = dir / "out.jsonl";
    {
        std::ofstream f(in, std::ios::binary);
        for (const std::string& d : docs) f << d << '\n';
    }
    const std::string cmd = "python3 -c 'import json,sys; o=open(sys.argv[2],\"w\"); "
                            "[o.write(json.dumps(json.loads(l))+\"\\n\") for l in open(sys.argv[1],encoding=\"utf-8\")]' '" +
                            in.string() + "' '" + out.string() + "' 2>/dev/null";
    std::optional<std::vector<std::string>> lines;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        lines.emplace();
        for (std::string line; std::getline(f, line);) lines->push_back(line);
        if (lines->size() != docs.size()) lines.reset();
    }
    std::filesystem::remove_all(dir);
    return lines;
}

}  // namespace velqa::store
