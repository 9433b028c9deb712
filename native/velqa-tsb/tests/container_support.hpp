// Containers for the tests: created on memory or fault-injecting stores with a seeded
// entropy source and cheap Argon2 parameters, committed, reopened from bytes.
#pragma once

#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/fault_storage.hpp"
#include "velqa-tsb/frame.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace velqa::tsb::testing {

inline constexpr const char* kPassword = "mật khẩu cũ";

inline KeySlotSpec cheap_spec(bool encrypted, std::string_view pw = kPassword) {
    if (!encrypted) return KeySlotSpec::none();
    KeySlotSpec s = KeySlotSpec::with_password(pw);
    s.m_cost_kib = 64;
    s.t_cost = 1;
    return s;
}

template <class Storage>
TsbContainer make_container(const Storage& storage, bool encrypted, std::uint64_t seed = 11) {
    auto c = create_container(std::make_unique<Storage>(storage), cheap_spec(encrypted),
                              std::make_unique<SeededEntropy>(seed));
    EXPECT_TRUE(c) << to_text(c.error());
    return std::move(*c);
}

inline OpenCredentials creds_for(bool encrypted, std::string_view pw = kPassword) {
    return encrypted ? OpenCredentials(pw) : OpenCredentials();
}

inline TsbResult<TsbContainer> reopen(const Bytes& bytes, bool encrypted, OpenMode mode = OpenMode::Auto,
                                      std::string_view pw = kPassword) {
    return open_container(std::make_unique<MemoryStorage>(bytes), creds_for(encrypted, pw), mode,
                          std::make_unique<SeededEntropy>(99));
}

// A commit with one stored "tree" root so each commit has a page-sized frame before its ROOTS.
inline std::uint64_t commit_with_page(TsbContainer& c, const std::string& tree, std::string_view body) {
    auto page = append_frame(c, static_cast<std::uint8_t>(FrameKind::Page),
                             ByteView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    EXPECT_TRUE(page) << to_text(page.error());
    page->aux_a = page->frame_len;
    c.roots[tree] = PageRef::of_stored(*page);
    auto g = commit_v3(c);
    EXPECT_TRUE(g) << to_text(g.error());
    return g.value_or(0);
}

}  // namespace velqa::tsb::testing
