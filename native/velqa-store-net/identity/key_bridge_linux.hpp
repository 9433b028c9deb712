// The device key bridge on Linux. There is no enclave: `enclave_available` is false, its
// key reads answer "not found" (so the provider falls back to software keys) and the rest
// "not available". Software keys are P-256 keys made and used with OpenSSL; each is one
// stored item (the 32-byte private scalar and the 65-byte public point), loaded for each
// call and wiped after it. Items live in one of two stores:
//
// - the Secret Service of the session bus, through libsecret: items with the attributes
//   label and account "refresh-v1" in the default collection; look-ups never ask to unlock,
//   so a locked collection answers "interaction not allowed" (Unavailable), never a prompt.
//   Adding an item exclusively is a search then a create under identity/key-store.lock, so
//   one creation claim wins across processes too.
// - without a session bus, files: identity/keys/ (0700), one 0600 file per item named by the
//   SHA-256 of its class and label; a new item is written whole to a temporary file and
//   linked into place, which only one process can do. The private keys of this store are
//   protected by the file permissions alone.
//
// Automatically, each key scope keeps one store: the one recorded in identity/keys/ when its
// first item was found or made (the Secret Service when a bus answers, else the files). A
// scope recorded in the Secret Service answers "not available" while no bus answers.
//
// Nothing here logs, and no secret goes anywhere but its item.
#pragma once

#include <filesystem>
#include <memory>

#include "velqa-store-net/identity/device_keys.hpp"

namespace velqa::storenet {

enum class KeyStoreChoice : std::uint8_t {
    Automatic,      // each scope in its recorded store; a new one in the Secret Service when a bus answers, else files
    SecretService,  // every call "not available" when it does not answer
    Files,
};

// `identity_dir` is the state root's identity/ (absolute).
std::shared_ptr<KeyBridge> new_linux_key_bridge(const std::filesystem::path& identity_dir, KeyStoreChoice choice);

// The provider the program uses: this bridge, store mode 0, software keys (no enclave).
std::shared_ptr<DeviceKeyProvider> new_linux_key_provider(const std::filesystem::path& state_root,
                                                          KeyStoreChoice choice = KeyStoreChoice::Automatic);

}  // namespace velqa::storenet
