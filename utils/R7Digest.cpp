#include "R7Digest.h"

#include <QCryptographicHash>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <optional>

namespace {

struct DigestFree
{
    void operator()(EVP_MD *digest) const { EVP_MD_free(digest); }
};
struct ContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

} // namespace

struct R7Digest::Private
{
    explicit Private(Algorithm algorithm)
        : md(EVP_MD_fetch(nullptr, algorithm == Sha1 ? "SHA1" : "SHA256", nullptr))
        , context(EVP_MD_CTX_new())
    {
        if (!md || !context || !start()) {
            ERR_clear_error();
            md.reset();
            context.reset();
            fallback.emplace(algorithm == Sha1 ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256);
        }
    }

    bool start() { return EVP_DigestInit_ex(context.get(), md.get(), nullptr) == 1; }

    std::unique_ptr<EVP_MD, DigestFree> md;
    std::unique_ptr<EVP_MD_CTX, ContextFree> context;
    // Only where libcrypto gave no context.
    std::optional<QCryptographicHash> fallback;
};

R7Digest::R7Digest(Algorithm algorithm)
    : d(std::make_unique<Private>(algorithm))
{
}

R7Digest::~R7Digest() = default;

void R7Digest::addData(const char *data, int length)
{
    if (length <= 0)
        return;
    if (d->fallback)
        d->fallback->addData(data, length);
    else
        EVP_DigestUpdate(d->context.get(), data, size_t(length));
}

void R7Digest::addData(const QByteArray &data)
{
    addData(data.constData(), data.size());
}

QByteArray R7Digest::result()
{
    if (d->fallback) {
        const QByteArray out = d->fallback->result();
        d->fallback->reset();
        return out;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(d->context.get(), digest, &length);
    d->start();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

R7Digest &R7Digest::ofThisThread(Algorithm algorithm)
{
    thread_local R7Digest sha1(Sha1);
    thread_local R7Digest sha256(Sha256);
    return algorithm == Sha1 ? sha1 : sha256;
}

QByteArray R7Digest::hash(const char *data, int length, Algorithm algorithm)
{
    R7Digest digest(algorithm);
    digest.addData(data, length);
    return digest.result();
}

QByteArray R7Digest::hash(const QByteArray &data, Algorithm algorithm)
{
    return hash(data.constData(), data.size(), algorithm);
}
