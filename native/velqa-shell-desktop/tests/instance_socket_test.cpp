// The hand-over socket between a second launch and the running program.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "velqa-shell-desktop/platform/instance_socket.hpp"

namespace velqa::shell {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_text;

struct Received {
    std::mutex mutex;
    std::vector<fs::path> paths;
    InstanceServer::Receiver receiver() {
        return [this](fs::path p) {
            std::lock_guard lock(mutex);
            paths.push_back(std::move(p));
        };
    }
    std::vector<fs::path> take() {
        std::lock_guard lock(mutex);
        return std::exchange(paths, {});
    }
};

sockaddr_un address_of(const fs::path& socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket.c_str(), socket.native().size());
    return addr;
}

// Sends raw bytes as one message; the answer byte, or none when the server closed without one.
std::optional<char> send_raw(const fs::path& socket, const std::string& bytes) {
    const sockaddr_un addr = address_of(socket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    std::size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += std::size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    char answer = 0;
    const ssize_t n = ::recv(fd, &answer, 1, 0);
    ::close(fd);
    return n == 1 ? std::optional<char>(answer) : std::nullopt;
}

std::string message_of(const std::vector<std::string>& paths) {
    std::string m;
    for (const auto& p : paths) m += p + '\0';
    return m;
}

struct Fixture {
    ScratchDir dir;
    fs::path socket = dir.path() / "s.sock";
    fs::path game = dir.path() / "game.xqf";
    Received got;
    Fixture() { write_text(game, "XQ"); }
};

TEST(InstanceSocket, PathsReachTheRunningProgramInOrder) {
    Fixture f;
    const fs::path second = f.dir.path() / "second.pgn";
    write_text(second, "[Game \"Chinese Chess\"]\n");
    EXPECT_EQ(hand_paths_to_running(f.socket, std::vector<fs::path>{f.game}), 0u);  // nobody serves yet
    auto server = InstanceServer::start(f.socket, f.got.receiver());
    ASSERT_TRUE(server) << server.error();
    struct stat st{};
    ASSERT_EQ(::stat(f.socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(hand_paths_to_running(f.socket, std::vector<fs::path>{f.game, second}), 2u);
    EXPECT_EQ(f.got.take(), (std::vector<fs::path>{f.game, second}));

    // More than one message's worth goes over in several messages, none lost.
    std::vector<fs::path> many;
    const fs::path longer = f.dir.path() / (std::string(200, 'x') + ".xqf");
    write_text(longer, "XQ");
    for (int i = 0; i < 400; ++i) many.push_back(longer);  // about 88 KB of paths
    EXPECT_EQ(hand_paths_to_running(f.socket, many), many.size());
    EXPECT_EQ(f.got.take().size(), many.size());

    server->reset();
    EXPECT_FALSE(fs::exists(f.socket));  // removed at exit
    EXPECT_EQ(hand_paths_to_running(f.socket, std::vector<fs::path>{f.game}), 0u);
}

TEST(InstanceSocket, RefusesWhatIsNotAnExistingRegularFile) {
    Fixture f;
    auto server = InstanceServer::start(f.socket, f.got.receiver());
    ASSERT_TRUE(server) << server.error();
    const fs::path folder = f.dir.path() / "folder.xqf";
    fs::create_directory(folder);
    struct Case {
        const char* what;
        std::string message;
        std::optional<char> answer;
    };
    const Case cases[] = {
        {"a folder", message_of({folder.string()}), 'K'},
        {"a missing file", message_of({(f.dir.path() / "gone.xqf").string()}), 'K'},
        {"a relative path", message_of({"game.xqf"}), 'K'},
        {"a message cut before its NUL", f.game.string(), 'E'},
        {"an empty message", "", 'E'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send_raw(f.socket, c.message), c.answer) << c.what;
        EXPECT_TRUE(f.got.take().empty()) << c.what;
    }
    // The good path of a mixed message still arrives.
    EXPECT_EQ(send_raw(f.socket, message_of({folder.string(), f.game.string()})), 'K');
    EXPECT_EQ(f.got.take(), std::vector<fs::path>{f.game});
}

TEST(InstanceSocket, MessagesOverTheLimitAreRefusedWhole) {
    Fixture f;
    auto server = InstanceServer::start(f.socket, f.got.receiver());
    ASSERT_TRUE(server) << server.error();
    // The good path first, then missing ones filling the message to the limit exactly.
    std::string at_limit = message_of({f.game.string()});
    const std::string filler = "/missing/" + std::string(100, 'm');
    while (at_limit.size() + filler.size() + 1 <= kInstanceMessageLimit) at_limit += filler + '\0';
    at_limit += std::string(kInstanceMessageLimit - at_limit.size() - 1, 'n') + '\0';
    ASSERT_EQ(at_limit.size(), kInstanceMessageLimit);
    EXPECT_EQ(send_raw(f.socket, at_limit), 'K');
    EXPECT_EQ(f.got.take(), std::vector<fs::path>{f.game});

    std::string over = at_limit;
    over.insert(over.end() - 1, 'n');
    EXPECT_EQ(send_raw(f.socket, over), 'E');
    EXPECT_TRUE(f.got.take().empty());
    // A single path longer than a message is not sent at all.
    EXPECT_EQ(hand_paths_to_running(f.socket, std::vector<fs::path>{fs::path("/" + std::string(70000, 'p'))}), 0u);
}

TEST(InstanceSocket, StaleSocketIsReplacedAndALiveOneIsLeftAlone) {
    Fixture f;
    {
        // A program that died: its socket is still there but nobody listens.
        const sockaddr_un addr = address_of(f.socket);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    EXPECT_EQ(hand_paths_to_running(f.socket, std::vector<fs::path>{f.game}), 0u);
    auto first = InstanceServer::start(f.socket, f.got.receiver());
    ASSERT_TRUE(first) << first.error();
    Received other;
    auto second = InstanceServer::start(f.socket, other.receiver());
    EXPECT_FALSE(second);
    EXPECT_EQ(hand_paths_to_running(f.socket, std::vector<fs::path>{f.game}), 1u);
    EXPECT_EQ(f.got.take().size(), 1u);
    EXPECT_TRUE(other.take().empty());

    // Something at the socket's place that is not a socket is never removed.
    first->reset();
    write_text(f.socket, "not a socket");
    EXPECT_FALSE(InstanceServer::start(f.socket, f.got.receiver()));
    EXPECT_TRUE(fs::is_regular_file(f.socket));
}

TEST(InstanceSocket, AnotherUsersConnectionIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root, this test runs as uid " << ::geteuid();
    Fixture f;
    auto server = InstanceServer::start(f.socket, f.got.receiver());
    ASSERT_TRUE(server) << server.error();
    // Open the way to the socket so that only the peer check stands between.
    fs::permissions(f.dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(f.socket, fs::perms::all);
    fs::permissions(f.game, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

    const std::string message = message_of({f.game.string()});
    const sockaddr_un addr = address_of(f.socket);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit 0 refused, 1 taken, 2 the client could not even start.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
        (void)!::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char answer = 0;
        const ssize_t n = ::recv(fd, &answer, 1, 0);
        ::_exit(n == 1 && answer == 'K' ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(f.got.take().empty());
    // Our own user is still served afterwards.
    EXPECT_EQ(hand_paths_to_running(f.socket, std::vector<fs::path>{f.game}), 1u);
}

TEST(InstanceSocket, SocketPathPerDataDirectoryInAPrivateFolder) {
    ScratchDir dir;
    const std::string run = (dir.path() / "run").string();
    fs::create_directory(run);
    const auto a = instance_socket_path(run, dir.path() / "data");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->parent_path(), fs::path(run) / "tarsu");
    EXPECT_EQ(fs::status(a->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // One data directory however it is spelled; another one is another program.
    EXPECT_EQ(instance_socket_path(run, dir.path() / "data" / ""), a);
    EXPECT_EQ(instance_socket_path(run, dir.path() / "x" / ".." / "data"), a);
    EXPECT_NE(instance_socket_path(run, dir.path() / "data2"), a);

    EXPECT_FALSE(instance_socket_path(std::nullopt, dir.path()));
    EXPECT_FALSE(instance_socket_path(std::string(), dir.path()));
    EXPECT_FALSE(instance_socket_path(std::string("relative/run"), dir.path()));
    // A folder others may enter is refused, not repaired.
    fs::permissions(a->parent_path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    EXPECT_FALSE(instance_socket_path(run, dir.path() / "data"));
    // A runtime folder so deep that the socket's name would not fit an address.
    const fs::path deep = dir.path() / std::string(100, 'r');
    fs::create_directory(deep);
    EXPECT_FALSE(instance_socket_path(deep.string(), dir.path() / "data"));
}

}  // namespace
}  // namespace velqa::shell
