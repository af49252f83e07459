#pragma once

// The functions of libcrypto the digests use, as the private library libkestrune_crypto.so hands them
// over (see installation.hpp): the program itself does not link libcrypto.

#include <openssl/evp.h>

namespace kestrune_core::hash {

struct CryptoLibrary {
    decltype(&::EVP_Digest) digest;
    decltype(&::EVP_sha1) sha1;
    decltype(&::EVP_sha384) sha384;
};

inline constexpr char crypto_library_file[] = "libkestrune_crypto.so";
inline constexpr char crypto_library_entry[] = "kestrune_crypto_library";

} // namespace kestrune_core::hash
