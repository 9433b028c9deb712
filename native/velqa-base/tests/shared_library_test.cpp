/*
 * Opens the C library by file name and takes functions out of it into typed pointers. One error
 * string runs through a series of takes and is looked at once at the end, so a caller need not
 * check after each call.
 */
#include <gtest/gtest.h>

#include "velqa-base/shared_library.hpp"

#include <cstring>

namespace velqa::base {
namespace {

TEST(SharedLibrary, OpensALibraryAndTakesItsFunctions) {
    auto libc = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(libc) << libc.error();
    std::string error;
    decltype(&std::strlen) strlen_fn = nullptr;
    decltype(&std::strcmp) strcmp_fn = nullptr;
    libc->take(strlen_fn, "strlen", error);
    libc->take(strcmp_fn, "strcmp", error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(strlen_fn("tướng"), std::strlen("tướng"));
    EXPECT_EQ(strcmp_fn("xe", "xe"), 0);
}

TEST(SharedLibrary, ErrorsNameTheMissingLibraryOrFunction) {
    const auto missing = SharedLibrary::open("libvelqa-no-such-library.so.9");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("không nạp được thư viện libvelqa-no-such-library.so.9"), std::string::npos)
        << missing.error();

    auto libc = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(libc);
    std::string error;
    // Null from the start, so the checks at the end show whether anything was stored.
    int (*first)() = nullptr;
    int (*second)() = nullptr;
    decltype(&std::strlen) after = nullptr;
    libc->take(first, "velqa_no_such_function", error);
    libc->take(second, "velqa_another_missing_one", error);
    // strlen does exist in libc, so a null pointer here comes from the error already set, not from
    // a failed lookup.
    libc->take(after, "strlen", error);
    // The first missing function is the one named, and nothing is taken after it.
    EXPECT_EQ(error, "thư viện libc.so.6 không có hàm velqa_no_such_function");
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(after, nullptr);
}

}  // namespace
}  // namespace velqa::base
