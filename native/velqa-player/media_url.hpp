// The one form of media address a lesson player opens: the local media server's
// http://127.0.0.1:<port>/<43-character token>/media.m3u8. The text is parsed by libcurl's
// URL API and then read again exactly as given, so no normalisation of the parser lets
// another form through. The token is a secret of the media server: never log the address.
#pragma once

#include <string_view>

namespace velqa::player {

bool validate_loopback_media_url(std::string_view url);

}  // namespace velqa::player
