/*
 * Prepares what the program needs at start: the engine's network, level, search limits and thread
 * count, the content service's address, and the cover fetcher. Stored settings are capped here
 * before they reach the engine, because the settings file's own checks leave the search fields
 * alone. The service address comes from the build or, with developer switches, from the
 * environment or a file, and must pass the address rule; cover_from_cache then derives from an
 * address whether plain http is allowed.
 */
#include "velqa-shell-desktop/startup/startup.hpp"

#include <pthread.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "velqa-base/utf8.hpp"
#include "velqa-screens/learn/learn_covers.hpp"
#include "velqa-engine/level.hpp"
#include "velqa-shell-desktop/startup/guarded_json.hpp"
#include "velqa-store-net/catalog/cover_worker.hpp"

#ifndef VELQA_SERVICE_ADDRESS
// A placeholder until the release build names the real service.
#define VELQA_SERVICE_ADDRESS "https://api.tarsu.test"
#endif

#ifndef VELQA_DEVELOPER_SWITCHES
#define VELQA_DEVELOPER_SWITCHES 0
#endif

namespace velqa::shell {

void fatal_start(std::string_view what) {
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    std::fprintf(stderr, "%.*s\n", int(what.size()), what.data());
    std::abort();
}

void send_start_network(engine::EngineClient& client, const engine::ExternalEngine& record) {
    if (auto choice = engine::outside_network_in_force(record)) {
        engine::engine_set_user_network(client, choice->path, choice->sha256);
    } else {
        // No choice is sent as an explicit pair of empty values, not skipped.
        engine::engine_set_user_network(client, std::nullopt, std::nullopt);
    }
}

std::uint8_t start_thread_count(const record::SessionSettings& s, const engine::SystemInfo& system) {
    if (s.search_custom && s.search_threads != 0) {
        // Capped at 64 first, then by the machine: a setting of 80 on 8 online processors gives 8,
        // and on 96 it gives 64.
        const std::uint8_t wanted = std::min<std::uint8_t>(s.search_threads, 64);
        return std::min(wanted, engine::online_processors(system));
    }
    return engine::engine_default_threads(system);
}

void apply_start_settings(engine::EngineClient& client, const record::SessionSettings& s,
                          const engine::SystemInfo& system) {
    engine::engine_note_level(client, s.level);
    // Only upper limits are applied: a search time of 5000 becomes 3600, while zeros pass through
    // unchanged.
    client.search_settings = engine::CustomSearch{
        std::min<std::uint16_t>(s.search_hash_mb, 1024), std::min<std::uint16_t>(s.search_time_s, 3600),
        std::min<std::uint8_t>(s.search_threads, 64), std::min<std::uint8_t>(s.search_depth, 127), s.search_custom};
    engine::engine_set_threads(client, start_thread_count(s, system));
}

std::string_view builtin_service_address() { return VELQA_SERVICE_ADDRESS; }

namespace {

std::string_view trim_ws(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

bool developer_switches() { return VELQA_DEVELOPER_SWITCHES != 0; }

void drop_developer_environment(bool developer_switches) {
    // The environment belongs to the whole process, and changing it while another thread reads it
    // is a data race.
    if (!developer_switches) ::unsetenv("SSLKEYLOGFILE");
}

std::string choose_service_address(const std::optional<std::string>& tarsu_api, const std::filesystem::path& data_dir,
                                   bool developer_switches) {
    if (!developer_switches) {
        if (tarsu_api) std::fprintf(stderr, "[shell] TARSU_API is for developer builds; the built-in service is used\n");
        return std::string(builtin_service_address());
    }
    std::optional<std::string> candidate;
    // A valid TARSU_API wins even when the address rule then refuses it; store-api.txt is not
    // tried after that. Only an unset or badly encoded variable leads to the file.
    if (tarsu_api && base::is_valid_utf8(*tarsu_api)) {
        candidate = *tarsu_api;
    } else if (auto bytes = read_file_bytes(data_dir / "store-api.txt")) {
        candidate = std::string(trim_ws(*bytes));
    }
    if (candidate && service_address_acceptable(*candidate)) return *candidate;
    return std::string(builtin_service_address());
}

accounthost::CoverFetch cover_from_cache(std::string_view service_address) {
    // Shared ownership keeps the source alive for as long as any copy of the returned function
    // exists.
    auto source = std::make_shared<storenet::CoverSource>();
    source->plain_http =
        storenet::service_on_loopback(service_address) ? storenet::PlainHttp::Loopback : storenet::PlainHttp::Refused;
    source->decodes = [](std::span<const std::uint8_t> bytes) { return screens::decode_cover(bytes).has_value(); };
    return [source](const std::filesystem::path& dir, const std::string& address) {
        return CoverReply{address, storenet::cover_bytes(*source, dir, address)};
    };
}

void store_service_start_values(ServiceShared& shared) {
    // Relaxed order is enough for the values themselves: each is a separate number, and none of
    // these stores publishes other data.
    shared.progress_upload_every_ms.store(300000, std::memory_order_relaxed);
    shared.catalog_failures_kept.store(4, std::memory_order_relaxed);
    shared.catalog_refresh_fallback_ms.store(30000, std::memory_order_relaxed);
}

}  // namespace velqa::shell
