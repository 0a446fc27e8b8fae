#pragma once

// TEST ONLY signing: keys, digest signatures, certificates and JWS texts made
// with the project's public test keys, good or broken in every way the
// checkers tell apart.
#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace testkit {

enum class TestKey { Maker0, Maker1, Catalogue, MakerRoot, DeviceA, DeviceB, Rsa512, Ec };

QByteArray privateKeyPem(TestKey key);
// SubjectPublicKeyInfo PEM.
QByteArray publicKeyPem(TestKey key);
// Lower-case big-endian hex of an RSA key's modulus and public exponent.
QString modulusHex(TestKey key);
QString exponentHex(TestKey key);

// A raw RSASSA-PKCS1-v1_5 signature (SHA-1 or SHA-256 DigestInfo) over a
// digest the caller computed; for the EC key an ECDSA signature (DER).
// Empty when the digest length does not fit the algorithm.
QByteArray signDigest(TestKey key, QCryptographicHash::Algorithm algorithm, const QByteArray &digest);

struct CertOptions
{
    // Other: issued by issuerKey, named after issuerCertificate's subject
    // (an intermediate made with makeCertificate(..., ca = true)).
    enum class Issuer { MakerRoot, Self, Other };
    enum class Validity { Current, Expired, NotYetValid };

    Issuer issuer = Issuer::MakerRoot;
    // Current: 2020-2099; Expired: 2001-2002; NotYetValid: from 2090.
    Validity validity = Validity::Current;
    bool ca = false;
    // Empty: "TEST ONLY" and the key's name.
    QString commonName;
    TestKey issuerKey = TestKey::MakerRoot;
    QByteArray issuerCertificate;
    // 0: the next number of a process-wide counter; a fixed serial makes the
    // certificate the same bytes in every run.
    int serial = 0;
};

// A DER X.509 v3 certificate of the subject key.
QByteArray makeCertificate(TestKey subject, const CertOptions &options = {});

// DER of the committed TEST ONLY demo maker root.
QByteArray makerRootCertificate();
// PEM text of a DER certificate.
QByteArray certificatePem(const QByteArray &der);

// How writeJws builds its text. The defaults give a valid JWS: header
// {"alg":"RS256","x5c":[DeviceA certificate issued by MakerRoot]}, payload
// {"signature":{"name":…,"size":"<decimal>","SHA256":"<upper-case hex>"}},
// signed with DeviceA. For the optional members: std::nullopt keeps the
// default, a QJsonValue::Undefined leaves the member out, anything else is
// written as given.
struct JwsSpec
{
    // Exact JSON text of the header or payload in place of the built one.
    std::optional<QByteArray> rawHeader;
    std::optional<QByteArray> rawPayload;

    std::optional<QJsonValue> alg;
    std::optional<QJsonValue> x5c;
    // The leaf: its key and options, or its exact DER bytes (garbage,
    // truncated) in place of a made certificate.
    TestKey leafKey = TestKey::DeviceA;
    CertOptions leafOptions;
    std::optional<QByteArray> leafDer;
    // Further DER certificates appended to x5c after the leaf.
    QList<QByteArray> extraCertificates;

    std::optional<QJsonValue> signature;
    std::optional<QJsonValue> name;
    std::optional<QJsonValue> size;
    std::optional<QJsonValue> sha256;

    TestKey signingKey = TestKey::DeviceA;
    // Exact signature bytes in place of a made signature.
    std::optional<QByteArray> rawSignature;
    // Parts written: 3, or 2 and 4 for broken texts.
    int partCount = 3;
    bool padding = false;
};

QByteArray writeJws(const QByteArray &data, const QString &name, const JwsSpec &spec = {});

} // namespace testkit
