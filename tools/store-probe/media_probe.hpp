// store-probe metadata BASE VIDEO REV: the media metadata of a video revision fetched and
// checked as the program does (the environment's release keys), printed: item, video, release
// revision and key, each index's object count and bytes; or "refused" with the error.
//
// store-probe lesson BASE DIR ITEM VIDEO REV [--serve]: a video lesson prepared and stored in
// the object cache under the state folder DIR as the download worker does (the cache of the
// account DIR's account.json selects, as the program opens it; DIR/cache without one), with a progress line per object; with the service out of reach a
// revision stored whole opens from the cache, downloads off. --serve then serves the prepared
// session through the local media server and prints its address until interrupted.
//
// store-probe offline DIR: the offline view of DIR's cache (what the open at start finds):
// each revision stored whole with its bytes.
#pragma once

#include <vector>
#include <string>

namespace velqa::storeprobe {

int probe_media_metadata(const std::vector<std::string>& args);
int probe_lesson_media(const std::vector<std::string>& args);
int probe_offline(const std::vector<std::string>& args);

}  // namespace velqa::storeprobe
