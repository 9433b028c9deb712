// dev-service bump [ADDRESS]: POST /dev/bump to a running development service (by default the
// address ./run.sh --dev wrote to build/dev-service/address.txt) and print the new revision.
#include <cstdio>
#include <fstream>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

// Returns the exit status, so a caller can report and leave in one statement.
int bump_fail(const std::string& message) {
    std::fprintf(stderr, "dev-service bump: %s\n", message.c_str());
    return 1;
}

}  // namespace

// The address is the third argument, after the program and the command; without it the first line
// of the address file is used. A file that cannot be opened leaves the text empty and ends in the
// same error as an empty one.
int dev_service_bump(int argc, char** argv) {
    std::string address;
    if (argc >= 3) {
        address = argv[2];
    } else {
        std::ifstream f("build/dev-service/address.txt");
        std::getline(f, address);
        if (address.empty()) return bump_fail("không có địa chỉ (build/dev-service/address.txt); hãy cho ĐỊA_CHỈ");
    }
    constexpr std::string_view kPrefix = "http://127.0.0.1:";
    if (!address.starts_with(kPrefix)) return bump_fail("chỉ nói với http://127.0.0.1:CỔNG");
    const std::string port = address.substr(kPrefix.size());
    try {
        net::io_context ioc;
        beast::tcp_stream stream(ioc);
        net::ip::tcp::resolver resolver(ioc);
        stream.expires_after(std::chrono::seconds(5));
        stream.connect(resolver.resolve("127.0.0.1", port));
        // 11 is Beast's number for HTTP/1.1, which requires the Host header set below.
        http::request<http::empty_body> req{http::verb::post, "/dev/bump", 11};
        req.set(http::field::host, "127.0.0.1:" + port);
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        if (res.result_int() != 200) return bump_fail("dịch vụ trả lời " + std::to_string(res.result_int()));
        // The body is printed as received, without parsing.
        std::printf("%s\n", res.body().c_str());
    } catch (const std::exception& e) {
        // Resolving, connecting, writing and reading all throw on failure and end here with status
        // 1.
        return bump_fail(std::string("không nói được với ") + address + ": " + e.what());
    }
    return 0;
}
