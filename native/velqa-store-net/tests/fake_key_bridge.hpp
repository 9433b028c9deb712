// A scripted key bridge: items held in maps, any function made to answer a chosen status,
// every call counted. Signatures are a fixed DER text and key agreement a fixed secret: the
// provider's logic is what is under test, not the cryptography.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "velqa-store-net/identity/device_keys.hpp"

namespace velqa::storenet::testing {

// Just the leading 0x04, the mark of an uncompressed point, is real: fake_point(0x10) is 04
// followed by 0x10 in the rest, with no claim to lie on the curve. Different fills make keys a
// test can tell apart.
inline PublicKey65 fake_point(std::uint8_t fill) {
    PublicKey65 k{};
    k.fill(fill);
    k[0] = 0x04;
    return k;
}

// r = 0x01 ×32, s = 0x02 ×32.
inline std::vector<std::uint8_t> fake_der() {
    // 0x30 opens the sequence and 68 is its content length: two integers of 2 + 32 bytes, 70 bytes
    // in all with the header. Neither 0x01 nor 0x02 has its top bit set, so the integers need no
    // leading zero.
    std::vector<std::uint8_t> d{0x30, 68, 0x02, 32};
    d.insert(d.end(), 32, 0x01);
    d.push_back(0x02);
    d.push_back(32);
    d.insert(d.end(), 32, 0x02);
    return d;
}

struct FakeKeyBridge final : KeyBridge {
    // std::less<> lets find and contains take a string_view without building a std::string first.
    std::map<std::string, PublicKey65, std::less<>> keychain_keys;
    // Reported for whichever keychain key is looked up; creating one does not consult it.
    bool keychain_on_enclave = false;
    std::map<std::string, PublicKey65, std::less<>> enclave_keys;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> secrets;
    // "function" or "function:label" -> the status it answers.
    std::map<std::string, std::int32_t, std::less<>> fail;
    // Copied out up to the size of the caller's array, while the length reported is der's full
    // size. A test that sets a longer der thus shows the provider a length above kMaxDerSignature.
    std::vector<std::uint8_t> der = fake_der();
    SharedSecret32 shared = [] {
        SharedSecret32 s{};
        s.fill(0x5a);
        return s;
    }();
    // Read by enclave_available and enclave_key_create; the other enclave functions go by
    // enclave_keys and the script.
    bool enclave = false;
    // Shared by both create functions, so a keychain key made first is filled with 0x10 and an
    // enclave key made next with 0x11.
    std::uint8_t next_key = 0x10;
    // Counts the calls that go through scripted, failed ones included; enclave_available and
    // store_name do not.
    int calls = 0;

    // The entry for one label wins over the entry for the whole function, and a 0 there means
    // carry on: with "secret_read" set to an error and "secret_read:a" set to 0, a is still read.
    // Callers ask before touching any map, so a scripted failure changes no item.
    std::int32_t scripted(std::string_view fn, std::string_view label) {
        ++calls;
        if (auto it = fail.find(std::string(fn) + ":" + std::string(label)); it != fail.end()) return it->second;
        if (auto it = fail.find(fn); it != fail.end()) return it->second;
        return 0;
    }

    std::int32_t keychain_key_public(std::string_view label, std::uint8_t, PublicKey65& out, bool& on) override {
        if (auto st = scripted("keychain_key_public", label)) return st;
        auto it = keychain_keys.find(label);
        if (it == keychain_keys.end()) return kKeyStatusNotFound;
        out = it->second;
        on = keychain_on_enclave;
        return 0;
    }
    std::int32_t keychain_key_create(std::string_view label, std::uint8_t, PublicKey65& out) override {
        if (auto st = scripted("keychain_key_create", label)) return st;
        // A taken label is refused and its key kept, unlike enclave_key_create, which replaces the
        // key.
        if (keychain_keys.contains(label)) return kKeyStatusDuplicate;
        out = fake_point(next_key++);
        keychain_keys[std::string(label)] = out;
        return 0;
    }
    std::int32_t keychain_key_sign(std::string_view label, std::uint8_t, std::span<const std::uint8_t>,
                                   std::array<std::uint8_t, kMaxDerSignature>& out, std::size_t& len) override {
        if (auto st = scripted("keychain_key_sign", label)) return st;
        // The label is not looked up in the signing and agreeing functions, so they answer even
        // where no key was created.
        std::copy_n(der.begin(), std::min(der.size(), out.size()), out.begin());
        len = der.size();
        return 0;
    }
    std::int32_t keychain_key_agree(std::string_view label, std::uint8_t, const PublicKey65&,
                                    SharedSecret32& out) override {
        if (auto st = scripted("keychain_key_agree", label)) return st;
        out = shared;
        return 0;
    }
    std::int32_t secret_store(std::string_view label, std::uint8_t, std::span<const std::uint8_t> b) override {
        if (auto st = scripted("secret_store", label)) return st;
        // Replaces what the label held; secret_add is the one that refuses a taken label.
        secrets[std::string(label)].assign(b.begin(), b.end());
        return 0;
    }
    std::int32_t secret_add(std::string_view label, std::uint8_t, std::span<const std::uint8_t> b) override {
        if (auto st = scripted("secret_add", label)) return st;
        if (secrets.contains(label)) return kKeyStatusDuplicate;
        secrets[std::string(label)].assign(b.begin(), b.end());
        return 0;
    }
    std::int32_t secret_read(std::string_view label, std::uint8_t, std::span<std::uint8_t> out,
                             std::size_t& len) override {
        if (auto st = scripted("secret_read", label)) return st;
        auto it = secrets.find(label);
        if (it == secrets.end()) return kKeyStatusNotFound;
        std::copy(it->second.begin(), it->second.end(), out.begin());
        len = it->second.size();
        return 0;
    }
    std::int32_t secret_delete(std::string_view label, std::uint8_t) override {
        if (auto st = scripted("secret_delete", label)) return st;
        // erase gives the number of items removed, so deleting an absent label answers not found.
        return secrets.erase(std::string(label)) ? 0 : kKeyStatusNotFound;
    }
    std::int32_t enclave_available(bool& available) override {
        available = enclave;
        return 0;
    }
    std::int32_t enclave_key_public(std::string_view label, std::uint8_t, bool, PublicKey65& out) override {
        if (auto st = scripted("enclave_key_public", label)) return st;
        auto it = enclave_keys.find(label);
        if (it == enclave_keys.end()) return kKeyStatusNotFound;
        out = it->second;
        return 0;
    }
    std::int32_t enclave_key_create(std::string_view label, std::uint8_t, bool, PublicKey65& out) override {
        if (auto st = scripted("enclave_key_create", label)) return st;
        // Checked after the script, so a scripted status is answered even with enclave false.
        if (!enclave) return kKeyStatusNotAvailable;
        out = fake_point(next_key++);
        enclave_keys[std::string(label)] = out;
        return 0;
    }
    std::int32_t enclave_key_sign(std::string_view label, std::uint8_t, std::span<const std::uint8_t>,
                                  Signature64& out) override {
        if (auto st = scripted("enclave_key_sign", label)) return st;
        // The enclave gives the raw 64 bytes, where the keychain gives DER of varying length.
        out.fill(0x33);
        return 0;
    }
    std::int32_t enclave_key_agree(std::string_view label, std::uint8_t, const PublicKey65&,
                                   SharedSecret32& out) override {
        if (auto st = scripted("enclave_key_agree", label)) return st;
        out = shared;
        return 0;
    }
    std::string store_name() const override { return "fake"; }
};

}  // namespace velqa::storenet::testing
