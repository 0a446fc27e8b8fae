/*
 * Feeds data into a libcrypto hash state that starts again by itself after each result, so one
 * object can serve many messages in turn. The static helpers either lend a per-thread object or
 * use a temporary one.
 */
#include "R7Digest.h"

// The SHA*_Init/Update/Final functions are marked deprecated in OpenSSL 3 in
// favour of EVP, which wraps the very same functions in a provider context
// per message.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

static_assert(SHA256_DIGEST_LENGTH <= R7Digest::maxLength && SHA_DIGEST_LENGTH <= R7Digest::maxLength, "digest buffer");

struct R7Digest::Private
{
    explicit Private(Algorithm algorithm)
        : algorithm(algorithm)
    {
        start();
    }

    void start()
    {
        if (algorithm == Sha1)
            SHA1_Init(&sha1);
        else
            SHA256_Init(&sha256);
    }

    Algorithm algorithm;
    // Only the member that matches the algorithm is ever started, fed or finished.
    union {
        SHA_CTX sha1;
        SHA256_CTX sha256;
    };
};

R7Digest::R7Digest(Algorithm algorithm)
    : d(std::make_unique<Private>(algorithm))
{
}

R7Digest::~R7Digest() = default;

void R7Digest::addData(const char *data, int length)
{
    // A negative length would turn into a huge size_t below.
    if (length <= 0)
        return;
    if (d->algorithm == Sha1)
        SHA1_Update(&d->sha1, data, size_t(length));
    else
        SHA256_Update(&d->sha256, data, size_t(length));
}

void R7Digest::addData(const QByteArray &data)
{
    addData(data.constData(), data.size());
}

int R7Digest::result(unsigned char *out)
{
    int length = SHA256_DIGEST_LENGTH;
    if (d->algorithm == Sha1) {
        SHA1_Final(out, &d->sha1);
        length = SHA_DIGEST_LENGTH;
    } else {
        SHA256_Final(out, &d->sha256);
    }
    // Finishing uses up the state, so the next message needs a new start.
    d->start();
    return length;
}

QByteArray R7Digest::result()
{
    unsigned char digest[maxLength];
    const int length = result(digest);
    return QByteArray(reinterpret_cast<const char *>(digest), length);
}
R7Digest &R7Digest::ofThisThread(Algorithm algorithm)
{
    // Both objects live until their thread ends; the reference must not be handed to another
    // thread.
    thread_local R7Digest sha1(Sha1);
    thread_local R7Digest sha256(Sha256);
    return algorithm == Sha1 ? sha1 : sha256;
}

QByteArray R7Digest::hash(const char *data, int length, Algorithm algorithm)
{
    // A temporary object leaves any message under way in the thread's shared one undisturbed.
    R7Digest digest(algorithm);
    digest.addData(data, length);
    return digest.result();
}

QByteArray R7Digest::hash(const QByteArray &data, Algorithm algorithm)
{
    return hash(data.constData(), data.size(), algorithm);
}
