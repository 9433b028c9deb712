/*
 * Checks that wiping reaches a vector's spare capacity and copes with nothing to wipe.
 */
#include "velqa-base/wipe.hpp"

#include <gtest/gtest.h>

namespace velqa::base {
namespace {

TEST(Wipe, ClearsUsedElementsAndSpareCapacity) {
    std::vector<unsigned char> v(64, 0xAB);
    v.resize(16);  // capacity keeps the old bytes
    secure_wipe(v);
    const unsigned char* raw = v.data();
    for (std::size_t i = 0; i < v.capacity(); ++i) ASSERT_EQ(raw[i], 0) << i;
}

TEST(Wipe, ToleratesEmptyAndNull) {
    // Null comes with a non-zero length on purpose: the length alone must not lead to a write.
    secure_wipe(nullptr, 10);
    std::string s;
    secure_wipe(s);
    SUCCEED();
}

}  // namespace
}  // namespace velqa::base
