/*
 * Checks RSA signatures through libcrypto from a raw modulus and exponent. setKey() builds the EVP
 * key and has to succeed before confirms() can say yes; confirms() rejects wrong lengths, then
 * verifies with a context that context() makes once per digest type and keeps until the next
 * setKey(). Failing OpenSSL calls leave entries on the thread's error queue, so the failure paths
 * after them clear it.
 */
#include "R7OpenSslRsa.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace {

struct BignumFree
{
    void operator()(BIGNUM *number) const { BN_free(number); }
};
struct BuilderFree
{
    void operator()(OSSL_PARAM_BLD *builder) const { OSSL_PARAM_BLD_free(builder); }
};
struct ParamsFree
{
    void operator()(OSSL_PARAM *params) const { OSSL_PARAM_free(params); }
};

} // namespace

void R7OpenSslRsa::KeyFree::operator()(EVP_PKEY *key) const
{
    EVP_PKEY_free(key);
}

void R7OpenSslRsa::ContextFree::operator()(EVP_PKEY_CTX *context) const
{
    EVP_PKEY_CTX_free(context);
}

R7OpenSslRsa::R7OpenSslRsa() = default;
R7OpenSslRsa::~R7OpenSslRsa() = default;

bool R7OpenSslRsa::setKey(const unsigned char *modulus, size_t modulusLength, const unsigned char *exponent,
                          size_t exponentLength)
{
    // Dropped first, so that a refused key leaves m_key null and confirms() answers false;
    // contexts of the old key must not outlive it.
    m_key.reset();
    m_contexts[0].reset();
    m_contexts[1].reset();
    m_length = 0;
    const std::unique_ptr<BIGNUM, BignumFree> n(BN_bin2bn(modulus, int(modulusLength), nullptr));
    const std::unique_ptr<BIGNUM, BignumFree> e(BN_bin2bn(exponent, int(exponentLength), nullptr));
    const std::unique_ptr<OSSL_PARAM_BLD, BuilderFree> builder(OSSL_PARAM_BLD_new());
    if (!n || !e || !builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
        ERR_clear_error();
        return false;
    }
    const std::unique_ptr<OSSL_PARAM, ParamsFree> params(OSSL_PARAM_BLD_to_param(builder.get()));
    const Context maker(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !maker || EVP_PKEY_fromdata_init(maker.get()) != 1
        || EVP_PKEY_fromdata(maker.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        ERR_clear_error();
        return false;
    }
    m_key.reset(key);
    // Counted from the number, not the input: 257 bytes with one leading zero give 256, the length
    // a signature has to match.
    m_length = size_t(BN_num_bytes(n.get()));
    return true;
}

EVP_PKEY_CTX *R7OpenSslRsa::context(bool sha256)
{
    Context &slot = m_contexts[sha256 ? 1 : 0];
    if (slot)
        return slot.get();
    Context context(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key.get(), nullptr));
    if (!context || EVP_PKEY_verify_init(context.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_CTX_set_signature_md(context.get(), sha256 ? EVP_sha256() : EVP_sha1()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    // Stored only when fully set up; after a failure the slot stays empty and the next call tries
    // again.
    slot = std::move(context);
    return slot.get();
}

bool R7OpenSslRsa::confirms(bool sha256, const unsigned char *digest, size_t digestLength,
                            const unsigned char *signature, size_t signatureLength)
{
    if (!m_key || signatureLength != m_length || digestLength != (sha256 ? 32u : 20u))
        return false;
    EVP_PKEY_CTX *verifier = context(sha256);
    if (!verifier)
        return false;
    // The call returns 1 for a valid signature, 0 or a negative value otherwise, so comparing with
    // 1 keeps errors from passing as true.
    if (EVP_PKEY_verify(verifier, signature, signatureLength, digest, digestLength) == 1)
        return true;
    // A bad signature leaves its reasons on this thread's error queue.
    ERR_clear_error();
    return false;
}
