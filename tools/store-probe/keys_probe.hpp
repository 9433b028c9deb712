// store-probe keys DIR [--create USER_ID DEVICE_ID]: the device keys of a state root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velqa::storeprobe {

// The scope of account.json's device session, or (with ids) the local service's scope of that
// user and device, which --create fills with a new pair. 0 when the keys were read, 1 when
// the store refused, 2 for bad arguments.
int probe_keys(const std::filesystem::path& root, const std::optional<std::string>& user_id,
               const std::optional<std::string>& device_id, bool create);

}  // namespace velqa::storeprobe
