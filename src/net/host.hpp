#pragma once
// The host part of an address and the two host rules of the network layer:
// plain http and ws go only to this machine, and the reserved .invalid
// domain (where the built-in addresses of unconfigured services lie) is
// never looked up. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace net {

// The lower-cased host of an absolute address ("http://u@H:1/p?q" gives
// "h"; the brackets of an IPv6 literal removed); none without "scheme://".
std::optional<std::string> url_host(std::string_view url);
// 127.0.0.0/8, ::1 and localhost.
bool is_loopback_host(std::string_view host);
// "invalid" and every name under it ("api.example.invalid", "x.invalid.").
bool is_reserved_invalid_host(std::string_view host);

}  // namespace net
