// Shared helpers of the library workspace tests: temporary data directories, records, TSM
// files and python3 reading what we write.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velqa-app/library/library.hpp"
#include "velqa-record/tsm.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/storage.hpp"

namespace velqa::app::testing {

namespace fs = std::filesystem;

inline constexpr const char* kLibraryStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

class LibraryTempDir {
public:
    LibraryTempDir() {
        std::string tmpl = (fs::temp_directory_path() / "velqa-libws-XXXXXX").string();
        // mkdtemp writes the final name over the six X characters, so the template must be a
        // writable string, and path_ is set only afterwards.
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~LibraryTempDir() {
        std::error_code ec;
        // Owner rights are added back to the top folder first, because a folder without write
        // permission cannot be emptied. Both calls take an error code, so a failed cleanup is
        // ignored instead of throwing from the destructor.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, while the first object still used it.
    LibraryTempDir(const LibraryTempDir&) = delete;
    LibraryTempDir& operator=(const LibraryTempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A main line of coordinate moves from the start position; `title` and players set.
inline record::CanonicalRecord line_record(const std::vector<std::string>& moves, std::string red = "Lê Văn A",
                                           std::string black = "Trần B", std::string title = "") {
    record::CanonicalRecord r;
    r.start_fen = kLibraryStartFen;
    r.meta.red = std::move(red);
    r.meta.black = std::move(black);
    r.meta.title = std::move(title);
    record::RecordNode* at = &r.root;
    // Ids count up from 1 along the line: three moves get the ids made from 1, 2 and 3, and the
    // root keeps its default id.
    std::uint64_t n = 1;
    for (const auto& m : moves) {
        record::RecordNode child;
        child.id = record::node_id_from_number(n++);
        child.move_uci = m;
        at->children.push_back(std::move(child));
        // The address is taken after the child has moved into the vector. Each node gets one child
        // here, so the vector does not grow again and the pointer stays valid.
        at = &at->children.back();
    }
    return r;
}

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_tsm(const fs::path& p, const record::CanonicalRecord& r) {
    auto bytes = record::encode_tsm_record(r);
    // ASSERT_TRUE needs a function that returns void, and it leaves only this helper, not the
    // calling test.
    ASSERT_TRUE(bytes) << record::tsm_error_message(bytes.error());
    write_file(p, *bytes);
}

// Runs python3 with the script and returns its standard output ("" when it failed).
inline std::string run_python(const std::string& script, const std::vector<std::string>& args = {}) {
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's script.
    const fs::path script_file = fs::temp_directory_path() / ("velqa-libws-" + std::to_string(::getpid()) + ".py");
    write_file(script_file, script);
    std::string cmd = "python3 '" + script_file.string() + "'";
    // Arguments are wrapped in single quotes for the shell, so they may hold spaces but no single
    // quote.
    for (const auto& a : args) cmd += " '" + a + "'";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        if (::pclose(p) != 0) out.clear();
    }
    fs::remove(script_file);
    return out;
}

// A library file made here (the catalog does not know it).
inline tsb::TsbLibrary create_library_file(const fs::path& p, std::string_view name,
                                           const tsb::KeySlotSpec& protection = tsb::KeySlotSpec::none()) {
    auto storage = tsb::open_file_storage(p, true);
    // The function returns a value, so the ASSERT macros cannot be used; a failed setup ends the
    // process.
    if (!storage) std::abort();
    auto lib = tsb::create_tsb_library(std::move(*storage), tsb::library_info_new(name), protection);
    if (!lib) std::abort();
    return std::move(*lib);
}

}  // namespace velqa::app::testing
