// The outside network: an NNUE file the user brings for the built-in engine.
// A file is used only after the user's consent under a warning and a passed
// self-test on a thread of its own (the engine with that file must answer a
// legal opening move and end a won position in one move), and only while the
// file still has the size and time it had when tested. The choice, consent,
// report and stamp live in `external-engine.json` in the data directory.
//
// The content of the tested file is hashed (SHA-256) before and after the
// self-test and the digest is kept with the stamp; the engine worker checks
// the digest again before it loads the file, so a file changed without a new
// size or time is never used.
//
// Threads: everything here runs on the main thread except the body of the
// self-test thread, which shares only its one-message channel with it.
#pragma once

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

#include "velqa-base/file_times.hpp"
#include "velqa-engine/worker_thread.hpp"

namespace velqa::engine {

using Stamp = base::Stamp;

struct ExternalEngine {
    bool enabled = false;
    std::optional<std::string> path;  // lossy UTF-8 text of the chosen path
    bool accepted = false;
    std::optional<std::string> report;
    std::optional<Stamp> tested;
    std::optional<std::string> tested_sha256;  // kept inside "tested"
    // Not stored: the user text of the last failed self-test.
    std::optional<std::string> failure_text;
};

inline constexpr std::string_view EXTERNAL_ENGINE_FILE = "external-engine.json";

// The stored bytes: keys in a fixed order, one per line, no final line feed.
std::string external_engine_json(const ExternalEngine& record);
// Missing keys read as false or null; a duplicate key, a wrong type or bad
// JSON gives the default record.
ExternalEngine parse_external_engine(std::string_view text);
// A missing or unreadable file gives the default record.
ExternalEngine read_external_engine(const std::filesystem::path& data_dir);
std::expected<void, std::string> save_external_engine(const ExternalEngine& record,
                                                      const std::filesystem::path& data_dir);

struct UserNetworkChoice {
    std::string path;
    std::string sha256;
    friend bool operator==(const UserNetworkChoice&, const UserNetworkChoice&) = default;
};

// The file to play with, when consent, a passed test and an unchanged stamp
// all hold.
std::optional<UserNetworkChoice> outside_network_in_force(const ExternalEngine& record);
// Examines the file each time.
std::string external_engine_label(const ExternalEngine& record);
// Logs the failure and returns the user's two lines.
std::string external_nnue_failure_text(std::string_view error);

// Whole seconds since the Unix epoch by the real-time clock; 0 before it.
std::uint64_t wall_clock_seconds();

inline constexpr std::string_view SELFTEST_START_FEN = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
// Red ends the game in one move (a0a9 mates; b8f8 leaves Black no move).
inline constexpr std::string_view SELFTEST_MATE_FEN = "4k4/1R7/9/9/9/9/9/9/9/R2K5 w - - 0 1";

struct SelfTestPass {
    std::string report;
    std::string sha256;  // of the content that was tested
};
using SelfTestResult = std::expected<SelfTestPass, std::string>;
using SelfTestChannel = EngineChannel<SelfTestResult>;

// The body of the self-test thread: its own worker state and engine, made as
// `engine` says. The result is sent once; a closed channel drops it.
void nnue_selftest_main(std::filesystem::path path, std::shared_ptr<SelfTestChannel> sender, EngineWorkerConfig engine);

// The platform's open-file dialog: the chosen paths, none when cancelled.
struct OpenFileRequest {
    std::string title;
    std::string extension;  // without the dot
};
using OpenFileDialog = std::function<std::vector<std::filesystem::path>(const OpenFileRequest&)>;

struct PendingSelfTest {
    std::filesystem::path path;
    std::shared_ptr<SelfTestChannel> receiver;
};

// The outside-network part of the application state.
struct OutsideNetworkState {
    ExternalEngine record;
    std::filesystem::path data_dir;
    std::optional<std::string> notice;  // shown by the interface, replaced each time
    OpenFileDialog open_file_dialog;
    // Hands the file in force (or none) to the engine worker.
    std::function<void(std::optional<UserNetworkChoice>)> set_user_network;
    EngineWorkerConfig selftest_engine;
    std::optional<PendingSelfTest> pending;
    // Every self-test thread started, abandoned ones included; joined on
    // destruction (a test ends after its two bounded searches).
    std::vector<std::jthread> selftest_threads;

    OutsideNetworkState() = default;
    OutsideNetworkState(const OutsideNetworkState&) = delete;
    OutsideNetworkState& operator=(const OutsideNetworkState&) = delete;
    ~OutsideNetworkState();
};

// The values are the command bytes the outside-network dialog sends: the one numbering of
// the dialog and the shell.
enum class OutsideNetworkAction : std::uint8_t { ConsentOff = 0, ConsentOn = 1, ChooseFile = 2, Revert = 3 };

void choose_external_nnue(OutsideNetworkState& app, OutsideNetworkAction action);
// Per frame while a self-test is pending; never waits.
void poll_nnue_selftest(OutsideNetworkState& app);

}  // namespace velqa::engine
