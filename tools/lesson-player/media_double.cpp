/*
 * Serves one folder over HTTP with blocking calls: one thread accepts connections and each
 * connection gets its own thread. start() opens the listener, builds the URL and only then
 * launches the accept thread; each session thread loops through read, answer and write until the
 * peer or stop() ends it. The mutex guards the stop flag, the list of open descriptors and the
 * launching of session threads. stop() wakes the blocked threads by shutting their sockets down,
 * then joins them, and the destructor calls it. The io_context is never run; it only backs the
 * sockets.
 */
#include "media_double.hpp"

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/random.h>
#include <sys/socket.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace lessonplayer {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Packs 32 random bytes six bits at a time into the URL-friendly base64 alphabet. 256 bits make 42
// full characters (252 bits), and the 4 bits left over make the 43rd.
std::string fresh_token() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom can return fewer bytes than asked or fail when interrupted, so the loop goes
        // on from what it already has.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += std::size_t(n);
    }
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0, value = 0;
    for (unsigned char b : bytes) {
        // Older bits run off the top of value harmlessly: at most 12 bits are pending at a time,
        // and the mask with 63 picks out the six in use.
        value = (value << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(alphabet[(value >> bits) & 63]);
        }
    }
    // The 4 remaining bits are shifted left by 2 to fill a six-bit group with zeros at its low
    // end.
    if (bits > 0) out.push_back(alphabet[(value << (6 - bits)) & 63]);
    return out;  // 43 characters, unpadded
}

class FolderServer final : public MediaServerDouble {
public:
    FolderServer(std::filesystem::path folder) : folder_(std::move(folder)), token_(fresh_token()) {}
    ~FolderServer() override { stop(); }

    std::expected<void, std::string> start() {
        boost::system::error_code ec;
        acceptor_.open(tcp::v4(), ec);
        // Port 0 lets the system choose a free port, which is why the URL is built from
        // local_endpoint() after the bind. Each step runs only if the one before succeeded, so ec
        // keeps the first error.
        if (!ec) acceptor_.bind({asio::ip::make_address_v4("127.0.0.1"), 0}, ec);
        if (!ec) acceptor_.listen(16, ec);
        if (ec) return std::unexpected(ec.message());
        url_ = "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/" + token_ + "/media.m3u8";
        accept_thread_ = std::thread([this] { accept_loop(); });
        return {};
    }
    const std::string& url() const override { return url_; }
    void stop() override {
        {
            std::lock_guard lock(mutex_);
            // A second call, such as the destructor's after an explicit stop(), returns here.
            if (stopped_) return;
            stopped_ = true;
            ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
            // Shut down rather than closed: this wakes a thread blocked in read or write, while
            // the descriptor stays with the session that owns it.
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        // Joined outside the lock, since the accept loop and ending sessions take the same mutex
        // and would otherwise deadlock with this thread. Once the accept thread is gone, nothing
        // adds to sessions_, so it can be walked without the lock.
        if (accept_thread_.joinable()) accept_thread_.join();
        for (std::thread& t : sessions_) t.join();
        sessions_.clear();
        boost::system::error_code ec;
        acceptor_.close(ec);
    }

private:
    void accept_loop() {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(io_);
            boost::system::error_code ec;
            acceptor_.accept(*socket, ec);
            std::lock_guard lock(mutex_);
            // Checked under the lock, so a connection accepted during stop() is either already
            // listed in open_ and shut down there, or dropped here.
            if (ec || stopped_) return;
            open_.push_back(socket->native_handle());
            // The lambda holds its own shared_ptr, which keeps the socket alive until the session
            // thread ends.
            sessions_.emplace_back([this, socket] { serve(*socket); });
        }
    }

    void serve(tcp::socket& socket) {
        // Kept across requests, because a read may take in bytes that belong to the next request
        // on the same connection.
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> req;
            boost::system::error_code ec;
            http::read(socket, buffer, req, ec);
            if (ec) break;
            http::response<http::string_body> res = answer(req);
            res.keep_alive(req.keep_alive());
            // Sets Content-Length from the body, which a client needs to find the end of a
            // response on a kept-alive connection.
            res.prepare_payload();
            http::write(socket, res, ec);
            if (ec || !req.keep_alive()) break;
        }
        std::lock_guard lock(mutex_);
        // Removed before the close and under the lock; otherwise stop() could shut down a
        // descriptor number the system has already given to something else.
        std::erase(open_, socket.native_handle());
        boost::system::error_code ec;
        socket.close(ec);
    }

    // Starts as 404 and becomes 200 only once the file is open. It reads just folder_ and token_,
    // which do not change after construction, so session threads call it without the lock.
    http::response<http::string_body> answer(const http::request<http::string_body>& req) const {
        http::response<http::string_body> res{http::status::not_found, req.version()};
        const std::string target(req.target());
        const std::string prefix = "/" + token_ + "/";
        if (req.method() != http::verb::get || !target.starts_with(prefix)) return res;
        const std::string name = target.substr(prefix.size());
        // The name is used as sent, with no percent-decoding. Any ".." is refused, even inside a
        // name such as "a..ts".
        if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
            name.find('?') != std::string::npos)
            return res;
        std::ifstream in(folder_ / name, std::ios::binary);
        if (!in) return res;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        res.result(http::status::ok);
        res.set(http::field::content_type,
                name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t");
        res.body() = std::move(bytes).str();
        return res;
    }

    std::filesystem::path folder_;
    std::string token_;
    std::string url_;
    asio::io_context io_;
    // Built from io_, so it must stay declared after it.
    tcp::acceptor acceptor_{io_};
    std::thread accept_thread_;
    std::mutex mutex_;
    bool stopped_ = false;
    std::vector<int> open_;
    std::vector<std::thread> sessions_;
};

}  // namespace

std::expected<std::unique_ptr<MediaServerDouble>, std::string> start_media_loopback_server(
    const std::filesystem::path& folder) {
    auto server = std::make_unique<FolderServer>(folder);
    if (auto started = server->start(); !started) return std::unexpected(started.error());
    return server;
}

}  // namespace lessonplayer
