/*
 * Writes a catalogue file and, unless told otherwise, a detached signature beside it, with options
 * that replace the payload, skip compression or alter the signature. The stored bytes are settled
 * first because the signature is normally computed over them. An empty path returned means that
 * one of the writes failed.
 */
#include "catalogue.h"

#include "Files.h"

#include <KCompressionDevice>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>

namespace testkit {

namespace {

// Gzip of what the writer function puts into the compressing device.
template<typename Write>
QByteArray gzipOf(Write write)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // The false keeps ownership of the stack-allocated buffer here; the device must not delete it.
    KCompressionDevice gzip(&buffer, false, KCompressionDevice::GZip);
    if (!gzip.open(QIODevice::WriteOnly))
        return {};
    write(gzip);
    // Closing writes out the remaining compressed data and the gzip trailer, so it has to happen
    // before out is returned.
    gzip.close();
    return out;
}

QByteArray gzipZeros(qint64 size)
{
    return gzipOf([size](QIODevice &gzip) {
        const QByteArray chunk(1 << 20, '\0');
        // For 2.5 MiB this writes two full chunks and then 512 KiB; left ends below zero, which
        // stops the loop.
        for (qint64 left = size; left > 0; left -= chunk.size())
            gzip.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
    });
}

} // namespace

QByteArray gzipBytes(const QByteArray &bytes)
{
    return gzipOf([&bytes](QIODevice &gzip) { gzip.write(bytes); });
}

QString writeSignedCatalogue(const QString &dir, const QString &fileName, const QByteArray &json,
                             const SignedCatalogueOptions &options)
{
    const QByteArray plain = options.payload ? *options.payload : json;
    QByteArray stored;
    // A positive zero size takes precedence over both json and options.payload.
    if (options.zeroPayloadSize > 0)
        stored = options.storeUncompressed ? QByteArray(int(options.zeroPayloadSize), '\0')
                                           : gzipZeros(options.zeroPayloadSize);
    else
        stored = options.storeUncompressed ? plain : gzipBytes(plain);

    const QString path = dir + QLatin1Char('/') + fileName;
    if (!writeWholeFile(path, stored))
        return {};
    if (options.noSignatureFile)
        return path;

    QByteArray signature;
    // Size 0 still counts as junk and gives an empty signature file; only a negative size asks for
    // a real signature.
    if (options.junkSignatureSize >= 0) {
        signature = QByteArray(options.junkSignatureSize, '\x5a');
    } else {
        const QByteArray covered = options.signUncompressed ? plain : stored;
        signature = signDigest(options.signingKey, QCryptographicHash::Sha256,
                               QCryptographicHash::hash(covered, QCryptographicHash::Sha256));
    }
    // baseName cuts at the first dot, so "list.json.gz" is paired with "list.sign".
    const QString signPath = dir + QLatin1Char('/') + QFileInfo(fileName).baseName() + QStringLiteral(".sign");
    // On this failure the catalogue file itself is already on disk.
    if (!writeWholeFile(signPath, signature))
        return {};
    return path;
}

} // namespace testkit
