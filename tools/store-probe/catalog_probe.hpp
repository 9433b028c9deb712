// store-probe fetch BASE and store-probe events BASE [--count N]: the catalog over its pages
// through the catalog worker's own requests, and the event stream's announced revisions.
#pragma once

namespace velqa::storeprobe {

int probe_fetch(const char* base_url);
// Prints each new revision; ends after `count` of them (0: runs until interrupted).
int probe_events(const char* base_url, unsigned count);

}  // namespace velqa::storeprobe
