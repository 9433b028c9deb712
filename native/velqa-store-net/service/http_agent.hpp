// One HTTP agent over libcurl: a connection cache (CURLSH) that every request through the
// agent shares, and fixed limits. Follows no redirects, speaks only http and https, ignores
// proxy settings of the environment, verifies TLS against the system's CAs.
//
// The head of a reply is judged as soon as it is in (status and fields, before any byte of
// the body): the caller's judge says how many body bytes it will take, or drops the body
// unread. The body is then read with that cap: at most cap + 1 bytes are kept and the
// transfer stops there, so an announced or sent gigabyte costs one buffer.
//
// Thread-safe: any number of threads may send through one agent at once (the share is
// locked per data kind). The test setters must be called before the agent is shared.
// Not copyable: the endpoint and its copies hold it by shared_ptr.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velqa::storenet {

struct AgentLimits {
    std::chrono::seconds connect;
    std::chrono::seconds read;   // per read from the connection
    std::chrono::seconds write;  // per write to the connection
    std::chrono::seconds total;  // the whole request, from start to the last byte; 0 for none
};

struct HttpRequest {
    std::string method;
    std::string url;
    std::vector<std::string> headers;  // "Name: value", sent in this order
    std::optional<std::span<const std::uint8_t>> body;
    const std::atomic<bool>* stop = nullptr;  // once true, the transfer is cut off
};

struct HttpHead {
    std::uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>> fields;  // as received, names as sent
    // The first field of that name (case-insensitive).
    std::optional<std::string_view> field(std::string_view name) const;
};

// How many body bytes to take after this head, or none to drop the body unread.
using HeadJudge = std::function<std::optional<std::uint64_t>(const HttpHead&)>;

struct HttpExchange {
    enum class End : std::uint8_t {
        NoReply,     // no head came back (connect, TLS, time-out, closed)
        Dropped,     // the judge declined the body
        Complete,    // the body was read whole, within the cap
        OverCap,     // more than the cap arrived (the first cap + 1 bytes are kept)
        ReadFailed,  // the body broke off (early close, time-out)
    };
    End end = End::NoReply;
    HttpHead head;
    std::vector<std::uint8_t> body;  // secret-bearing replies: the caller wipes it
    std::uint64_t body_bytes_seen = 0;  // every body byte curl handed over
};

// The CA store libcurl verifies against: its built-in bundle file and folder, which no
// environment variable changes. TLS made outside libcurl (the catalog event stream) loads
// exactly this, so that it trusts what the HTTP calls trust.
struct CaStore {
    std::string file;  // empty: none
    std::string dir;   // empty: none
};
CaStore libcurl_ca_store();

class HttpAgent {
public:
    explicit HttpAgent(AgentLimits limits);
    ~HttpAgent();
    HttpAgent(const HttpAgent&) = delete;
    HttpAgent& operator=(const HttpAgent&) = delete;

    HttpExchange exchange(const HttpRequest& request, const HeadJudge& judge) const;

    const AgentLimits& limits() const { return limits_; }
    // New connections opened by this agent so far.
    std::uint64_t connections_opened() const;

    // Tests only: trust this CA file instead of the system's; route host:port pairs
    // ("api.tarsu.test:443:127.0.0.1:40123", libcurl's CONNECT_TO form).
    void set_test_ca(std::string ca_file);
    void set_test_connect_to(std::vector<std::string> routes);

private:
    struct Share;
    AgentLimits limits_;
    std::unique_ptr<Share> share_;
    std::string test_ca_;
    std::vector<std::string> test_connect_to_;
};

}  // namespace velqa::storenet
