// The cover worker's answer to one address: the file kept for it under the cover folder,
// else a download (kept there for the next start), else nothing. Names are SipHash-1-3 with
// both keys zero over the address and one 0xFF byte, as 16 lower-case hex digits + ".image".
// Downloads follow at most 5 redirects by hand, every address passing the address rule, and
// are written whole or not at all, so a crash or a full disk never leaves a cut image behind.
// Only a picture that decodes is kept or answered (a captive portal's page answered with 200
// is not a cover); a kept file that no longer decodes is removed and fetched again.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-store-net/service/address_rule.hpp"
#include "velqa-store-net/service/http_agent.hpp"

namespace velqa::storenet {

inline constexpr std::uint64_t kCoverByteLimit = 4ull * 1024 * 1024;
inline constexpr int kCoverRedirectLimit = 5;
inline constexpr AgentLimits kCoverAgentLimits{std::chrono::seconds(5), std::chrono::seconds(10),
                                               std::chrono::seconds(10), std::chrono::seconds(0)};

std::string cover_file_name(std::string_view address);

struct CoverSource {
    std::shared_ptr<HttpAgent> agent = std::make_shared<HttpAgent>(kCoverAgentLimits);
    PlainHttp plain_http = PlainHttp::Refused;
    // Whether the bytes are a cover the interface can show (the shell gives the screens'
    // own cover decoder); without it nothing is kept.
    std::function<bool(std::span<const std::uint8_t>)> decodes;
};

std::optional<std::vector<std::uint8_t>> cover_bytes(const CoverSource& source, const std::filesystem::path& covers_dir,
                                                     const std::string& address);

}  // namespace velqa::storenet
