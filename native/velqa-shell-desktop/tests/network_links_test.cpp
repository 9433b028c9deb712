#include <gtest/gtest.h>

#include "velqa-screens/settings/settings_page.hpp"
#include "velqa-shell-desktop/platform/links.hpp"

namespace velqa::shell {
namespace {

// The outside-network dialog's two buttons must open: both links are on the build's list.
TEST(OutsideNetworkLinks, PassTheAllowList) {
    const LinkAllowList allow = default_link_allow_list();
    for (std::string_view link : {screens::network_release_link(), screens::network_home_link()})
        EXPECT_TRUE(check_outside_link(link, allow)) << link;
}

}  // namespace
}  // namespace velqa::shell
