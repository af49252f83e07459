#pragma once

// OpenSSL's libcrypto as the digests reach it: through the private library libkestrune_crypto.so (see
// installation.hpp), which the first digest loads, so a start neither maps nor relocates libcrypto.
// Only the digests' source includes this.

#include <openssl/evp.h>

namespace kestrune_core::crypto {

// The libcrypto functions the digests call, by the names they have there without "EVP_".
struct Library {
    decltype(&::EVP_Digest) digest;
    decltype(&::EVP_sha1) sha1;
    decltype(&::EVP_sha384) sha384;
};

inline constexpr char library_file[] = "libkestrune_crypto.so";
inline constexpr char library_entry[] = "kestrune_crypto_library";

} // namespace kestrune_core::crypto
