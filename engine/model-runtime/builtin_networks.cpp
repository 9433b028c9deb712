/*
 * Carries two Zstandard-compressed network files inside the program image and unpacks them on
 * request. The assembly block publishes a table of four addresses, and builtin_network_bytes turns
 * each begin and end pair into a pointer and a length for decompress_network. The caller gets both
 * unpacked files or one error text, not half a result.
 */
#include "model-runtime/builtin_networks.hpp"

#include <zstd.h>

#include "model-runtime/nnue_format.hpp"
#include "model-runtime/policy_format.hpp"
#include "velqa-base/wipe.hpp"

// The compressed files, linked in as read-only data.
asm(".section .rodata.velqa_networks,\"a\",@progbits\n"
    ".balign 16\n"
    "velqa_builtin_nnue_begin:\n"
    ".incbin \"" VELQA_NETWORKS_DIR
    "/nnue.zst\"\n"
    "velqa_builtin_nnue_end:\n"
    ".balign 16\n"
    "velqa_builtin_policy_begin:\n"
    ".incbin \"" VELQA_NETWORKS_DIR
    "/policy.zst\"\n"
    "velqa_builtin_policy_end:\n"
    ".section .data.rel.ro.velqa_networks,\"aw\",@progbits\n"
    ".balign 8\n"
    ".hidden velqa_builtin_networks\n"
    ".globl velqa_builtin_networks\n"
    "velqa_builtin_networks:\n"
    ".quad velqa_builtin_nnue_begin, velqa_builtin_nnue_end, velqa_builtin_policy_begin, velqa_builtin_policy_end\n"
    ".previous\n");

// The order must match the .quad line: begin and end of the NNUE file, then of the policy file.
extern "C" const std::uint8_t* const velqa_builtin_networks[4];

namespace modelrt {

std::expected<std::vector<std::uint8_t>, std::string> decompress_network(const std::uint8_t* data, std::size_t size,
                                                                         std::size_t limit) noexcept {
    const unsigned long long content = ZSTD_getFrameContentSize(data, size);
    // The size declared in the frame header is checked against the limit before the buffer is
    // allocated, so the header alone cannot ask for more memory than the caller allows.
    if (content == ZSTD_CONTENTSIZE_ERROR || content == ZSTD_CONTENTSIZE_UNKNOWN)
        return std::unexpected("built-in network is not a sized zstd frame");
    if (content > limit) return std::unexpected("built-in network too large");
    std::vector<std::uint8_t> out(static_cast<std::size_t>(content));
    const std::size_t got = ZSTD_decompress(out.data(), out.size(), data, size);
    // Content shorter than declared counts as damage too; whatever was already written is wiped
    // first.
    if (ZSTD_isError(got) || got != out.size()) {
        velqa::base::secure_wipe(out);
        return std::unexpected(std::string("built-in network damaged: ") +
                               (ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short content"));
    }
    return out;
}

std::expected<BuiltinNetworkBytes, std::string> builtin_network_bytes() noexcept {
    const auto* const* p = velqa_builtin_networks;
    auto nnue = decompress_network(p[0], std::size_t(p[1] - p[0]), kNnueMaxFileBytes);
    if (!nnue) return std::unexpected(nnue.error());
    auto policy = decompress_network(p[2], std::size_t(p[3] - p[2]), kPolicyFileBytes);
    if (!policy) {
        // The first file is already unpacked and will not reach the caller, so it is wiped here.
        velqa::base::secure_wipe(*nnue);
        return std::unexpected(policy.error());
    }
    return BuiltinNetworkBytes{std::move(*nnue), std::move(*policy)};
}

}  // namespace modelrt
