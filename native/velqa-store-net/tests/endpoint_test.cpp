/*
 * Checks which base addresses map to a service id and what endpoint each one yields. The table
 * runs every address through both the id lookup and the endpoint factory, so the two have to agree
 * on what is accepted. A second test checks that copying an endpoint shares its agent.
 */
#include "velqa-store-net/service/endpoint.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velqa::storenet {
namespace {

TEST(ServiceEndpoint, AddressTable) {
    const std::string prod(production_service_address());
    const std::string staging(staging_service_address());
    std::string upper = prod;
    // Starts after the scheme, so only the rest of the address changes case.
    for (std::size_t i = std::string("https://").size(); i < upper.size(); ++i)
        if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = char(upper[i] - 'a' + 'A');
    struct Case {
        std::string address;
        std::optional<std::string_view> service_id;
    };
    // Matching is exact: ports run from 1 to 65535 without sign or leading zero, and a trailing
    // slash or path is refused.
    const Case cases[] = {
        {"http://127.0.0.1:8080", kLocalServiceId},
        {"http://127.0.0.1:1", kLocalServiceId},
        {"http://127.0.0.1:65535", kLocalServiceId},
        {"http://127.0.0.1:8080/", std::nullopt},
        {"http://127.0.0.1:08080", std::nullopt},
        {"http://127.0.0.1:+8080", std::nullopt},
        {"http://127.0.0.1:0", std::nullopt},
        {"http://127.0.0.1:65536", std::nullopt},
        {"http://127.0.0.1:99999999999999999999", std::nullopt},
        {"http://127.0.0.1:", std::nullopt},
        {"http://127.0.0.1:-1", std::nullopt},
        {"http://127.0.0.1:8080/v1", std::nullopt},
        {"http://localhost:8080", std::nullopt},
        {"https://127.0.0.1:8080", std::nullopt},
        {" http://127.0.0.1:8080", std::nullopt},
        {prod, kProductionServiceId},
        {staging, kStagingServiceId},
        {prod + "/", std::nullopt},
        {prod + "/v1", std::nullopt},
        {upper, std::nullopt},
        {"http" + prod.substr(5), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service_id_for_base_url(c.address), c.service_id) << c.address;
        auto e = service_endpoint_for_base_url(c.address);
        // Fatal on a mismatch, because the branches below read the value or the error.
        ASSERT_EQ(e.has_value(), c.service_id.has_value()) << c.address;
        if (e) {
            EXPECT_EQ(e->base_url, c.address);
            EXPECT_EQ(e->service_id, *c.service_id);
            ASSERT_NE(e->agent, nullptr);
            EXPECT_EQ(e->agent->limits().connect.count(), 10);
            EXPECT_EQ(e->agent->limits().total.count(), 30);
        } else {
            EXPECT_EQ(e.error(), (ServiceCallError{ServiceCallKind::UntrustedApi}));
            // The number is pinned because environment_test.cpp expects the same 10 in its errors.
            EXPECT_EQ(int(e.error().kind), 10);
        }
    }
}

TEST(ServiceEndpoint, CopiesShareOneAgent) {
    auto e = service_endpoint_for_base_url("http://127.0.0.1:8080");
    ASSERT_TRUE(e);
    const ServiceEndpoint copy = *e;
    // Compares pointers, so an equal but separate agent would fail.
    EXPECT_EQ(copy.agent.get(), e->agent.get());
}

}  // namespace
}  // namespace velqa::storenet
