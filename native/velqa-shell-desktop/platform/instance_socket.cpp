/*
 * Hands file paths from one process to another that is already running, over a Unix stream socket
 * named after the data directory. The sender packs NUL-terminated paths into size-limited
 * messages, closes its writing side and waits for one answer byte, K or E. The server takes a file
 * lock, replaces a leftover socket, then serves connections one at a time on its own thread, where
 * it also calls the receiver. Both ends check that the other runs as the same user. An eventfd
 * wakes the thread at shutdown, and the socket file goes before the lock does.
 */
#include "velqa-shell-desktop/platform/instance_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "velqa-base/file_io.hpp"

namespace velqa::shell {

// An owned descriptor; outside the file-local namespace because the server state holds it.
class InstanceSocketFd {
public:
    explicit InstanceSocketFd(int fd = -1) : fd_(fd) {}
    ~InstanceSocketFd() { reset(); }
    // The source is left at -1, so exactly one object closes the descriptor.
    InstanceSocketFd(InstanceSocketFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    InstanceSocketFd& operator=(InstanceSocketFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    // Descriptor 0 is valid, hence >= 0 rather than a plain truth test.
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

namespace {

using SocketClock = std::chrono::steady_clock;

// A peer that neither finishes its message nor reads the answer is dropped after this.
constexpr auto kPeerDeadline = std::chrono::seconds(3);

std::string socket_errno_text(int err) { return base::system_error_text(err); }

// 64-bit FNV-1a. Separate processes must get the same value for the same bytes, which std::hash
// does not promise. The unsigned char loop variable keeps bytes from 0x80 up from being
// sign-extended into the high bits.
std::uint64_t data_dir_digest(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

bool fill_socket_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    // The size must stay below the array's so that the memset leaves a terminating NUL: with 108
    // bytes, a path of 107 fits and one of 108 is refused.
    if (s.empty() || s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.data(), s.size());
    return true;
}

// The kernel supplies these credentials, so the peer can't choose them. peer_uid is written even
// when the user differs, which lets the caller log it.
bool peer_is_us(int fd, uid_t* peer_uid = nullptr) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    if (peer_uid) *peer_uid = cred.uid;
    return cred.uid == ::geteuid();
}

int socket_ms_left(SocketClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SocketClock::now()).count();
    // Clamped because poll takes a negative timeout as "wait forever". A deadline passed 5 ms ago
    // gives 0, and poll then returns at once.
    return left > 0 ? int(left) : 0;
}

bool socket_send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // process. A send may be partial: if 6 of 10 bytes go out, the next round sends the last
        // 4.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// Sends one message and waits for the answer byte.
bool deliver_message(const std::filesystem::path& socket, std::string_view message) {
    sockaddr_un addr;
    if (!fill_socket_address(socket, addr)) return false;
    InstanceSocketFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
    // Our paths go only to a program of our own user.
    if (!peer_is_us(fd.get())) return false;
    // Shutting down the writing side is the end-of-message mark, since no length is sent: the
    // server reads until recv returns 0. The reading side stays open for the answer.
    if (!socket_send_all(fd.get(), message) || ::shutdown(fd.get(), SHUT_WR) != 0) return false;
    const auto deadline = SocketClock::now() + kPeerDeadline;
    for (;;) {
        pollfd p{fd.get(), POLLIN, 0};
        const int r = ::poll(&p, 1, socket_ms_left(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char answer = 0;
        const ssize_t n = ::recv(fd.get(), &answer, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        // An E, or a connection closed without an answer (n is 0), counts as not delivered.
        return n == 1 && answer == 'K';
    }
}

}  // namespace

std::optional<std::filesystem::path> instance_socket_path(const std::optional<std::string>& runtime_dir,
                                                          const std::filesystem::path& data_dir) {
    if (!runtime_dir || runtime_dir->empty() || (*runtime_dir)[0] != '/') return std::nullopt;
    const std::filesystem::path dir = std::filesystem::path(*runtime_dir) / "tarsu";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // A folder someone else made, or one others may enter, is not a place for our socket.
    struct stat st{};
    // lstat doesn't follow links, so a symlink in place of the folder fails the directory test.
    // Mode 0700 passes the mask; 0750 leaves 050 and is refused.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return std::nullopt;

    std::error_code ec;
    std::filesystem::path key = std::filesystem::absolute(data_dir, ec);
    if (ec) return std::nullopt;
    // Resolving links makes different spellings of one data directory give one socket name. Parts
    // that don't exist yet are accepted, and on failure the plain absolute path is kept.
    if (auto canon = std::filesystem::weakly_canonical(key, ec); !ec) key = canon;
    // Normalising keeps a trailing slash, so it is stripped: "/d/x/" and "/d/x" must hash alike.
    // The size test below keeps the root "/" from becoming empty.
    std::string k = key.lexically_normal().string();
    while (k.size() > 1 && k.back() == '/') k.pop_back();
    auto path = dir / fmt::format("{:016x}.sock", data_dir_digest(k));
    sockaddr_un addr;
    if (!fill_socket_address(path, addr)) return std::nullopt;
    return path;
}

// Returns how many leading paths were acknowledged; the paths from that index on were not. An
// empty span gives 0 without connecting.
std::size_t hand_paths_to_running(const std::filesystem::path& socket, std::span<const std::filesystem::path> paths) {
    std::size_t taken = 0;
    while (taken < paths.size()) {
        std::string message;
        std::size_t end = taken;
        // The extra 1 is the NUL after each path. If the limit were 10, "/a/b" and "/c/d" would
        // fill one message exactly (5 + 5) and a third path would start the next.
        while (end < paths.size() && message.size() + paths[end].native().size() + 1 <= kInstanceMessageLimit) {
            message += paths[end].native();
            message.push_back('\0');
            ++end;
        }
        // end equals taken when a single path exceeds the limit by itself. That stops the whole
        // run, so later paths aren't tried either.
        if (end == taken || !deliver_message(socket, message)) break;
        taken = end;
    }
    return taken;
}

// The thread uses this object through a raw pointer, so it must stay at one address until the
// thread is joined. The thread is declared after the descriptors and the receiver, and is
// therefore destroyed before them.
struct InstanceServer::State {
    std::filesystem::path socket;
    // Holds the exclusive flock for as long as the state lives; closing it releases the lock.
    InstanceSocketFd lock;
    InstanceSocketFd listener;
    InstanceSocketFd stop;  // an eventfd written by the destructor
    Receiver receiver;
    std::jthread thread;
    bool bound = false;

    // Reads one message: none when it is over the limit, cut short, or the peer stalls.
    std::optional<std::string> read_message(int fd) const {
        std::string buf;
        const auto deadline = SocketClock::now() + kPeerDeadline;
        char chunk[8192];
        for (;;) {
            // The eventfd is never read, so a single write keeps it readable: it ends this wait
            // and then the one in run too.
            pollfd p[2] = {{fd, POLLIN, 0}, {stop.get(), POLLIN, 0}};
            const int r = ::poll(p, 2, socket_ms_left(deadline));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || (p[1].revents & POLLIN)) return std::nullopt;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            buf.append(chunk, std::size_t(n));
            // Checked after each chunk, so the buffer passes the limit by at most one chunk before
            // the peer is refused.
            if (buf.size() > kInstanceMessageLimit) return std::nullopt;
        }
        // A message without its final NUL was cut inside a path and is refused whole. serve_one's
        // parsing depends on this.
        if (buf.empty() || buf.back() != '\0') return std::nullopt;
        return buf;
    }

    void serve_one(int fd) const {
        uid_t uid = 0;
        if (!peer_is_us(fd, &uid)) {
            std::fprintf(stderr, "[shell] từ chối tệp gửi từ người dùng khác (uid %u)\n", unsigned(uid));
            (void)socket_send_all(fd, "E");
            return;
        }
        auto message = read_message(fd);
        if (!message) {
            std::fprintf(stderr, "[shell] từ chối yêu cầu mở tệp: quá %zu byte hoặc không trọn vẹn\n",
                         kInstanceMessageLimit);
            (void)socket_send_all(fd, "E");
            return;
        }
        std::vector<std::filesystem::path> accepted;
        std::string_view rest(*message);
        while (!rest.empty()) {
            // Always found, because read_message guarantees a final NUL. Otherwise npos + 1 would
            // wrap to 0 and the loop would never advance. For "/a\0/b\0" the first nul is 2,
            // leaving "/b\0".
            const std::size_t nul = rest.find('\0');
            std::filesystem::path p(std::string(rest.substr(0, nul)));
            rest.remove_prefix(nul + 1);
            std::error_code ec;
            // A relative path would be resolved against this process's working directory, not the
            // sender's. Links to regular files pass, and a failed lookup counts as not a file.
            if (p.is_absolute() && std::filesystem::is_regular_file(p, ec))
                accepted.push_back(std::move(p));
            else
                std::fprintf(stderr, "[shell] bỏ qua đường dẫn không phải tệp: %s\n", p.c_str());
        }
        // Runs on the socket thread, before the answer, so a slow receiver uses up the sender's
        // waiting time. K is sent even if some paths were skipped.
        for (auto& p : accepted) receiver(std::move(p));
        (void)socket_send_all(fd, "K");
    }

    void run(std::stop_token st) const {
        while (!st.stop_requested()) {
            pollfd p[2] = {{listener.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
            // Waits without a timeout. A stop request alone doesn't interrupt poll, which is why
            // the eventfd is watched as well.
            const int r = ::poll(p, 2, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || (p[1].revents & POLLIN)) return;
            if (!(p[0].revents & POLLIN)) continue;
            InstanceSocketFd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (conn) serve_one(conn.get());
        }
    }
};

std::expected<std::unique_ptr<InstanceServer>, std::string> InstanceServer::start(const std::filesystem::path& socket,
                                                                                  Receiver receiver) {
    auto s = std::make_unique<State>();
    s->socket = socket;
    s->receiver = std::move(receiver);
    const std::string lock_path = socket.string() + ".lock";
    // The lock has its own file because the socket file gets unlinked and recreated. This one is
    // left in place, so every contender locks the same file.
    s->lock = InstanceSocketFd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!s->lock) return std::unexpected(fmt::format("không mở được {}: {}", lock_path, socket_errno_text(errno)));
    if (::flock(s->lock.get(), LOCK_EX | LOCK_NB) != 0)
        return std::unexpected(fmt::format("đã có chương trình khác nhận tệp qua {}", socket.string()));

    // Holding the lock, any socket left here is a dead program's: replace it, if it is ours.
    struct stat st{};
    if (::lstat(socket.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            return std::unexpected(fmt::format("{} không phải socket của người dùng này", socket.string()));
        if (::unlink(socket.c_str()) != 0)
            return std::unexpected(fmt::format("không xoá được {}: {}", socket.string(), socket_errno_text(errno)));
    }
    sockaddr_un addr;
    if (!fill_socket_address(socket, addr)) return std::unexpected(fmt::format("đường dẫn quá dài: {}", socket.string()));
    s->listener = InstanceSocketFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s->listener) return std::unexpected(fmt::format("không tạo được socket: {}", socket_errno_text(errno)));
    if (::bind(s->listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return std::unexpected(fmt::format("không gắn được {}: {}", socket.string(), socket_errno_text(errno)));
    s->bound = true;
    // Connections are refused until listen, so the mode is already narrowed when the first one can
    // arrive.
    if (::chmod(socket.c_str(), 0600) != 0 || ::listen(s->listener.get(), 16) != 0) {
        // Saved first, since unlink may overwrite errno.
        const int err = errno;
        ::unlink(socket.c_str());
        return std::unexpected(fmt::format("không lắng nghe được {}: {}", socket.string(), socket_errno_text(err)));
    }
    // Must exist before the thread starts, because run polls it from its first round.
    s->stop = InstanceSocketFd(::eventfd(0, EFD_CLOEXEC));
    if (!s->stop) {
        const int err = errno;
        ::unlink(socket.c_str());
        return std::unexpected(fmt::format("không tạo được eventfd: {}", socket_errno_text(err)));
    }
    const State* state = s.get();
    s->thread = std::jthread([state](std::stop_token st) { state->run(st); });
    return std::unique_ptr<InstanceServer>(new InstanceServer(std::move(s)));
}

InstanceServer::InstanceServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The join waits for a connection in progress, including its receiver calls, so a receiver must
// not wait for the thread that destroys the server. The socket file is unlinked while the lock is
// still held; after release, the path could already belong to a new server.
InstanceServer::~InstanceServer() {
    state_->thread.request_stop();
    // An eventfd write takes a full 8-byte integer; anything shorter fails and wouldn't wake the
    // thread.
    const std::uint64_t one = 1;
    (void)!::write(state_->stop.get(), &one, sizeof one);
    if (state_->thread.joinable()) state_->thread.join();
    state_->listener.reset();
    if (state_->bound) ::unlink(state_->socket.c_str());
}

const std::filesystem::path& InstanceServer::socket_path() const { return state_->socket; }

}  // namespace velqa::shell
