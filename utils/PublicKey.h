#pragma once

#include "r7utils_export.h"

#include <QByteArray>
#include <QString>

#include <memory>

// An RSA public key, made from a hexadecimal modulus and exponent or from an
// X.509 certificate, that checks RSASSA-PKCS1-v1_5 signatures over a SHA-1 or
// SHA-256 digest the caller computed. The last mbed TLS result code stays
// readable after each check.
//
// Copies carry the modulus and exponent only: a copy of a certificate key is
// invalid. Moves carry the certificate. QMap::insert always copies, so a table
// of certificate keys must move them in (std::map::try_emplace with
// std::move) or hold std::unique_ptr<PublicKey>; otherwise every stored key is
// invalid and every check with it fails.
//
// Checks go to libcrypto first, which keeps its own copy of the key: a
// signature it confirms is valid (result code 0). Every signature it does not
// confirm is checked again by mbed TLS, whose verdict and code stand, so the
// results and texts are mbed TLS's whichever library answered.
//
// A key is used by one thread at a time.
class R7UTILS_EXPORT PublicKey
{
public:
    // Fast: libcrypto, then mbed TLS where libcrypto does not confirm.
    // MbedTls: mbed TLS alone (slower; kept to compare the two).
    enum class Checker { Fast, MbedTls };

    PublicKey();
    // Characters that are not hexadecimal digits are skipped.
    PublicKey(const QString &modulusHex, const QString &exponentHex);
    // A DER certificate, or PEM text of one.
    explicit PublicKey(const QByteArray &certificate);
    PublicKey(const PublicKey &other);
    PublicKey &operator=(const PublicKey &other);
    PublicKey(PublicKey &&other) noexcept;
    PublicKey &operator=(PublicKey &&other) noexcept;
    ~PublicKey();

    bool validKey() const;

    // Non-zero exactly when the signature is valid. The pointer forms read as
    // many signature bytes as the key is long (hex key), or 256 and 64 bytes
    // (certificate key); the caller must provide them.
    int verifySHA256Sign(const unsigned char *digest32, const unsigned char *signature);
    int verifySHASign(const unsigned char *digest20, const unsigned char *signature);

    // The forms for signatures of any length from files: a signature shorter
    // than the pointer form would read fails without being read, a digest of
    // the wrong length fails as bad input, anything longer is read only up to
    // that length.
    int verifySHA256Sign(const QByteArray &digest, const QByteArray &signature);
    int verifySHASign(const QByteArray &digest, const QByteArray &signature);

    void setChecker(Checker checker);
    // The library whose answer the last check gave.
    Checker lastChecker() const;

    int cryptoResult() const;
    // The mbed TLS text of the last result, then " [0x...]" with the code.
    QString cryptoToString() const;

private:
    struct Private;

    const unsigned char *N() const;
    const unsigned char *E() const;
    int sizeN() const;
    int sizeE() const;
    void destroyContext();
    int verifySHASignInternal(const unsigned char *digest, const unsigned char *signature, int mdType,
                              int digestLength, int signatureLength);
    int verifySHASignInternalDer(const unsigned char *digest, const unsigned char *signature, int mdType,
                                 int digestLength, int signatureLength);
    int verifySized(const QByteArray &digest, const QByteArray &signature, int mdType, int digestLength,
                    int signatureLength);
    // Builds the RSA context of a hex key once; returns its mbed TLS code.
    int rsaContext();

    QByteArray m_n;
    QByteArray m_e;
    std::unique_ptr<Private> d;
    int m_result = 0;
    Checker m_checker = Checker::Fast;
    Checker m_lastChecker = Checker::MbedTls;
};
