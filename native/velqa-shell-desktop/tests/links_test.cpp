/*
 * Checks which links may leave the program and how they are handed to an opener program. A link is
 * first held against an allow-list; an accepted one is started with the opener, and a refusal or a
 * failed start comes back as text, which the lesson player's wrapper turns into a notice. Small
 * shell scripts play the opener and write down what they were given, so the tests wait for a file
 * and compare it with the link. The last test is apart from this and checks which window flags let
 * a window come to the front.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "test_dir.hpp"
#include "velqa-player/player.hpp"
#include "velqa-shell-desktop/learn/lesson_window_player.hpp"
#include "velqa-shell-desktop/platform/links.hpp"

namespace velqa::shell {
namespace {

// A link to one of these hosts may have any path, query or fragment, but the host must match in
// full: neither a subdomain nor a longer name will do.
constexpr std::string_view kHosts[] = {"www.video.test", "m.video.test", "vid.test", "tarsu.test"};
// These are compared as whole strings. Their hosts are not in the list above, so even one more
// slash at the end is refused.
constexpr std::string_view kWhole[] = {"https://engine.test/", "https://code.test/engine-project/engine/releases"};
const LinkAllowList kList{kHosts, kWhole};

TEST(OutsideLinks, AllowList) {
    // Spaces and control characters are refused in the path as well, beyond ASCII too, and so are
    // bytes that are not UTF-8; ordinary letters such as those of "đường" pass. The scheme must be
    // https and the host in lower case.
    const std::pair<const char*, bool> cases[] = {
        {"https://www.video.test/watch?v=1", true},
        {"https://vid.test", true},
        {"https://tarsu.test?x=1", true},
        {"https://tarsu.test#top", true},
        {"http://tarsu.test/", false},
        {"https://evil.tarsu.test/", false},
        {"https://tarsu.test.evil/", false},
        {"https://TARSU.test/", false},
        {"https://engine.test/", true},
        {"https://code.test/engine-project/engine/releases", true},
        {"https://code.test/engine-project/engine/releases/", false},
        {"https://engine.test/x", false},
        {"https://tarsu.test/a b", false},
        {"https://tarsu.test/\ta", false},
        {"https://tarsu.test/\xc2\xa0", false},      // no-break space
        {"https://tarsu.test/\xe3\x80\x80", false},  // ideographic space
        {"https://tarsu.test/\xe2\x80\xa8", false},  // line separator
        {"https://tarsu.test/\xc2\x85", false},      // C1 next line
        {"https://tarsu.test/\xc2\x9f", false},      // C1 control
        {"https://tarsu.test/\x7f", false},
        {"https://tarsu.test/\xff", false},  // not UTF-8
        {"https://tarsu.test/đường", true},
        {"https://", false},
        {"https:///path", false},
        {"", false},
    };
    for (const auto& [link, ok] : cases) {
        const auto got = check_outside_link(link, kList);
        EXPECT_EQ(got.has_value(), ok) << link;
        // The error may be read only when there is no value. All refusals share one text.
        if (!got) {
            EXPECT_EQ(got.error(), kLinkRefused);
        }
    }
    EXPECT_EQ(link_host("https://vid.test/x?y#z"), "vid.test");
    // The build's own list holds four hosts and two whole links.
    EXPECT_EQ(default_link_allow_list().hosts.size(), 4u);
    EXPECT_EQ(default_link_allow_list().whole_links.size(), 2u);
    // Index 3 is the last of the four hosts counted above.
    const std::string site = "https://" + std::string(default_link_allow_list().hosts[3]) + "/help";
    EXPECT_TRUE(check_outside_link(site, default_link_allow_list()).has_value()) << site;
}

TEST(OutsideLinks, OpenerGetsExactlyTheLink) {
    TestDir dir;
    const auto out = dir.path / "args";
    const auto fake = dir.path / "xdg-open";
    // The script writes the number of its arguments and then the arguments to a temporary name,
    // and renames it at the end. Once the final name exists, its content is complete.
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << out.string() << ".tmp'\nmv '"
                        << out.string() << ".tmp' '" << out.string() << "'\n";
    ::chmod(fake.c_str(), 0755);
    // A shell would split this link or run parts of it. It has to arrive as one argument,
    // unchanged.
    const std::string link = "https://tarsu.test/a;$(touch${IFS}x)&b='c'\"";
    // Copied into a string, since the pointer from getenv may no longer hold after setenv.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path.string() + ":" + old_path).c_str(), 1);
    // With the test folder first in PATH the fake opener is found before a real one; the old
    // entries stay, because the script needs mv.
    const auto opened = open_outside_link(link, kList);
    ::setenv("PATH", old_path.c_str(), 1);
    // PATH is already restored here, so a failed check cannot leave it changed for later tests.
    ASSERT_TRUE(opened.has_value()) << opened.error();
    // The opener runs as a separate process, so its file may appear late; the wait is at most
    // about 500 times 10 ms, or 5 s.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::string count, arg;
    std::getline(in, count);
    std::getline(in, arg);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, link);
}

TEST(OutsideLinks, RefusedLinksStartNothingAndFailuresAreTexts) {
    // This opener could be started, so getting the refusal text shows that the list is asked
    // first.
    EXPECT_EQ(open_outside_link("https://evil.test/", kList, "/bin/false").error(), kLinkRefused);
    const auto missing = open_outside_link("https://tarsu.test/", kList, "/nonexistent/opener");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Không mở được liên kết: Không có tệp hoặc thư mục này");
}

// A free video: the player's embed link of the allow-list's video web host reaches the opener
// on PATH; a link off the list or an opener that cannot start leaves its text as the notice.
TEST(OutsideLinks, AFreeVideoGoesThroughTheProgramsOpener) {
    TestDir dir;
    const auto out = dir.path / "link";
    const auto fake = dir.path / "opener";
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << out.string() << ".tmp'\nmv '" << out.string()
                        << ".tmp' '" << out.string() << "'\n";
    ::chmod(fake.c_str(), 0755);
    struct Case {
        const char* what;
        std::string opener;
        std::optional<std::string> embed_base;  // none: the build's
        std::optional<std::string> notice;
    };
    const Case cases[] = {
        {"the build's embed base", fake.string(), std::nullopt, std::nullopt},
        {"a host off the list", fake.string(), "https://video.elsewhere.test/embed/", std::string(kLinkRefused)},
        {"no opener", (dir.path / "missing").string(), std::nullopt,
         "Không mở được liên kết: Không có tệp hoặc thư mục này"},
    };
    for (const Case& c : cases) {
        // Fresh for each case and declared before the player, so it outlives the player whose
        // callback writes to it.
        std::optional<std::string> notice;
        player::PlayerEnvironment env;
        env.open_link = player_link_opener(notice, [&c](std::string_view link) {
            return open_outside_link(link, default_link_allow_list(), c.opener.c_str());
        });
        if (c.embed_base) env.web_embed_base = *c.embed_base;
        player::MpvLessonPlayer p(std::move(env));
        p.open_web("Video", "dQw4w9WgXcQ", false, 1);
        EXPECT_EQ(notice, c.notice) << c.what;
    }
    // Of the three cases only the first starts the script: the second is refused and the third has
    // no opener. The file therefore holds the first case's link.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::string link;
    std::getline(in, link);
    // The expected link is built from the first allowed host, so the build's embed base and its
    // allow-list have to agree.
    EXPECT_EQ(link, "https://" + std::string(default_link_allow_list().hosts[0]) +
                        "/embed/dQw4w9WgXcQ?autoplay=1&rel=0&modestbranding=1");
}

TEST(OutsideLinks, OnlyShownUnminimisedWindowsComeToFront) {
    constexpr std::uint32_t shown = 0x4, hidden = 0x8, minimised = 0x40;
    // The shown bit must be set and the minimised bit clear: 0x4 passes and 0x44 does not. With no
    // bit set the answer is no, so not being hidden is not enough.
    EXPECT_TRUE(window_can_come_to_front(shown));
    EXPECT_FALSE(window_can_come_to_front(shown | minimised));
    EXPECT_FALSE(window_can_come_to_front(hidden));
    EXPECT_FALSE(window_can_come_to_front(0));
}

}  // namespace
}  // namespace velqa::shell
