// The narrow JSON call against the loopback development service: 1,000 calls through one
// endpoint, which must reuse its one connection (target: under 0.3 ms a call).
#include <benchmark/benchmark.h>

#include "dev_service.hpp"
#include "velqa-store-net/service_call.hpp"

namespace {

using namespace velqa;

void BM_ServiceJsonCallOneConnection(benchmark::State& state) {
    auto service = devservice::DevService::start({});
    if (!service) {
        state.SkipWithError(service.error().c_str());
        return;
    }
    devservice::Fault ok;
    ok.path = "/v1/bench";
    ok.status = 200;
    ok.body = R"({"rev":1,"items":[]})";
    ok.count = 0;
    (*service)->add_fault(ok);
    auto endpoint = storenet::service_endpoint_for_base_url((*service)->address());
    if (!endpoint) {
        state.SkipWithError("endpoint");
        return;
    }
    for (auto _ : state) {
        auto reply = storenet::service_json_call(*endpoint, "GET", "/v1/bench", std::nullopt, std::nullopt, 4096);
        if (!reply) state.SkipWithError("call failed");
        benchmark::DoNotOptimize(reply);
    }
    state.counters["connections"] = double((*service)->connections_accepted());
    state.counters["requests"] = double((*service)->requests().size());
}
BENCHMARK(BM_ServiceJsonCallOneConnection)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
