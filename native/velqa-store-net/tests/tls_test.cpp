// The endpoint over TLS against the development service's own CA: only the good certificate
// of the right name passes.
#include <gtest/gtest.h>

#include "loopback_service.hpp"
#include "velqa-store-net/service/call.hpp"

namespace velqa::storenet {
namespace {

// Runs the service with a certificate for the production host name and routes that name to
// loopback, so the client makes its usual name and CA checks without leaving the machine.
class ServiceTls : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the scheme is cut off; the rest serves as both the certificate's name and the host
        // to route.
        host = std::string(production_service_address().substr(std::string_view("https://").size()));
        devservice::Options o;
        o.state_dir = scratch.path;
        o.tls = true;
        o.tls_names = {host};
        service = testing::start_loopback_service(o);
        ASSERT_NE(service, nullptr);
        service->add_fault(testing::reply("/v1/hello", 200, "{\"hi\":1}"));
    }
    // A production endpoint whose host is routed to `port`, trusting the test CA unless told not to.
    ServiceEndpoint production_to(std::uint16_t port, bool trust = true) {
        auto e = service_endpoint_for_base_url(production_service_address());
        EXPECT_TRUE(e);
        if (trust) e->agent->set_test_ca(service->ca_file().string());
        // Only the TCP connection is redirected. The URL keeps the production host, so the
        // certificate is still checked against that name and not against 127.0.0.1.
        e->agent->set_test_connect_to({host + ":443:127.0.0.1:" + std::to_string(port)});
        return *e;
    }
    static std::expected<std::vector<std::uint8_t>, ServiceCallError> hello(const ServiceEndpoint& e) {
        return service_json_call(e, "GET", "/v1/hello", std::nullopt, std::nullopt, 100);
    }

    // Declared before the service, so it is destroyed after it and the state folder outlives its
    // user.
    testing::ScratchDir scratch;
    std::string host;
    std::unique_ptr<devservice::DevService> service;
};

TEST_F(ServiceTls, ProductionPlaceholderOverHttpsIsProduction) {
    const auto e = production_to(service->port());
    EXPECT_EQ(e.service_id, kProductionServiceId);
    auto got = hello(e);
    ASSERT_TRUE(got) << int(got.error().kind);
    EXPECT_EQ(std::string(got->begin(), got->end()), "{\"hi\":1}");
    EXPECT_TRUE(std::filesystem::exists(scratch.path / "ca.pem"));
}

// Each case changes one thing from the setup that passes above: the trust, the certificate's
// dates, its name or the scheme.
TEST_F(ServiceTls, UntrustedExpiredMisnamedOrPlainHttpIsTransport) {
    const auto transport = ServiceCallError{ServiceCallKind::Transport};
    struct Case {
        const char* name;
        ServiceEndpoint endpoint;
    };
    auto plain = service_endpoint_for_base_url("http://127.0.0.1:" + std::to_string(service->port()));
    ASSERT_TRUE(plain);
    const Case cases[] = {
        {"untrusted CA", production_to(service->port(), false)},
        {"expired", production_to(service->expired_port())},
        {"misnamed", production_to(service->misnamed_port())},
        {"http on the TLS port", *plain},
    };
    for (const auto& c : cases) {
        auto got = hello(c.endpoint);
        ASSERT_FALSE(got) << c.name;
        // The whole error is compared, so a case that carried an HTTP status would fail as well.
        EXPECT_EQ(got.error(), transport) << c.name;
    }
    // Shows that the calls failed before any request was handed over, not on a reply.
    EXPECT_TRUE(service->requests().empty()) << "no request got past the handshake";
}

}  // namespace
}  // namespace velqa::storenet
