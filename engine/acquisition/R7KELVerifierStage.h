#pragma once

#include "r7kengine_export.h"

#include <QByteArray>
#include <QString>

#include <memory>

class PublicKey;
class R7Digest;
class R7StaticRSAKey;

// One kind of signed entry of a device's cache archive, as the data verifier
// checks it: which names belong to it (a regular expression matched anywhere
// in the upper-cased name), which entry holds an entry's signature, and the
// check of one entry. After a check that is not Ok, errorText() says why in
// the words the user sees.
//
// A stage is made for one verification and used by one thread at a time.
class R7KENGINE_EXPORT R7KELVerifierStage
{
public:
    enum VerifyResult { Ok = 0, Failed = 1, Deferred = 2 };
    // How a device writes the volume and document numbers it signs. Only a
    // check that succeeds tells it: a failure in both orders says nothing.
    enum class NumberOrder { Undecided, BigEndian, LittleEndian };

    R7KELVerifierStage() = default;
    virtual ~R7KELVerifierStage();
    R7KELVerifierStage(const R7KELVerifierStage &) = delete;
    R7KELVerifierStage &operator=(const R7KELVerifierStage &) = delete;

    virtual QString pattern() const = 0;
    virtual QString tag() const = 0;
    virtual QString displayName() const = 0;
    virtual QString sigFileName(const QString &name) const = 0;
    virtual VerifyResult verify(const QByteArray &signature, const QByteArray &data, const QString &name) = 0;

    const QString &errorText() const { return m_errorText; }

protected:
    void setErrorText(const QString &text) { m_errorText = text; }
    // "<folder>/<file name without its last extension>.SIG".
    static QString siblingSigName(const QString &name);
    // The maker's 512-bit key as PublicKey takes it: lower-case hex of n and e.
    static std::unique_ptr<PublicKey> makerPublicKey(const R7StaticRSAKey &key);
    // SHA-1 over the signed bytes, the unique number's Latin-1 bytes and one
    // zero byte (uniqTerminated, made once per stage), then the number as four
    // bytes, big-endian or, on devices of the older form, little-endian. The
    // 20 bytes go to out.
    static void makerDigest(R7Digest &sha1, const QByteArray &signedBytes, int signedLength,
                            const QByteArray &uniqTerminated, quint32 number, bool littleEndian, unsigned char *out);
    static QByteArray uniqTerminated(const QString &uniq);
    // False for numbers that read the same in both orders (0, for one):
    // their signature cannot tell the device's order.
    static bool showsOrder(quint32 number);
    static const char *orderName(NumberOrder order);

private:
    QString m_errorText;
};
