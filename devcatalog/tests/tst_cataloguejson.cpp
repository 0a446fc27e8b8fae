// Catalogue documents: refused documents, entry fields, identifiers that must
// stay below the base, and signed catalogue files.
#include "CSignedJsonLoader.h"
#include "Files.h"
#include "R7BuiltInKeys.h"
#include "R7DeviceDescriptionCatalog.h"
#include "catalogue.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using testkit::TestKey;

namespace {

constexpr quint64 Base = R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE;

// Text that is not JSON gives a null document, so tests that need a readable one check isNull()
// first.
QJsonDocument parse(const QByteArray &text)
{
    return QJsonDocument::fromJson(text);
}

// The built-in rows of a catalogue are exactly those of a new one.
bool builtInRowsUnchanged(const R7DeviceDescriptionCatalog &catalog)
{
    const R7DeviceDescriptionCatalog fresh;
    // The highest built-in type is 200; going on to 300 also catches a row that appeared where
    // none belongs.
    for (quint64 type = 0; type <= 300; ++type) {
        // Presence is compared first, because value() returns a default description for an absent
        // row and would hide the difference.
        if (catalog.contains(Base + type) != fresh.contains(Base + type))
            return false;
        const R7DeviceDescription a = catalog.value(Base + type);
        const R7DeviceDescription b = fresh.value(Base + type);
        // Built-in rows carry no key, so a valid one means that a loaded key has leaked into them.
        if (a.flags() != b.flags() || a.deviceType() != b.deviceType() || a.eclayout() != b.eclayout()
            || a.fmlayout() != b.fmlayout() || a.isVirtual() != b.isVirtual() || a.displayName() != b.displayName()
            || a.brand() != b.brand() || a.trivialType() != b.trivialType() || a.key().validKey())
            return false;
    }
    return true;
}

// The name is pasted in unescaped, so it must not contain quotes or backslashes.
QByteArray maker0Key(const char *name)
{
    return QByteArray(R"({"name":")") + name + R"(","modulus":")" + testkit::modulusHex(TestKey::Maker0).toLatin1()
        + R"(","exponent":")" + testkit::exponentHex(TestKey::Maker0).toLatin1() + "\"}";
}

// Tests the key by using it: a digest signed with the Maker0 test key has to verify with the key
// of the description.
bool keyVerifiesMaker0(const R7DeviceDescription &d)
{
    const QByteArray digest = QCryptographicHash::hash("paragon", QCryptographicHash::Sha1);
    PublicKey key = d.key();
    return key.verifySHASign(digest, testkit::signDigest(TestKey::Maker0, QCryptographicHash::Sha1, digest)) != 0;
}

} // namespace

// Each test builds its own catalogue, so the tests share no state and can run in any order.
class CatalogueJsonTest : public QObject
{
    Q_OBJECT
private slots:
    void refusedDocuments_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not JSON") << QByteArray("{");
        // Not an empty document, yet object() gives nothing for it, so it is refused although the
        // entry inside is well formed.
        QTest::newRow("array") << QByteArray(R"([{"deviceType":5,"fmLayout":1}])");
        QTest::newRow("empty object") << QByteArray("{}");
        // In this row and the next, one required name is missing and the other part is good, which
        // shows that neither is read alone.
        QTest::newRow("no publickeys") << QByteArray(R"({"ejournals":[{"deviceType":5,"fmLayout":1}]})");
        QTest::newRow("no ejournals") << QByteArray(R"({"publickeys":[)" + maker0Key("travek") + "]}");
    }
    void refusedDocuments()
    {
        QFETCH(QByteArray, text);
        R7DeviceDescriptionCatalog catalog;
        QJsonDocument doc = parse(text);
        QVERIFY(!catalog.loadFromJson(&doc));
        // Type 5 is the one used in the rows above; finding it would mean that entries were stored
        // before the refusal.
        QVERIFY(!catalog.contains(5));
        QVERIFY(!catalog.value(Base).key().validKey());
        QVERIFY(builtInRowsUnchanged(catalog));
    }

    // A null pointer is a case of its own, apart from the null document that unreadable text
    // gives.
    void nullDocumentRefused()
    {
        R7DeviceDescriptionCatalog catalog;
        QVERIFY(!catalog.loadFromJson(nullptr));
        QVERIFY(builtInRowsUnchanged(catalog));
    }

    void minimalEntry()
    {
        R7DeviceDescriptionCatalog catalog;
        // An empty "publickeys" array is enough, as only its presence is required. Type 104 also
        // exists among the built-in rows, so the test can tell the two identifiers apart.
        QJsonDocument doc = parse(R"({"publickeys":[],"ejournals":[{"deviceType":104,"fmLayout":1}]})");
        QVERIFY(catalog.loadFromJson(&doc));
        QVERIFY(catalog.contains(104));
        const R7DeviceDescription d = catalog.value(104);
        QCOMPARE(d.deviceType(), 104u);
        // The "fmLayout" of the document ends up as the journal layout, and the fiscal-memory
        // layout stays 0.
        QCOMPARE(d.eclayout(), 1u);
        QCOMPARE(d.fmlayout(), 0u);
        QVERIFY(!d.isVirtual());
        QVERIFY(!d.isOnline());
        QCOMPARE(d.flags(), quint64(0));
        // No key was loaded, so the default key name leads to an empty key.
        QVERIFY(!d.key().validKey());
        // The built-in row of the same type is another entry, untouched.
        QCOMPARE(catalog.value(Base + 104).displayName(), QStringLiteral("Kavel Online 1.01"));
        QVERIFY(builtInRowsUnchanged(catalog));
    }

    // The rows sit on both sides of the limits. 4294967295 is the largest type; 4294967296 equals
    // the base and would hit the built-in row of type 0. In the refused rows the id column is not
    // used.
    void deviceTypes_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<quint64>("id");
        QTest::newRow("104") << QByteArray("104") << true << quint64(104);
        QTest::newRow("0") << QByteArray("0") << true << quint64(0);
        QTest::newRow("largest") << QByteArray("4294967295") << true << quint64(0xFFFFFFFF);
        QTest::newRow("104.0") << QByteArray("104.0") << true << quint64(104);
        QTest::newRow("negative") << QByteArray("-1") << false << quint64(0);
        QTest::newRow("too large") << QByteArray("4294967296") << false << quint64(0);
        QTest::newRow("fraction") << QByteArray("1.5") << false << quint64(0);
        QTest::newRow("string") << QByteArray("\"104\"") << false << quint64(0);
        QTest::newRow("null") << QByteArray("null") << false << quint64(0);
        QTest::newRow("huge") << QByteArray("1e300") << false << quint64(0);
    }
    void deviceTypes()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, stored);
        QFETCH(quint64, id);
        R7DeviceDescriptionCatalog catalog;
        // The value is pasted in as raw JSON, so the string row brings its own quotes.
        QJsonDocument doc = parse(R"({"publickeys":[],"ejournals":[{"deviceType":)" + value
                                  + R"(,"fmLayout":1,"comment":"wczytany"}]})");
        // Makes sure that a type is refused by the catalogue and not lost to a parse error.
        QVERIFY(!doc.isNull());
        // Loading succeeds even when the only entry is skipped.
        QVERIFY(catalog.loadFromJson(&doc));
        // These are the places where a careless conversion would land: 0 for null or a string, 1
        // for 1.5, and 0xFFFFFFFF for -1.
        for (quint64 probe : { quint64(0), quint64(1), quint64(104), quint64(0xFFFFFFFF) }) {
            const bool expected = stored && probe == id;
            QCOMPARE(catalog.contains(probe), expected);
        }
        if (stored)
            QCOMPARE(catalog.value(id).comment(), QStringLiteral("wczytany"));
        QVERIFY(builtInRowsUnchanged(catalog));
    }

    void entryFields()
    {
        R7DeviceDescriptionCatalog catalog;
        // One document mixes good elements with damaged ones, to show that a bad element affects
        // only itself. Among the keys, the one without an exponent and the bare 7 are to be
        // skipped.
        QJsonDocument doc = parse(R"({"publickeys":[)" + maker0Key("travek") + "," + maker0Key("inny")
                                  + R"(,{"name":"bez wykładnika","modulus":"C0FFEE"},7],
            "ejournals":[
              {"deviceType":1,"fmLayout":2,"online":true,"comment":"zażółć",
               "flags":["FLAG_PHARMACY_EX","FLAG_DEV_HOMOL_2015","NOPE",5,"flag_dev_homol_2015"]},
              {"deviceType":2,"fmLayout":1.5,"online":"yes","flags":"FLAG_PHARMACY_EX","publickey":"inny"},
              {"deviceType":3,"fmLayout":1,"publickey":"bez wykładnika",
               "flags":["FLAG_DEV_HOMOL_2015","FLAG_DEV_BILET_ZAGRAN","FLAG_DEV_SHORT_ELEKTRON","FLAG_PRINT_DATA_FISK",
                        "FLAG_NO_VAT_CHANGE_BEFORE_SUMMARY","FLAG_UNIQ_ENCODED","FLAG_PERIOD_PODSUMOWANIE","FLAG_PHARMACY_EX"]},
              {"deviceType":4},
              {"fmLayout":1},
              "not an object",
              {"deviceType":6,"fmLayout":0,"comment":"pierwszy"},
              {"deviceType":6,"fmLayout":1,"comment":"drugi"}
            ]})");
        QVERIFY(!doc.isNull());
        QVERIFY(catalog.loadFromJson(&doc));

        const R7DeviceDescription one = catalog.value(1);
        // 0x80 | 0x01: the unknown name, the number and the lower-case spelling add nothing.
        QCOMPARE(one.flags(), quint64(0x81));
        QVERIFY(one.isOnline());
        QCOMPARE(one.eclayout(), 2u);
        QCOMPARE(one.fmlayout(), 0u);
        QVERIFY(!one.isVirtual());
        QCOMPARE(one.comment(), QStringLiteral("zażółć"));
        QVERIFY(keyVerifiesMaker0(one)); // the default key name "travek"

        // Wrong types in the fields do not drop this entry; each falls back to its default: layout
        // 1.5 to 0, "yes" to false, and flags given as a string to 0.
        const R7DeviceDescription two = catalog.value(2);
        QCOMPARE(two.eclayout(), 0u);
        QVERIFY(!two.isOnline());
        QCOMPARE(two.flags(), quint64(0));
        QVERIFY(keyVerifiesMaker0(two));

        const R7DeviceDescription three = catalog.value(3);
        // All eight names together fill the low byte.
        QCOMPARE(three.flags(), quint64(0xFF));
        // The key this entry names was skipped for lack of an exponent, so the lookup gave an
        // empty one.
        QVERIFY(!three.key().validKey());

        // This entry has no "fmLayout".
        QVERIFY(!catalog.contains(4));
        // Of two entries with one type, the later replaces the earlier as a whole.
        QCOMPARE(catalog.value(6).comment(), QStringLiteral("drugi"));
        QCOMPARE(catalog.value(6).eclayout(), 1u);
        // publicKey() would insert an empty key for an absent name, so only validKey() shows that
        // this one was loaded.
        QVERIFY(catalog.publicKey(QStringLiteral("inny")).validKey());
        QVERIFY(builtInRowsUnchanged(catalog));
    }

    void keysNotAnArray()
    {
        R7DeviceDescriptionCatalog catalog;
        // "publickeys" is present but is an object, which reads as an empty array; the entries
        // still load, with an empty key.
        QJsonDocument doc = parse(R"({"publickeys":{"travek":1},"ejournals":[{"deviceType":9,"fmLayout":1}]})");
        QVERIFY(catalog.loadFromJson(&doc));
        QVERIFY(catalog.contains(9));
        QVERIFY(!catalog.value(9).key().validKey());
    }

    void fileMadeWithGzipAndOpenssl()
    {
        const QString path = testkit::sourceDir() + QStringLiteral("/utils/tests/data/catalogue/catalogue.json.gz");
        // The test catalogue key is passed in here, so this test needs no skip for other built-in
        // key sets, as signedFileTexts does.
        CSignedJsonLoader loader(path, nullptr, testkit::publicKeyPem(TestKey::Catalogue));
        QVERIFY(loader.load());
        R7DeviceDescriptionCatalog catalog;
        QVERIFY(catalog.loadFromJson(&loader.getDocument()));
        const R7DeviceDescription kavel = catalog.value(104);
        QVERIFY(kavel.isOnline());
        // 0x20 | 0x01, that is FLAG_UNIQ_ENCODED and FLAG_DEV_HOMOL_2015.
        QCOMPARE(kavel.flags(), quint64(0x21));
        QCOMPARE(kavel.comment(), QStringLiteral("Kavel, dziennik w wersji 1"));
        QVERIFY(keyVerifiesMaker0(kavel));
        QCOMPARE(catalog.value(3).flags(), quint64(0x80));
        // Valid but not Maker0's: together the two checks show that the entries of one file can
        // carry different keys.
        QVERIFY(catalog.value(3).key().validKey());
        QVERIFY(!keyVerifiesMaker0(catalog.value(3)));
        QCOMPARE(catalog.value(0xFFFFFFFF).eclayout(), 2u);
        // This is where type 0xFFFFFFFF would land if it were sign-extended to 64 bits.
        QVERIFY(!catalog.contains(0xFFFFFFFFFFFFFFFFULL));
        QVERIFY(builtInRowsUnchanged(catalog));
    }

    void signedFileTexts()
    {
        QTemporaryDir dir;
        R7DeviceDescriptionCatalog catalog;
        QString error = QStringLiteral("untouched");

        testkit::SignedCatalogueOptions noSignature;
        noSignature.noSignatureFile = true;
        const QString unsigned_ = testkit::writeSignedCatalogue(dir.path(), "a.json.gz", "{}", noSignature);
        // Comes before the skip below because a missing signature file fails with any built-in
        // key. The 1 that ends the expected text is the loader's error code.
        QVERIFY(!catalog.loadFromSignedJson(unsigned_, error));
        QCOMPARE(error, QStringLiteral("Błąd weryfikacji sygnatur plików instalacji. Aplikacja zostanie zakończona. "
                                       "Kod serwisowy: 1"));

        if (!R7BuiltInKeys::isDemoKeySet())
            QSKIP("needs the TEST ONLY catalogue key built in");
        // The signature is good but "publickeys" is missing, so the failure comes from
        // loadFromJson and gives the other text.
        const QString noArrays = testkit::writeSignedCatalogue(dir.path(), "b.json.gz", R"({"ejournals":[]})");
        QVERIFY(!catalog.loadFromSignedJson(noArrays, error));
        QCOMPARE(error, QStringLiteral("Błąd ładowania plików danych aplikacji. Aplikacja zostanie zakończona. "
                                       "Zbiór: Katalog urządzeń"));

        // error still holds the last failure text; it is set again to show that a successful load
        // leaves it alone.
        error = QStringLiteral("untouched");
        const QString good = testkit::writeSignedCatalogue(
            dir.path(), "c.json.gz", R"({"publickeys":[],"ejournals":[{"deviceType":77,"fmLayout":1}]})");
        QVERIFY(catalog.loadFromSignedJson(good, error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QVERIFY(catalog.contains(77));
        QVERIFY(builtInRowsUnchanged(catalog));
    }
};

// The guiless main runs the tests without a window system. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(CatalogueJsonTest)
#include "tst_cataloguejson.moc"
