#pragma once

#include <optional>
#include <string>
#include <string_view>

// A URL that may become a link in a message, as a browser reads it: white space and
// C0 controls at either end removed, TAB, LF and CR removed anywhere (a browser skips
// them, so "jav<TAB>ascript:" is javascript:), other controls percent-encoded and the
// scheme in lower case; and without a user name and password (UrlWithoutCredentials).
// nullopt unless that scheme is http, https or mailto: anything else (javascript:,
// data:, a URL without a scheme) must not be a link.
std::optional<std::string> SafeLinkUrl(std::string_view url);

// The URL without the user name and password of its authority
// ("http://user:secret@host/x" becomes "http://host/x"): the form that may be shown
// or written anywhere.
std::string UrlWithoutCredentials(std::string_view url);
