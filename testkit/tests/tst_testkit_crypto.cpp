// testkit's signatures, certificates and JWS texts, each confirmed by openssl,
// so the checkers are never tested only against the writer.
#include "Files.h"
#include "crypto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using testkit::CertOptions;
using testkit::TestKey;

// QTest::addColumn and QFETCH need the types of table values declared to the meta-type system, so
// each enum used as a column is listed here.
Q_DECLARE_METATYPE(TestKey)
Q_DECLARE_METATYPE(QCryptographicHash::Algorithm)
Q_DECLARE_METATYPE(CertOptions::Issuer)
Q_DECLARE_METATYPE(CertOptions::Validity)

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
};

// Runs openssl in workDir, so the tests can name files without a path. Exit code -1 stands for a
// program that did not start, ran over 60 seconds or crashed.
Run openssl(const QStringList &arguments, const QString &workDir)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    // openssl puts some of its messages on standard error; merging the channels lets callers
    // search one text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAll();
    return run;
}

} // namespace

// The tests write testkit output to files in a fresh temporary directory and let openssl judge it.
// Keys come first, as the later tests build on them: the signature test uses the public PEM that
// keysMatchOpenssl compares, and the certificate tests use the same set of keys for subjects and
// issuers. Several checks are paired with a damaged or incomplete input that has to fail.
class TestKitCryptoTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // QtTest runs initTestCase before the other slots and skips them when it fails, so a
        // machine without openssl gives one clear message. execute returns a negative value when
        // the program cannot start.
        QVERIFY2(QProcess::execute(QStringLiteral("openssl"), { QStringLiteral("version") }) == 0,
                 "openssl is needed for the independent checks");
    }

    void keysMatchOpenssl_data()
    {
        QTest::addColumn<TestKey>("key");
        QTest::addColumn<int>("bits");
        QTest::newRow("Maker0") << TestKey::Maker0 << 512;
        QTest::newRow("Maker1") << TestKey::Maker1 << 512;
        QTest::newRow("Rsa512") << TestKey::Rsa512 << 512;
        QTest::newRow("Catalogue") << TestKey::Catalogue << 2048;
        QTest::newRow("MakerRoot") << TestKey::MakerRoot << 2048;
        QTest::newRow("DeviceA") << TestKey::DeviceA << 2048;
        QTest::newRow("DeviceB") << TestKey::DeviceB << 2048;
    }
    void keysMatchOpenssl()
    {
        QFETCH(TestKey, key);
        QFETCH(int, bits);
        QTemporaryDir dir;
        QVERIFY(testkit::writeWholeFile(dir.filePath("key.pem"), testkit::privateKeyPem(key)));
        const Run modulus = openssl({ "rsa", "-in", "key.pem", "-noout", "-modulus" }, dir.path());
        QCOMPARE(modulus.exitCode, 0);
        QCOMPARE(modulus.out.trimmed(), "Modulus=" + testkit::modulusHex(key).toUpper().toLatin1());
        // One hex digit holds four bits: 512 bits give 128 digits and 2048 give 512. A dropped
        // leading zero or an added sign byte would change the count.
        QCOMPARE(testkit::modulusHex(key).size(), bits / 4);
        QCOMPARE(testkit::exponentHex(key), QStringLiteral("010001"));
        const Run pub = openssl({ "pkey", "-in", "key.pem", "-pubout" }, dir.path());
        // Compared byte for byte, line breaks included, so the PEM layout must be the one openssl
        // writes.
        QCOMPARE(pub.out, testkit::publicKeyPem(key));
    }

    void digestSignaturesVerifyWithOpenssl_data()
    {
        QTest::addColumn<TestKey>("key");
        QTest::addColumn<QCryptographicHash::Algorithm>("algorithm");
        QTest::addColumn<QString>("digestName");
        QTest::newRow("512 SHA-1") << TestKey::Maker0 << QCryptographicHash::Sha1 << "sha1";
        QTest::newRow("512 SHA-256") << TestKey::Maker1 << QCryptographicHash::Sha256 << "sha256";
        QTest::newRow("2048 SHA-1") << TestKey::DeviceA << QCryptographicHash::Sha1 << "sha1";
        QTest::newRow("2048 SHA-256") << TestKey::Catalogue << QCryptographicHash::Sha256 << "sha256";
    }
    void digestSignaturesVerifyWithOpenssl()
    {
        QFETCH(TestKey, key);
        QFETCH(QCryptographicHash::Algorithm, algorithm);
        QFETCH(QString, digestName);
        QTemporaryDir dir;
        // A composed digest, as the journal writers make them.
        const QByteArray digest = QCryptographicHash::hash(QByteArray("data") + "1234" + '\0' + "\x00\x00\x01\x02",
                                                           algorithm);
        const QByteArray signature = testkit::signDigest(key, algorithm, digest);
        QCOMPARE(signature.size(), testkit::modulusHex(key).size() / 2);
        QVERIFY(testkit::writeWholeFile(dir.filePath("pub.pem"), testkit::publicKeyPem(key)));
        QVERIFY(testkit::writeWholeFile(dir.filePath("digest.bin"), digest));
        QVERIFY(testkit::writeWholeFile(dir.filePath("sig.bin"), signature));
        // pkeyutl takes the digest itself as input and does not hash it again; the digest option
        // names the algorithm expected inside the signature.
        const QStringList args { "pkeyutl", "-verify", "-pubin", "-inkey", "pub.pem", "-pkeyopt",
                                 "digest:" + digestName, "-in", "digest.bin", "-sigfile", "sig.bin" };
        const Run good = openssl(args, dir.path());
        QVERIFY2(good.out.contains("Signature Verified Successfully"), good.out.constData());

        QByteArray flipped = signature;
        // One flipped bit must be enough to refuse the signature, which shows that the success
        // text above depends on it.
        flipped[10] = char(flipped.at(10) ^ 1);
        QVERIFY(testkit::writeWholeFile(dir.filePath("sig.bin"), flipped));
        QVERIFY(!openssl(args, dir.path()).out.contains("Signature Verified Successfully"));

        // A digest one byte too long for its algorithm gets no signature at all.
        QVERIFY(testkit::signDigest(key, algorithm, digest + 'x').isEmpty());
    }

    void certificatesParseAndChainWithOpenssl_data()
    {
        QTest::addColumn<TestKey>("key");
        QTest::addColumn<CertOptions::Issuer>("issuer");
        QTest::addColumn<CertOptions::Validity>("validity");
        QTest::addColumn<bool>("ca");
        QTest::addColumn<QString>("dates");
        using I = CertOptions::Issuer;
        using V = CertOptions::Validity;
        // The date text must match openssl's form, which pads a one-digit day with an extra space.
        // The current and future rows give the start of validity, the expired row its end.
        QTest::newRow("leaf by root") << TestKey::DeviceA << I::MakerRoot << V::Current << false << "Jan  1 00:00:00 2020";
        QTest::newRow("expired leaf") << TestKey::DeviceB << I::MakerRoot << V::Expired << false << "Dec 31 23:59:59 2002";
        QTest::newRow("future leaf") << TestKey::DeviceA << I::MakerRoot << V::NotYetValid << false << "Jan  1 00:00:00 2090";
        QTest::newRow("CA by root") << TestKey::DeviceB << I::MakerRoot << V::Current << true << "";
        QTest::newRow("short key by root") << TestKey::Rsa512 << I::MakerRoot << V::Current << false << "";
        QTest::newRow("EC by root") << TestKey::Ec << I::MakerRoot << V::Current << false << "";
        // A self-signed certificate has no link to the maker root, so verification has to fail for
        // this row and the next.
        QTest::newRow("self-signed") << TestKey::DeviceA << I::Self << V::Current << false << "";
        QTest::newRow("self-signed EC") << TestKey::Ec << I::Self << V::Current << false << "";
    }
    void certificatesParseAndChainWithOpenssl()
    {
        QFETCH(TestKey, key);
        QFETCH(CertOptions::Issuer, issuer);
        QFETCH(CertOptions::Validity, validity);
        QFETCH(bool, ca);
        QFETCH(QString, dates);
        CertOptions options;
        options.issuer = issuer;
        options.validity = validity;
        options.ca = ca;
        QTemporaryDir dir;
        QVERIFY(testkit::writeWholeFile(dir.filePath("leaf.der"), testkit::makeCertificate(key, options)));
        QVERIFY(testkit::writeWholeFile(dir.filePath("maker-root.pem"),
                                        testkit::certificatePem(testkit::makerRootCertificate())));

        const Run text = openssl({ "x509", "-inform", "DER", "-in", "leaf.der", "-noout", "-text" }, dir.path());
        QCOMPARE(text.exitCode, 0);
        QVERIFY(text.out.contains("Version: 3"));
        QCOMPARE(text.out.contains("CA:TRUE"), ca);
        if (!dates.isEmpty())
            QVERIFY2(text.out.contains(dates.toLatin1()), text.out.constData());

        // Without -no_check_time the expired and future rows would fail on their dates, and the
        // result would say nothing about who signed them.
        const Run verify = openssl({ "verify", "-no_check_time", "-CAfile", "maker-root.pem", "leaf.der" }, dir.path());
        const bool chained = issuer == CertOptions::Issuer::MakerRoot;
        QVERIFY2((verify.exitCode == 0 && verify.out.contains("leaf.der: OK")) == chained, verify.out.constData());
    }

    void chainThroughIntermediateVerifiesWithOpenssl()
    {
        CertOptions caOptions;
        caOptions.ca = true;
        // Uses the default issuer, which has to be the maker root for the chain below to verify.
        const QByteArray intermediate = testkit::makeCertificate(TestKey::DeviceB, caOptions);
        CertOptions leafOptions;
        // Issuer Other is given both a signing key and the issuer's certificate, and the two must
        // belong together: DeviceB signs, and intermediate is the certificate made for DeviceB.
        leafOptions.issuer = CertOptions::Issuer::Other;
        leafOptions.issuerKey = TestKey::DeviceB;
        leafOptions.issuerCertificate = intermediate;
        QTemporaryDir dir;
        QVERIFY(testkit::writeWholeFile(dir.filePath("leaf.der"), testkit::makeCertificate(TestKey::DeviceA, leafOptions)));
        QVERIFY(testkit::writeWholeFile(dir.filePath("intermediate.pem"), testkit::certificatePem(intermediate)));
        QVERIFY(testkit::writeWholeFile(dir.filePath("maker-root.pem"),
                                        testkit::certificatePem(testkit::makerRootCertificate())));
        // The -untrusted option only offers the intermediate as a link; the chain still has to end
        // at maker-root.pem.
        const Run chained = openssl({ "verify", "-no_check_time", "-CAfile", "maker-root.pem", "-untrusted",
                                      "intermediate.pem", "leaf.der" },
                                    dir.path());
        QVERIFY2(chained.exitCode == 0 && chained.out.contains("leaf.der: OK"), chained.out.constData());
        const Run alone = openssl({ "verify", "-no_check_time", "-CAfile", "maker-root.pem", "leaf.der" }, dir.path());
        QVERIFY(alone.exitCode != 0);
    }

    void jwsVerifiesWithOpenssl_data()
    {
        QTest::addColumn<bool>("padding");
        QTest::addColumn<int>("dataSize");
        QTest::newRow("unpadded") << false << 1200;
        QTest::newRow("padded") << true << 1201;
    }
    void jwsVerifiesWithOpenssl()
    {
        QFETCH(bool, padding);
        QFETCH(int, dataSize);
        // The pattern i * 7 modulo 256 runs through all 256 byte values before it repeats, so the
        // data holds zeros and bytes above 0x7F.
        QByteArray data(dataSize, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        testkit::JwsSpec spec;
        spec.padding = padding;
        const QByteArray jws = testkit::writeJws(data, QStringLiteral("RECDATA.DAT"), spec);
        const QList<QByteArray> parts = jws.split('.');
        QCOMPARE(parts.size(), 3);
        // A 256-byte signature always needs padding when it is written.
        QCOMPARE(jws.contains('='), padding);

        const QJsonObject header
            = QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(0), QByteArray::Base64UrlEncoding)).object();
        QCOMPARE(header.value("alg").toString(), QStringLiteral("RS256"));
        const QJsonObject signature = QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(1), QByteArray::Base64UrlEncoding))
                                          .object()
                                          .value("signature")
                                          .toObject();
        QCOMPARE(signature.value("name").toString(), QStringLiteral("RECDATA.DAT"));
        QCOMPARE(signature.value("size").toString(), QString::number(dataSize));

        QTemporaryDir dir;
        QVERIFY(testkit::writeWholeFile(dir.filePath("data.bin"), data));
        // x5c holds plain Base64 of the DER certificate, unlike the URL-safe form used for the
        // three parts.
        QVERIFY(testkit::writeWholeFile(dir.filePath("leaf.der"),
                                        QByteArray::fromBase64(header.value("x5c").toArray().at(0).toString().toLatin1())));
        // The signature covers the encoded header and payload with the dot between them, so the
        // text is written as it stands in the JWS, not decoded.
        QVERIFY(testkit::writeWholeFile(dir.filePath("signing-input.txt"), parts.at(0) + '.' + parts.at(1)));
        QVERIFY(testkit::writeWholeFile(dir.filePath("sig.bin"),
                                        QByteArray::fromBase64(parts.at(2), QByteArray::Base64UrlEncoding)));
        // The key comes from the certificate inside the JWS, so this also shows that the
        // certificate and the signature belong together.
        const Run key = openssl({ "x509", "-inform", "DER", "-in", "leaf.der", "-pubkey", "-noout" }, dir.path());
        QCOMPARE(key.exitCode, 0);
        QVERIFY(testkit::writeWholeFile(dir.filePath("key.pem"), key.out));
        const Run verified
            = openssl({ "dgst", "-sha256", "-verify", "key.pem", "-signature", "sig.bin", "signing-input.txt" }, dir.path());
        QVERIFY2(verified.out.contains("Verified OK"), verified.out.constData());
        // The signed payload is tied to the data by its SHA-256. -r puts the digest first on the
        // line, and its 64 hex digits are the 32 bytes.
        const Run digest = openssl({ "dgst", "-sha256", "-r", "data.bin" }, dir.path());
        QCOMPARE(digest.out.left(64).toUpper(), signature.value("SHA256").toString().toLatin1());
    }
};

QTEST_GUILESS_MAIN(TestKitCryptoTest)
#include "tst_testkit_crypto.moc"
