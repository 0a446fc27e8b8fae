// The handler hashes what the device signed: an independent python
// recomputation (engine/tests/text_hash_oracle.py) of every document's hash
// source, openssl's check of every 't' against it, and the chain links it
// finds broken compared with the handler's records and errors.
#include "FiscalDumpRig.h"

#include "Files.h"
#include "Process.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace testkit;
using namespace fiscaldumptest;

// Each test builds a virtual device from a DeviceSpec, writes it as a file tree for an external
// script, and lets the handler read the same device. The script's tab-separated output becomes an
// OracleRun, which the tests compare with the handler's chain, document by document, or with its
// error count. The oracle's `ok` is checked before its results are used, so a failed script run is
// reported with its error text.
Q_DECLARE_METATYPE(testkit::DeviceSpec)

namespace {

struct OracleDoc
{
    QString form; // text, bytes or none
    // Empty when the script printed "-" in place of a hex digest.
    QByteArray digest;
    QString source;
};

struct OracleRun
{
    bool ok = false;
    QString error;
    QMap<QString, OracleDoc> docs; // by entry
    // Keyed by entry like docs; true only for the verdict "OK".
    QMap<QString, bool> signatures;
    // File numbers, not entries.
    QSet<int> broken;
};

// The tree lives in a temporary directory that goes away on return, so everything the caller needs
// is copied into the result. With an empty pubkeyPem the --pubkey option is left out; the link
// test does this, as it reads only `broken`.
OracleRun runOracle(const DeviceBuilder &device, const QString &pubkeyPem)
{
    OracleRun run;
    QTemporaryDir dir;
    if (!device.writeTree(dir.path(), CacheLayout)) {
        run.error = QStringLiteral("tree not written");
        return run;
    }
    QStringList args { sourceDir() + QStringLiteral("/engine/tests/text_hash_oracle.py"), QStringLiteral("--uniq"),
                       device.uniq() };
    if (!pubkeyPem.isEmpty())
        args << QStringLiteral("--pubkey") << pubkeyPem;
    args << dir.path();
    const ProcessResult r = runProcess(QStringLiteral("python3"), args);
    if (r.exitCode != 0) {
        run.error = QString::fromLocal8Bit(r.err);
        return run;
    }
    // The first field selects the record and the size checks guard the indexes after it; other
    // lines are skipped. For example, the fields DOC, path, none, -, source give docs[path] the
    // form "none" and an empty digest.
    for (const QString &line : QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.value(0) == QLatin1String("DOC") && f.size() >= 5)
            run.docs.insert(f[1], { f[2], f[3] == QLatin1String("-") ? QByteArray() : QByteArray::fromHex(f[3].toLatin1()), f[4] });
        else if (f.value(0) == QLatin1String("SIG") && f.size() >= 3)
            run.signatures.insert(f[1], f[2] == QLatin1String("OK"));
        else if (f.value(0) == QLatin1String("BROKEN") && f.size() >= 2)
            run.broken.insert(f[1].toInt());
    }
    run.ok = true;
    return run;
}

// The file lies inside dir, so the caller must keep dir alive until the script has run.
QString devicePublicKeyPem(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("device-a.pem"));
    writeWholeFile(path, publicKeyPem(TestKey::DeviceA));
    return path;
}

} // namespace

class FiscalDumpOracleTest : public QObject
{
    Q_OBJECT

private:
    // Handlers get a pointer to this catalogue; as a member it outlives the ones local to each
    // test.
    R7DeviceDescriptionCatalog m_catalog;

private slots:
    void textHashesAgree_data()
    {
        QTest::addColumn<DeviceSpec>("spec");
        QTest::newRow("standard") << DeviceBuilder::standardVirtual();
        DeviceSpec blank = DeviceBuilder::standardVirtual();
        blank.uniq = QByteArrayLiteral("ABC 1234567890");
        QTest::newRow("uniq with a blank") << blank;
        DeviceSpec legacy = DeviceBuilder::standardVirtual();
        legacy.legacyLittleEndian = true;
        QTest::newRow("legacy little-endian KEY.SIG") << legacy;
    }

    void textHashesAgree()
    {
        QFETCH(DeviceSpec, spec);
        const DeviceBuilder device(spec);
        QTemporaryDir keys;
        const OracleRun oracle = runOracle(device, devicePublicKeyPem(keys));
        QVERIFY2(oracle.ok, qPrintable(oracle.error));
        const auto handler = build(device, &m_catalog);
        // Equal counts, together with the look-up of each path below, show that neither side has a
        // document the other lacks, as long as the handler's paths are distinct.
        QCOMPARE(handler->chainSize(), oracle.docs.size());
        int texts = 0;
        for (int i = 0; i < handler->chainSize(); ++i) {
            const R7KELFiscalDumpHandler::ChainInfo info = handler->chainAt(i);
            QVERIFY2(oracle.docs.contains(info.path), qPrintable(info.path));
            const OracleDoc &doc = oracle.docs[info.path];
            // A document without a hash source must leave the handler's digest empty, not merely
            // different.
            if (doc.form == QLatin1String("none"))
                QVERIFY2(info.sha4sig.isEmpty(), qPrintable(info.path));
            else
                QVERIFY2(info.sha4sig == doc.digest, qPrintable(info.path + QLatin1Char(' ') + doc.source));
            if (doc.form == QLatin1String("text"))
                ++texts;
            // Types 257 and 258 are exempt from this check. For the others value() gives false
            // when the entry has no SIG line, so a missing verdict fails just like a bad one.
            if (info.type != 257 && info.type != 258)
                QVERIFY2(oracle.signatures.value(info.path), qPrintable(info.path));
        }
        // Fiscalisation, daily reports, cancelled receipts and non-fiscal documents.
        QVERIFY(texts >= 20);
        QVERIFY(oracle.broken.isEmpty());
    }

    void onlyTheTargetedLinkBreaks_data()
    {
        QTest::addColumn<DeviceSpec>("spec");
        QTest::addColumn<QList<int>>("broken");
        const DeviceBuilder standard(DeviceBuilder::standardVirtual());
        const BuiltDocument receipt = nthDocument(standard, 258, false, 2);
        const BuiltDocument daily = nthDocument(standard, 256, false, 1);
        const BuiltDocument nextDaily = nthDocument(standard, 256, false, 2);
        // The target's volume and number come from the untampered device, so the tampered one must
        // keep the same numbering. Each row starts from a new standard spec and carries a single
        // tamper.
        const auto tampered = [](Tamper kind, const BuiltDocument &d) {
            DeviceSpec spec = DeviceBuilder::standardVirtual();
            spec.tampers = { TamperSwitch::document(kind, d.volume, d.fileNo) };
            return spec;
        };
        QTest::newRow("WrongPrevSha") << tampered(Tamper::WrongPrevSha, receipt) << QList<int> { receipt.fileNo };
        QTest::newRow("PrevMissing") << tampered(Tamper::PrevMissing, receipt) << QList<int> { receipt.fileNo };
        // Damage to one daily report shows up at two numbers, its own and that of the next daily
        // report.
        QTest::newRow("WrongM") << tampered(Tamper::WrongM, daily) << QList<int> { daily.fileNo, nextDaily.fileNo };
    }

    void onlyTheTargetedLinkBreaks()
    {
        QFETCH(DeviceSpec, spec);
        QFETCH(QList<int>, broken);
        const DeviceBuilder device(spec);
        const OracleRun oracle = runOracle(device, QString());
        QVERIFY2(oracle.ok, qPrintable(oracle.error));
        // The set ignores order and duplicates, but the error count below uses the list's size, so
        // a row must not name a number twice.
        QCOMPARE(oracle.broken, QSet<int>(broken.begin(), broken.end()));
        // The handler reports one error per broken link (their texts: tst_fiscaldumphandler).
        const auto handler = build(device, &m_catalog);
        // verify() returns true even though links are broken; the findings have to be read from
        // errors().
        QVERIFY(handler->verify());
        QCOMPARE(handler->errors().size(), broken.size());
    }
};

QTEST_GUILESS_MAIN(FiscalDumpOracleTest)
#include "tst_fiscaldumporacle.moc"
