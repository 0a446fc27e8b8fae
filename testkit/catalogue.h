#pragma once

// TEST ONLY signed catalogue files: a gzip-compressed JSON file and its
// detached signature, good or broken in every way the loader tells apart.
#include "crypto.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace testkit {

struct SignedCatalogueOptions
{
    // Sign the uncompressed bytes instead of the file as stored.
    bool signUncompressed = false;
    // Store the JSON as it is, not gzip-compressed.
    bool storeUncompressed = false;
    // Bytes written in place of the JSON text (for example text that is not JSON).
    std::optional<QByteArray> payload;
    // A payload of this many zero bytes in place of the JSON text.
    qint64 zeroPayloadSize = 0;
    // Write no signature file.
    bool noSignatureFile = false;
    // A signature file of this many junk bytes in place of the signature.
    int junkSignatureSize = -1;
    TestKey signingKey = TestKey::Catalogue;
};

// Writes <dir>/<fileName> and <dir>/<name up to the first dot>.sign, by
// default gzip and a raw PKCS#1 v1.5 SHA-256 signature by TestKey::Catalogue
// over the compressed bytes. Returns the data file's path, or an empty text
// when writing failed.
QString writeSignedCatalogue(const QString &dir, const QString &fileName, const QByteArray &json,
                             const SignedCatalogueOptions &options = {});

// Gzip of the bytes, as gzip(1) would write them.
QByteArray gzipBytes(const QByteArray &bytes);

} // namespace testkit
