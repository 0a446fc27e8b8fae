// The sale-lines report run by the report worker: text and CSV files written
// while the report is made (equal to the hand-written golden files and to the
// report's unstreamed lines, for selections below and above one hand-over),
// the CSV read back by python's csv module, a write failure in the middle of
// the stream, and the PDF form in two wide columns.
#include "ReportWorkerRig.h"
#include "SaleLinesFixture.h"

#include "R7StringFormatter.h"
#include "SaleLinesReport.h"

#include "PdfTools.h"
#include "Process.h"
#include "R7GuiTest.h"
#include "R7KelAppTestMain.h"

#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>

using namespace workerrig;

namespace {

// Runs sale-line reports through the report worker and examines what reaches the disk. saleParams
// builds the job, run() carries it out and returns an Outcome, and the tests then read the target
// file or PDF back. unstreamed makes the reference lines from the same parameters without the
// worker, so a difference between the two points at the streaming or the file writing. Report type
// 5 is the full form and 7 the summary-only form. Each test works in its own temporary folder,
// which also lets it look for leftover files.
R7KELReportParams saleParams(int kind, int mode, int copies, const QString &target)
{
    R7KELReportParams p;
    p.reportType = kind;
    p.outputMode = mode;
    p.outputPath = target;
    p.uniqueNumber = QStringLiteral("ABC12345678901");
    p.setFontName(QStringLiteral("Liberation Mono"));
    // Each copy adds the five fixture rows, so 501 copies make 2 505 rows.
    for (int i = 0; i < copies; ++i)
        p.saleLines += salefix::fixture();
    return p;
}

// What the report makes of the same parameters in one piece.
QStringList unstreamed(R7KELReportParams p)
{
    R7StringFormatter formatter;
    // No sink is set, so the formatter keeps the whole report however many rows there are. Type 7
    // becomes the summaryOnly argument here.
    SaleLinesReport().generate(&p, &formatter, p.reportType == 7);
    return formatter.lines();
}

// Exit code 0 gives an empty string; otherwise the script's output and error text come back, for
// QVERIFY2 to print.
QString checkCsv(const QString &file)
{
    const testkit::ProcessResult r = testkit::runProcess(
        QStringLiteral("python3"), {testkit::sourceDir() + QStringLiteral("/engine/tests/shell/check_csv.py"), QStringLiteral("sale"), file});
    return r.exitCode == 0 ? QString() : QString::fromUtf8(r.out + r.err);
}

} // namespace

// In the Outcome, ready collects the end-of-job messages: a single empty string means success, a
// single text is the error shown to the user. Comparing the whole list also catches a job that
// reports its end twice.
class SaleLinesWorkerTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    void streamedFile_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QString>("golden");
        QTest::newRow("text, 5 lines") << 5 << 2 << 1 << "salelines-full.txt";
        QTest::newRow("summary, 5 lines") << 7 << 2 << 1 << "salelines-summary.txt";
        QTest::newRow("CSV, 5 lines") << 5 << 4 << 1 << "salelines.csv";
        // Rows with an empty golden name are compared with the unstreamed lines only.
        QTest::newRow("text, 10 lines") << 5 << 2 << 2 << QString();
        QTest::newRow("CSV, 10 lines") << 5 << 4 << 2 << QString();
        // 2 505 rows pass the 1 000-row hand-over twice and leave 505 for the end, so the file is
        // put together from streamed pieces and a remainder.
        QTest::newRow("text, 2 505 lines") << 5 << 2 << 501 << QString();
        QTest::newRow("summary, 2 505 lines") << 7 << 2 << 501 << QString();
        QTest::newRow("CSV, 2 505 lines") << 5 << 4 << 501 << QString();
        // The summary form does not shorten a CSV: the line count checked below still expects
        // every row.
        QTest::newRow("CSV summary form, 2 505 lines") << 7 << 4 << 501 << QString();
    }
    void streamedFile()
    {
        QFETCH(int, kind);
        QFETCH(int, mode);
        QFETCH(int, copies);
        QFETCH(QString, golden);
        QTemporaryDir dir;
        const QString file = dir.filePath(mode == 4 ? QStringLiteral("linie.csv") : QStringLiteral("linie.txt"));
        const R7KELReportParams p = saleParams(kind, mode, copies, file);
        const Outcome outcome = run(p);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.ready, QStringList{QString()});
        // Text and CSV jobs never send the abort signal, unlike the PDF job in pdfForms, which
        // sends true once.
        QCOMPARE(outcome.enableAbort, QList<bool>());
        const QByteArray bytes = readAll(file);
        const QStringList lines = textLines(bytes);
        QString diff = salefix::firstDifference(lines, unstreamed(p));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        if (!golden.isEmpty()) {
            QFile expected(salefix::goldenPath(golden));
            QVERIFY(expected.open(QIODevice::ReadOnly));
            // The written file starts with the UTF-8 byte order mark, which the golden files do
            // not contain, so it is put in front before the bytes are compared.
            QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF") + expected.readAll());
        }
        QVERIFY(bytes.endsWith('\n'));
        QVERIFY(!bytes.contains('\r'));
        if (mode == 4) {
            // One header line and five rows per copy: 2 copies give 11 lines, 501 give 2 506.
            QCOMPARE(lines.size(), 1 + 5 * copies);
            const QString fault = checkCsv(file);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        // Only the target itself may remain in the folder; a temporary file left by the worker
        // would be listed here.
        QCOMPARE(strayFiles(dir.path(), {file.section(QLatin1Char('/'), -1)}), QStringList());
    }

    // The page header's lines come first, as in every text report.
    void headerLinesLead()
    {
        QTemporaryDir dir;
        // 300 copies are 1 500 rows, enough for one hand-over, so a header repeated with a later
        // piece would show up.
        R7KELReportParams p = saleParams(5, 2, 300, dir.filePath(QStringLiteral("linie.txt")));
        p.headerText = QStringLiteral("SKLEP POD LIPĄ\nul. Długa 1");
        const Outcome outcome = run(p);
        QCOMPARE(outcome.ready, QStringList{QString()});
        const QStringList lines = textLines(readAll(p.outputPath));
        const QStringList report = unstreamed(p);
        QVERIFY(lines.size() > report.size());
        // The header's height is not assumed: whatever exceeds the bare report counts as header,
        // and the rest must equal the report exactly.
        const QStringList head = lines.mid(0, lines.size() - report.size());
        QVERIFY2(head.join(QLatin1Char('\n')).contains(QStringLiteral("SKLEP POD LIPĄ")), qPrintable(head.join('\n')));
        QVERIFY(head.join(QLatin1Char('\n')).contains(QStringLiteral("ul. Długa 1")));
        QCOMPARE(lines.mid(head.size()), report);
    }

    // A write that fails in the middle of the stream (a full disk) ends the
    // job with the message; the user's old file stays as it was.
    void writeFailureKeepsOldFile_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("text") << 2;
        QTest::newRow("CSV") << 4;
    }
    void writeFailureKeepsOldFile()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("linie"));
        const QByteArray old("stary raport\n");
        QVERIFY(writeFile(file, old));
        // 2 000 copies are 10 000 rows, which have to outgrow the limit of 100 000 bytes for the
        // write to fail after streaming has begun.
        const Outcome outcome = runWithFileSizeLimit(100000, [&] { return run(saleParams(5, mode, 2000, file)); });
        QCOMPARE(outcome.ready, QStringList{QStringLiteral("Nie można zapisać do pliku: %1").arg(file)});
        // This holds only while the worker does not write over the target before the new report is
        // complete.
        QCOMPARE(readAll(file), old);
        // The half-written output has to be gone as well.
        QCOMPARE(strayFiles(dir.path(), {QStringLiteral("linie")}), QStringList());
    }

    // The folder "brak" is never created, so the file cannot be opened at all. The user gets the
    // same message as for a failed write, and the worker must not leave anything behind in the
    // parent folder.
    void missingFolder()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("brak/linie.txt"));
        for (int mode : {2, 4}) {
            const Outcome outcome = run(saleParams(5, mode, 1, file));
            QCOMPARE(outcome.ready, QStringList{QStringLiteral("Nie można zapisać do pliku: %1").arg(file)});
        }
        QCOMPARE(strayFiles(dir.path(), {}), QStringList());
    }

    // The full report in two wide columns; the summary-only form in the
    // default layout. Both titled as the report says.
    void pdfForms()
    {
        QTemporaryDir dir;
        testkit::PdfTools tools;
        const QString full = dir.filePath(QStringLiteral("linie.pdf"));
        Outcome outcome = run(saleParams(5, 0, 30, full));
        QCOMPARE(outcome.ready, QStringList{QString()});
        // Exactly one abort signal, with the value true, is expected from a PDF job.
        QCOMPARE(outcome.enableAbort, QList<bool>{true});
        QCOMPARE(tools.pdfInfo(full).value(QStringLiteral("Title")), QStringLiteral("RAPORT LINII SPRZEDAŻY"));
        const QStringList page = tools.pdfText(full, 1);
        const QString text = page.join(QLatin1Char('\n'));
        QVERIFY2(text.contains(QStringLiteral("Numer unikatowy: ABC12345678901")), qPrintable(text));
        // Line blocks start in the left half and in the right half of the page.
        bool left = false;
        bool right = false;
        // The results are gathered over all lines of the page, because blocks in the two columns
        // need not start on the same text row.
        for (const QString &line : page) {
            const int at = line.indexOf(QStringLiteral("Lp."));
            left = left || (at >= 0 && at < line.size() / 3);
            // Searching from character 60 finds a block in the right column even when the same
            // line has one on the left.
            right = right || line.indexOf(QStringLiteral("Lp."), 60) >= 0;
        }
        QVERIFY2(left && right, qPrintable(text));
        const QStringList pngs = tools.pdfToPng(full, 60, dir.filePath(QStringLiteral("linie")), 1, 1);
        QCOMPARE(pngs.size(), 1);
        const QPixmap picture(pngs.first());
        QLabel shown;
        shown.setPixmap(picture);
        // The label is never shown or laid out, so it needs the picture's size set by hand to be
        // saved whole.
        shown.resize(picture.size());
        QVERIFY(!saveArtefact(&shown, QStringLiteral("full-page1")).isEmpty());

        const QString summary = dir.filePath(QStringLiteral("podsumowanie.pdf"));
        outcome = run(saleParams(7, 0, 30, summary));
        QCOMPARE(outcome.ready, QStringList{QString()});
        QCOMPARE(tools.pdfInfo(summary).value(QStringLiteral("Title")),
                 QStringLiteral("RAPORT LINII SPRZEDAŻY - PODSUMOWANIE"));
        const QString summaryText = tools.pdfRawText(summary).join(QLatin1Char('\n'));
        QVERIFY(summaryText.contains(QStringLiteral("LINIE STORNOWANE / DOKUMENTY ANULOWANE")));
        // "Lp." marks the start of a line block, as in the column check above, so its absence
        // shows that the summary form leaves the single lines out.
        QVERIFY(!summaryText.contains(QStringLiteral("Lp.")));
        QCOMPARE(tools.error(), QString());
    }
};

R7_KELAPP_TEST_MAIN(SaleLinesWorkerTest)
#include "tst_salelinesworker.moc"
