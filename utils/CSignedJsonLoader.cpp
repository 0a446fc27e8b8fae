/*
 * Reads a gzip-compressed JSON file and its detached signature, and parses the text only after the
 * signature has been checked. loadDocument() runs the steps in a fixed order: signature file,
 * SHA-256 of the compressed data, public key, verification, gzip magic, unpacking, JSON. It stops
 * at the first step that fails and returns that step's code, which load() stores in m_error.
 * m_document changes only after the last step.
 */
#include "CSignedJsonLoader.h"

#include "R7BuiltInKeys.h"
#include "R7MbedSupport.h"

#include <KCompressionDevice>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <mbedtls/md.h>
#include <mbedtls/pk.h>

#include <memory>

namespace {

constexpr qint64 MaxSignatureSize = 131072;
// A catalogue is a few kilobytes; the limits keep memory bounded whatever a
// file, or a misused signing key, holds.
constexpr qint64 MaxDataSize = 16 * 1024 * 1024;
constexpr qint64 MaxDecompressedSize = 64 * 1024 * 1024;

// loadDocument() returns from many places, so the destructor is what frees the digest on each of
// them. A copy would free the same internal state twice, hence the deleted copy operations.
struct DigestContext
{
    DigestContext() { mbedtls_md_init(&ctx); }
    ~DigestContext() { mbedtls_md_free(&ctx); }
    DigestContext(const DigestContext &) = delete;
    DigestContext &operator=(const DigestContext &) = delete;
    mbedtls_md_context_t ctx;
};

struct KeyContext
{
    KeyContext() { mbedtls_pk_init(&pk); }
    ~KeyContext() { mbedtls_pk_free(&pk); }
    KeyContext(const KeyContext &) = delete;
    KeyContext &operator=(const KeyContext &) = delete;
    mbedtls_pk_context pk;
};

// Reads at most limit bytes; false when the file is unreadable or longer.
bool readBounded(QFile &file, qint64 limit, QByteArray &out)
{
    // The extra byte tells a file that just fits from one that is too long: with a limit of
    // 131072, a file of 131072 bytes passes, while a longer one yields 131073 bytes and is
    // refused.
    out = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        return false;
    return out.size() <= limit;
}

} // namespace

CSignedJsonLoader::CSignedJsonLoader(const QString &path, QObject *parent, const QByteArray &publicKeyPem)
    : QObject(parent)
    , m_path(path)
    , m_publicKey(publicKeyPem)
{
}

CSignedJsonLoader::~CSignedJsonLoader() = default;

QString CSignedJsonLoader::signName() const
{
    const QFileInfo info(m_path);
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QStringLiteral(".sign");
}

QJsonDocument &CSignedJsonLoader::getDocument()
{
    return m_document;
}

int CSignedJsonLoader::getError() const
{
    return m_error;
}

bool CSignedJsonLoader::load()
{
    const int code = loadDocument();
    if (code != NoError) {
        m_error = code;
        return false;
    }
    return true;
}

int CSignedJsonLoader::loadDocument()
{
    QFile signatureFile(signName());
    if (!signatureFile.open(QIODevice::ReadOnly))
        return SignatureUnreadable;
    QByteArray signature;
    // size() refuses a large file before it is read; readBounded() still holds the limit if the
    // file grows in between.
    if (signatureFile.size() > MaxSignatureSize || !readBounded(signatureFile, MaxSignatureSize, signature))
        return SignatureTooLarge;
    signatureFile.close();

    DigestContext digest;
    if (mbedtls_md_setup(&digest.ctx, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 0) != 0)
        return DigestSetupFailed;

    // The data is read once, so that nothing can swap the file between the
    // check and the decompression.
    QFile dataFile(m_path);
    QByteArray data;
    if (!dataFile.open(QIODevice::ReadOnly) || dataFile.size() > MaxDataSize
        || !readBounded(dataFile, MaxDataSize, data))
        return DataUnreadable;
    dataFile.close();
    unsigned char hash[32];
    if (mbedtls_md_starts(&digest.ctx) != 0
        || mbedtls_md_update(&digest.ctx, reinterpret_cast<const unsigned char *>(data.constData()),
                             size_t(data.size()))
            != 0
        || mbedtls_md_finish(&digest.ctx, hash) != 0)
        return DataUnreadable;

    KeyContext key;
    QByteArray keyText = m_publicKey.isEmpty() ? R7BuiltInKeys::catalogueKeyPem() : m_publicKey;
    // mbedtls takes PEM text only with a terminating NUL that the length counts, while DER is
    // passed at its exact length.
    if (R7MbedSupport::isPem(keyText))
        keyText = R7MbedSupport::withNul(keyText);
    if (keyText.isEmpty()
        || mbedtls_pk_parse_public_key(&key.pk, reinterpret_cast<const unsigned char *>(keyText.constData()),
                                       size_t(keyText.size()))
            != 0)
        return KeyInvalid;

    if (mbedtls_pk_verify(&key.pk, MBEDTLS_MD_SHA256, hash, sizeof hash,
                          reinterpret_cast<const unsigned char *>(signature.constData()), size_t(signature.size()))
        != 0)
        return SignatureInvalid;

    // The gzip device passes data without a gzip header through unchanged,
    // so the magic is checked here.
    if (data.size() < 2 || uchar(data.at(0)) != 0x1f || uchar(data.at(1)) != 0x8b)
        return NotGzip;
    // The buffer reads data in place, and the gzip device does not own the buffer (the false
    // below), so both must outlive gzip; the order of declaration sees to that.
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return NotGzip;
    KCompressionDevice gzip(&buffer, false, KCompressionDevice::GZip);
    if (!gzip.open(QIODevice::ReadOnly))
        return NotGzip;

    QByteArray text;
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = gzip.read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        // Checked before the append, so text stays within 64 MiB. Deflate can expand about a
        // thousandfold, so the 16 MiB limit on the input alone would still allow some 16 GiB.
        if (text.size() + n > MaxDecompressedSize)
            return NotJson;
        text.append(chunk, int(n));
    }
    gzip.close();

    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (document.isNull() || document.isEmpty())
        return NotJson;
    m_document = document;
    return NoError;
}
