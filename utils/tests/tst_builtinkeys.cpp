// The built-in keys equal the key-set file the build was configured with,
// whichever set that is.
#include "PublicKey.h"
#include "R7BuiltInKeys.h"
#include "R7StaticRSAKey.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Reads the file again on each call. A file that cannot be opened, does not parse or holds no JSON
// object gives an empty object, which initTestCase() turns into a failure.
QJsonObject keySet()
{
    QFile file(qEnvironmentVariable("R7_KEYSET_FILE"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Strips the BEGIN and END lines, removes the line breaks and decodes the remaining Base64.
// simplified() first turns each run of white space into one space, so removing spaces is then
// enough.
QByteArray derOfPem(const QString &pem)
{
    QString body = pem;
    body.remove(QRegularExpression(QStringLiteral("-----[A-Z ]+-----")));
    return QByteArray::fromBase64(body.simplified().remove(QLatin1Char(' ')).toLatin1());
}

} // namespace

class BuiltInKeysTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("R7_KEYSET_FILE"),
                 "R7_KEYSET_FILE is not set: CTest sets it for this test (see the test's registration in CMake)");
        // A failure here stops the run before the other tests, where lookups in an empty object
        // would only give empty defaults to compare with.
        QVERIFY2(!keySet().isEmpty(), qPrintable(qEnvironmentVariable("R7_KEYSET_FILE")));
    }

    void makerKeysEqualKeySet_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("maker's own models") << 0;
        QTest::newRow("branded edition") << 1;
    }
    void makerKeysEqualKeySet()
    {
        QFETCH(int, index);
        const QJsonObject expected = keySet().value("maker_keys").toArray().at(index).toObject();
        const R7StaticRSAKey key(index);
        // The comparison is of text, so leading zero digits count: "010001" and "10001" would
        // differ. Only letter case is evened out, as toHex() writes lower case.
        QCOMPARE(QString::fromLatin1(key.n().toHex()), expected.value("modulus").toString().toLower());
        QCOMPARE(QString::fromLatin1(key.e().toHex()), expected.value("exponent").toString().toLower());
        // The built-in bytes are referenced, not copied.
        QCOMPARE(static_cast<const void *>(R7StaticRSAKey(index).n().constData()), static_cast<const void *>(key.n().constData()));
        // Callers make a PublicKey from the lower-case hex.
        QVERIFY(PublicKey(QString::fromLatin1(key.n().toHex()), QString::fromLatin1(key.e().toHex())).validKey());
    }

    void otherIndexesAreEmpty_data()
    {
        QTest::addColumn<int>("index");
        // The rows sit just above, just below and far outside the indexes 0 and 1 that hold keys.
        QTest::newRow("2") << 2;
        QTest::newRow("-1") << -1;
        QTest::newRow("large") << 20;
    }
    void otherIndexesAreEmpty()
    {
        QFETCH(int, index);
        const R7StaticRSAKey key(index);
        QVERIFY(key.n().isEmpty());
        QVERIFY(key.e().isEmpty());
        QVERIFY(R7StaticRSAKey().n().isEmpty());
    }

    void givenKeyIsKept()
    {
        const R7StaticRSAKey key(QByteArray::fromHex("c0ffee"), QByteArray::fromHex("010001"));
        R7StaticRSAKey copy = key;
        QCOMPARE(copy.n(), QByteArray::fromHex("c0ffee"));
        R7StaticRSAKey moved = std::move(copy);
        QCOMPARE(moved.e(), QByteArray::fromHex("010001"));
        // The object held bytes of its own until here; the assignment must replace them with the
        // built-in ones.
        moved = R7StaticRSAKey(0);
        QCOMPARE(moved.n(), R7StaticRSAKey(0).n());
    }

    void markerFollowsDemoFlag()
    {
        const bool demo = keySet().value("demo").toBool();
        QCOMPARE(R7BuiltInKeys::isDemoKeySet(), demo);
        QCOMPARE(R7BuiltInKeys::keySetMarker(), demo ? QStringLiteral("[TEST ONLY DEMO KEYS]") : QString());
    }

    void catalogueKeyAndRootsEqualKeySet()
    {
        const QJsonObject set = keySet();
        QCOMPARE(QString::fromLatin1(R7BuiltInKeys::catalogueKeyPem()), set.value("catalogue_key_pem").toString());
        const QJsonArray roots = set.value("maker_roots_pem").toArray();
        const QList<QByteArray> builtIn = R7BuiltInKeys::makerRootCertificates();
        // The sizes must match before the loop starts, because at(i) on a shorter built-in list
        // would be out of range.
        QCOMPARE(builtIn.size(), roots.size());
        for (int i = 0; i < roots.size(); ++i) {
            // 0x30 is the ASN.1 SEQUENCE tag that opens a DER certificate. The check also keeps
            // two empty arrays from passing as equal below.
            QVERIFY(builtIn.at(i).startsWith('\x30'));
            QCOMPARE(builtIn.at(i), derOfPem(roots.at(i).toString()));
        }
    }

    void demoMakerKeyVerifiesOpensslSignature()
    {
        // The stored signature belongs to the demo key at index 0, so with another key set the
        // test ends here as skipped.
        if (!R7BuiltInKeys::isDemoKeySet())
            QSKIP("needs the TEST ONLY demo key set built in");
        const QString dir = qEnvironmentVariable("R7_TEST_SOURCE_DIR") + QStringLiteral("/utils/tests/data/signatures/");
        QFile data(dir + "data.txt");
        QFile signature(dir + "data.maker0.sha1.sig");
        QVERIFY(data.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly));
        const R7StaticRSAKey maker(0);
        PublicKey key(QString::fromLatin1(maker.n().toHex()), QString::fromLatin1(maker.e().toHex()));
        // verifySHASign() gets the finished 20-byte SHA-1 digest, not the data itself, and must
        // return 1 for a match.
        QCOMPARE(key.verifySHASign(QCryptographicHash::hash(data.readAll(), QCryptographicHash::Sha1),
                                   signature.readAll()),
                 1);
    }
};

QTEST_GUILESS_MAIN(BuiltInKeysTest)
#include "tst_builtinkeys.moc"
