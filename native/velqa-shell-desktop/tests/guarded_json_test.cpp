/*
 * Checks what read_json_guarded refuses on its own and how it runs the reader it is given. Files
 * with chosen sizes, bytes and nesting go to a scratch folder, and a recording reader notes
 * whether, on which thread and with which depth limit it was called. Together the tests fix two
 * bounds on nesting: up to 193 levels stay on the calling thread, up to 1040 run on another, and
 * 1041 are refused.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "test_dir.hpp"
#include "velqa-shell-desktop/startup/guarded_json.hpp"

namespace velqa::shell {
namespace {

void write_bytes(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// nested_arrays(3) gives [[[]]], which is valid JSON three levels deep.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct Seen {
    bool called = false;
    std::optional<std::size_t> max_depth;
    std::thread::id thread;
};

// Holds seen by reference, so the Seen must outlive the read; the answer is copied and returned as
// it is.
auto recording_reader(Seen& seen, std::expected<int, record::TsmError> answer = 7) {
    return [&seen, answer](std::string_view, std::optional<std::size_t> max_depth) {
        seen = {true, max_depth, std::this_thread::get_id()};
        return answer;
    };
}

TEST(GuardedJson, RefusalsBeforeTheReader) {
    TestDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t limit;
        std::string error;
    };
    // Spaces are valid UTF-8, so only the size can refuse the first row: 17 bytes against 16. In
    // the second, 0xc3 at index 2 opens a two-byte sequence and 0x28 cannot continue it.
    const Case cases[] = {
        {"one byte over the limit", std::string(17, ' '), 16, "Save too large"},
        {"not UTF-8", "[\"\xc3\x28\"]", 1024, "invalid utf-8 sequence of 1 bytes from index 2"},
        {"1041 levels", nested_arrays(1041), 1 << 20, "cấu trúc kỳ phổ không hợp lệ: JSON depth limit"},
        {"brackets in strings do not count", "[\"" + std::string(2000, '[') + "\"," + nested_arrays(1041) + "]", 1 << 20,
         "cấu trúc kỳ phổ không hợp lệ: JSON depth limit"},
    };
    for (const auto& c : cases) {
        const auto file = dir.path / "f.json";
        write_bytes(file, c.bytes);
        Seen seen;
        const auto got = read_json_guarded(file, c.limit, "Save too large", recording_reader(seen));
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error(), c.error) << c.name;
        EXPECT_FALSE(seen.called) << c.name;
    }
    Seen seen;
    // The text x would mean too large; a file that does not exist gives the system's message
    // instead.
    const auto missing = read_json_guarded(dir.path / "none.json", 10, "x", recording_reader(seen));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Không có tệp hoặc thư mục này");
}

TEST(GuardedJson, DeepTextsGoToTheLargeStack) {
    TestDir dir;
    const std::pair<std::size_t, bool> cases[] = {{193, false}, {194, true}, {1040, true}, {1, false}};
    for (const auto& [depth, deep] : cases) {
        const auto file = dir.path / "f.json";
        write_bytes(file, nested_arrays(depth));
        Seen seen;
        const auto got = read_json_guarded(file, 1 << 20, "big", recording_reader(seen));
        ASSERT_TRUE(got.has_value()) << depth;
        EXPECT_EQ(*got, 7);
        EXPECT_EQ(seen.thread != std::this_thread::get_id(), deep) << depth;
        // On the other thread the reader gets no depth limit of its own; deeper texts than 1040 do
        // not reach it.
        EXPECT_EQ(seen.max_depth, deep ? std::nullopt : std::optional<std::size_t>(193)) << depth;
    }
}

TEST(GuardedJson, ReaderErrorsShowAsRecordErrors) {
    TestDir dir;
    const auto file = dir.path / "f.json";
    // Well-formed input, so the read gets as far as the reader and the error is the reader's own.
    write_bytes(file, "{}");
    using K = record::TsmError::Kind;
    const std::pair<record::TsmError, const char*> cases[] = {
        {{K::InvalidJson, "EOF at line 1"}, "file không phải JSON hợp lệ: EOF at line 1"},
        {{K::UnsupportedVersion, "9"}, "phiên bản .tsm không hỗ trợ: 9"},
        {{K::InvalidStructure, "x"}, "cấu trúc kỳ phổ không hợp lệ: x"},
    };
    for (const auto& [err, want] : cases) {
        Seen seen;
        const auto got = read_json_guarded(file, 100, "big", recording_reader(seen, std::unexpected(err)));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), want);
    }
}

TEST(GuardedJsonSlow, SixtyFourMebibytesPlusOneIsTooLarge) {
    TestDir dir;
    const auto file = dir.path / "session.json";
    write_bytes(file, std::string(64u * 1024u * 1024u + 1u, ' '));
    Seen seen;
    const auto got = read_json_guarded(file, 64u * 1024u * 1024u, "Save too large", recording_reader(seen));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Save too large");
}

}  // namespace
}  // namespace velqa::shell
