// The private library through which the digests reach OpenSSL's libcrypto, loaded by the first digest.

#include <kestrune_core/crypto.hpp>

extern "C" __attribute__((visibility("default"))) void const* kestrune_crypto_library()
{
    static kestrune_core::crypto::Library const table {
        &EVP_Digest,
        &EVP_sha1,
        &EVP_sha384,
    };
    return &table;
}
