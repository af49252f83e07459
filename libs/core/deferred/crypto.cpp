// The private library through which the digests reach libcrypto, loaded by the first digest.

#include "../src/crypto_library.hpp"

extern "C" __attribute__((visibility("default"))) void const* kestrune_crypto_library()
{
    static kestrune_core::hash::CryptoLibrary const table { &EVP_Digest, &EVP_sha1, &EVP_sha384 };
    return &table;
}
