// Compaction and tree copying. A container only grows; compaction writes a fresh copy of a
// committed container that keeps only what its last commit reaches, carrying along every
// frame that a value names through "$tsb_page", "$tsb_blob" and "$tsb_value". The same
// copying carries single trees between containers. The source is only read.
#pragma once

#include "velqa-tsb/container.hpp"
#include "velqa-tsb/page.hpp"

#include "velqa-base/json.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace velqa::tsb {

// Sees (tree name, key, value) of every entry copied; returns the value to store (the same
// or another) or none to drop the entry. An empty function keeps every entry as it is.
using EntryTransform = std::function<TsbResult<std::optional<Bytes>>(std::string_view tree, ByteView key, Bytes value)>;

inline constexpr std::size_t kMaxReferenceDepth = 65;

// `entropy` defaults to the operating system's.
TsbResult<TsbContainer> compact_container_into(TsbContainer& source, std::unique_ptr<ContainerStorage> target,
                                               const EntryTransform& transform,
                                               std::unique_ptr<EntropySource> entropy = nullptr);
// The same copy under other keys: the file id stays, the data key is new (none without a
// password) and the one key slot is made from `protection`. How a password is first set on,
// or taken off, a store: a container cannot change whether its frames are sealed.
TsbResult<TsbContainer> compact_container_rekeyed(TsbContainer& source, std::unique_ptr<ContainerStorage> target,
                                                  const KeySlotSpec& protection,
                                                  std::unique_ptr<EntropySource> entropy = nullptr);
TsbResult<TsbContainer> begin_compaction_target(TsbContainer& source, std::unique_ptr<ContainerStorage> target,
                                                std::unique_ptr<EntropySource> entropy = nullptr);
TsbResult<std::optional<SegEntry>> paged_tree_copy(TsbContainer& source, const PageRef& root, TsbContainer& target,
                                                   std::string_view tree, const EntryTransform& transform,
                                                   std::size_t depth);
TsbStatus copy_missing_tree_entries(TsbContainer& source, std::string_view tree, TsbContainer& destination);
TsbResult<bool> copy_value_refs(TsbContainer& source, velqa::base::Json& value, TsbContainer& target,
                                std::size_t depth);
TsbResult<Bytes> copy_value_with_refs(TsbContainer& source, ByteView bytes, TsbContainer& target, std::size_t depth);

}  // namespace velqa::tsb
