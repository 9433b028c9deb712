// store-probe verify-release FILE KEY SERVICE: a signed release descriptor checked as the
// program checks it (KEY: "local" for the development key, or KID:HEX of a public key;
// SERVICE: the service id it must be issued for). Prints the key id, the blob's digest and
// what it lists, or the refusal's code.
//
// store-probe scene-release BASE ITEM ASSET DIGEST --out DIR [--rev N]: the scene release
// fetched from BASE and verified with the environment's keys (asset revision N, 1 by
// default), its root and every object read from the item's mirrors and checked, and the
// whole written to DIR (manifest.json, release.tsr2, objects/<sha256>) for scene-play.
#pragma once

#include <string>
#include <vector>

namespace velqa::storeprobe {

int probe_verify_release(const std::string& file, const std::string& key, const std::string& service);
int probe_scene_release(const std::vector<std::string>& args);

}  // namespace velqa::storeprobe
