// The standard test device drawn as a person checked it: five of its documents
// (a receipt with a barcode, an invoice, a cancelled receipt, a daily report,
// a coupon with the logo and a QR code) give exactly their golden lines from
// the cache archive, and every barcode the device prints scans back, through
// ZXingReader, to the data its journal record holds as check_device.py reads
// it. The drawn pages are kept as pictures for a person to look at.
#include "DeviceBuilder.h"
#include "DocumentRig.h"
#include "Files.h"
#include "Process.h"
#include "R7CacheArchive.h"
#include "R7DeviceDescriptionCatalog.h"
#include "R7GuiTest.h"
#include "R7KelAppTestMain.h"
#include "ZXingDecode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// ZXingReader's name of each barcode kind of the journal's barcode records.
QString zxingFormat(int kind)
{
    switch (kind) {
    case 0:
    case 5:
        return QStringLiteral("Code128");
    case 1:
        return QStringLiteral("Aztec");
    case 2:
        return QStringLiteral("QRCode");
    case 3:
        return QStringLiteral("PDF417");
    case 4:
        return QStringLiteral("DataMatrix");
    default:
        return QStringLiteral("EAN13");
    }
}

// An EAN-13 symbol carries the twelve digits and their check digit.
QByteArray withCheckDigit(const QByteArray &twelve)
{
    int sum = 0;
    for (int i = 0; i < twelve.size(); ++i)
        sum += (twelve.at(i) - '0') * (i % 2 ? 3 : 1);
    return twelve + char('0' + (10 - sum % 10) % 10);
}

} // namespace

class StandardDocumentsTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_zip;
    R7CacheArchive m_archive;
    R7DeviceDescription m_device;

    void initCase() override
    {
        QVERIFY(m_dir.isValid());
        const testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
        m_zip = m_dir.filePath(QStringLiteral("cache"));
        QVERIFY(device.writeCacheZip(m_zip));
        QVERIFY(m_archive.open(m_zip));
        m_device = R7DeviceDescriptionCatalog().value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE
                                                      + quint64(device.deviceType()));
    }

    // One document of the archive as the document view draws it.
    docrig::Rendered render(const QString &entry)
    {
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(m_device.eclayout(), m_device.flags(), &m_archive,
                                                        QStringLiteral("Liberation Mono"));
        params.deviceDescription = m_device;
        params.documents = {{QStringLiteral("2024-03-04 08:00:00"), entry}};
        renderer.setParams(params);
        docrig::Rendered out;
        if (!renderer.loadDocument(0)) {
            out.error = renderer.lastError();
            return out;
        }
        out.ok = renderer.renderSingle(out.items, out.lines, false, 8.0, 0);
        return out;
    }

private slots:
    void fontsResolve() { DOCRIG_REQUIRE_FONTS(); }

    void goldenLines_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("golden");
        QTest::newRow("receipt with a barcode") << testkit::documentEntryName(1, 71) << "standard-receipt.txt";
        QTest::newRow("invoice") << testkit::documentEntryName(1, 66) << "standard-invoice.txt";
        QTest::newRow("cancelled receipt") << testkit::documentEntryName(1, 57) << "standard-cancelled.txt";
        QTest::newRow("daily report") << testkit::documentEntryName(1, 60) << "standard-daily.txt";
        QTest::newRow("coupon with logo and QR code") << testkit::documentEntryName(1, 69) << "standard-coupon.txt";
    }
    void goldenLines()
    {
        QFETCH(QString, entry);
        QFETCH(QString, golden);
        docrig::Rendered out = render(entry);
        QVERIFY2(out.ok, qPrintable(out.error));
        const QStringList actual = docrig::flatten(out.lines);
        // The lines as drawn, beside the picture, for the person who checks them.
        testkit::writeWholeFile(docrig::artefactPath(golden.chopped(4)).chopped(4) + QStringLiteral(".txt"),
                                actual.join(QLatin1Char('\n')).toUtf8() + '\n');
        QVERIFY(!docrig::saveDocumentPng(out.take(), golden.chopped(4), 1.5).isEmpty());
        const QStringList expected = docrig::golden(golden);
        QVERIFY2(actual == expected, qPrintable(golden + QStringLiteral(": ") + docrig::firstDifference(actual, expected)));
    }

    // Every barcode of the device, drawn in its document and photographed
    // around the barcode alone, gives back exactly the data of its record.
    void everyBarcodeScans()
    {
        const testkit::ProcessResult listed = testkit::runProcess(
            QStringLiteral("python3"),
            {testkit::sourceDir() + QStringLiteral("/testkit/tools/check_device.py"), QStringLiteral("--barcodes"), m_zip});
        QVERIFY2(listed.exitCode == 0, listed.err.constData());
        const QJsonObject documents = QJsonDocument::fromJson(listed.out).object();
        QSet<int> kinds;
        int scanned = 0;
        for (auto it = documents.begin(); it != documents.end(); ++it) {
            const QString entry = it.key();
            const QJsonArray codes = it.value().toArray();
            for (int k = 0; k < codes.size(); ++k) {
                const int kind = codes.at(k).toArray().at(0).toInt();
                QByteArray expected = codes.at(k).toArray().at(1).toString().toLatin1();
                if (kind == 6)
                    expected = withCheckDigit(expected);
                kinds.insert(kind);
                docrig::Rendered out = render(entry);
                QVERIFY2(out.ok, qPrintable(entry + QStringLiteral(": ") + out.error));
                const QList<QGraphicsItem *> items = out.take();
                QList<const QGraphicsItem *> barcodes;
                for (const QGraphicsItem *item : items) {
                    if (item->data(2).toBool())
                        barcodes << item;
                }
                const QString name = QStringLiteral("barcode-%1-%2").arg(QFileInfo(entry).baseName()).arg(k);
                // The scene takes every item over, also when the count is wrong.
                const QString png = docrig::saveItemRegionPng(items, barcodes.value(k, items.first()), name, 3.0);
                QCOMPARE(barcodes.size(), codes.size());
                const QVector<testkit::ZXingResult> found = testkit::zxingDecode({png}, zxingFormat(kind));
                QVERIFY2(found.size() == 1 && found.first().found, qPrintable(found.value(0).describe()));
                QVERIFY2(found.first().bytes == expected,
                         qPrintable(QStringLiteral("%1: read \"%2\", the record holds \"%3\"")
                                        .arg(entry, QString::fromLatin1(found.first().bytes),
                                             QString::fromLatin1(expected))));
                ++scanned;
            }
        }
        QCOMPARE(kinds, (QSet<int>{0, 1, 2, 3, 4, 5, 6}));
        QVERIFY(scanned >= 7);
    }
};

R7_KELAPP_TEST_MAIN(StandardDocumentsTest)
#include "tst_standarddocuments.moc"
