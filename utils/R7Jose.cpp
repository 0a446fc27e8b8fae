/*
 * Decides whether a compact JWS vouches for a data file and reduces the answer to one number. The
 * entry points gather the data's length and digest and pass them to check(), which goes from the
 * token's structure through header, certificate and payload to the signature and, when roots are
 * set, to the chain's trust. The first failing step ends the walk through finish(), which keeps
 * the type for textError(). These steps share one certificate chain: the signer's certificate has
 * to be its head before verify() reads the key, and checkTrust() appends intermediates behind it.
 */
#include "R7Jose.h"

#include "R7MbedSupport.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mbedtls/md.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/x509.h>
#include <mbedtls/x509_crt.h>

namespace {

enum ResultType {
    Valid = 0,
    BadStructure = 1,
    BadHeader = 2,
    BadAlgorithm = 3,
    NoCertificate = 4,
    BadCertificate = 5,
    BadPayload = 6,
    WrongName = 7,
    WrongLength = 8,
    WrongDigest = 9,
    BadSignature = 10,
    UntrustedCertificate = 11,
};

// What a signing certificate chain may use to count as trusted: RSA keys of
// at least 1024 bits, signed with SHA-1 or a SHA-2 digest.
const mbedtls_x509_crt_profile TrustedChainProfile = {
    MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA1) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA224)
        | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA256) | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA384)
        | MBEDTLS_X509_ID_FLAG(MBEDTLS_MD_SHA512),
    MBEDTLS_X509_ID_FLAG(MBEDTLS_PK_RSA),
    0,
    1024,
};

// Archived fiscal data outlives the certificates that signed it, so the
// validity period of no certificate in the chain counts.
int ignoreValidityPeriod(void *, mbedtls_x509_crt *, int, uint32_t *flags)
{
    *flags &= ~uint32_t(MBEDTLS_X509_BADCERT_EXPIRED | MBEDTLS_X509_BADCERT_FUTURE);
    // The verdict travels in the flags; a non-zero return would make mbed TLS abandon the whole
    // verification as a fatal error.
    return 0;
}

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toUpper();
}

} // namespace

struct R7Jose::Private
{
    Private()
    {
        mbedtls_x509_crt_init(&chain);
        mbedtls_x509_crt_init(&roots);
    }
    ~Private()
    {
        mbedtls_x509_crt_free(&chain);
        mbedtls_x509_crt_free(&roots);
    }
    // Both structures own heap memory through raw pointers, so a copied object would free the same
    // certificates twice.
    Private(const Private &) = delete;
    Private &operator=(const Private &) = delete;

    mbedtls_x509_crt chain;
    mbedtls_x509_crt roots;
    // Set when a non-empty list was given, even if nothing in it parsed; rootCount then stays 0
    // and checkTrust() refuses.
    bool rootsSet = false;
    int rootCount = 0;
};

R7Jose::R7Jose()
    : d(std::make_unique<Private>())
{
}

R7Jose::~R7Jose() = default;

// Parsing appends behind a filled head, so without this a second JWS's certificate would land
// after the first one's and verify() would still use the old key.
void R7Jose::resetChain()
{
    mbedtls_x509_crt_free(&d->chain);
    mbedtls_x509_crt_init(&d->chain);
}

// Replaces the earlier roots and goes on past a failure: of three certificates with a broken
// second, two are counted and the second's code is returned.
int R7Jose::setTrustedRoots(const QList<QByteArray> &certificates)
{
    mbedtls_x509_crt_free(&d->roots);
    mbedtls_x509_crt_init(&d->roots);
    d->rootsSet = !certificates.isEmpty();
    d->rootCount = 0;
    int last = 0;
    for (const QByteArray &certificate : certificates) {
        const int code = R7MbedSupport::parseCertificateInto(&d->roots, certificate);
        if (code != 0)
            last = code;
        else
            ++d->rootCount;
    }
    return last;
}

int R7Jose::parseCertificate(const QByteArray &certificate)
{
    return R7MbedSupport::parseCertificateInto(&d->chain, certificate);
}

int R7Jose::verify(const QByteArray &sha256, const QByteArray &signature)
{
    // mbed TLS reads the digest type's length when given a length of 0, so a
    // digest of any other length than 32 bytes is refused here.
    if (sha256.size() != 32) {
        m_cryptoResult = MBEDTLS_ERR_RSA_BAD_INPUT_DATA;
        return m_cryptoResult;
    }
    // A parsed certificate has version 1 to 3, so 0 marks a chain head that holds no key yet.
    if (d->chain.version == 0) {
        m_cryptoResult = MBEDTLS_ERR_PK_BAD_INPUT_DATA;
        return m_cryptoResult;
    }
    // RS256 means an RSA key; an EC certificate must not be checked as ECDSA.
    if (!mbedtls_pk_can_do(&d->chain.pk, MBEDTLS_PK_RSA)) {
        m_cryptoResult = MBEDTLS_ERR_PK_TYPE_MISMATCH;
        return m_cryptoResult;
    }
    m_cryptoResult = mbedtls_pk_verify(&d->chain.pk, MBEDTLS_MD_SHA256,
                                       reinterpret_cast<const unsigned char *>(sha256.constData()), 32,
                                       reinterpret_cast<const unsigned char *>(signature.constData()),
                                       size_t(signature.size()));
    return m_cryptoResult;
}

int R7Jose::checkTrust(const QList<QByteArray> &intermediates)
{
    if (d->rootCount == 0) {
        // Roots were asked for but none parsed: fail closed.
        m_cryptoResult = MBEDTLS_ERR_X509_CERT_VERIFY_FAILED;
        return UntrustedCertificate;
    }
    // Further x5c elements are offered as untrusted intermediates; those that
    // do not parse are left out.
    for (const QByteArray &der : intermediates)
        mbedtls_x509_crt_parse_der(&d->chain, reinterpret_cast<const unsigned char *>(der.constData()),
                                   size_t(der.size()));
    uint32_t flags = 0;
    // The null arguments mean no revocation list and no host name to match. The callback clears
    // the date flags before mbed TLS sums them up, so an expired certificate alone does not fail
    // the chain.
    m_cryptoResult = mbedtls_x509_crt_verify_with_profile(&d->chain, &d->roots, nullptr, &TrustedChainProfile,
                                                          nullptr, &flags, ignoreValidityPeriod, nullptr);
    return m_cryptoResult == 0 ? Valid : UntrustedCertificate;
}

int R7Jose::finish(int type)
{
    m_type = type;
    return type;
}

int R7Jose::check(qint64 dataLength, const QByteArray &dataSha256Hex, const QByteArray &jws, const QString &name,
                  bool payloadChecks)
{
    m_cryptoResult = 0;
    m_type = 0;
    m_detail.clear();
    resetChain();

    const QList<QByteArray> parts = jws.split('.');
    if (parts.size() != 3)
        return finish(BadStructure);

    const QJsonDocument header
        = QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(0), QByteArray::Base64UrlEncoding));
    if (!header.isObject() || header.object().isEmpty())
        return finish(BadHeader);
    const QJsonObject headerObject = header.object();
    if (headerObject.value(QLatin1String("alg")).toString().toUpper() != QLatin1String("RS256"))
        return finish(BadAlgorithm);
    const QJsonValue x5c = headerObject.value(QLatin1String("x5c"));
    if (!x5c.isArray())
        return finish(BadHeader);
    const QJsonArray certificates = x5c.toArray();
    if (certificates.isEmpty())
        return finish(NoCertificate);
    // Unlike the three JWS parts, x5c elements use the ordinary base64 alphabet, so no URL option
    // is given. The first element is the signer's certificate.
    const QByteArray leaf = QByteArray::fromBase64(certificates.at(0).toString().toLatin1());
    m_cryptoResult = mbedtls_x509_crt_parse_der(&d->chain, reinterpret_cast<const unsigned char *>(leaf.constData()),
                                                size_t(leaf.size()));
    if (m_cryptoResult != 0)
        return finish(BadCertificate);

    // These comparisons run on a payload whose signature has not been verified yet; a match means
    // something only once verify() below has succeeded.
    if (payloadChecks) {
        const QJsonDocument payload
            = QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(1), QByteArray::Base64UrlEncoding));
        if (!payload.isObject() || payload.object().isEmpty())
            return finish(BadPayload);
        const QJsonValue signatureValue = payload.object().value(QLatin1String("signature"));
        if (!signatureValue.isObject() || signatureValue.toObject().isEmpty())
            return finish(BadPayload);
        const QJsonObject signature = signatureValue.toObject();

        if (signature.value(QLatin1String("name")).toString().trimmed().toUpper() != name.toUpper())
            return finish(WrongName);

        const QString sizeText = signature.value(QLatin1String("size")).toString();
        bool ok = false;
        // Base 0 lets the prefix choose the notation: "1024" and "0x400" both match 1024 bytes,
        // while "010" reads as 8.
        qulonglong size = sizeText.toULongLong(&ok, 0);
        if (!ok)
            size = 0;
        // The sign is tested before the cast, since -1 would turn into 18446744073709551615.
        if (dataLength < 0 || size != qulonglong(dataLength)) {
            m_detail = QStringLiteral("dysk: %1, sygnatura %2").arg(dataLength).arg(sizeText);
            return finish(WrongLength);
        }

        if (signature.value(QLatin1String("SHA256")).toString().toUpper() != QLatin1String(dataSha256Hex))
            return finish(WrongDigest);
    }

    // The signature covers the encoded text as received, so the parts are joined again and not
    // rebuilt from the decoded JSON.
    QByteArray signingInput = parts.at(0);
    signingInput += '.';
    signingInput += parts.at(1);
    const QByteArray digest = QCryptographicHash::hash(signingInput, QCryptographicHash::Sha256);
    if (verify(digest, QByteArray::fromBase64(parts.at(2), QByteArray::Base64UrlEncoding)) != 0)
        return finish(BadSignature);

    if (d->rootsSet) {
        QList<QByteArray> intermediates;
        // Element 0 already heads the chain, so a one-element x5c gives an empty list and the
        // certificate must chain to a root directly.
        for (int i = 1; i < certificates.size(); ++i)
            intermediates.append(QByteArray::fromBase64(certificates.at(i).toString().toLatin1()));
        return finish(checkTrust(intermediates));
    }
    return finish(Valid);
}

int R7Jose::verifyFromData(const QByteArray &data, const QByteArray &jws, const QString &name)
{
    return check(data.size(), sha256Hex(data), jws, name, true);
}

// A missing JWS device reads as empty text and ends as BadStructure; a missing data device counts
// as zero bytes with the digest of empty input. The size is the whole device's, but hashing starts
// at its current position, so data should be passed at its start.
int R7Jose::verifyFromFiles(QIODevice *jws, QIODevice *data, const QString &name)
{
    const QByteArray jwsText = jws ? jws->readAll() : QByteArray();
    qint64 dataLength = 0;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (data) {
        dataLength = data->size();
        hash.addData(data);
    }
    return check(dataLength, hash.result().toHex().toUpper(), jwsText, name, true);
}

int R7Jose::joseVerify(QIODevice *jws, QIODevice *data, const QString &name)
{
    // A fresh object has no trusted roots, so this call never returns UntrustedCertificate, and
    // the code and text of a failure are gone with it.
    R7Jose jose;
    return jose.verifyFromFiles(jws, data, name);
}

int R7Jose::verifyJWS(const QByteArray &jws)
{
    return check(0, QByteArray(), jws, QString(), false);
}

int R7Jose::cryptoResult() const
{
    return m_cryptoResult;
}

QString R7Jose::cryptoToString() const
{
    return R7MbedSupport::errorText(m_cryptoResult);
}

// Describes the last check(). A direct verify() replaces the mbed TLS code but not the type, so
// calling it in between changes the code quoted for types 5 and 10.
QString R7Jose::textError() const
{
    switch (m_type) {
    case Valid:
        return QStringLiteral("Weryfikacja pomyślna");
    case BadStructure:
        return QStringLiteral("Sygnatura JWS zbudowana niepoprawnie");
    case BadHeader:
        return QStringLiteral("Niepoprawna składnia JWS Protected Header");
    case BadAlgorithm:
        return QStringLiteral("Niewspierany algorytm podpisu");
    case NoCertificate:
        return QStringLiteral("Brakuje certyfikatu podpisu");
    case BadCertificate:
        return QStringLiteral("Certyfika podpisu nieprawidłowy (") + cryptoToString() + QLatin1Char(')');
    case BadPayload:
        return QStringLiteral("Niepoprawna składnia JWS Payload");
    case WrongName:
        return QStringLiteral("Oczekiwana inna nazwa podpisanego pliku");
    case WrongLength:
        return QStringLiteral("Oczekiwana inna długość podpisanego pliku (") + m_detail + QLatin1Char(')');
    case WrongDigest:
        return QStringLiteral("Błędny skrót kryptograficzny podpisanych danych");
    case BadSignature:
        return QStringLiteral("Weryfikacja sygnatury zakończona niepowodzeniem (") + cryptoToString()
            + QStringLiteral(" )");
    case UntrustedCertificate:
        return QStringLiteral("Certyfikat podpisu niezaufany");
    default:
        return QString();
    }
}
