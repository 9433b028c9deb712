// Certificates the development service makes at start: a CA of its own, and three server
// certificates it signs: a good one, an expired one and one for another host.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace velqa::devservice {

struct PemPair {
    std::string cert;
    std::string key;
};

struct TlsMaterial {
    std::string ca_cert;
    PemPair good;      // 127.0.0.1, localhost and the given names; valid for a day either side of now
    PemPair expired;   // the same names, expired yesterday
    PemPair misnamed;  // valid, for "misnamed.invalid" only
};

std::expected<TlsMaterial, std::string> make_tls_material(const std::vector<std::string>& dns_names);

}  // namespace velqa::devservice
