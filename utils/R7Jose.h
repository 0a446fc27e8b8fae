#pragma once

#include "r7utils_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QIODevice;

// Checks a JSON Web Signature in compact form that signs a data file by name,
// length and SHA-256 digest, with the certificate carried in its header.
// The result type (0 valid, 1-11 the failing step) is returned and described
// by textError(); cryptoResult() holds the mbed TLS code of types 5, 10, 11.
//
// Every check starts from an empty certificate chain, so a reused object
// never checks one JWS against another's certificate. With trusted roots set,
// a signature that verifies must also come from a certificate chaining to one
// of them (type 11 otherwise); without, the check binds the data to the
// header's certificate only.
class R7UTILS_EXPORT R7Jose
{
public:
    R7Jose();
    ~R7Jose();
    R7Jose(const R7Jose &) = delete;
    R7Jose &operator=(const R7Jose &) = delete;

    // Note the order: data first, then the JWS text.
    int verifyFromData(const QByteArray &data, const QByteArray &jws, const QString &name);
    // The JWS text is read whole from the first device; the data length is
    // the second device's size and its digest is read to its end.
    int verifyFromFiles(QIODevice *jws, QIODevice *data, const QString &name);
    static int joseVerify(QIODevice *jws, QIODevice *data, const QString &name);
    // The header and signature only: 0 or one of 1-5, 10, 11.
    int verifyJWS(const QByteArray &jws);

    // Adds a certificate (DER or PEM) to the chain; returns the parse code.
    int parseCertificate(const QByteArray &certificate);
    // Verifies an RS256 signature over a 32-byte digest with the chain's
    // first certificate; returns the mbed TLS code.
    int verify(const QByteArray &sha256, const QByteArray &signature);

    // Certificates (DER or PEM) that signing certificates must chain to.
    // Returns the last non-zero parse code, or 0. An empty list (the
    // default) turns the check off; a list of which nothing parses makes
    // every check fail.
    int setTrustedRoots(const QList<QByteArray> &certificates);

    int cryptoResult() const;
    QString cryptoToString() const;
    QString textError() const;

private:
    struct Private;

    int check(qint64 dataLength, const QByteArray &dataSha256Hex, const QByteArray &jws, const QString &name,
              bool payloadChecks);
    int finish(int type);
    void resetChain();
    int checkTrust(const QList<QByteArray> &intermediates);

    std::unique_ptr<Private> d;
    int m_cryptoResult = 0;
    int m_type = 0;
    QString m_detail;
};
