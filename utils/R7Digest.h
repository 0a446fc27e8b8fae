#pragma once

#include "r7utils_export.h"

#include <QByteArray>

#include <memory>

// SHA-1 and SHA-256 through libcrypto's own SHA functions, which use the
// processor's SHA instructions where there are any: several times the speed of
// QCryptographicHash on documents, with the same digests. They are called
// directly, not through EVP: a document's digest is a few blocks, and EVP's
// start of a message (its provider context freed, allocated and cleared
// again) cost a fifth of the hashing.
//
// An object keeps its state between messages: keep one per thread and call
// result() at the end of each message. Used by one thread at a time.
class R7UTILS_EXPORT R7Digest
{
public:
    enum Algorithm { Sha1, Sha256 };

    explicit R7Digest(Algorithm algorithm);
    ~R7Digest();
    R7Digest(const R7Digest &) = delete;
    R7Digest &operator=(const R7Digest &) = delete;

    void addData(const char *data, int length);
    void addData(const QByteArray &data);
    // The digest of everything added since the last result(); starts the next message.
    QByteArray result();
    // The same into out (at least maxLength bytes): its length, 20 or 32.
    int result(unsigned char *out);
    static constexpr int maxLength = 32;

    // This thread's object for the algorithm, for code with no place of its
    // own to keep one (a const method that worker threads share). Add a whole
    // message and take its result() with no other use of it in between.
    static R7Digest &ofThisThread(Algorithm algorithm);

    static QByteArray hash(const char *data, int length, Algorithm algorithm);
    static QByteArray hash(const QByteArray &data, Algorithm algorithm);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
