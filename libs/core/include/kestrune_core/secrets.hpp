#pragma once

// The one scrub every text from outside passes through before it becomes a message, a log line or a
// command's answer, when the request that brought it carried credentials (an AI provider's API key,
// the Adzuna app id and key, a bearer token). Providers echo what they were sent: whole ("Incorrect
// API key provided: sk-…"), masked to a head and a tail ("sk-...abcd", "****abcd"), or inside a URL,
// percent-encoded. Each of these forms is replaced by `redacted`, as is any token after "Bearer" and
// the value of a credential parameter of a URL ("app_key=…"), whether or not the caller named it.
// Every form is found whatever the case of its letters A to Z and however characters that show nothing
// split it (zero-width spaces and joiners, the soft hyphen, the byte order mark, the other format and
// default-ignorable characters): a toast shows such a text as the key itself.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kestrune_core::secrets {

inline constexpr std::string_view redacted = "[redacted]";

// The text with every form of each secret replaced by `redacted`. A secret shorter than four bytes
// is no credential anyone issues and is only removed where it stands as a whole token; blank ones are
// ignored. Any bytes are accepted; valid UTF-8 stays valid.
std::string scrub(std::string_view text, std::span<std::string_view const> secrets);
std::string scrub(std::string_view text, std::initializer_list<std::string_view> secrets);

} // namespace kestrune_core::secrets
