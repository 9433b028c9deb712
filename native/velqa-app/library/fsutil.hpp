// File-system helpers of library management shared by the import walk and the stores.
#pragma once

#include <string>
#include <system_error>

namespace velqa::app {

// The text shown for a system error, as the operating system words it.
std::string io_error_text(int err);
std::string io_error_text(const std::error_code& error);

}  // namespace velqa::app
