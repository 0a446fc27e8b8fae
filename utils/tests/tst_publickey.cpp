// RSA signature checks with hex and certificate keys: both digest forms, the
// sized forms' bounds, copies and moves, and signatures made with openssl.
#include "Files.h"
#include "PublicKey.h"
#include "crypto.h"

#include <QtTest>

#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/x509.h>

#include <memory>

using testkit::TestKey;

// Checks PublicKey, which verifies RSA signatures over ready-made SHA-1 or SHA-256 digests with a
// key given as hex numbers or as a certificate. Each digest kind has a pointer form, which trusts
// the caller for the length, and a sized form, which must stay within the arrays it gets.
// Verification returns 0 on failure, and cryptoResult() then holds the reason until the next call
// replaces it. Test keys, certificates and signatures come from testkit, so a signature can be
// paired with the right key or a wrong one. The metatype lets TestKey serve as a column type.
Q_DECLARE_METATYPE(TestKey)

namespace {

// The ways to build a PublicKey. They matter beyond parsing: a hex key takes the signature length
// from its modulus, a certificate key from the digest kind.
enum class Form { Hex, Certificate, CertificatePem };

// The two-argument constructor takes hex text, the one-argument one takes certificate bytes, DER
// or PEM.
PublicKey makeKey(TestKey key, Form form)
{
    switch (form) {
    case Form::Hex:
        return PublicKey(testkit::modulusHex(key), testkit::exponentHex(key));
    case Form::Certificate:
        return PublicKey(testkit::makeCertificate(key));
    case Form::CertificatePem:
        return PublicKey(testkit::certificatePem(testkit::makeCertificate(key)));
    }
    // Reached only with a value outside the enumeration; the empty key it gives is not valid, so a
    // test would notice.
    return PublicKey();
}

QByteArray sha1(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// The pointer is good only while the array lives and stays unchanged. A temporary may be passed if
// it is used within the same expression.
const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

// A signature in a heap block of exactly its own size, so that the address
// sanitizer reports a read of even one byte past its end (a QByteArray keeps a
// terminating NUL behind its data).
struct ExactBuffer
{
    // Empty content still gets a block of one byte. The array made below does not copy or own the
    // bytes, so it must not be used after this object is gone.
    explicit ExactBuffer(const QByteArray &content)
        : storage(new char[size_t(qMax(content.size(), 1))])
    {
        memcpy(storage.get(), content.constData(), size_t(content.size()));
        array = QByteArray::fromRawData(storage.get(), content.size());
    }
    std::unique_ptr<char[]> storage;
    QByteArray array;
};

} // namespace

Q_DECLARE_METATYPE(Form)

class PublicKeyTest : public QObject
{
    Q_OBJECT
private slots:
    void hexTextMakesKey_data()
    {
        QTest::addColumn<QString>("modulus");
        QTest::addColumn<QString>("exponent");
        QTest::addColumn<bool>("valid");
        QTest::newRow("leading zero kept") << "00C0FFEE" << "010001" << true;
        // Characters that are not hex digits are dropped, so c0:ff:ee gives the three bytes C0 FF
        // EE. For "xyz" nothing is left, which equals an empty modulus.
        QTest::newRow("non-hex skipped") << "c0:ff:ee" << "03" << true;
        QTest::newRow("empty modulus") << "" << "010001" << false;
        QTest::newRow("no hex digit") << "xyz" << "010001" << false;
    }
    void hexTextMakesKey()
    {
        QFETCH(QString, modulus);
        QFETCH(QString, exponent);
        QFETCH(bool, valid);
        PublicKey key(modulus, exponent);
        QCOMPARE(key.validKey(), valid);
        // Building a key from hex text runs no RSA operation, so the code is 0 even when the key
        // is not valid.
        QCOMPARE(key.cryptoResult(), 0);
        // A malformed key is valid but never verifies: it fails with a code.
        const QByteArray digest = sha1("x");
        QCOMPARE(key.verifySHASign(digest, QByteArray(64, '\1')), 0);
        QVERIFY(key.cryptoResult() != 0);
    }

    void emptyKeyRefusesToVerify()
    {
        PublicKey key;
        QVERIFY(!key.validKey());
        // A named variable is needed because bytes() hands out a pointer into it. The digest and
        // signature lengths are right, so the missing key is the only cause of failure.
        const QByteArray digest = sha256("x");
        const QByteArray signature(256, '\1');
        QCOMPARE(key.verifySHA256Sign(bytes(digest), bytes(signature)), 0);
        QCOMPARE(key.cryptoResult(), MBEDTLS_ERR_RSA_BAD_INPUT_DATA);
        QCOMPARE(key.verifySHASign(sha1("x"), signature), 0);
        QCOMPARE(key.cryptoResult(), MBEDTLS_ERR_RSA_BAD_INPUT_DATA);
    }

    void signaturesVerify_data()
    {
        QTest::addColumn<TestKey>("key");
        QTest::addColumn<Form>("form");
        QTest::addColumn<TestKey>("signer");
        QTest::addColumn<bool>("useSha256");
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("code");
        // What the pointer form reports where it differs from the sized one.
        QTest::addColumn<int>("pointerCode");
        const int ok = 0;
        const int failed = MBEDTLS_ERR_RSA_VERIFY_FAILED;
        // Hex keys read as many signature bytes as the key is long.
        QTest::newRow("hex 512 SHA-1") << TestKey::Maker0 << Form::Hex << TestKey::Maker0 << false << false << 1 << ok << ok;
        QTest::newRow("hex 512 SHA-256") << TestKey::Maker1 << Form::Hex << TestKey::Maker1 << true << false << 1 << ok << ok;
        QTest::newRow("hex 2048 SHA-256") << TestKey::DeviceA << Form::Hex << TestKey::DeviceA << true << false << 1 << ok << ok;
        QTest::newRow("hex 2048 SHA-1") << TestKey::DeviceA << Form::Hex << TestKey::DeviceA << false << false << 1 << ok << ok;
        QTest::newRow("hex other signer") << TestKey::Maker0 << Form::Hex << TestKey::Maker1 << false << false << 0 << failed << failed;
        QTest::newRow("hex tampered digest") << TestKey::Maker0 << Form::Hex << TestKey::Maker0 << false << true << 0 << failed << failed;
        // Certificate keys read 256 bytes for SHA-256 and 64 for SHA-1.
        QTest::newRow("cert 2048 SHA-256") << TestKey::DeviceA << Form::Certificate << TestKey::DeviceA << true << false << 1 << ok << ok;
        QTest::newRow("cert PEM 2048 SHA-256") << TestKey::DeviceB << Form::CertificatePem << TestKey::DeviceB << true << false << 1 << ok << ok;
        QTest::newRow("cert 512 SHA-1") << TestKey::Rsa512 << Form::Certificate << TestKey::Rsa512 << false << false << 1 << ok << ok;
        // The signature has 256 bytes but this form reads 64, a quarter of what a 2048-bit key
        // needs, so even a genuine one fails.
        QTest::newRow("cert 2048 SHA-1 never") << TestKey::DeviceA << Form::Certificate << TestKey::DeviceA << false << false << 0 << failed << failed;
        // The form wants 256 bytes and the signature has 64. The sized form refuses it as too
        // short; the pointer form reads 192 filler bytes as well, and mbedtls reports a valid
        // signature followed by more data.
        QTest::newRow("cert 512 via SHA-256 form") << TestKey::Rsa512 << Form::Certificate << TestKey::Rsa512 << true << false << 0 << failed << MBEDTLS_ERR_PK_SIG_LEN_MISMATCH;
        QTest::newRow("cert other signer") << TestKey::DeviceA << Form::Certificate << TestKey::DeviceB << true << false << 0 << failed << failed;
        QTest::newRow("cert tampered digest") << TestKey::DeviceA << Form::Certificate << TestKey::DeviceA << true << true << 0 << failed << failed;
        // The certificate parses and the key counts as valid; the refusal comes at verification,
        // because the key is not RSA.
        QTest::newRow("cert EC refused") << TestKey::Ec << Form::Certificate << TestKey::Ec << true << false << 0 << MBEDTLS_ERR_PK_TYPE_MISMATCH << MBEDTLS_ERR_PK_TYPE_MISMATCH;
    }
    void signaturesVerify()
    {
        QFETCH(TestKey, key);
        QFETCH(Form, form);
        QFETCH(TestKey, signer);
        QFETCH(bool, useSha256);
        QFETCH(bool, tamper);
        QFETCH(int, expected);
        QFETCH(int, code);
        QFETCH(int, pointerCode);
        PublicKey publicKey = makeKey(key, form);
        QVERIFY(publicKey.validKey());
        const QByteArray data("Paragon fiskalny");
        QByteArray digest = useSha256 ? sha256(data) : sha1(data);
        const QByteArray signature
            = testkit::signDigest(signer, useSha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1, digest);
        // An empty signature would let the rows that expect failure pass for the wrong reason.
        QVERIFY(!signature.isEmpty());
        // The change comes after signing and keeps the digest's length, so the failure is a
        // mismatch and not bad input.
        if (tamper)
            digest[0] = char(digest.at(0) ^ 0x80);

        // The sized form.
        const ExactBuffer exact(signature);
        const int sized = useSha256 ? publicKey.verifySHA256Sign(digest, exact.array)
                                    : publicKey.verifySHASign(digest, exact.array);
        QCOMPARE(sized != 0, expected != 0);
        QCOMPARE(publicKey.cryptoResult(), code);

        // The pointer form over a block long enough for any key and form.
        QByteArray padded = signature;
        // The pointer form cannot know where the signature ends and may read 256 bytes. A 64-byte
        // signature grows to 576, so such a read stays inside the block.
        padded.append(QByteArray(512, '\x5a'));
        const int pointer = useSha256 ? publicKey.verifySHA256Sign(bytes(digest), bytes(padded))
                                      : publicKey.verifySHASign(bytes(digest), bytes(padded));
        QCOMPARE(pointer != 0, expected != 0);
        QCOMPARE(publicKey.cryptoResult(), pointerCode);
    }

    // The lengths lie below what the key and form need, 64 or 256 bytes, and mostly by one byte,
    // where an off-by-one error would show.
    void shortSignaturesAreNeverRead_data()
    {
        QTest::addColumn<TestKey>("key");
        QTest::addColumn<Form>("form");
        QTest::addColumn<bool>("useSha256");
        QTest::addColumn<int>("length");
        QTest::newRow("512 hex, empty") << TestKey::Maker0 << Form::Hex << false << 0;
        QTest::newRow("512 hex, 63") << TestKey::Maker0 << Form::Hex << false << 63;
        QTest::newRow("512 hex SHA-256, 63") << TestKey::Maker0 << Form::Hex << true << 63;
        QTest::newRow("2048 hex, 255") << TestKey::DeviceA << Form::Hex << true << 255;
        QTest::newRow("2048 cert, 255") << TestKey::DeviceA << Form::Certificate << true << 255;
        QTest::newRow("2048 cert, empty") << TestKey::DeviceA << Form::Certificate << true << 0;
        QTest::newRow("512 cert SHA-1, 63") << TestKey::Rsa512 << Form::Certificate << false << 63;
    }
    void shortSignaturesAreNeverRead()
    {
        QFETCH(TestKey, key);
        QFETCH(Form, form);
        QFETCH(bool, useSha256);
        QFETCH(int, length);
        PublicKey publicKey = makeKey(key, form);
        const QByteArray digest = useSha256 ? sha256("d") : sha1("d");
        // A valid signature cut short: the check must not look past its end.
        const QByteArray full
            = testkit::signDigest(key, useSha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1, digest);
        const ExactBuffer exact(full.left(length));
        const int result = useSha256 ? publicKey.verifySHA256Sign(digest, exact.array)
                                     : publicKey.verifySHASign(digest, exact.array);
        QCOMPARE(result, 0);
        // A signature that is too short counts as a failed verification, not as bad input, which
        // is kept for missing keys and wrong digest lengths.
        QCOMPARE(publicKey.cryptoResult(), MBEDTLS_ERR_RSA_VERIFY_FAILED);
    }

    void longSignatureReadsOnlyKeyLength()
    {
        PublicKey key = makeKey(TestKey::Maker0, Form::Hex);
        const QByteArray digest = sha1("d");
        const QByteArray signature = testkit::signDigest(TestKey::Maker0, QCryptographicHash::Sha1, digest);
        // The key is 512 bits long, so both forms use the first 64 bytes and ignore the rest.
        const QByteArray withJunk = signature + QByteArray("junk after the signature");
        const int pointer = key.verifySHASign(bytes(digest), bytes(withJunk));
        // Saved now because the next call overwrites the code.
        const int pointerCode = key.cryptoResult();
        QCOMPARE(key.verifySHASign(digest, withJunk), pointer);
        QCOMPARE(key.cryptoResult(), pointerCode);
        QCOMPARE(pointer, 1);
    }

    void digestOfWrongLengthIsBadInput_data()
    {
        QTest::addColumn<bool>("useSha256");
        QTest::addColumn<int>("length");
        QTest::newRow("SHA-1 empty") << false << 0;
        QTest::newRow("SHA-1 19") << false << 19;
        // A digest that is too long is refused too; it is not cut to the 20 bytes that SHA-1
        // needs.
        QTest::newRow("SHA-1 given 32") << false << 32;
        QTest::newRow("SHA-256 31") << true << 31;
        QTest::newRow("SHA-256 given 20") << true << 20;
    }
    void digestOfWrongLengthIsBadInput()
    {
        QFETCH(bool, useSha256);
        QFETCH(int, length);
        PublicKey key = makeKey(TestKey::DeviceA, Form::Certificate);
        const ExactBuffer digest(QByteArray(length, '\x11'));
        // Long enough for the 2048-bit key, so the digest is the only argument with a wrong
        // length.
        const QByteArray signature(256, '\x22');
        const int result = useSha256 ? key.verifySHA256Sign(digest.array, signature)
                                     : key.verifySHASign(digest.array, signature);
        QCOMPARE(result, 0);
        QCOMPARE(key.cryptoResult(), MBEDTLS_ERR_RSA_BAD_INPUT_DATA);
    }

    void badCertificatesGiveParserCode_data()
    {
        QTest::addColumn<QByteArray>("input");
        const QByteArray der = testkit::makeCertificate(TestKey::DeviceA);
        const QByteArray pem = testkit::certificatePem(der);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("not a certificate");
        QTest::newRow("truncated DER") << der.left(der.size() / 2);
        QTest::newRow("DER less one byte") << der.left(der.size() - 1);
        QTest::newRow("truncated PEM") << pem.left(pem.size() / 2);
        // Header and body are whole and just the closing line is gone, which must still count as
        // an error.
        QTest::newRow("PEM without end") << pem.left(pem.indexOf("-----END"));
    }
    void badCertificatesGiveParserCode()
    {
        QFETCH(QByteArray, input);
        // No NUL follows the bytes here, so a constructor that relied on one, as PEM text invites,
        // would read past the block.
        const ExactBuffer exact(input);
        PublicKey key(exact.array);
        QVERIFY(!key.validKey());
        QVERIFY(key.cryptoResult() < 0);
        const QByteArray digest = sha256("x");
        QCOMPARE(key.verifySHA256Sign(digest, QByteArray(256, '\1')), 0);
        // The parser's code lasts only until this call, which replaces it with the one for a
        // missing key.
        QCOMPARE(key.cryptoResult(), MBEDTLS_ERR_RSA_BAD_INPUT_DATA);
    }

    void copiesAndMoves()
    {
        const QByteArray digest = sha256("copied");
        const QByteArray signature = testkit::signDigest(TestKey::DeviceA, QCryptographicHash::Sha256, digest);

        // A copy of a certificate key carries no certificate.
        PublicKey certificateKey(testkit::makeCertificate(TestKey::DeviceA));
        PublicKey copied(certificateKey);
        QVERIFY(!copied.validKey());
        QCOMPARE(copied.verifySHA256Sign(digest, signature), 0);
        // The target starts with a certificate of its own, so the assignment must also drop that
        // one and not leave DeviceB's key in place.
        PublicKey assigned = makeKey(TestKey::DeviceB, Form::Certificate);
        assigned = certificateKey;
        QVERIFY(!assigned.validKey());

        // Self-assignment keeps the certificate.
        PublicKey &alias = certificateKey;
        // An assignment that cleared the target before copying would lose the certificate here.
        certificateKey = alias;
        QCOMPARE(certificateKey.verifySHA256Sign(digest, signature), 1);

        // Moves carry it and leave the source empty.
        PublicKey moved(std::move(certificateKey));
        QVERIFY(!certificateKey.validKey());
        QCOMPARE(moved.verifySHA256Sign(digest, signature), 1);
        PublicKey moveAssigned;
        moveAssigned = std::move(moved);
        QVERIFY(!moved.validKey());
        QCOMPARE(moveAssigned.verifySHA256Sign(digest, signature), 1);

        // A copy of a hex key verifies like the key it copies, also after the
        // source built its RSA context.
        PublicKey hexKey = makeKey(TestKey::DeviceA, Form::Hex);
        QCOMPARE(hexKey.verifySHA256Sign(digest, signature), 1);
        PublicKey hexCopy(hexKey);
        QCOMPARE(hexCopy.verifySHA256Sign(digest, signature), 1);
        PublicKey hexAssigned = makeKey(TestKey::Maker0, Form::Hex);
        // This failing check makes the target use its old 512-bit key first. The assignment must
        // discard what was built from it, or the last check would still run with the wrong
        // modulus.
        QCOMPARE(hexAssigned.verifySHA256Sign(digest, signature), 0);
        hexAssigned = hexKey;
        QCOMPARE(hexAssigned.verifySHA256Sign(digest, signature), 1);
    }

    void resultText()
    {
        PublicKey key = makeKey(TestKey::Maker0, Form::Hex);
        // Before any check there is no description, just a space and the code with eight digits.
        QCOMPARE(key.cryptoToString(), QStringLiteral(" [0x00000000]"));
        QCOMPARE(key.verifySHASign(sha1("a"), testkit::signDigest(TestKey::Maker0, QCryptographicHash::Sha1, sha1("b"))),
                 0);
        // The code is negative and is printed as 64 bits: 0x10000 - 0x4380 = 0xBC80, with ones
        // filling the higher digits.
        QCOMPARE(key.cryptoResult(), -0x4380);
        QCOMPARE(key.cryptoToString(),
                 QStringLiteral("RSA - The PKCS#1 verification failed [0xffffffffffffbc80]"));
    }

    void signaturesMadeWithOpensslVerify()
    {
        const QString dir = testkit::sourceDir() + QStringLiteral("/utils/tests/data/signatures/");
        const QByteArray data = testkit::readWholeFile(dir + "data.txt");
        // Stops at a missing data file, whose empty content would otherwise look like a signature
        // failure below.
        QVERIFY(!data.isEmpty());

        PublicKey maker0(testkit::modulusHex(TestKey::Maker0), testkit::exponentHex(TestKey::Maker0));
        const QByteArray sha1Signature = testkit::readWholeFile(dir + "data.maker0.sha1.sig");
        QCOMPARE(maker0.verifySHASign(sha1(data), sha1Signature), 1);
        // The temporary digest lives until the whole call has ended, so the pointer into it is
        // still good.
        QCOMPARE(maker0.verifySHASign(bytes(sha1(data)), bytes(sha1Signature)), 1);

        PublicKey deviceA(testkit::readWholeFile(dir + "device-a.cert.der"));
        QVERIFY(deviceA.validKey());
        const QByteArray sha256Signature = testkit::readWholeFile(dir + "data.device-a.sha256.sig");
        QCOMPARE(deviceA.verifySHA256Sign(sha256(data), sha256Signature), 1);
        // One added character changes the digest, which shows that the success above depends on
        // the data.
        QCOMPARE(deviceA.verifySHA256Sign(sha256(data + "x"), sha256Signature), 0);
    }
};

// Provides main() without a GUI; the generated moc code has to come after the class it describes.
QTEST_GUILESS_MAIN(PublicKeyTest)
#include "tst_publickey.moc"
