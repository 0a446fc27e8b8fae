// The PDF file of a report and the renderer base: file, title, creator and A4
// page, the header with its date line and the footer, fonts, colours of rules
// and separators, exact text through poppler, and the failures of opening.
#include "RendererJobs.h"
#include "TestReport.h"

#include "Files.h"
#include "PdfTools.h"
#include "ReportFonts.h"

#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QPageLayout>
#include <QTemporaryDir>
#include <QtTest>

#include <type_traits>

// Each owns a file, a writer or a scene: a copy would delete them twice.
static_assert(!std::is_copy_constructible_v<AsyncReportsHelper>);
static_assert(!std::is_copy_assignable_v<AsyncReportsHelper>);
static_assert(!std::is_copy_constructible_v<PDFOutput>);
static_assert(!std::is_copy_assignable_v<PDFOutput>);
static_assert(!std::is_copy_constructible_v<PDFRendererBase>);
static_assert(!std::is_copy_assignable_v<PDFRendererBase>);

namespace {

// Writes a report with the test renderer on this thread.
bool writeReport(const TestReportOptions &options, bool debugColouring = false)
{
    // The report is declared first because the renderer keeps working with its address: locals are
    // destroyed in reverse order, so the renderer goes before the report.
    TestReport report(options);
    TestRenderer renderer(&report, options);
    // A failed prepare ends the helper here, so paging starts only with the output open.
    if (!renderer.prepare())
        return false;
    renderer.getHlp().setDebugColorize(debugColouring);
    renderer.startReport();
    // The loop has no body because emitPage does the work itself; it stops at the first false, and
    // finish then decides the result.
    while (renderer.emitPage(false)) {
    }
    return renderer.finish();
}

// The distance from the colour, per channel.
int colourDistance(QRgb pixel, QRgb colour)
{
    // The largest channel difference counts, not the sum: (170, 160, 164) against (160, 160, 164)
    // gives 10. Alpha is ignored.
    return qMax(qAbs(qRed(pixel) - qRed(colour)), qMax(qAbs(qGreen(pixel) - qGreen(colour)),
                                                         qAbs(qBlue(pixel) - qBlue(colour))));
}

} // namespace

// Each test writes a PDF into the temporary folder and reads it back through m_pdf, so what is
// checked is the finished file and not the renderer's own state. The file has to be finished, or
// its renderer destroyed, before it is read.
class PdfOutputTest : public ReportTestCase
{
    Q_OBJECT

    testkit::PdfTools m_pdf;

private slots:
    // When a check fails here QtTest runs none of the test functions, so they use the folder and
    // the fonts without asking again.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        R7_REQUIRE_REPORT_FONTS();
        R7_REQUIRE_ENVIRONMENT("R7_ARTEFACT_DIR");
    }
    // QtTest calls this after every test function and data row, so a failed poppler call is
    // reported with the row that made it.
    void cleanup() { QVERIFY2(m_pdf.error().isEmpty(), qPrintable(m_pdf.error())); }

    // An output that was never started answers with a 1 x 1 page and 1 pixel per inch, so a scale
    // divided by these values never divides by zero.
    void invalidOutputIsHarmless()
    {
        PDFOutput output;
        QVERIFY(!output.isValid());
        QCOMPARE(output.pageRect(), QRect(0, 0, 1, 1));
        QCOMPARE(output.ppiX(), 1);
        QCOMPARE(output.ppiY(), 1);
        // Without a writer both calls have to return without effect; reaching the next check is
        // the proof.
        output.setupPage(QPageLayout());
        output.newPage();
        QVERIFY(!output.painter());
        QVERIFY(!output.writer());
        QVERIFY(output.finishPDF());
        // Finishing again reports success too, so a caller may finish without tracking whether it
        // already did.
        QVERIFY(output.finishPDF());
    }

    // The folder is not created on the way: opening fails, both directly and through a renderer,
    // and leaves no file.
    void missingFolder()
    {
        const QString path = m_dir.filePath(QStringLiteral("no/such/folder/r.pdf"));
        PDFOutput output;
        QVERIFY(!output.startPDF(QStringLiteral("T"), path));
        QVERIFY(!output.isValid());

        TestReportOptions options;
        options.fileName = path;
        TestReport report(options);
        TestRenderer renderer(&report, options);
        QVERIFY(!renderer.prepare());
        QCOMPARE(renderer.lastError(), QStringLiteral("Nie można zapisać pliku PDF: ") + path);
        // After a failed prepare there is no scene, so code that draws has to look at the result
        // first.
        QVERIFY(!renderer.getHlp().scene());
        QVERIFY(!QFile::exists(path));
    }

    void titleCreatorAndPage()
    {
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("info"));
        // The dash and the Polish letters lie outside Latin-1, so a title stored in a narrower
        // encoding would come back changed.
        options.title = QStringLiteral("Raport okresowy – zażółć");
        options.pages = 3;
        QVERIFY(writeReport(options));
        const QMap<QString, QString> info = m_pdf.pdfInfo(options.fileName);
        QCOMPARE(info.value(QStringLiteral("Title")), options.title);
        QCOMPARE(info.value(QStringLiteral("Creator")), QStringLiteral("TRAVEK Velmorat 3"));
        QCOMPARE(info.value(QStringLiteral("Pages")), QStringLiteral("3"));
        // A4 is 210 x 297 mm; 210 / 25.4 * 72 is 595.3 and 297 / 25.4 * 72 is 841.9, which round
        // to these points.
        QCOMPARE(info.value(QStringLiteral("Page size")), QStringLiteral("595 x 842 pts (A4)"));
        // Pages count from 1 both for poppler and in the footer; the title is repeated on each.
        for (int page = 1; page <= 3; ++page) {
            const QStringList text = m_pdf.pdfText(options.fileName, page);
            QVERIFY2(text.join('\n').contains(QStringLiteral("- Strona %1 -").arg(page)), qPrintable(text.join('\n')));
            QVERIFY(text.join('\n').contains(options.title));
        }
    }

    // The scene is the printable area at 120 units per inch.
    void sceneSize()
    {
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("scene"));
        TestReport report(options);
        TestRenderer renderer(&report, options);
        QVERIFY(renderer.prepare());
        QCOMPARE(renderer.getPageNum(), 1);
        QCOMPARE(renderer.perc(), 0.0);
        const PageGeometry geometry = reportPageGeometry();
        // The origin is the corner of the printable area, not of the sheet, so scene positions
        // leave out the margins.
        QCOMPARE(renderer.getHlp().scene()->sceneRect(), QRectF(0, 0, geometry.sceneWidth, geometry.sceneHeight));
        // 180 mm by 267 mm, less what Qt's rounding of the margins to whole points takes.
        QVERIFY(qAbs(geometry.sceneWidth - 180 / 25.4 * 120) < 4);
        // 267 mm make about 1261.4 units; the tolerance of 4 units is 4 * 72 / 120 = 2.4 points.
        QVERIFY(qAbs(geometry.sceneHeight - 267 / 25.4 * 120) < 4);
    }

    void dateLine_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("line");
        // The names are in the genitive, as a Polish date needs them after the day.
        const QStringList months{"stycznia", "lutego",    "marca",       "kwietnia", "maja",      "czerwca",
                                 "lipca",    "sierpnia", "września", "października", "listopada", "grudnia"};
        for (int month = 1; month <= 12; ++month) {
            // March takes day 1, which has to print without a leading zero; the others run from 11
            // in January to 22 in December, valid in every month.
            const QDate date(2024, month, month == 3 ? 1 : month + 10);
            QTest::newRow(qPrintable(months.at(month - 1)))
                << date << QStringLiteral("Warszawa, dnia %1 %2 2024 roku").arg(date.day()).arg(months.at(month - 1));
        }
    }
    void dateLine()
    {
        QFETCH(QDate, date);
        QFETCH(QString, line);
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("date"));
        // One minute before midnight, a small shift of the time would already print the next day.
        options.now = QDateTime(date, QTime(23, 59));
        QVERIFY(writeReport(options));
        const QString text = m_pdf.pdfText(options.fileName, 1).join('\n');
        QVERIFY2(text.contains(line), qPrintable(text));
    }

    void subtitleLine_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("subtitle") << "Od 01.03.2024 do 31.03.2024";
        // Three blanks instead of an empty string: the renderer has to trim before it decides that
        // there is no subtitle.
        QTest::newRow("blank") << "   ";
    }
    void subtitleLine()
    {
        QFETCH(QString, subtitle);
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("subtitle"));
        options.subtitle = subtitle;
        QVERIFY(writeReport(options));
        QStringList text = m_pdf.pdfText(options.fileName, 1);
        text.removeAll(QString());
        // Guards the at(0) and at(1) below, which would assert on a shorter list.
        QVERIFY(text.size() >= 3);
        QVERIFY(text.at(0).contains(options.title));
        // Title and date share one text line. The date is the default of the options, as this test
        // sets none.
        QVERIFY(text.at(0).contains(QStringLiteral("Warszawa, dnia 1 marca 2024 roku")));
        // A blank subtitle leaves no line: the report lines follow the title.
        QCOMPARE(text.at(1).trimmed(), subtitle.trimmed().isEmpty() ? options.lines.at(0) : subtitle);
    }

    // Runs of blanks survive into the PDF; poppler shows them with the page's
    // monospace advance as its fixed pitch, cropped to the first column.
    void exactLinesAndMarkup()
    {
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("exact"));
        // The last line looks like HTML and has to appear letter by letter; read as rich text, its
        // tags would vanish.
        options.lines = QStringList{QStringLiteral("L0000 abc  x   y,00"), QStringLiteral("L0001     wcięcie"),
                                    QStringLiteral("<img src=\"/etc/hostname\"><b>x</b>")};
        QVERIFY(writeReport(options));
        // Stays 0 when the word is not found, which the check after the loop catches. The word has
        // five characters, hence the division by 5.
        double pitch = 0;
        for (const testkit::PdfWord &word : m_pdf.pdfWords(options.fileName, 1)) {
            if (word.text == QStringLiteral("L0000"))
                pitch = word.box.width() / 5;
        }
        QVERIFY(pitch > 0);
        // In points, over the full page height: 170 is a third of the printable 180 mm, which are
        // about 510 points.
        const QRectF firstColumn(42, 0, 170, 842);
        QStringList column = m_pdf.pdfText(options.fileName, 1, firstColumn, pitch);
        column.removeAll(QString());
        QStringList expected = options.lines;
        expected << QStringLiteral("Strona raportu 1");
        // Skips the page header. If the first line is missing, start ends at the column's size and
        // the next check fails showing the text read.
        int start = 0;
        while (start < column.size() && !column.at(start).trimmed().startsWith(QStringLiteral("L0000")))
            ++start;
        QVERIFY2(start + expected.size() <= column.size(), qPrintable(column.join('\n')));
        const QStringList found = column.mid(start, expected.size());
        // All lines share the offset poppler puts before the column, so the first line's offset is
        // cut from each; trimmed drops the padding at the end, and the blanks inside are compared
        // exactly.
        int indent = found.at(0).indexOf(QLatin1Char('L'));
        for (int i = 0; i < found.size(); ++i)
            QCOMPARE(found.at(i).mid(indent).trimmed(), expected.at(i));
    }

    void fonts_data()
    {
        QTest::addColumn<bool>("debugColouring");
        QTest::newRow("plain") << false;
        QTest::newRow("debug colouring") << true;
    }
    void fonts()
    {
        QFETCH(bool, debugColouring);
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("fonts"));
        QVERIFY(writeReport(options, debugColouring));
        QSet<QString> families;
        for (const testkit::PdfFont &font : m_pdf.pdfFonts(options.fileName)) {
            QVERIFY2(font.embedded, qPrintable(font.name));
            // A subset font carries a prefix, so "ABCDEF+OpenSans" becomes "OpenSans". Without a
            // plus indexOf gives -1 and the whole name stays.
            families << font.name.mid(font.name.indexOf(QLatin1Char('+')) + 1);
        }
        // The debug colouring's labels add no face: they are written in the
        // report's own fixed-pitch face, whatever fontconfig calls monospace.
        const QSet<QString> expected{QStringLiteral("OpenSans-Semibold"), QStringLiteral("OpenSans"),
                                     QStringLiteral("LiberationMono")};
        QVERIFY2(families == expected, qPrintable(QStringList(families.values()).join(", ")));
        if (debugColouring) {
            const QStringList pngs = m_pdf.pdfToPng(options.fileName, 100, reportArtefactPath(QStringLiteral("debug-page")));
            QCOMPARE(pngs.size(), 1);
        }
    }

    // Rendered at 100 dpi: the grey rule under the header and the light grey
    // column separators at one and two thirds of the printable width.
    void ruleAndSeparatorColours()
    {
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("colours"));
        options.pages = 2;
        TestReport report(options);
        TestRenderer renderer(&report, options);
        QVERIFY(renderer.prepare());
        const PageGeometry geometry = reportPageGeometry();
        QCOMPARE(geometry.sceneWidth, renderer.getHlp().width());
        // Heights in scene units, read before paging starts and turned into pixels further down.
        const double ruleY = renderer.getHlp().contentTop() - renderer.getHlp().MMTOPT(0.7);
        const double contentMiddle = (renderer.getHlp().contentTop() + renderer.getHlp().top()) / 2;
        renderer.startReport();
        while (renderer.emitPage(false)) {
        }
        QVERIFY(renderer.finish());

        const QString prefix = m_dir.filePath(QStringLiteral("colours"));
        const QStringList pngs = m_pdf.pdfToPng(options.fileName, 100, prefix);
        QCOMPARE(pngs.size(), 2);
        const QImage page(pngs.at(0));
        QVERIFY(!page.isNull());
        page.save(reportArtefactPath(QStringLiteral("report-page-1.png")));
        // Scene units become points, then pixels at 100 dpi: 144 points are pixel 200.
        const auto toPixel = [&](QPointF scene) { return geometry.toPoints(scene) * 100 / 72; };

        // The rule: the closest pixel in a column of pixels around its y.
        const QPointF rule = toPixel(QPointF(400, ruleY));
        const int ruleX = int(rule.x());
        const int ruleRow = int(rule.y());
        // 255 is the largest distance possible, so the first pixel can only lower it.
        int best = 255;
        for (int y = ruleRow - 4; y <= ruleRow + 4; ++y)
            best = qMin(best, colourDistance(page.pixel(ruleX, y), qRgb(0xa0, 0xa0, 0xa4)));
        // White paper is 95 away from this grey and the separators' grey is 32 away, so neither
        // passes for the rule.
        QVERIFY2(best <= 24, qPrintable(QString::number(best)));

        for (const double third : {geometry.sceneWidth / 3, geometry.sceneWidth * 2 / 3}) {
            const QPointF separator = toPixel(QPointF(third, contentMiddle));
            const int x = int(separator.x());
            const int y = int(separator.y());
            int closest = 255;
            // The separator is vertical, so the search runs sideways; a few pixels allow for
            // rounding and smoothed edges.
            for (int dx = -3; dx <= 3; ++dx)
                closest = qMin(closest, colourDistance(page.pixel(x + dx, y), qRgb(0xc0, 0xc0, 0xc0)));
            // White is 63 away and the header rule's grey 32, both beyond the limit.
            QVERIFY2(closest <= 16, qPrintable(QString::number(closest)));
        }
    }

    // Destroying a prepared renderer closes its PDF even with no page emitted.
    void destroyedRendererClosesFile()
    {
        TestReportOptions options;
        options.fileName = pdfPath(QStringLiteral("closed"));
        {
            TestReport report(options);
            auto *renderer = new TestRenderer(&report, options);
            QVERIFY(renderer->prepare());
            // finish is not called on purpose: the destructor alone has to complete the file.
            delete renderer;
        }
        const QMap<QString, QString> info = m_pdf.pdfInfo(options.fileName);
        // The writer opens with a first page, so the count is 1 though nothing was emitted.
        QCOMPARE(info.value(QStringLiteral("Pages")), QStringLiteral("1"));
        QCOMPARE(info.value(QStringLiteral("Title")), options.title);
    }
};

// Supplies main with the application object that fonts and scenes need. The moc file is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PdfOutputTest)
#include "tst_pdfoutput.moc"
