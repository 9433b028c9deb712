/*
 * Both overloads pass the system error to the base library and return its text unchanged.
 */
#include "velqa-app/library/fsutil.hpp"

#include "velqa-base/file_io.hpp"

namespace velqa::app {

std::string io_error_text(int err) { return base::system_error_text(err); }

std::string io_error_text(const std::error_code& error) { return base::system_error_text(error); }

}  // namespace velqa::app
