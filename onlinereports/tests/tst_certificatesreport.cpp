// The certificates report: a golden text of two certificates (an unknown type
// and a 100-byte one in five lines), the four-line notice of an empty store,
// the running number in offset order and the width forced to 40.

#include "R7OnlineCertificatesReportFM.h"

#include "GoldenText.h"
#include "ReportRig.h"
#include "ReportRun.h"

#include "R7StringFormatter.h"

#include <QtTest>

using namespace reportrig;
using testkit::FmBuilder;

namespace {

// Gives n bytes counting up from zero: for 100 they run from 0x00 to 0x63. Since each byte differs
// from its neighbours, a line of the dump that was cut, repeated or swapped would show up in the
// golden text.
QByteArray bytesUpTo(int n)
{
    QByteArray der;
    for (int i = 0; i < n; ++i)
        der.append(char(i));
    return der;
}

// Runs the report with default parameters. The width is what the caller asks for, not what the
// report uses, so emptyStore can pass 56 and still expect lines of 40.
Outcome runCertificates(R7fm &fm, int width = 40)
{
    R7KELReportParams params;
    return run(&R7OnlineCertificatesReportFM::generateCertificatesReport, params, fm, width);
}

} // namespace

class CertificatesReportTest : public QObject
{
    Q_OBJECT

private slots:
    void twoCertificates()
    {
        FmBuilder b(104, 1, 0x3d000);
        // certificate() returns the offset at which the entry was stored. The second starts at 8,
        // which is the 3 data bytes of the first plus 5 bytes that stand before them.
        QCOMPARE(b.certificate(12, QByteArray::fromHex("3001ab")), 0u);
        QCOMPARE(b.certificate(3, bytesUpTo(100)), 8u);
        b.fiscalization(utc(2024, 3, 1, 8), fiscalisation());
        // Declared before fm and so destroyed after it, which keeps the pointer handed to load()
        // valid as long as fm exists.
        R7DeviceDescriptionCatalog catalog;
        const auto fm = load(b, &catalog);
        // The caller's width does not stay: the report is laid out in 40 columns.
        R7OnlineCertificatesReportFM report;
        R7KELReportParams params;
        R7StringFormatter out;
        // A width other than 40 is needed here; starting from 40, the later check of out.width()
        // would prove nothing.
        out.setWidth(56);
        // Called directly instead of through runCertificates(), because the checks below need both
        // the formatter and the report object after the run.
        QCOMPARE(report.generateCertificatesReport(&params, fm.get(), &out), 0);
        QCOMPARE(out.width(), 40);
        R7_COMPARE_GOLDEN(out.lines(), golden::read(QStringLiteral("certificates_two.txt")));
        QCOMPARE(report.title(), QStringLiteral("RAPORT CERTYFIKATÓW Z PAMIĘCI FISKALNEJ"));
        QCOMPARE(report.subtitle(), QStringLiteral("Numer unikatowy: ABC 1234 5678"));
        QVERIFY(report.errorText().isEmpty());

        // The copy must carry the text gathered during the run, not just the fixed title.
        const R7OnlineCertificatesReportFM copy(report);
        QCOMPARE(copy.subtitle(), report.subtitle());
    }

    void emptyStore_data()
    {
        QTest::addColumn<QByteArray>("certDat");
        QTest::newRow("no file") << QByteArray();
        // 64 bytes of 0xFF hold no entry, so this row must end in the same notice as the empty
        // array above.
        QTest::newRow("erased flash only") << QByteArray(64, char(0xFF));
    }
    void emptyStore()
    {
        QFETCH(QByteArray, certDat);
        FmBuilder b(104, 1, 0x3d000);
        b.fiscalization(utc(2024, 3, 1, 8), fiscalisation());
        R7DeviceDescriptionCatalog catalog;
        // The memory is put together from the single images here, so that certDat can be swapped
        // while the other three still come from the builder.
        R7fm fm(b.recIdx(), b.recData(), certDat, b.ecrData(), &catalog);
        const Outcome o = runCertificates(fm, 56);
        QCOMPARE(o.result, 0);
        // Twenty pairs of two characters make 40 columns, although the caller asked for 56.
        const QString separator = QStringLiteral("- ").repeated(20);
        QCOMPARE(o.lines, QStringList({ separator, QStringLiteral("  W pamięci fiskalnej nie odnaleziono"),
                                        QStringLiteral("         żadnych certyfikatów."), separator }));
    }

    // A store read from a file with an empty slot and types in any order: the
    // running number follows the offsets, never the types.
    void runningNumberFollowsOffsets()
    {
        const QByteArray certDat = testkit::CertDatWriter(false)
                                       .entry(9, QByteArray(3, 'a'))
                                       .header(0xFF, 0)
                                       .entry(0, QByteArray(2, 'b'))
                                       .entry(200, QByteArray(1, 'c'))
                                       .erased(10)
                                       .bytes();
        FmBuilder b(104, 1, 0x3d000);
        b.fiscalization(utc(2024, 3, 1, 8), fiscalisation());
        R7DeviceDescriptionCatalog catalog;
        R7fm fm(b.recIdx(), b.recData(), certDat, b.ecrData(), &catalog);
        const Outcome o = runCertificates(fm);
        QStringList heads;
        // Keeps the two heading lines of each certificate and leaves out the data dump.
        // simplified() folds the padding between columns, so the comparison doesn't depend on
        // alignment.
        for (const QString &line : o.lines) {
            if (line.startsWith(QLatin1String("L.p.")) || line.startsWith(QLatin1String("Offset")))
                heads << line.simplified();
        }
        // With 5 bytes before the data, the first entry takes 0 to 7, the empty slot 8 to 12, the
        // second entry starts at 13 and the third at 13 + 5 + 2 = 20. The empty slot uses up space
        // but no running number. Type 200 has no name and is printed as its number.
        QCOMPARE(heads, QStringList({ "L.p. 1, Typ: E-Paragon", "Offset 0 Długość: 3", "L.p. 2, Typ: TLS Urządzenie",
                                      "Offset 13 Długość: 2", "L.p. 3, Typ: 200", "Offset 20 Długość: 1" }));
    }

    void nullPointersWriteNothing()
    {
        // A missing memory counts as nothing to do, not as a failure: the result is 0, as after a
        // full run, so a caller can't tell the two apart by the result.
        R7OnlineCertificatesReportFM report;
        R7StringFormatter out;
        QCOMPARE(report.generateCertificatesReport(nullptr, nullptr, &out), 0);
        QVERIFY(out.lines().isEmpty());
        QVERIFY(report.subtitle().isEmpty());
    }
};

QTEST_GUILESS_MAIN(CertificatesReportTest)
#include "tst_certificatesreport.moc"
