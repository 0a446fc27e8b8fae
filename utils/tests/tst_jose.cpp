// JWS checks: every result type and its text, the variants that must pass,
// trusted roots, reuse of one object, and a JWS written with the openssl CLI.
#include "Files.h"
#include "R7Jose.h"
#include "crypto.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <functional>

#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/x509.h>

using testkit::CertOptions;
using testkit::JwsSpec;
using testkit::TestKey;

// Drives R7Jose with JWS texts that testkit::writeJws builds from a JwsSpec, whose default values
// give a signature that passes and whose changed fields spoil or vary it. A check returns a
// number: 0 is success, and 1 to 11 tell which step refused the input. When two things are wrong
// the earlier step decides, which several rows rely on. The object then keeps the mbedtls code and
// the Polish text of its last check. Roots given to setTrustedRoots stay with the object and add a
// test of the signing certificate. The metatype lets a JwsSpec travel through a QtTest data table.
Q_DECLARE_METATYPE(JwsSpec)

namespace {

const QString Name = QStringLiteral("RECDATA.DAT");

// The bytes depend on the size alone, so a row that recomputes the digest gets the same data that
// the test signs. The default of 1200 is repeated in the size rows and in the expected texts,
// which must change along with it.
QByteArray sampleData(int size = 1200)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 31) ^ (i >> 3));
    return data;
}

// Starts from a default spec, which verifies, and applies one change to it. The callback runs
// before this returns, so lambdas may refer to locals of the caller.
JwsSpec spec(const std::function<void(JwsSpec &)> &change)
{
    JwsSpec s;
    change(s);
    return s;
}

} // namespace

// QtTest runs the private slots as tests and feeds a slot from the one named the same plus _data.
// The slots build their own R7Jose objects, so no result or trusted root passes from one slot to
// the next.
class JoseTest : public QObject
{
    Q_OBJECT
private slots:
    void resultTypes_data()
    {
        QTest::addColumn<JwsSpec>("jwsSpec");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<int>("type");
        using V = QJsonValue;
        // In Qt's JSON an undefined value means that the member is absent, which differs from
        // null.
        const V undefined(V::Undefined);

        QTest::newRow("valid") << JwsSpec() << Name << 0;
        QTest::newRow("alg lower case") << spec([](JwsSpec &s) { s.alg = V("rs256"); }) << Name << 0;
        QTest::newRow("name trimmed, any case") << spec([](JwsSpec &s) { s.name = V(" recdata.dat "); }) << Name << 0;
        QTest::newRow("expected name any case") << JwsSpec() << "recdata.dat" << 0;
        // The size text is read with C-style prefixes: 0x4B0 is 4*256 + 11*16 = 1200, and 02260 is
        // 2*512 + 2*64 + 6*8 = 1200. A leading zero therefore changes the value.
        QTest::newRow("size in hex") << spec([](JwsSpec &s) { s.size = V("0x4B0"); }) << Name << 0;
        QTest::newRow("size in octal") << spec([](JwsSpec &s) { s.size = V("02260"); }) << Name << 0;
        QTest::newRow("digest lower case") << spec([](JwsSpec &s) {
            s.sha256 = V(QString::fromLatin1(QCryptographicHash::hash(sampleData(), QCryptographicHash::Sha256).toHex()));
        }) << Name << 0;
        QTest::newRow("padded parts") << spec([](JwsSpec &s) { s.padding = true; }) << Name << 0;

        QTest::newRow("two parts") << spec([](JwsSpec &s) { s.partCount = 2; }) << Name << 1;
        QTest::newRow("four parts") << spec([](JwsSpec &s) { s.partCount = 4; }) << Name << 1;

        QTest::newRow("header not JSON") << spec([](JwsSpec &s) { s.rawHeader = QByteArray("alg=RS256"); }) << Name << 2;
        QTest::newRow("header an array") << spec([](JwsSpec &s) { s.rawHeader = QByteArray("[1,2]"); }) << Name << 2;
        // An empty object counts as bad header syntax (2), while a header with some other member
        // gets as far as the algorithm check (3), as the row with only typ shows.
        QTest::newRow("header empty object") << spec([](JwsSpec &s) { s.rawHeader = QByteArray("{}"); }) << Name << 2;
        QTest::newRow("x5c missing") << spec([=](JwsSpec &s) { s.x5c = undefined; }) << Name << 2;
        QTest::newRow("x5c a string") << spec([](JwsSpec &s) { s.x5c = V("MIIB"); }) << Name << 2;

        QTest::newRow("alg HS256") << spec([](JwsSpec &s) { s.alg = V("HS256"); }) << Name << 3;
        QTest::newRow("alg missing") << spec([=](JwsSpec &s) { s.alg = undefined; }) << Name << 3;
        // Both alg and x5c are absent here. A missing x5c alone gives 2, so the 3 proves that the
        // algorithm is looked at first.
        QTest::newRow("alg checked before x5c") << spec([](JwsSpec &s) { s.rawHeader = QByteArray(R"({"typ":"JOSE"})"); })
                                                << Name << 3;

        QTest::newRow("x5c empty") << spec([](JwsSpec &s) { s.x5c = V(QJsonArray()); }) << Name << 4;

        QTest::newRow("certificate garbage") << spec([](JwsSpec &s) { s.leafDer = QByteArray("garbage"); }) << Name << 5;
        QTest::newRow("certificate truncated") << spec([](JwsSpec &s) {
            s.leafDer = testkit::makeCertificate(TestKey::DeviceA).left(300);
        }) << Name << 5;
        // The array itself has the right shape, so the header passes; the element that is no
        // string then counts as a bad certificate, 5 and not 2.
        QTest::newRow("certificate not a string") << spec([](JwsSpec &s) { s.x5c = V(QJsonArray { 5 }); }) << Name << 5;

        QTest::newRow("payload not JSON") << spec([](JwsSpec &s) { s.rawPayload = QByteArray("{"); }) << Name << 6;
        QTest::newRow("payload an array") << spec([](JwsSpec &s) { s.rawPayload = QByteArray("[]"); }) << Name << 6;
        QTest::newRow("payload empty object") << spec([](JwsSpec &s) { s.rawPayload = QByteArray("{}"); }) << Name << 6;
        // This signature is a member inside the payload, not the third part of the JWS, which
        // rawSignature replaces further down. It must be an object that is not empty.
        QTest::newRow("no signature member") << spec([=](JwsSpec &s) { s.signature = undefined; }) << Name << 6;
        QTest::newRow("signature empty") << spec([](JwsSpec &s) { s.signature = V(QJsonObject()); }) << Name << 6;
        QTest::newRow("signature a string") << spec([](JwsSpec &s) { s.signature = V("x"); }) << Name << 6;

        QTest::newRow("other name") << spec([](JwsSpec &s) { s.name = V("RECIDX.DAT"); }) << Name << 7;
        QTest::newRow("name missing") << spec([=](JwsSpec &s) { s.name = undefined; }) << Name << 7;

        QTest::newRow("size one short") << spec([](JwsSpec &s) { s.size = V("1199"); }) << Name << 8;
        // The size has to be a JSON string. The number 1200 is refused although it equals the
        // length of the data.
        QTest::newRow("size a number") << spec([](JwsSpec &s) { s.size = V(1200); }) << Name << 8;
        QTest::newRow("size not a number") << spec([](JwsSpec &s) { s.size = V("1200 bytes"); }) << Name << 8;

        QTest::newRow("digest differs") << spec([](JwsSpec &s) { s.sha256 = V(QString(64, QLatin1Char('0'))); }) << Name << 9;

        // The certificate in x5c still belongs to the default key, so the JWS is well formed and
        // fails only when the signature is checked against that certificate.
        QTest::newRow("signed by another key") << spec([](JwsSpec &s) { s.signingKey = TestKey::DeviceB; }) << Name << 10;
        QTest::newRow("signature empty part") << spec([](JwsSpec &s) { s.rawSignature = QByteArray(); }) << Name << 10;
        // These are 255 filler bytes, one fewer than the 256 that a 2048-bit RSA signature takes.
        QTest::newRow("signature truncated") << spec([](JwsSpec &s) {
            s.rawSignature = QByteArray(255, '\x01');
        }) << Name << 10;
        // The certificate and the signature match each other here, yet the result is 10, because
        // the check accepts RSA keys alone.
        QTest::newRow("EC certificate") << spec([](JwsSpec &s) {
            s.leafKey = TestKey::Ec;
            s.signingKey = TestKey::Ec;
        }) << Name << 10;
    }
    void resultTypes()
    {
        QFETCH(JwsSpec, jwsSpec);
        QFETCH(QString, expectedName);
        QFETCH(int, type);
        const QByteArray data = sampleData();
        R7Jose jose;
        // The JWS is written for Name while the check gets the row's expectedName, so a row can
        // vary either side of the name comparison.
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, jwsSpec), expectedName), type);
        // These outcomes involve no mbedtls failure: 1 is found while splitting the text, and 9
        // comes from comparing digests. The code must then be 0 and not a leftover.
        if (type == 0 || type == 1 || type == 9)
            QCOMPARE(jose.cryptoResult(), 0);
    }

    // One object serves the whole sequence, so this also shows that a check replaces the text and
    // code of the one before it. textError() has to be read before the next check.
    void texts()
    {
        const QByteArray data = sampleData();
        R7Jose jose;
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name), Name), 0);
        QCOMPARE(jose.textError(), QStringLiteral("Weryfikacja pomyślna"));

        QCOMPARE(jose.verifyFromData(data, "a.b", Name), 1);
        QCOMPARE(jose.textError(), QStringLiteral("Sygnatura JWS zbudowana niepoprawnie"));

        JwsSpec s;
        s.rawHeader = QByteArray("{}");
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, s), Name), 2);
        QCOMPARE(jose.textError(), QStringLiteral("Niepoprawna składnia JWS Protected Header"));

        s = {};
        s.alg = QJsonValue("ES256");
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, s), Name), 3);
        QCOMPARE(jose.textError(), QStringLiteral("Niewspierany algorytm podpisu"));

        s = {};
        s.x5c = QJsonValue(QJsonArray());
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, s), Name), 4);
        QCOMPARE(jose.textError(), QStringLiteral("Brakuje certyfikatu podpisu"));

        s = {};
        s.leafDer = QByteArray("\x30\x03\x02\x01\x01", 5);
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, s), Name), 5);
        // The exact parser code is not pinned down, just its sign, so the expected text below is
        // put together from cryptoToString().
        QVERIFY(jose.cryptoResult() < 0);
        QCOMPARE(jose.textError(), QStringLiteral("Certyfika podpisu nieprawidłowy (") + jose.cryptoToString() + ")");
        QVERIFY(!jose.cryptoToString().contains("[0x"));

        s = {};
        s.rawPayload = QByteArray("[]");
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, s), Name), 6);
        QCOMPARE(jose.textError(), QStringLiteral("Niepoprawna składnia JWS Payload"));

        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name), "RECIDX.DAT"), 7);
        QCOMPARE(jose.textError(), QStringLiteral("Oczekiwana inna nazwa podpisanego pliku"));

        s = {};
        s.size = QJsonValue(1200);
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, s), Name), 8);
        // The size in the spec is a number and not a string, so the text shows nothing after
        // "sygnatura".
        QCOMPARE(jose.textError(), QStringLiteral("Oczekiwana inna długość podpisanego pliku (dysk: 1200, sygnatura )"));
        s.size = QJsonValue("0x10");
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, s), Name), 8);
        // The size is echoed as it was written, 0x10, and not converted to 16.
        QCOMPARE(jose.textError(), QStringLiteral("Oczekiwana inna długość podpisanego pliku (dysk: 1200, sygnatura 0x10)"));

        s = {};
        s.sha256 = QJsonValue("AB");
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, s), Name), 9);
        QCOMPARE(jose.textError(), QStringLiteral("Błędny skrót kryptograficzny podpisanych danych"));

        s = {};
        s.signingKey = TestKey::DeviceB;
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, s), Name), 10);
        QCOMPARE(jose.cryptoResult(), MBEDTLS_ERR_RSA_VERIFY_FAILED);
        QCOMPARE(jose.textError(), QStringLiteral("Weryfikacja sygnatury zakończona niepowodzeniem (")
                     + QStringLiteral("RSA - The PKCS#1 verification failed )"));

        s = {};
        s.leafKey = TestKey::Ec;
        s.signingKey = TestKey::Ec;
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, s), Name), 10);
        QCOMPARE(jose.cryptoResult(), MBEDTLS_ERR_PK_TYPE_MISMATCH);

        // Roots are set this late because without them a self-signed leaf passes, as a row of
        // trustedRoots() shows; result 11 needs at least one entry in the list.
        jose.setTrustedRoots({ testkit::makerRootCertificate() });
        s = {};
        s.leafOptions.issuer = CertOptions::Issuer::Self;
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, s), Name), 11);
        QCOMPARE(jose.textError(), QStringLiteral("Certyfikat podpisu niezaufany"));
        QCOMPARE(jose.cryptoResult(), MBEDTLS_ERR_X509_CERT_VERIFY_FAILED);
    }

    void trustedRoots_data()
    {
        QTest::addColumn<QList<QByteArray>>("roots");
        QTest::addColumn<JwsSpec>("jwsSpec");
        QTest::addColumn<int>("type");
        using I = CertOptions::Issuer;
        using V = CertOptions::Validity;
        const QList<QByteArray> demoRoot { testkit::makerRootCertificate() };
        const auto leaf = [](I issuer, V validity) {
            return spec([=](JwsSpec &s) {
                s.leafOptions.issuer = issuer;
                s.leafOptions.validity = validity;
            });
        };
        QTest::newRow("leaf by root") << demoRoot << leaf(I::MakerRoot, V::Current) << 0;
        // The validity period has no influence on the result: a leaf that is expired or not yet
        // valid passes when the root issued it.
        QTest::newRow("expired leaf by root") << demoRoot << leaf(I::MakerRoot, V::Expired) << 0;
        QTest::newRow("future leaf by root") << demoRoot << leaf(I::MakerRoot, V::NotYetValid) << 0;
        QTest::newRow("root as PEM") << QList<QByteArray> { testkit::certificatePem(testkit::makerRootCertificate()) }
                                     << JwsSpec() << 0;
        // An entry that does not parse is skipped, and the good root beside it still counts.
        QTest::newRow("root among garbage") << QList<QByteArray> { "junk", testkit::makerRootCertificate() } << JwsSpec()
                                            << 0;
        QTest::newRow("self-signed leaf") << demoRoot << leaf(I::Self, V::Current) << 11;
        // An empty list turns the trust test off, so the same leaf that gave 11 in the row above
        // now gives 0.
        QTest::newRow("self-signed leaf, no roots") << QList<QByteArray>() << leaf(I::Self, V::Current) << 0;
        // The root did issue this leaf and its signature matches; the 512-bit key alone makes it
        // untrusted.
        QTest::newRow("short key by root") << demoRoot << spec([](JwsSpec &s) {
            s.leafKey = TestKey::Rsa512;
            s.signingKey = TestKey::Rsa512;
        }) << 11;
        // Sending the root along in x5c does not help, since the leaf was not signed by it.
        QTest::newRow("self-signed leaf claiming the root") << demoRoot << spec([](JwsSpec &s) {
            s.leafOptions.issuer = I::Self;
            s.extraCertificates = { testkit::makerRootCertificate() };
        }) << 11;
        // Root -> intermediate (DeviceB, a CA) -> leaf (DeviceA): the intermediate travels in x5c.
        CertOptions intermediateOptions;
        // X.509 lets a certificate issue others only if it is marked as a CA, so without this flag
        // the chain through it would be refused.
        intermediateOptions.ca = true;
        const QByteArray intermediate = testkit::makeCertificate(TestKey::DeviceB, intermediateOptions);
        const auto viaIntermediate = [=](QList<QByteArray> extra) {
            return spec([=](JwsSpec &s) {
                s.leafOptions.issuer = I::Other;
                s.leafOptions.issuerKey = TestKey::DeviceB;
                s.leafOptions.issuerCertificate = intermediate;
                s.extraCertificates = extra;
            });
        };
        QTest::newRow("leaf via intermediate") << demoRoot << viaIntermediate({ intermediate }) << 0;
        QTest::newRow("intermediate missing") << demoRoot << viaIntermediate({}) << 11;
        // Garbage behind the leaf is not a certificate error (5), which concerns the leaf. The
        // link to the root is simply missing, hence 11.
        QTest::newRow("intermediate garbage") << demoRoot << viaIntermediate({ "garbage" }) << 11;
        // A list without one usable root rejects the leaf; it does not act like the empty list,
        // which would accept it.
        QTest::newRow("nothing parses") << QList<QByteArray> { "junk", QByteArray() } << JwsSpec() << 11;
        // This row and the next fix the order of the steps: digest (9), then signature (10), then
        // trust (11).
        QTest::newRow("untrusted leaf, wrong digest") << demoRoot << spec([](JwsSpec &s) {
            s.leafOptions.issuer = I::Self;
            s.sha256 = QJsonValue("00");
        }) << 9;
        QTest::newRow("untrusted leaf, bad signature") << demoRoot << spec([](JwsSpec &s) {
            s.leafOptions.issuer = I::Self;
            s.signingKey = TestKey::DeviceB;
        }) << 10;
    }
    void trustedRoots()
    {
        QFETCH(QList<QByteArray>, roots);
        QFETCH(JwsSpec, jwsSpec);
        QFETCH(int, type);
        const QByteArray data = sampleData();
        const QByteArray jws = testkit::writeJws(data, Name, jwsSpec);
        R7Jose jose;
        jose.setTrustedRoots(roots);
        QCOMPARE(jose.verifyFromData(data, jws, Name), type);
        // The header-only check applies the same trust rule.
        if (type == 0 || type == 11) {
            // A second object makes sure that nothing learned by the full check helps this one.
            // Rows with 9 are left out because verifyJWS gets no data to compare.
            R7Jose headerOnly;
            headerOnly.setTrustedRoots(roots);
            QCOMPARE(headerOnly.verifyJWS(jws), type);
        }
    }

    void trustedRootsParseCodes()
    {
        R7Jose jose;
        QCOMPARE(jose.setTrustedRoots({ testkit::makerRootCertificate() }), 0);
        // One bad entry is enough for a negative code, even though the good root before it stays
        // in use.
        QVERIFY(jose.setTrustedRoots({ testkit::makerRootCertificate(), "junk" }) < 0);
        QCOMPARE(jose.setTrustedRoots({}), 0);
    }

    void reusedObjectChecksEachTextAlone()
    {
        const QByteArray data = sampleData();
        R7Jose jose;
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name), Name), 0);
        // B carries DeviceB's certificate but is signed with DeviceA's key.
        JwsSpec forged;
        forged.leafKey = TestKey::DeviceB;
        forged.signingKey = TestKey::DeviceA;
        // If the certificate of the first check were still in use, DeviceA's signature would match
        // it and this would return 0.
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name, forged), Name), 10);
        QCOMPARE(jose.verifyJWS(testkit::writeJws(data, Name, forged)), 10);
        // Nothing of a failed check lingers either.
        QCOMPARE(jose.verifyFromData(data, testkit::writeJws(data, Name), Name), 0);
        QCOMPARE(jose.cryptoResult(), 0);
    }

    // Both arguments are QByteArray, so the compiler accepts them in the wrong order. The exact
    // failure does not matter here.
    void swappedArgumentsFail()
    {
        const QByteArray data = sampleData();
        const QByteArray jws = testkit::writeJws(data, Name);
        R7Jose jose;
        QVERIFY(jose.verifyFromData(jws, data, Name) != 0);
        QCOMPARE(jose.verifyFromData(data, jws, Name), 0);
    }

    void fromDevices()
    {
        const QByteArray data = sampleData(5000);
        const QByteArray jws = testkit::writeJws(data, Name);
        QBuffer jwsDevice;
        jwsDevice.setData(jws);
        QBuffer dataDevice;
        dataDevice.setData(data);
        QVERIFY(jwsDevice.open(QIODevice::ReadOnly));
        QVERIFY(dataDevice.open(QIODevice::ReadOnly));
        R7Jose jose;
        // The device forms take the JWS first and the data second, the reverse of verifyFromData.
        QCOMPARE(jose.verifyFromFiles(&jwsDevice, &dataDevice, Name), 0);

        QBuffer shorter;
        shorter.setData(data.left(4999));
        QVERIFY(shorter.open(QIODevice::ReadOnly));
        // The check before has read the device to its end, so it must be rewound or the next one
        // would see an empty JWS.
        jwsDevice.seek(0);
        QCOMPARE(R7Jose::joseVerify(&jwsDevice, &shorter, Name), 8);
        jwsDevice.seek(0);
        // Missing data is reported as a wrong length (8), while a missing JWS is a malformed one
        // (1).
        QCOMPARE(R7Jose::joseVerify(&jwsDevice, nullptr, Name), 8);
        QCOMPARE(R7Jose::joseVerify(nullptr, nullptr, Name), 1);
    }

    void headerOnlyCheck()
    {
        const QByteArray data = sampleData();
        R7Jose jose;
        JwsSpec badPayload;
        badPayload.rawPayload = QByteArray("not even JSON");
        // The signature covers the payload as bytes, so it holds whatever they say. verifyJWS does
        // not parse them, while verifyFromData would return 6.
        QCOMPARE(jose.verifyJWS(testkit::writeJws(data, Name, badPayload)), 0);
        JwsSpec noCertificate;
        noCertificate.x5c = QJsonValue(QJsonArray());
        QCOMPARE(jose.verifyJWS(testkit::writeJws(data, Name, noCertificate)), 4);
    }

    void directVerify()
    {
        const QByteArray digest = QCryptographicHash::hash("input", QCryptographicHash::Sha256);
        const QByteArray signature = testkit::signDigest(TestKey::DeviceA, QCryptographicHash::Sha256, digest);
        R7Jose jose;
        // verify() needs a certificate from parseCertificate() first; until then it reports bad
        // input even for a good pair.
        QCOMPARE(jose.verify(digest, signature), MBEDTLS_ERR_PK_BAD_INPUT_DATA);
        QCOMPARE(jose.parseCertificate(testkit::makeCertificate(TestKey::DeviceA)), 0);
        QCOMPARE(jose.verify(digest, signature), 0);
        QCOMPARE(jose.verify(QByteArray(), signature), MBEDTLS_ERR_RSA_BAD_INPUT_DATA);
        QCOMPARE(jose.verify(digest.left(20), signature), MBEDTLS_ERR_RSA_BAD_INPUT_DATA);
        // Surplus bytes are an error here: 257 bytes are given where the key takes 256.
        QCOMPARE(jose.verify(digest, signature + "x"), MBEDTLS_ERR_PK_SIG_LEN_MISMATCH);
    }

    void jwsMadeWithOpensslVerifies()
    {
        const QString dir = testkit::sourceDir() + QStringLiteral("/utils/tests/data/signatures/");
        const QByteArray data = testkit::readWholeFile(dir + "data.txt");
        const QByteArray jws = testkit::readWholeFile(dir + "data.txt.jws");
        // Without this check a data file that could not be read would show up later as a puzzling
        // verification failure.
        QVERIFY(!data.isEmpty() && !jws.isEmpty());
        R7Jose jose;
        QCOMPARE(jose.verifyFromData(data, jws, "data.txt"), 0);
        jose.setTrustedRoots({ testkit::makerRootCertificate() });
        QCOMPARE(jose.verifyFromData(data, jws, "DATA.TXT"), 0);
        // One more byte is caught by the length (8), before the digest would be compared (9).
        QCOMPARE(jose.verifyFromData(data + '\n', jws, "DATA.TXT"), 8);
    }
};

// Supplies a main() that runs the slots without a GUI. The moc include must follow the class
// because the class is defined in this source file.
QTEST_GUILESS_MAIN(JoseTest)
#include "tst_jose.moc"
