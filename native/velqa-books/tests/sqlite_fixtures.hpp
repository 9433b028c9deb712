// Fixtures for the SQLite reader: databases made by Debian's sqlite3 from SQL text, what
// sqlite3 prints of them, and a small writer of hand-made pages for what sqlite3 never
// writes (cycles, deep chains, reserved serial types, broken overflow links).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velqa-books/sqlite_file.hpp"

namespace velqa::books::testing {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "velqa-books-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Standard output of a shell command (our own fixed commands over temporary paths).
inline std::string run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int rc = ::pclose(p);
        if (status) *status = rc;
    }
    return out;
}

inline std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline bool have_sqlite3() { return run("command -v sqlite3 >/dev/null 2>&1 && echo yes") == "yes\n"; }

// Runs the SQL through sqlite3 into a new file, with the page size and reserved bytes given.
inline std::vector<std::uint8_t> make_db(const TempDir& dir, const std::string& name, const std::string& sql,
                                         unsigned page_size = 4096, unsigned reserve = 0) {
    const fs::path db = dir / name, script = dir / (name + ".sql");
    std::ofstream(script) << "PRAGMA page_size=" << page_size << ";\n" << sql << "\n";
    int status = 0;
    const std::string reserve_cmd = reserve
                                        ? " -cmd " + shell_quote(".filectrl reserve_bytes " + std::to_string(reserve))
                                        : "";
    run("sqlite3" + reserve_cmd + " " + shell_quote(db.string()) + " < " + shell_quote(script.string()), &status);
    EXPECT_EQ(status, 0) << sql.substr(0, 200);
    return read_bytes(db);
}

// One record in the file format: serial types from the values given as (type, body).
struct Field {
    std::uint64_t serial;
    std::vector<std::uint8_t> body;
};

inline void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    if (v > 0x00FFFFFFFFFFFFFFull) {  // nine bytes: eight of 7 bits, then 8
        std::uint8_t b[9];
        b[8] = static_cast<std::uint8_t>(v);
        v >>= 8;
        for (int i = 7; i >= 0; --i) {
            b[i] = static_cast<std::uint8_t>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        out.insert(out.end(), b, b + 9);
        return;
    }
    std::uint8_t tmp[9];
    int n = 0;
    do {
        tmp[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v);
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(tmp[i] | (i ? 0x80 : 0)));
}

inline Field text_field(const std::string& s) {
    return {13 + 2 * s.size(), std::vector<std::uint8_t>(s.begin(), s.end())};
}
inline Field int_field(std::int64_t v) {
    std::vector<std::uint8_t> b(8);
    for (int i = 7; i >= 0; --i, v >>= 8) b[i] = static_cast<std::uint8_t>(v);
    return {6, b};
}

inline std::vector<std::uint8_t> record(const std::vector<Field>& fields) {
    std::vector<std::uint8_t> types;
    for (const auto& f : fields) put_varint(types, f.serial);
    std::vector<std::uint8_t> out;
    std::size_t h = types.size() + 1;
    if (h > 127) ++h;
    put_varint(out, h);
    out.insert(out.end(), types.begin(), types.end());
    for (const auto& f : fields) out.insert(out.end(), f.body.begin(), f.body.end());
    return out;
}

// Pages of a hand-made file; page 1 starts with a valid header.
class PageWriter {
public:
    explicit PageWriter(std::size_t page_size = 512, std::size_t pages = 1) : page_size_(page_size) {
        bytes_.assign(page_size * pages, 0);
        const char magic[] = "SQLite format 3";
        std::copy(magic, magic + 16, bytes_.begin());
        bytes_[16] = static_cast<std::uint8_t>(page_size == 65536 ? 0 : page_size >> 8);
        bytes_[17] = static_cast<std::uint8_t>(page_size == 65536 ? 1 : page_size & 0xFF);
        bytes_[59] = 1;  // UTF-8
        for (std::size_t p = 1; p <= pages; ++p) leaf(p, {});
    }
    std::size_t header(std::size_t page) const { return (page - 1) * page_size_ + (page == 1 ? 100 : 0); }
    void u16(std::size_t at, std::uint16_t v) {
        bytes_[at] = static_cast<std::uint8_t>(v >> 8);
        bytes_[at + 1] = static_cast<std::uint8_t>(v);
    }
    void u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
    // A leaf table page holding the cells (rowid, record) packed from the end of the page.
    void leaf(std::size_t page, const std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>>& cells) {
        const std::size_t h = header(page), base = (page - 1) * page_size_;
        bytes_[h] = 13;
        u16(h + 3, static_cast<std::uint16_t>(cells.size()));
        std::size_t end = page_size_;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            std::vector<std::uint8_t> cell;
            put_varint(cell, cells[i].second.size());
            put_varint(cell, static_cast<std::uint64_t>(cells[i].first));
            cell.insert(cell.end(), cells[i].second.begin(), cells[i].second.end());
            end -= cell.size();
            std::copy(cell.begin(), cell.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(base + end));
            u16(h + 8 + 2 * i, static_cast<std::uint16_t>(end));
        }
    }
    // An interior table page with the given left children and right-most child.
    void interior(std::size_t page, const std::vector<std::uint32_t>& children, std::uint32_t right) {
        const std::size_t h = header(page), base = (page - 1) * page_size_;
        bytes_[h] = 5;
        u16(h + 3, static_cast<std::uint16_t>(children.size()));
        u32(h + 8, right);
        std::size_t end = page_size_;
        for (std::size_t i = 0; i < children.size(); ++i) {
            end -= 5;
            u32(base + end, children[i]);
            bytes_[base + end + 4] = static_cast<std::uint8_t>(i);  // the key varint
            u16(h + 12 + 2 * i, static_cast<std::uint16_t>(end));
        }
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::size_t page_size_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace velqa::books::testing
