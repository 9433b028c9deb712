// The application's background file writer at exit.
#pragma once

#include "velqa-base/atomic_file.hpp"

#include <optional>
#include <string>

namespace velqa::app {

// Blocks until nothing is queued and no write runs, then takes the text of the latest
// failed write (leaving none). The shell calls it once when the window closes and writes
// "[shell] không ghi được tệp khi thoát: {}" with a returned text to standard error.
inline std::optional<std::string> flush_fs_writer(base::FsWriter& writer) {
    writer.wait_idle();
    return writer.take_last_error();
}

}  // namespace velqa::app
