/*
 * Checks which download addresses are accepted singly, as a list and as dataset mirrors. Tables
 * pair an address with the expected answer, and boundary strings are built by length so that the
 * last accepted and first refused sizes are both tried. The mirror rule is narrower than the base
 * rule: it ties the address to one host and a fixed path shape.
 */
#include "velqa-content/download_location.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velqa::content {
namespace {

TEST(DownloadLocation, BaseUrlRules) {
    const std::string label63(63, 'a');
    const std::string host254 = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                std::string(58, 'd') + ".com";  // 254 bytes
    // Dropping the first letter leaves 253 bytes, the longest accepted host. The labels stay
    // within 63 letters in both strings, so the total length alone decides.
    const std::string host253 = host254.substr(1);
    const std::string prefix = "https://cdn.example.com/";
    // The prefix has 24 bytes, so 2,023 letters and the closing slash make 2,048.
    const std::string exact2048 = prefix + std::string(2048 - prefix.size() - 1, 'p') + "/";
    struct Case {
        std::string url;
        bool valid;
    };
    // The path must end in a slash and have no empty, "." or ".." segment. An underscore is fine
    // in a path but not in the host, a last host label that is a decimal or hex number is refused,
    // and so is a port, even the default 443.
    const Case cases[] = {
        {"https://cdn.example.com/", true},
        {"https://cdn.example.com/lessons/v1/", true},
        {"https://cdn.example.com/a_b/~c/=d/+e/", true},
        {exact2048, true},
        {exact2048.substr(0, exact2048.size() - 1) + "p/", false},  // 2049 bytes
        {"https://cdn.example.com", false},
        {"https://cdn.example.com/lessons", false},
        {"http://cdn.example.com/", false},
        {"https://cdn.example.com:443/", false},
        {"https://Cdn.example.com/", false},
        {"https://localhost/", false},
        {"https://1.2.3.4/", false},
        {"https://[::1]/", false},
        {"https://cdn.example.0x1f/", false},
        {"https://cdn.example.123/", false},
        {"https://cdn.example./", false},
        {"https://box.local/", false},
        {"https://box.lan/", false},
        {"https://box.internal/", false},
        {"https://a.localhost/", false},
        {"https://" + label63 + ".com/", true},
        {"https://" + label63 + "a.com/", false},
        {"https://-cdn.example.com/", false},
        {"https://cdn-.example.com/", false},
        {"https://cdn_1.example.com/", false},
        {"https://" + host253 + "/", true},
        {"https://" + host254 + "/", false},
        {"https://cdn.example.com//", false},
        {"https://cdn.example.com/a//b/", false},
        {"https://cdn.example.com/./", false},
        {"https://cdn.example.com/a/../", false},
        {"https://cdn.example.com/a%20b/", false},
        {"https://cdn.example.com/a?b/", false},
        {"https://cdn.example.com/a#b/", false},
        {"https://user@cdn.example.com/", false},
        {"https://cdn.example.com/a\\b/", false},
        {"https://cdn.example.com/a b/", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_download_base_url(c.url), c.valid) << c.url;
}

TEST(DownloadLocation, Lists) {
    const std::string a = "https://a.example.com/", b = "https://b.example.com/";
    // One address and four are taken, none and five are refused. A repeat counts even when not
    // adjacent, as in a, b, a, and one bad address spoils the whole list.
    EXPECT_TRUE(validate_download_base_urls(std::vector{a}));
    EXPECT_TRUE(validate_download_base_urls(std::vector<std::string>{a, b, "https://c.example.com/", "https://d.example.com/"}));
    EXPECT_FALSE(validate_download_base_urls(std::vector<std::string>{}));
    EXPECT_FALSE(validate_download_base_urls(std::vector{a, b, a}));
    EXPECT_FALSE(validate_download_base_urls(
        std::vector<std::string>{a, b, "https://c.example.com/", "https://d.example.com/", "https://e.example.com/"}));
    EXPECT_FALSE(validate_download_base_urls(std::vector{a, std::string("http://b.example.com/")}));
}

TEST(DownloadLocation, DatasetMirrors) {
    // The cases are written for this host, so another value stops the test here instead of failing
    // row by row.
    ASSERT_EQ(dataset_host(), "datasets.tarsu.test");
    const std::string base = "https://datasets.tarsu.test/datasets/";
    struct Case {
        std::string url;
        bool valid;
    };
    // At least one more segment must follow "resolve". The characters ~ and + are refused here,
    // although the base rule accepts them in a path.
    const Case cases[] = {
        {base + "tarsu/lessons/resolve/main/", true},
        {base + "tarsu/lessons/resolve/v1.2_rc-3/media/hls/", true},
        {base + "tarsu/lessons/tree/main/", false},
        {base + "tarsu/lessons/resolve/", false},
        {base + "tarsu/lessons/", false},
        {base + "tarsu/lessons/resolve/main/a~b/", false},
        {base + "tarsu/le+ssons/resolve/main/", false},
        {"https://datasets.tarsu.test/models/tarsu/lessons/resolve/main/", false},
        {"https://mirror.tarsu.test/datasets/tarsu/lessons/resolve/main/", false},
        {"http://datasets.tarsu.test/datasets/tarsu/lessons/resolve/main/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_dataset_mirror_url(c.url), c.valid) << c.url;
}

}  // namespace
}  // namespace velqa::content
