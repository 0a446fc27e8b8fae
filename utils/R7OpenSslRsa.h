#pragma once

// Internal to r7utils: libcrypto's copy of an RSA public key, the fast path of
// PublicKey's checks. Not installed, not exported.
#include <openssl/types.h>

#include <cstddef>
#include <memory>

// Confirms RSASSA-PKCS1-v1_5 signatures and does nothing else: a "no" from it
// is no verdict. PublicKey asks mbed TLS again whenever it does not confirm,
// so every failure keeps mbed TLS's code and text, and only the valid
// signatures, nearly all of a device, take the quicker road.
//
// An object is used by one thread at a time (it keeps its contexts between
// checks, which is what makes it quick).
class R7OpenSslRsa
{
public:
    R7OpenSslRsa();
    ~R7OpenSslRsa();
    R7OpenSslRsa(const R7OpenSslRsa &) = delete;
    R7OpenSslRsa &operator=(const R7OpenSslRsa &) = delete;

    // The modulus and exponent as big-endian bytes (leading zeros allowed).
    // False when libcrypto does not take the key; the object then confirms
    // nothing.
    bool setKey(const unsigned char *modulus, size_t modulusLength, const unsigned char *exponent,
                size_t exponentLength);

    // True only when the signature, exactly as long as the modulus, is valid
    // over the digest (20 bytes SHA-1 or 32 bytes SHA-256).
    bool confirms(bool sha256, const unsigned char *digest, size_t digestLength, const unsigned char *signature,
                  size_t signatureLength);

private:
    struct KeyFree
    {
        void operator()(EVP_PKEY *key) const;
    };
    struct ContextFree
    {
        void operator()(EVP_PKEY_CTX *context) const;
    };
    using Context = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;

    EVP_PKEY_CTX *context(bool sha256);

    std::unique_ptr<EVP_PKEY, KeyFree> m_key;
    // One verification context per digest, made at first use and reused.
    Context m_contexts[2];
    size_t m_length = 0;
};
