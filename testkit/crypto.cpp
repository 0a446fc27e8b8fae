/*
 * Makes signatures, certificates and JWS texts from private keys held as PEM text in keydata.
 * Callers name a key by its TestKey value, and parsedKey turns that into a shared mbed TLS
 * context, so the order of keydata::privateKeys, of the names in keyName and of the enum must
 * agree. writeJws builds on the rest: it has makeCertificate issue the leaf, encodes header and
 * payload, and passes the hash of that text to signDigest. A failed signature or certificate comes
 * back as empty bytes, while a key that does not parse ends the process.
 */
#include "crypto.h"

#include "TestKeysData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mbedtls/bignum.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/x509.h>
#include <mbedtls/x509_crt.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>

namespace testkit {

namespace {

// Must equal the number of TestKey values, as the enum value is the index into both the parsed
// keys and the names.
constexpr int KeyCount = 8;

// Blinding and ECDSA need random bytes; a test writer needs no real entropy.
int testRandom(void *, unsigned char *output, size_t length)
{
    // All threads draw from this one generator, and its state must not be advanced by two of them
    // at once.
    static std::mutex mutex;
    // The fixed seed repeats the same byte sequence in every process. PKCS#1 v1.5 signatures do
    // not depend on it, since there the bytes only blind the RSA operation.
    static std::mt19937 generator(20240229u);
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < length; ++i)
        output[i] = static_cast<unsigned char>(generator());
    // mbed TLS takes 0 from a random callback as success.
    return 0;
}

// Owns one mbed TLS key context from init to free. Copying is deleted because two objects would
// free the same key material.
struct ParsedKey
{
    ParsedKey() { mbedtls_pk_init(&pk); }
    ~ParsedKey() { mbedtls_pk_free(&pk); }
    ParsedKey(const ParsedKey &) = delete;
    ParsedKey &operator=(const ParsedKey &) = delete;
    mbedtls_pk_context pk;
};

// Keys are parsed once and only read afterwards.
mbedtls_pk_context *parsedKey(TestKey key)
{
    // A static local is initialised once even when several threads arrive together. The unique_ptr
    // keeps each context at a fixed address, so the pointers handed out stay valid until exit;
    // callers must not free them.
    static const std::array<std::unique_ptr<ParsedKey>, KeyCount> keys = [] {
        std::array<std::unique_ptr<ParsedKey>, KeyCount> parsed;
        for (int i = 0; i < KeyCount; ++i) {
            parsed[size_t(i)] = std::make_unique<ParsedKey>();
            // mbedtls_pk_parse_key accepts PEM only when the terminating zero byte is counted in
            // the length, so one is appended and pem.size() includes it.
            const QByteArray pem = QByteArray(keydata::privateKeys[i]) + '\0';
            const int ret = mbedtls_pk_parse_key(&parsed[size_t(i)]->pk,
                                                 reinterpret_cast<const unsigned char *>(pem.constData()),
                                                 size_t(pem.size()), nullptr, 0);
            if (ret != 0)
                qFatal("testkit: TEST ONLY key %d does not parse (%d)", i, ret);
        }
        return parsed;
    }();
    return &keys[size_t(key)]->pk;
}

// Big-endian bytes without leading zeros, because the buffer is sized to the value itself: 65537
// gives 01 00 01.
QByteArray mpiBytes(const mbedtls_mpi &value)
{
    QByteArray out(int(mbedtls_mpi_size(&value)), '\0');
    mbedtls_mpi_write_binary(&value, reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()));
    return out;
}

// Exports modulus and exponent together and returns the one asked for. A key of another type gives
// empty bytes, as mbedtls_pk_rsa may only be used on an RSA context.
QByteArray rsaPart(TestKey key, bool modulus)
{
    mbedtls_pk_context *pk = parsedKey(key);
    if (mbedtls_pk_get_type(pk) != MBEDTLS_PK_RSA)
        return {};
    mbedtls_mpi n, e;
    mbedtls_mpi_init(&n);
    mbedtls_mpi_init(&e);
    mbedtls_rsa_export(mbedtls_pk_rsa(*pk), &n, nullptr, nullptr, nullptr, &e);
    const QByteArray out = mpiBytes(modulus ? n : e);
    mbedtls_mpi_free(&n);
    mbedtls_mpi_free(&e);
    return out;
}

// These texts end up in the default common name of a certificate, so changing one changes the
// certificate's bytes.
QString keyName(TestKey key)
{
    static const char *const names[KeyCount]
        = { "Maker0", "Maker1", "Catalogue", "MakerRoot", "DeviceA", "DeviceB", "Rsa512", "Ec" };
    return QString::fromLatin1(names[int(key)]);
}

// Drops the armour lines, joins the rest and decodes it. The text should hold a single PEM block,
// since the bodies of several would run together.
QByteArray pemBody(const QByteArray &pem)
{
    QByteArray body;
    for (const QByteArray &line : pem.split('\n')) {
        if (!line.startsWith("-----"))
            body += line.trimmed();
    }
    return QByteArray::fromBase64(body);
}

// The subject of a certificate as mbed TLS writes names ("C=PL,O=...").
QByteArray subjectNameOf(const QByteArray &der)
{
    mbedtls_x509_crt crt;
    mbedtls_x509_crt_init(&crt);
    QByteArray name;
    if (mbedtls_x509_crt_parse_der(&crt, reinterpret_cast<const unsigned char *>(der.constData()),
                                   size_t(der.size()))
        == 0) {
        // mbed TLS joins the parts of a name with a comma and a space; they are rejoined with the
        // bare comma that makeCertificate uses in its own subject names.
        char buffer[512] = {};
        if (mbedtls_x509_dn_gets(buffer, sizeof buffer, &crt.subject) > 0)
            name = QByteArray(buffer).replace(", ", ",");
    }
    mbedtls_x509_crt_free(&crt);
    return name;
}

// The padding flag shows only for lengths not divisible by three: the single byte 01 gives AQ, or
// AQ== with padding.
QByteArray base64Url(const QByteArray &bytes, bool padding)
{
    return bytes.toBase64(padding ? QByteArray::Base64UrlEncoding
                                  : QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// QJsonObject keeps its keys sorted, so equal objects give equal text whatever the order of
// insertion.
QByteArray jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void setMember(QJsonObject &object, const QString &key, const std::optional<QJsonValue> &value,
               const QJsonValue &fallback)
{
    // A JSON null is a value of its own here and is written as null; only Undefined drops the
    // member.
    if (!value) {
        object.insert(key, fallback);
    } else if (!value->isUndefined()) {
        object.insert(key, *value);
    }
}

} // namespace

QByteArray privateKeyPem(TestKey key)
{
    return QByteArray(keydata::privateKeys[int(key)]);
}

QByteArray publicKeyPem(TestKey key)
{
    unsigned char buffer[4096] = {};
    if (mbedtls_pk_write_pubkey_pem(parsedKey(key), buffer, sizeof buffer) != 0)
        return {};
    // The PEM writer ends its text with a zero byte, which is where this constructor stops
    // reading.
    return QByteArray(reinterpret_cast<const char *>(buffer));
}

// Empty for a key that is not RSA, and so is exponentHex.
QString modulusHex(TestKey key)
{
    return QString::fromLatin1(rsaPart(key, true).toHex());
}

QString exponentHex(TestKey key)
{
    return QString::fromLatin1(rsaPart(key, false).toHex());
}

// The caller does the hashing; here the digest is only wrapped and signed. SHA-1 goes with 20
// bytes and SHA-256 with 32, and other pairs are turned away before the key is used.
QByteArray signDigest(TestKey key, QCryptographicHash::Algorithm algorithm, const QByteArray &digest)
{
    mbedtls_md_type_t md = MBEDTLS_MD_NONE;
    if (algorithm == QCryptographicHash::Sha1 && digest.size() == 20)
        md = MBEDTLS_MD_SHA1;
    else if (algorithm == QCryptographicHash::Sha256 && digest.size() == 32)
        md = MBEDTLS_MD_SHA256;
    else
        return {};
    unsigned char signature[MBEDTLS_PK_SIGNATURE_MAX_SIZE];
    size_t length = 0;
    if (mbedtls_pk_sign(parsedKey(key), md, reinterpret_cast<const unsigned char *>(digest.constData()),
                        size_t(digest.size()), signature, &length, testRandom, nullptr)
        != 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(signature), int(length));
}

QByteArray makerRootCertificate()
{
    return pemBody(QByteArray(keydata::makerRootCertificate));
}

QByteArray certificatePem(const QByteArray &der)
{
    QByteArray pem("-----BEGIN CERTIFICATE-----\n");
    const QByteArray body = der.toBase64();
    // Lines hold at most 64 characters: 100 DER bytes become 136 characters of base64 and so lines
    // of 64, 64 and 8.
    for (int i = 0; i < body.size(); i += 64)
        pem += body.mid(i, 64) + '\n';
    pem += "-----END CERTIFICATE-----\n";
    return pem;
}

// Picks issuer key and issuer name by the same choice, then runs the mbed TLS setters as a chain
// in which the first failure skips the rest. A failure yields a warning and empty bytes.
QByteArray makeCertificate(TestKey subject, const CertOptions &options)
{
    // The counter moves only when no fixed serial is given: the first such certificate gets 1000,
    // the next 1001.
    static std::atomic<int> serialCounter { 1000 };

    const bool self = options.issuer == CertOptions::Issuer::Self;
    const bool other = options.issuer == CertOptions::Issuer::Other;
    mbedtls_pk_context *subjectKey = parsedKey(subject);
    mbedtls_pk_context *issuerKey
        = self ? subjectKey : parsedKey(other ? options.issuerKey : TestKey::MakerRoot);

    const QString commonName
        = options.commonName.isEmpty() ? QStringLiteral("TEST ONLY ") + keyName(subject) : options.commonName;
    const QByteArray subjectName = "C=PL,O=TEST ONLY,CN=" + commonName.toUtf8();
    // Chain building compares this name with the issuer's subject, so it is read from the issuer
    // certificate and not written out a second time.
    const QByteArray issuerName
        = self ? subjectName : subjectNameOf(other ? options.issuerCertificate : makerRootCertificate());

    // Times are UTC, written as YYYYMMDDhhmmss.
    const char *notBefore = "20200101000000";
    const char *notAfter = "20991231235959";
    if (options.validity == CertOptions::Validity::Expired) {
        notBefore = "20010101000000";
        notAfter = "20021231235959";
    } else if (options.validity == CertOptions::Validity::NotYetValid) {
        notBefore = "20900101000000";
        notAfter = "20991231235959";
    }

    mbedtls_x509write_cert crt;
    mbedtls_x509write_crt_init(&crt);
    mbedtls_mpi serial;
    mbedtls_mpi_init(&serial);
    mbedtls_mpi_lset(&serial, options.serial != 0 ? options.serial : serialCounter++);

    QByteArray der;
    unsigned char buffer[4096];
    mbedtls_x509write_crt_set_version(&crt, MBEDTLS_X509_CRT_VERSION_3);
    mbedtls_x509write_crt_set_md_alg(&crt, MBEDTLS_MD_SHA256);
    mbedtls_x509write_crt_set_subject_key(&crt, subjectKey);
    mbedtls_x509write_crt_set_issuer_key(&crt, issuerKey);
    int ret = mbedtls_x509write_crt_set_subject_name(&crt, subjectName.constData());
    if (ret == 0)
        ret = mbedtls_x509write_crt_set_issuer_name(&crt, issuerName.constData());
    if (ret == 0)
        ret = mbedtls_x509write_crt_set_serial(&crt, &serial);
    if (ret == 0)
        ret = mbedtls_x509write_crt_set_validity(&crt, notBefore, notAfter);
    // A path length of -1 sets no limit on the certificates below a CA.
    if (ret == 0)
        ret = mbedtls_x509write_crt_set_basic_constraints(&crt, options.ca ? 1 : 0, -1);
    if (ret == 0)
        ret = mbedtls_x509write_crt_set_key_usage(&crt, options.ca ? (MBEDTLS_X509_KU_KEY_CERT_SIGN | MBEDTLS_X509_KU_CRL_SIGN)
                                                                   : MBEDTLS_X509_KU_DIGITAL_SIGNATURE);
    // Both key identifiers are hashes of the keys set above, so those two calls must come first.
    if (ret == 0)
        ret = mbedtls_x509write_crt_set_subject_key_identifier(&crt);
    if (ret == 0)
        ret = mbedtls_x509write_crt_set_authority_key_identifier(&crt);
    if (ret == 0) {
        // The certificate is written at the end of the buffer.
        const int length = mbedtls_x509write_crt_der(&crt, buffer, sizeof buffer, testRandom, nullptr);
        // A length of 800 starts at offset 4096 - 800 = 3296.
        if (length > 0)
            der = QByteArray(reinterpret_cast<const char *>(buffer + sizeof buffer - size_t(length)), length);
        else
            ret = length;
    }
    // Reached after success and failure alike, because errors are carried in ret and not returned
    // early.
    mbedtls_mpi_free(&serial);
    mbedtls_x509write_crt_free(&crt);
    if (ret != 0)
        qWarning("testkit: certificate for %s not written (%d)", qPrintable(keyName(subject)), ret);
    return der;
}

// The leaf key and the signing key are chosen apart. Both default to the same key; changing just
// one gives a text whose signature does not belong to its leaf certificate.
QByteArray writeJws(const QByteArray &data, const QString &name, const JwsSpec &spec)
{
    QByteArray headerText;
    // An exact header bypasses alg, x5c and the leaf settings; no certificate is made and the
    // serial counter stays where it was.
    if (spec.rawHeader) {
        headerText = *spec.rawHeader;
    } else {
        const QByteArray leaf = spec.leafDer ? *spec.leafDer : makeCertificate(spec.leafKey, spec.leafOptions);
        // x5c holds ordinary base64 with padding, unlike the URL-safe form of the JWS parts.
        QJsonArray chain { QString::fromLatin1(leaf.toBase64()) };
        for (const QByteArray &extra : spec.extraCertificates)
            chain.append(QString::fromLatin1(extra.toBase64()));
        QJsonObject header;
        setMember(header, QStringLiteral("alg"), spec.alg, QStringLiteral("RS256"));
        setMember(header, QStringLiteral("x5c"), spec.x5c, chain);
        headerText = jsonText(header);
    }

    QByteArray payloadText;
    if (spec.rawPayload) {
        payloadText = *spec.rawPayload;
    } else {
        QJsonObject signature;
        setMember(signature, QStringLiteral("name"), spec.name, name);
        setMember(signature, QStringLiteral("size"), spec.size, QString::number(data.size()));
        setMember(signature, QStringLiteral("SHA256"), spec.sha256,
                  QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toUpper()));
        QJsonObject payload;
        // A replacement for the whole object also discards the name, size and SHA256 members set
        // above.
        setMember(payload, QStringLiteral("signature"), spec.signature, signature);
        payloadText = jsonText(payload);
    }

    // The signature covers the encoded text, so the padding has to be settled before hashing.
    const QByteArray signingInput = base64Url(headerText, spec.padding) + '.' + base64Url(payloadText, spec.padding);
    const QByteArray signature = spec.rawSignature
        ? *spec.rawSignature
        : signDigest(spec.signingKey, QCryptographicHash::Sha256,
                     QCryptographicHash::hash(signingInput, QCryptographicHash::Sha256));

    if (spec.partCount == 2)
        return signingInput;
    QByteArray jws = signingInput + '.' + base64Url(signature, spec.padding);
    // A partCount of 4 runs this loop once and repeats the signature as the fourth part.
    for (int part = 3; part < spec.partCount; ++part)
        jws += '.' + base64Url(signature, spec.padding);
    return jws;
}

} // namespace testkit
