// The long-lived workers app_new starts and what it sends them first: the
// engine thread and its start-up commands, the sound output choice, the
// content service's base address; the cover-image worker is the account host's.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velqa-account-host/covers.hpp"
#include "velqa-account-host/host.hpp"
#include "velqa-base/channel.hpp"
#include "velqa-engine/client.hpp"
#include "velqa-engine/outside_network.hpp"
#include "velqa-engine/threads.hpp"
#include "velqa-record/session_settings.hpp"
#include "velqa-store-net/service/address_rule.hpp"

namespace velqa::shell {

// Stops the program when a thread it cannot work without does not start.
[[noreturn]] void fatal_start(std::string_view what);

// SetNetwork with the file in force (its tested digest travels with it, so the
// worker refuses a file whose content changed), before the settings are read.
void send_start_network(engine::EngineClient& client, const engine::ExternalEngine& record);

// The engine's thread count at start: with custom search and a nonzero thread
// setting, the smaller of it (at most 64) and the online processors; otherwise
// the machine's default.
std::uint8_t start_thread_count(const record::SessionSettings& settings, const engine::SystemInfo& system);

// The level (SetLevel only when it is not 1), the packed search settings and
// SetThreads, in that order.
void apply_start_settings(engine::EngineClient& client, const record::SessionSettings& settings,
                          const engine::SystemInfo& system);

// The content service's base address --------------------------------------

// The release build's address; a build setting.
std::string_view builtin_service_address();

// https to any host, or http only to exactly 127.0.0.1, localhost or [::1] with
// a port; never user info (the one address rule, velqa-store-net's).
using storenet::service_address_acceptable;

// Whether this build honours the developers' switches (TARSU_API, store-api.txt,
// TARSU_SCENE_LESSON, SSLKEYLOGFILE); a build for users does not.
bool developer_switches();
// A build for users: libcurl must not write TLS session secrets where SSLKEYLOGFILE says.
// Called first thing at start, before any thread or libcurl.
void drop_developer_environment(bool developer_switches);

// With the developer switches: TARSU_API (valid UTF-8, untrimmed), else
// <data_dir>/store-api.txt trimmed, else nothing; a refused or missing candidate gives the
// built-in address. Without them: the built-in address.
std::string choose_service_address(const std::optional<std::string>& tarsu_api, const std::filesystem::path& data_dir,
                                   bool developer_switches);

// Values the service client shares with the shell, stored at start.
using accounthost::ServiceShared;
void store_service_start_values(ServiceShared& shared);

// The cover-image worker, "tarsu-covers" (the account host takes its answers).
using accounthost::CoverReply;
using accounthost::CoverWorker;
using accounthost::kCoverChannelRoom;
using accounthost::start_cover_worker;
// What the worker does with each address: the kept file, else a download kept for the next
// start; plain http only from loopback, and only when the service itself is there.
accounthost::CoverFetch cover_from_cache(std::string_view service_address);

inline constexpr std::string_view kSilentSinkLine = "[shell] audio: SilentSink (không mở được thiết bị) — im lặng";

}  // namespace velqa::shell
