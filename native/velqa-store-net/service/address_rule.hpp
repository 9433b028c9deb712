// Which addresses the program may fetch from: parsed with libcurl's URL API, never compared
// by prefix, so "http://localhost:@any.host/" is the host any.host with user info, and refused.
// No user info, password or login options ever; https to any host; plain http only to a
// loopback host with a port, and only where the caller allows plain http at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velqa::storenet {

enum class PlainHttp : bool { Refused, Loopback };

bool address_acceptable(std::string_view address, PlainHttp plain);

// The content service's own address: https to any host, or http to 127.0.0.1, localhost or
// [::1] with a port.
bool service_address_acceptable(std::string_view address);

// True when the service address names 127.0.0.1, localhost or [::1] (either scheme): only
// then may covers come over plain http, from loopback.
bool service_on_loopback(std::string_view service_address);

// `reference` (a redirect's Location, absolute or relative) resolved against `base`; none
// when either does not parse.
std::optional<std::string> resolve_address(std::string_view base, std::string_view reference);

}  // namespace velqa::storenet
