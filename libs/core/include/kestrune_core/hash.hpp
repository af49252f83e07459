#pragma once

// Digests and base64: SHA-1 names content (40 lower-case hex digits), SHA-384 checks it. The digests
// are OpenSSL's libcrypto's, loaded by the first one (crypto.hpp).

#include <string>
#include <string_view>

#include <kestrune_core/result.hpp>

namespace kestrune_core::hash {

// "a9993e364706816aba3e25717850c26c9cd0d89d" for "abc".
std::string sha1_hex(std::string_view data);
// The 48 raw bytes of the digest.
std::string sha384(std::string_view data);
// 96 lower-case hex digits.
std::string sha384_hex(std::string_view data);

// Standard base64 (RFC 4648 section 4) with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);
// Reads only the canonical form base64_encode writes: anything else fails with "invalid base64".
Result<std::string> base64_decode(std::string_view text);

} // namespace kestrune_core::hash
