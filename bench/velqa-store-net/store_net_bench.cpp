// The narrow JSON call against the loopback development service: 1,000 calls through one
// endpoint, which must reuse its one connection (target: under 0.3 ms a call). Recovery at
// start over 1,000 "recovered" copies of a user beside the profile (target: under 1 s). A
// device-key signature, the key loaded from its store for each call: from the file store and
// from the Secret Service (target: under 5 ms on D-Bus; run it inside
// native/velqa-store-net/tests/keyring_session.sh for a keyring of its own). One device-bound
// refresh on loopback, both calls with their signature, key agreements and key-store loads,
// and its commit (target: under 50 ms).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "dev_service.hpp"
#include "velqa-content/id.hpp"
#include "velqa-store-net/device/enrollment.hpp"
#include "velqa-store-net/device/refresh.hpp"
#include "velqa-store-net/sign_in/guest.hpp"
#include "velqa-store-net/identity/records.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/identity/key_bridge_linux.hpp"
#include "velqa-store-net/account/profiles.hpp"
#include "velqa-store-net/account/recovery.hpp"
#include "velqa-store-net/service/call.hpp"

namespace {

using namespace velqa;

// Times account traffic and key use against a local service and folders made for the run. The JSON
// call benchmark fetches a canned reply; recovery reads a profile and copies written beforehand;
// the two signature benchmarks share one body and differ in the key store chosen. The refresh
// benchmark chains the most steps: a guest signs in, device keys are created for that user, the
// device is enrolled with the guest's access token, and the refresh token is stored through the
// key handle before the loop refreshes and commits in turn.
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
    // A reused connection shows as 1 connection beside 1,000 requests; one opened for each call
    // would show as 1,000.
    state.counters["connections"] = double((*service)->connections_accepted());
    state.counters["requests"] = double((*service)->requests().size());
}
BENCHMARK(BM_ServiceJsonCallOneConnection)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Recovers one user's progress from the profile and its copies in each iteration. The setup writes
// the account file naming the user, then the profile, then the copies, all under one root.
void BM_RecoverOverAThousandCopies(benchmark::State& state) {
    namespace fs = std::filesystem;
    std::string t = (fs::temp_directory_path() / "recover-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const fs::path root = fs::path(t) / "store";
    fs::create_directories(root);
    const std::string user = "01HV6Z3M8Q4W9X2B7C5D0E1F2G";
    std::ofstream(root / "account.json") << R"({"user_id":")" << user
                                         << R"(","display_name":"Lan","refresh_token":"rt-bench-0123456789"})";
    // Each copy: a small catalog and 20 progress entries, one of them newer than the profile's.
    auto state_with = [](std::uint64_t stamp) {
        store::StoreSnapshot s;
        s.rev = 3;
        s.store_enabled = true;
        for (int i = 0; i < 20; ++i) {
            store::CatalogItem item;
            item.item_id = "L" + std::to_string(i);
            item.kind = "lesson";
            item.title = "Bài " + std::to_string(i);
            s.items[item.item_id] = item;
            // Entry i carries stamp + i, so each entry of copy c is newer than the same entry of
            // the profile, which was made with stamp 0: L3 has 8 in copy 5 and 3 in the profile.
            s.progress[item.item_id] = {1000, 60000, false, stamp + std::uint64_t(i), true, 0};
        }
        return s;
    };
    if (!storenet::save_user_profile(root, user, state_with(0))) state.SkipWithError("profile");
    for (std::uint64_t c = 1; c <= 1000; ++c)
        if (!storenet::write_profile_copy(root, "recovered", user, store::serialize_store_state(state_with(c)).value()))
            state.SkipWithError("copy");
    for (auto _ : state) {
        auto got = storenet::recover_account_profiles(root);
        // Copy 1000 holds the latest stamps, so L0 has to come out with 1000 + 0; a smaller value
        // means that an older copy won. The snapshot is tested before it is dereferenced.
        if (got.damaged || !got.snapshot || got.snapshot->progress.at("L0").updated_ms != 1000)
            state.SkipWithError("recovery");
        benchmark::DoNotOptimize(got);
    }
    fs::remove_all(t);
}
BENCHMARK(BM_RecoverOverAThousandCopies)->Unit(benchmark::kMillisecond)->UseRealTime();

// Creates keys in the chosen store once, opens them by scope and times only the signing of a
// 208-byte transcript. Where the store cannot create keys, the benchmark ends with an error
// instead of a figure.
void bench_device_signature(benchmark::State& state, storenet::KeyStoreChoice choice) {
    char dir_template[] = "/tmp/velqa-keys-bench-XXXXXX";
    const char* made = ::mkdtemp(dir_template);
    if (!made) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const std::filesystem::path dir(made);
    const auto provider = storenet::new_linux_key_provider(dir, choice);
    // The library runs this more than once, and Secret Service items outlive the folder: a new
    // scope each time.
    static std::uint8_t runs = 0;
    storenet::Id16 user{}, device{};
    user.fill(7);
    device.fill(9);
    // Both signature benchmarks share this counter, so each run of either gets another first byte;
    // being one byte wide, it repeats after 256 runs.
    device[0] = ++runs;
    const auto scope = storenet::build_key_scope("tarsu-content-local-v1", user, device);
    if (!scope || !provider->create_device_keys(*scope)) {
        state.SkipWithError("no key store here (a Secret Service needs a session bus)");
        std::filesystem::remove_all(dir);
        return;
    }
    const auto handle = provider->open_device_keys(*scope);
    const std::vector<std::uint8_t> transcript(208, 0x5a);
    for (auto _ : state) {
        auto sig = handle->sign(transcript);
        benchmark::DoNotOptimize(sig);
    }
    std::filesystem::remove_all(dir);
}

void BM_DeviceSignatureFileStore(benchmark::State& state) {
    bench_device_signature(state, storenet::KeyStoreChoice::Files);
}
BENCHMARK(BM_DeviceSignatureFileStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeviceSignatureSecretService(benchmark::State& state) {
    bench_device_signature(state, storenet::KeyStoreChoice::SecretService);
}
// Real time is the measure because a Secret Service does its work in another process, which this
// process's CPU time leaves out.
BENCHMARK(BM_DeviceSignatureSecretService)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prepares one enrolled guest device, then times refresh and commit together. The later setup
// steps run only if the ones before gave a value, so a failure among them leaves enrolled empty
// and is reported in one place.
void BM_DeviceBoundRefreshLoopback(benchmark::State& state) {
    using namespace storenet;
    auto service = devservice::DevService::start({});
    char dir_template[] = "/tmp/velqa-refresh-bench-XXXXXX";
    const char* made = ::mkdtemp(dir_template);
    if (!service || !made) {
        state.SkipWithError("no service or folder");
        return;
    }
    const std::filesystem::path dir(made);
    const auto endpoint = service_endpoint_for_base_url((*service)->address());
    const std::string guest_body = R"({"device_id":"0123456789abcdef0123456789abcdef","display_name":"Khách"})";
    const auto reply = service_json_call(*endpoint, "POST", "/v1/auth/guest", std::nullopt,
                                         std::span(reinterpret_cast<const std::uint8_t*>(guest_body.data()), guest_body.size()),
                                         4096);
    // Without a reply this is empty, and the scope below then holds an error instead of reading a
    // missing guest.
    const auto guest = reply ? parse_guest_reply(std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size()))
                             : std::nullopt;
    const auto provider = new_linux_key_provider(dir, KeyStoreChoice::Files);
    Id16 device{};
    device.fill(0x42);
    const auto scope = guest ? build_key_scope(endpoint->service_id, content::parse_canonical_ulid(guest->user_id)->bytes, device)
                             : std::unexpected(AccountError{});
    const WorkerClock clock = system_worker_clock();
    std::optional<DeviceKeyHandle> handle;
    std::optional<EnrolledDevice> enrolled;
    if (scope && provider->create_device_keys(*scope)) {
        if (auto h = provider->open_credential_keys(*scope)) handle.emplace(std::move(*h));
    }
    if (handle && guest->access_token)
        if (auto e = enroll_device(*endpoint, *guest->access_token, *handle, std::nullopt, clock)) enrolled = *e;
    // An enrolled device implies an open handle, so handle may be dereferenced after the first
    // test. The refresh token has to be stored before the loop, since device_bound_refresh is
    // given the handle and not the token.
    if (!enrolled ||
        !handle->store_credential(std::span(reinterpret_cast<const std::uint8_t*>(guest->refresh_token.data()),
                                            guest->refresh_token.size()))) {
        state.SkipWithError("no enrolled device");
        std::filesystem::remove_all(dir);
        return;
    }
    // Taken from the enrolment once and reused, so the epoch and slot have to hold for all rounds.
    const RefreshExpectation expected{enrolled->device_id, std::uint64_t(enrolled->registration.epoch),
                                      enrolled->registration.slot};
    const auto lock_scope = refresh_lock_scope_new(dir / "identity", handle->credential_label());
    std::atomic<std::uint64_t> generation{0};
    for (auto _ : state) {
        auto result = device_bound_refresh(*endpoint, *handle, expected, generation, 0, clock);
        if (!result) {
            state.SkipWithError("refresh failed");
            break;
        }
        // Each result is committed before the next refresh begins, and the commit counts in the
        // measured time. An outcome other than Committed is a failure even when the call itself
        // returns a value.
        auto committed = lock_refresh_for_session(std::move(*result), *handle, *lock_scope, generation, clock);
        if (!committed || committed->outcome != CommitOutcome::Committed) {
            state.SkipWithError("commit failed");
            break;
        }
    }
    // The loop is left by break, not return, so that this removal also runs after a failed round.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DeviceBoundRefreshLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
