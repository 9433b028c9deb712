// One running program per data directory: a later launch with record files
// hands their paths to the program already running over a Unix socket and ends.
//
// The socket lives in "$XDG_RUNTIME_DIR/tarsu/", a folder of ours with mode
// 0700, named after a digest of the data directory, so a program started for
// another data directory is a program of its own. A message is the paths, each
// ended by a NUL byte, at most kInstanceMessageLimit bytes; the server answers
// one byte, 'K' taken or 'E' refused, after it has checked every path. Both
// ends check the other's user with SO_PEERCRED.
//
// The server's lock file (the socket's path with ".lock") is held for the
// server's life: whoever holds it owns the socket, so a socket left by a
// program that died is stale and is replaced, and two starting programs never
// both serve.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace velqa::shell {

inline constexpr std::size_t kInstanceMessageLimit = 64 * 1024;

// The socket's path for a data directory, creating "<runtime>/tarsu" with mode
// 0700. None when the runtime folder is unset or relative, when that folder is
// not a directory of ours with no access for others, or when the path would not
// fit a socket address.
std::optional<std::filesystem::path> instance_socket_path(const std::optional<std::string>& runtime_dir,
                                                          const std::filesystem::path& data_dir);

// Hands the paths to the program serving `socket`, in messages of at most the
// limit each, in order. Answers how many of the paths from the front were taken:
// 0 when no program answers (no socket, a stale one, another user's, a refusal).
// A single path too long for a message ends the hand-over there.
std::size_t hand_paths_to_running(const std::filesystem::path& socket, std::span<const std::filesystem::path> paths);

// Accepts hand-overs on its own thread and gives each path that is absolute and
// names an existing regular file (symbolic links followed) to `receiver`, in
// the order of the message. Connections of other users and messages over the
// limit are refused whole. Not copyable; the destructor stops the thread and
// removes the socket.
class InstanceServer {
public:
    using Receiver = std::function<void(std::filesystem::path)>;

    // Fails (with the Vietnamese text to log) when another program holds the
    // socket or the socket cannot be made.
    static std::expected<std::unique_ptr<InstanceServer>, std::string> start(const std::filesystem::path& socket,
                                                                             Receiver receiver);
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    const std::filesystem::path& socket_path() const;

    struct State;

private:
    explicit InstanceServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velqa::shell
