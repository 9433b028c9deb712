// The SHA-256 of a network file the user chose, taken before and after its
// self-test and again before an engine loads it, so that the file in use is
// the one that was tested and not merely one of the same size and time.
#pragma once

#include <expected>
#include <string>

namespace velqa::engine {

// Lower-case hex. Reads at most the network size limit; the file is not
// trusted to be anything in particular. Errors are Vietnamese sentences.
std::expected<std::string, std::string> network_file_sha256(const std::string& path);

}  // namespace velqa::engine
