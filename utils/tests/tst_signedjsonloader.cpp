// Signed, compressed JSON files: every error code that can arise, the bounds
// on both sides of the decompression, and a file made with gzip and openssl.
#include "CSignedJsonLoader.h"
#include "Files.h"
#include "R7BuiltInKeys.h"
#include "catalogue.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using testkit::SignedCatalogueOptions;
using testkit::TestKey;

// Lets the struct travel through QVariant, which the test table's columns and QFETCH use. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(SignedCatalogueOptions)

namespace {

const QByteArray Json = R"({"publickeys":[],"ejournals":[{"deviceType":104,"fmLayout":1}]})";

// Starts from the defaults and applies one change, so that a table row can state its deviation
// within a single expression.
SignedCatalogueOptions options(const std::function<void(SignedCatalogueOptions &)> &change)
{
    SignedCatalogueOptions o;
    change(o);
    return o;
}

QByteArray catalogueKey()
{
    return testkit::publicKeyPem(TestKey::Catalogue);
}

} // namespace

// Most tests write a catalogue and its signature into a temporary directory, load it and compare
// getError() with a number. The numbers expected here are 1 for no signature file, 2 for one too
// large, 4 for a data file missing or too large, 5 for an unusable key, 6 for a signature that
// does not match, 8 for data that does not decompress and 9 for a result that is not an acceptable
// document.
class SignedJsonLoaderTest : public QObject
{
    Q_OBJECT
private slots:
    void writtenFiles_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<SignedCatalogueOptions>("writeOptions");
        QTest::addColumn<int>("error");

        QTest::newRow("valid") << "catalogue.json.gz" << Json << SignedCatalogueOptions() << 0;
        // The signature file is found from the data file's name, as c.sign goes with c.json.gz
        // below; here the writer and the loader must agree on a name with more dots.
        QTest::newRow("name with several dots") << "x.y.z" << Json << SignedCatalogueOptions() << 0;
        QTest::newRow("no signature file") << "catalogue.json.gz" << Json
                                           << options([](SignedCatalogueOptions &o) { o.noSignatureFile = true; }) << 1;
        QTest::newRow("signature 131073 bytes") << "catalogue.json.gz" << Json << options([](SignedCatalogueOptions &o) {
            o.junkSignatureSize = 131073;
        }) << 2;
        // 131072 bytes (128 KiB) is the largest size let through, so the junk gets as far as the
        // signature check and fails there with 6 instead of 2.
        QTest::newRow("signature 131072 bytes") << "catalogue.json.gz" << Json << options([](SignedCatalogueOptions &o) {
            o.junkSignatureSize = 131072;
        }) << 6;
        // The file exists, so this is not error 1: an empty signature counts as one that does not
        // match.
        QTest::newRow("signature empty") << "catalogue.json.gz" << Json
                                         << options([](SignedCatalogueOptions &o) { o.junkSignatureSize = 0; }) << 6;
        // The signature must cover the stored, compressed bytes; one made over the JSON text
        // itself is refused.
        QTest::newRow("signed uncompressed bytes") << "catalogue.json.gz" << Json << options([](SignedCatalogueOptions &o) {
            o.signUncompressed = true;
        }) << 6;
        QTest::newRow("signed by another key") << "catalogue.json.gz" << Json << options([](SignedCatalogueOptions &o) {
            o.signingKey = TestKey::DeviceB;
        }) << 6;
        // The signature matches the plain bytes, so the failure comes from the decompression step.
        QTest::newRow("plain JSON, valid signature") << "catalogue.json" << Json << options([](SignedCatalogueOptions &o) {
            o.storeUncompressed = true;
        }) << 8;
        QTest::newRow("not JSON") << "catalogue.json.gz" << QByteArray("this is not JSON") << SignedCatalogueOptions() << 9;
        QTest::newRow("empty text") << "catalogue.json.gz" << QByteArray() << SignedCatalogueOptions() << 9;
        // Zeros compress to far less than the limit on the stored file, so it is the decompressed
        // size that is tested. The code is the same as for text that is not JSON.
        QTest::newRow("65 MiB decompressed") << "catalogue.json.gz" << QByteArray() << options([](SignedCatalogueOptions &o) {
            o.zeroPayloadSize = 65 * 1024 * 1024;
        }) << 9;
    }
    void writtenFiles()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, json);
        QFETCH(SignedCatalogueOptions, writeOptions);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString path = testkit::writeSignedCatalogue(dir.path(), fileName, json, writeOptions);
        QVERIFY(!path.isEmpty());
        CSignedJsonLoader loader(path, nullptr, catalogueKey());
        QCOMPARE(loader.load(), error == 0);
        QCOMPARE(loader.getError(), error);
        if (error == 0)
            QCOMPARE(loader.getDocument(), QJsonDocument::fromJson(json));
        else
            QVERIFY(loader.getDocument().isNull());
    }

    void validSignatureWithTrailingBytesFails()
    {
        QTemporaryDir dir;
        const QString path = testkit::writeSignedCatalogue(dir.path(), "c.json.gz", Json);
        const QString signPath = dir.filePath("c.sign");
        // The whole file has to be the signature: a good one followed by a single extra byte must
        // not pass.
        QVERIFY(testkit::writeWholeFile(signPath, testkit::readWholeFile(signPath) + "x"));
        CSignedJsonLoader loader(path, nullptr, catalogueKey());
        QVERIFY(!loader.load());
        QCOMPARE(loader.getError(), 6);
    }

    void unreadableDataFile()
    {
        QTemporaryDir dir;
        // A signature file is present, so the failure is the data file's.
        const QString path = testkit::writeSignedCatalogue(dir.path(), "c.json.gz", Json);
        QVERIFY(QFile::remove(path));
        CSignedJsonLoader missing(path, nullptr, catalogueKey());
        QVERIFY(!missing.load());
        QCOMPARE(missing.getError(), 4);

        // Over 16 MiB: refused before it is read, whatever its signature.
        QFile big(path);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // The old signature cannot match these 17 MiB, so checking it would give 6; getting 4
        // shows that the size is tested first.
        QVERIFY(big.resize(17 * 1024 * 1024));
        big.close();
        CSignedJsonLoader oversized(path, nullptr, catalogueKey());
        QVERIFY(!oversized.load());
        QCOMPARE(oversized.getError(), 4);
    }

    void truncatedGzipNeverGivesPartialDocument()
    {
        QTemporaryDir dir;
        // The brackets close at the very end, so no shorter piece of this text is valid JSON, and
        // a partly decompressed file cannot pass for a complete one.
        QByteArray json = "{\"publickeys\":[],\"ejournals\":[" + QByteArray(4000, ' ') + "]}";
        const QByteArray gz = testkit::gzipBytes(json);
        SignedCatalogueOptions o;
        // The payload is gzip data already and must be stored as it is, not compressed again.
        o.storeUncompressed = true;
        // Starts with an empty file and cuts at every third byte; the complete file is never among
        // the cases.
        for (int keep = 0; keep < gz.size(); keep += 3) {
            // Signed as stored, so the decompression of hostile bytes is reached.
            o.payload = gz.left(keep);
            const QString path = testkit::writeSignedCatalogue(dir.path(), "t.json.gz", {}, o);
            CSignedJsonLoader loader(path, nullptr, catalogueKey());
            // Cut only the trailer, the text is whole: loading it is fine.
            if (loader.load()) {
                // A gzip file ends in eight bytes of checksum and length. With just those cut the
                // text can come out complete, and then it must equal the original.
                QCOMPARE(loader.getDocument(), QJsonDocument::fromJson(json));
                continue;
            }
            // 8 when the decompression itself reports the cut, 9 when the text that came out does
            // not parse.
            QVERIFY2(loader.getError() == 8 || loader.getError() == 9, qPrintable(QString::number(keep)));
        }
    }

    void badKeys_data()
    {
        QTest::addColumn<QByteArray>("key");
        const QByteArray pem = catalogueKey();
        QTest::newRow("garbage") << QByteArray("not a key");
        QTest::newRow("truncated PEM") << pem.left(pem.size() / 2);
        // Keeps the header and the whole Base64 body, so the missing end line is the sole defect.
        QTest::newRow("PEM without end") << pem.left(pem.indexOf("-----END"));
    }
    void badKeys()
    {
        QFETCH(QByteArray, key);
        QTemporaryDir dir;
        const QString path = testkit::writeSignedCatalogue(dir.path(), "c.json.gz", Json);
        CSignedJsonLoader loader(path, nullptr, key);
        QVERIFY(!loader.load());
        QCOMPARE(loader.getError(), 5);
    }

    void failedLoadKeepsDocumentAndSuccessKeepsCode()
    {
        QTemporaryDir dir;
        const QString path = testkit::writeSignedCatalogue(dir.path(), "c.json.gz", Json);
        CSignedJsonLoader loader(path, nullptr, catalogueKey());
        QCOMPARE(loader.getError(), 0);
        QVERIFY(loader.load());
        const QJsonDocument first = loader.getDocument();

        // The file is replaced by one signed with another key.
        SignedCatalogueOptions forged;
        forged.signingKey = TestKey::DeviceB;
        // The content differs from the first file's, so the comparison below would notice if the
        // refused document had replaced the loaded one.
        testkit::writeSignedCatalogue(dir.path(), "c.json.gz", R"({"publickeys":[],"ejournals":[]})", forged);
        QVERIFY(!loader.load());
        QCOMPARE(loader.getError(), 6);
        QCOMPARE(loader.getDocument(), first);

        testkit::writeSignedCatalogue(dir.path(), "c.json.gz", Json);
        QVERIFY(loader.load());
        // A successful load does not reset the code, which is still 6 from the attempt before.
        // Callers must go by what load() returns and read getError() only after a failure.
        QCOMPARE(loader.getError(), 6);
    }

    void builtInKeyByDefault()
    {
        QTemporaryDir dir;
        const QString path = testkit::writeSignedCatalogue(dir.path(), "c.json.gz", Json);
        CSignedJsonLoader loader(path);
        if (!R7BuiltInKeys::isDemoKeySet()) {
            // Runs before the skip, so a build with other keys still proves that it refuses a
            // catalogue signed with the test key.
            QVERIFY(!loader.load());
            QSKIP("the TEST ONLY catalogue key is not built in");
        }
        QVERIFY(loader.load());
    }

    void fileMadeWithGzipAndOpenssl()
    {
        const QString dir = testkit::sourceDir() + QStringLiteral("/utils/tests/data/catalogue/");
        // The compressed file, its signature and catalogue.json belong together: a change to one
        // means making the others again.
        CSignedJsonLoader loader(dir + "catalogue.json.gz", nullptr, catalogueKey());
        QVERIFY(loader.load());
        const QJsonDocument expected = QJsonDocument::fromJson(testkit::readWholeFile(dir + "catalogue.json"));
        // A missing or broken catalogue.json would parse to a null document; this reports it here
        // and not as a loader mismatch.
        QVERIFY(!expected.isNull());
        QCOMPARE(loader.getDocument(), expected);

        CSignedJsonLoader otherKey(dir + "catalogue.json.gz", nullptr, testkit::publicKeyPem(TestKey::DeviceA));
        QVERIFY(!otherKey.load());
        QCOMPARE(otherKey.getError(), 6);
    }
};

QTEST_GUILESS_MAIN(SignedJsonLoaderTest)
#include "tst_signedjsonloader.moc"
