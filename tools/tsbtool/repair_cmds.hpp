// tsbtool's record repair commands (repair-report, candidates, repair), kept apart from the
// container commands because they need the application's repair code.
#pragma once

#include <cstdint>
#include <string>

int cmd_repair_report(const std::string& path);
int cmd_candidates(const std::string& path, const std::string& id, std::uint64_t start);
int cmd_repair(const std::string& in, const std::string& out);
