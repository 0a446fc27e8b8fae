#pragma once

#include "r7utils_export.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QObject>
#include <QString>

// Loads a gzip-compressed JSON document that has a detached RSA signature
// beside it, and accepts it only when the signature verifies over the SHA-256
// of the compressed file. The data file is read once: the bytes that are
// verified are the bytes that are decompressed.
//
// The signature file sits in the same folder and is named after the data
// file's name up to its first dot, plus ".sign" ("x.y.z" -> "x.sign"); it
// holds the raw signature.
class R7UTILS_EXPORT CSignedJsonLoader : public QObject
{
    Q_OBJECT
public:
    // Error codes of getError().
    enum Error {
        NoError = 0,
        SignatureUnreadable = 1,   // the signature file cannot be opened
        SignatureTooLarge = 2,     // the signature file is 131073 bytes or longer
        DigestSetupFailed = 3,     // the SHA-256 digest cannot be set up
        DataUnreadable = 4,        // the data file cannot be read, or is over 16 MiB
        KeyInvalid = 5,            // the verification key does not parse
        SignatureInvalid = 6,      // the signature does not verify
        DataNotOpened = 7,         // kept for its number: the data file is read once, so this no longer arises
        NotGzip = 8,               // the data is not a gzip stream
        NotJson = 9,               // no JSON document, or more than 64 MiB decompressed
    };

    // An empty key means the catalogue key built into the program
    // (R7BuiltInKeys::catalogueKeyPem()); otherwise a public key, PEM or DER.
    explicit CSignedJsonLoader(const QString &path, QObject *parent = nullptr,
                               const QByteArray &publicKeyPem = QByteArray());
    ~CSignedJsonLoader() override;

    // True when every step succeeds. A failed load sets the error code and
    // keeps the previous document; a successful one leaves the code as it was.
    bool load();
    QJsonDocument &getDocument();
    int getError() const;

private:
    QString signName() const;
    int loadDocument();

    QString m_path;
    QByteArray m_publicKey;
    QJsonDocument m_document;
    int m_error = NoError;
};
