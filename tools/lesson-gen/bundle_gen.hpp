// Generated lesson bundles: a valid bundle from a seed, for tests, fuzz seeds, benches and
// trying the lesson board by hand. Two roots (the start position with Red and with Black
// to move), a main line and side lines of legal moves, and a timeline that walks the tree
// with moves, resets, arrows and circles on pieces, sections and cards. Same options,
// same bytes.
#pragma once

#include <cstdint>
#include <string>

#include "velqa-base/json.hpp"

namespace lesson_gen {

struct BundleGenOptions {
    std::uint64_t seed = 1;
    std::size_t nodes = 40;   // entries of tree.nodes (the two roots come besides)
    std::size_t events = 0;   // 0: nodes / 5 + 8
};

velqa::base::Json generate_bundle_json(const BundleGenOptions& options);
// The bundle as indented JSON text.
std::string generate_bundle_text(const BundleGenOptions& options);

// Writes the manifest's tree and timeline digests again, after an edit of either.
void rehash_bundle(velqa::base::Json& bundle);

}  // namespace lesson_gen
