#pragma once

#include "r7utils_export.h"

#include <QByteArray>

#include <memory>

// SHA-1 and SHA-256 through libcrypto, which uses the processor's SHA
// instructions where there are any: several times the speed of
// QCryptographicHash on documents, with the same digests. Where libcrypto
// cannot give the algorithm the object computes with QCryptographicHash, so a
// digest is never missing.
//
// An object keeps its context between messages, which is what makes it quick:
// keep one per thread and call result() at the end of each message. Used by
// one thread at a time.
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
