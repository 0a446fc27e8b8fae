// The text report renderer: report lines poured into three columns per A4
// page (two for a page with a line of more than 50 characters), header lines
// heading every column but the first, a held line carried to the next column
// or page, the completion figure, the taxpayer header items, and paging that
// always ends. Read back with poppler, column by column.
#include "PDFRenderer.h"
#include "RendererJobs.h"
#include "TestReport.h"

#include "Files.h"
#include "PdfTools.h"
#include "ReportFonts.h"

#include <QFile>
#include <QGraphicsItem>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Every line starts with a visible token, so poppler keeps its indent:
// L (report line), N (header line), T (header item).
const QRegularExpression tokenLine(QStringLiteral("^\\s*[LNT]\\d{5}"));

QString reportLine(int i, int length = 40)
{
    QString line = QStringLiteral("L%1 tekst  z   odstępami ").arg(i, 5, 10, QLatin1Char('0'));
    while (line.size() < length)
        line += QLatin1Char('x');
    return line.left(length);
}

QStringList reportLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << reportLine(i);
    return lines;
}

const QStringList headerLines{QStringLiteral("N00001 Nagłówek  raportu"), QStringLiteral("N00002 kolumna   wartość")};

using HeaderItems = std::function<std::vector<QGraphicsItem *>(AsyncReportsHelper &)>;

struct TextJob
{
    explicit TextJob(const QStringList &reportLines, const QStringList &header = headerLines)
        : lines(reportLines)
        , header(header)
    {
    }
    QStringList lines;
    QStringList header;
    bool wide = false;
    HeaderItems headerItems;
};

ScriptedReport *textReport(const QString &path, const TextJob &job)
{
    auto *report = new ScriptedReport(path, [job](ScriptedReport &r) {
        auto *renderer = new PDFRenderer(&r);
        // As the journal and fiscal-memory reports set it.
        renderer->getHlp().formats()[2].setFontPointSize(7);
        if (job.headerItems)
            renderer->setHdrItems(job.headerItems(renderer->getHlp()));
        if (!r.prepared(renderer))
            return;
        if (job.wide)
            renderer->setWide(true);
        renderer->startReport();
        r.startPaging(renderer);
    });
    report->lines = job.lines;
    report->header = job.header;
    return report;
}

HeaderItems taxpayerItems(int count)
{
    return [count](AsyncReportsHelper &hlp) {
        std::vector<QGraphicsItem *> items;
        for (int i = 1; i <= count; ++i)
            items.push_back(hlp.createTextItemWithFormat(QStringLiteral("T%1 Podatnik  sp. z o.o.").arg(i, 5, 10, QLatin1Char('0')),
                                                         hlp.formats().value(2)));
        return items;
    };
}

// What poppler reads: per page, the columns' token lines with the common
// indent and trailing blanks removed.
struct ReadLayout
{
    QVector<QVector<QStringList>> pages;
    int columnCount(int page) const { return pages.at(page).size(); }
};

QStringList withoutCommonIndent(QStringList lines)
{
    int indent = INT_MAX;
    for (const QString &line : lines)
        indent = qMin(indent, int(line.indexOf(QRegularExpression(QStringLiteral("\\S")))));
    for (QString &line : lines) {
        line = line.mid(indent);
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
    }
    return lines;
}

} // namespace

class PdfRendererTest : public ReportTestCase
{
    Q_OBJECT

    testkit::PdfTools m_pdf;
    PageGeometry m_page;

    // Runs the job on its worker thread to the end.
    bool run(ScriptedReport *report, QStringList *progress = nullptr, QString *ready = nullptr)
    {
        ReportRun run(report);
        if (!run.runToEnd() || run.readyTexts.size() != 1)
            return false;
        if (progress)
            *progress = run.progressTexts;
        if (ready)
            *ready = run.readyTexts.constFirst();
        return true;
    }

    ReadLayout readLayout(const QString &pdf)
    {
        ReadLayout layout;
        const int pages = m_pdf.pdfInfo(pdf).value(QStringLiteral("Pages")).toInt();
        double pitch = 0;
        const QRegularExpression token(QStringLiteral("^[LNT]\\d{5}$"));
        for (int page = 1; page <= pages; ++page) {
            const QVector<testkit::PdfWord> words = m_pdf.pdfWords(pdf, page);
            if (pitch == 0) {
                for (const testkit::PdfWord &word : words) {
                    if (token.match(word.text).hasMatch()) {
                        pitch = word.box.width() / word.text.size();
                        break;
                    }
                }
            }
            const int bands = bandCount(words, token);
            QVector<QStringList> columns;
            for (int k = 0; k < bands; ++k) {
                QStringList column;
                const QStringList text = m_pdf.pdfText(pdf, page, m_page.columnBand(k, bands), pitch);
                for (const QString &line : text) {
                    if (tokenLine.match(line).hasMatch())
                        column << line;
                }
                columns << withoutCommonIndent(column);
            }
            layout.pages << columns;
        }
        return layout;
    }

    // Column 0 is centred in its band, so the middle of its lines tells a
    // three-column page (band centre at 1/6 of the width) from a two-column
    // one (1/4), even when only column 0 is filled.
    int bandCount(const QVector<testkit::PdfWord> &words, const QRegularExpression &token) const
    {
        const double firstBandEnd = m_page.columnBand(0, 3).right();
        double left = 1e9;
        double right = -1e9;
        for (const testkit::PdfWord &start : words) {
            if (!token.match(start.text).hasMatch() || start.box.left() >= firstBandEnd)
                continue;
            left = qMin(left, start.box.left());
            for (const testkit::PdfWord &word : words) {
                if (qAbs(word.box.top() - start.box.top()) < 0.5 && word.box.left() >= start.box.left()
                    && word.box.right() < start.box.left() + 52 * start.box.width() / start.text.size())
                    right = qMax(right, word.box.right());
            }
        }
        const double middle = (left + right) / 2;
        const double threshold = (m_page.columnBand(0, 3).center().x() + m_page.columnBand(0, 2).center().x()) / 2;
        return middle < threshold ? 3 : 2;
    }

    // The structure every text report keeps: header lines head each column
    // but the first of the report; the columns, headers taken off, give the
    // whole report exactly once and in order.
    void checkStructure(const ReadLayout &layout, const QStringList &lines, const QStringList &header)
    {
        QStringList all;
        for (int p = 0; p < layout.pages.size(); ++p) {
            for (int k = 0; k < layout.pages.at(p).size(); ++k) {
                QStringList column = layout.pages.at(p).at(k);
                if (column.isEmpty())
                    continue;
                if (p > 0 || k > 0) {
                    QVERIFY2(column.mid(0, header.size()) == header,
                             qPrintable(QStringLiteral("page %1 column %2 starts with %3")
                                            .arg(p + 1).arg(k).arg(column.mid(0, 3).join(QLatin1Char('|')))));
                    column = column.mid(header.size());
                } else {
                    QVERIFY(!column.contains(header.constFirst()));
                }
                all << column;
            }
        }
        QCOMPARE(all.size(), lines.size());
        QCOMPARE(all, lines);
    }

    // The first report line of each page, from a plain run.
    QVector<int> pageStarts(const ReadLayout &layout)
    {
        QVector<int> starts;
        for (const QVector<QStringList> &page : layout.pages) {
            for (const QString &line : page.constFirst()) {
                if (line.startsWith(QLatin1Char('L'))) {
                    starts << line.mid(1, 5).toInt() - 1;
                    break;
                }
            }
        }
        return starts;
    }

    int linesOnPage(const ReadLayout &layout, int page)
    {
        int n = 0;
        for (const QStringList &column : layout.pages.at(page)) {
            for (const QString &line : column)
                n += line.startsWith(QLatin1Char('L')) ? 1 : 0;
        }
        return n;
    }

    QStringList m_lines;
    ReadLayout m_plain;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        R7_REQUIRE_REPORT_FONTS();
        R7_REQUIRE_ENVIRONMENT("R7_ARTEFACT_DIR");
        m_page = reportPageGeometry();
        // About five pages: enough for a wide page 3, a page 4 after it and a
        // last page of one line.
        m_lines = reportLines(1000);
        const QString path = pdfPath(QStringLiteral("plain"));
        QStringList progress;
        QString ready;
        QVERIFY(run(textReport(path, TextJob{m_lines}), &progress, &ready));
        QCOMPARE(ready, QString());
        m_plain = readLayout(path);
        QCOMPARE(m_pdf.error(), QString());
        QVERIFY(m_plain.pages.size() >= 5);
    }

    void threeColumnsWithHeaders()
    {
        for (int p = 0; p < m_plain.pages.size(); ++p)
            QCOMPARE(m_plain.columnCount(p), 3);
        checkStructure(m_plain, m_lines, headerLines);
        // Every page renders.
        const QStringList pngs = m_pdf.pdfToPng(pdfPath(QStringLiteral("plain")), 100, m_dir.filePath(QStringLiteral("plain")));
        QCOMPARE(pngs.size(), m_plain.pages.size());
        QCOMPARE(m_pdf.error(), QString());
    }

    void documentMetadataAndFonts()
    {
        const QString path = pdfPath(QStringLiteral("plain"));
        const QMap<QString, QString> info = m_pdf.pdfInfo(path);
        QCOMPARE(info.value(QStringLiteral("Title")), QStringLiteral("Raport testowy"));
        QCOMPARE(info.value(QStringLiteral("Creator")), QStringLiteral("TRAVEK Velmorat 3"));
        QCOMPARE(info.value(QStringLiteral("Page size")), QStringLiteral("595 x 842 pts (A4)"));
        const QVector<testkit::PdfFont> fonts = m_pdf.pdfFonts(path);
        QVERIFY(!fonts.isEmpty());
        bool mono = false;
        for (const testkit::PdfFont &font : fonts) {
            const QString name = font.name.section(QLatin1Char('+'), -1);
            QVERIFY2(name.startsWith(QStringLiteral("LiberationMono")) || name.startsWith(QStringLiteral("OpenSans")),
                     qPrintable(font.name));
            QVERIFY2(font.embedded, qPrintable(font.name));
            mono = mono || name.startsWith(QStringLiteral("LiberationMono"));
        }
        QVERIFY(mono);
        QCOMPARE(m_pdf.error(), QString());
    }

    // The held line is counted: (lines on page 1 + 1) x 100 / total; the
    // progress texts number the pages that follow.
    void completionAndPageCount()
    {
        QStringList progress;
        QVERIFY(run(textReport(pdfPath(QStringLiteral("progress")), TextJob{m_lines}), &progress));
        const int onPage1 = linesOnPage(m_plain, 0);
        const double perc = (onPage1 + 1) * 100.0 / m_lines.size();
        // The page loop shows the page number + 1, and the page number has
        // already moved on to page 2.
        QCOMPARE(progress.value(0), QStringLiteral("Tworzenie strony: 3 (%1 %)")
                                        .arg(QString::number(qMax(0.0, perc - 0.1), 'f', 1)));
        QCOMPARE(progress.size() + 1, m_plain.pages.size());
    }

    // A line of 51 characters makes its page alone two-column, laid out again
    // from its first line; 50 characters do not. When that line is the
    // report's last, the page laid out again is still painted.
    void wideSwitch_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("page"); // of the long line
        QTest::addColumn<int>("offset"); // lines into that page
        QTest::addColumn<bool>("last"); // the report ends with the long line
        QTest::addColumn<QVector<int>>("bands"); // of the first pages; every page when last
        QTest::addColumn<QString>("artefact");
        QTest::newRow("51 characters in the middle of page 3")
            << 51 << 2 << 10 << false << QVector<int>{3, 3, 2, 3} << QStringLiteral("text-report-wide");
        QTest::newRow("50 characters in the middle of page 3")
            << 50 << 2 << 10 << false << QVector<int>{3, 3, 3, 3} << QString();
        QTest::newRow("a report of one line of 51 characters")
            << 51 << 0 << 0 << true << QVector<int>{2} << QStringLiteral("text-report-only-line-wide");
        QTest::newRow("51 characters ending the report on page 3")
            << 51 << 2 << 10 << true << QVector<int>{3, 3, 2} << QStringLiteral("text-report-last-line-wide");
    }
    void wideSwitch()
    {
        QFETCH(int, length);
        QFETCH(int, page);
        QFETCH(int, offset);
        QFETCH(bool, last);
        QFETCH(QVector<int>, bands);
        QFETCH(QString, artefact);
        const QVector<int> starts = pageStarts(m_plain);
        const int at = starts.at(page) + offset;
        QStringList lines = last ? m_lines.mid(0, at + 1) : m_lines;
        lines[at] = reportLine(at + 1, length);
        const QString path = pdfPath(QStringLiteral("wide-%1-%2-%3").arg(length).arg(page).arg(last));
        QString ready;
        QVERIFY(run(textReport(path, TextJob{lines}), nullptr, &ready));
        QCOMPARE(ready, QString());
        const ReadLayout layout = readLayout(path);
        QCOMPARE(m_pdf.error(), QString());
        // Every line once and in order: a page laid out and never painted
        // loses its lines.
        checkStructure(layout, lines, headerLines);
        if (QTest::currentTestFailed())
            return;
        if (last)
            QCOMPARE(layout.pages.size(), bands.size());
        for (int p = 0; p < bands.size(); ++p)
            QVERIFY2(layout.columnCount(p) == bands.at(p),
                     qPrintable(QStringLiteral("page %1 in %2 columns").arg(p + 1).arg(layout.columnCount(p))));
        QCOMPARE(pageStarts(layout).value(page, -1), starts.at(page));
        if (!artefact.isEmpty()) {
            const QStringList pngs = m_pdf.pdfToPng(path, 100, reportArtefactPath(artefact), page + 1, page + 1);
            QCOMPARE(pngs.size(), 1);
            QCOMPARE(m_pdf.error(), QString());
        }
    }

    void wideSetting()
    {
        const QString path = pdfPath(QStringLiteral("wide-setting"));
        TextJob job(m_lines.mid(0, 500));
        job.wide = true;
        QVERIFY(run(textReport(path, job)));
        const ReadLayout layout = readLayout(path);
        for (int p = 0; p < layout.pages.size(); ++p)
            QCOMPARE(layout.columnCount(p), 2);
        checkStructure(layout, job.lines, headerLines);
    }

    // A report whose last line does not fit the last column of a page gets one
    // more page with the header lines and that line.
    void heldLastLine()
    {
        const QVector<int> starts = pageStarts(m_plain);
        const int last = starts.at(3);
        const QStringList lines = m_lines.mid(0, last + 1);
        const QString path = pdfPath(QStringLiteral("held-last"));
        QVERIFY(run(textReport(path, TextJob{lines})));
        const ReadLayout layout = readLayout(path);
        QCOMPARE(layout.pages.size(), 4);
        QCOMPARE(layout.pages.at(3).at(0), headerLines + QStringList{lines.constLast()});
        checkStructure(layout, lines, headerLines);
    }

    // Header lines that leave no room for a report line: a line that does not
    // fit an otherwise empty column is placed anyway, so the paging ends.
    // When the header is no taller than a column, every line stays on the page.
    void headerTallerThanColumn_data()
    {
        QTest::addColumn<int>("extraHeaderLines");
        QTest::addColumn<bool>("allVisible");
        QTest::newRow("header as tall as a column") << 0 << true;
        QTest::newRow("header of far more than a column") << 100 << false;
    }
    void headerTallerThanColumn()
    {
        QFETCH(int, extraHeaderLines);
        QFETCH(bool, allVisible);
        const int onColumn0 = m_plain.pages.at(0).at(0).size();
        QStringList header;
        for (int i = 1; i <= onColumn0 + extraHeaderLines; ++i)
            header << QStringLiteral("N%1 wiersz nagłówka").arg(i, 5, 10, QLatin1Char('0'));
        TextJob job(m_lines.mid(0, onColumn0 + 10), header);
        const QString path = pdfPath(QStringLiteral("tall-header"));
        QString ready;
        QVERIFY(run(textReport(path, job), nullptr, &ready));
        QCOMPARE(ready, QString());
        const int pages = m_pdf.pdfInfo(path).value(QStringLiteral("Pages")).toInt();
        QVERIFY2(pages >= 1 && pages <= 4, qPrintable(QString::number(pages)));
        if (allVisible) {
            const QString text = m_pdf.pdfRawText(path).join(QLatin1Char('\n'));
            for (const QString &line : job.lines)
                QCOMPARE(text.count(line.left(6)), 1);
        }
        QCOMPARE(m_pdf.error(), QString());
    }

    // The taxpayer header items head column 0 of page 1, once, also when
    // page 1 is laid out again two columns wide; none at all changes nothing.
    void headerItems_data()
    {
        QTest::addColumn<bool>("wideLine");
        QTest::newRow("three columns") << false;
        QTest::newRow("page 1 laid out again") << true;
    }
    void headerItems()
    {
        QFETCH(bool, wideLine);
        TextJob job{m_lines.mid(0, 400)};
        if (wideLine)
            job.lines[20] = reportLine(21, 51);
        job.headerItems = taxpayerItems(3);
        const QString path = pdfPath(QStringLiteral("header-items"));
        QVERIFY(run(textReport(path, job)));
        const ReadLayout layout = readLayout(path);
        QCOMPARE(layout.columnCount(0), wideLine ? 2 : 3);
        const QStringList column0 = layout.pages.at(0).at(0);
        QCOMPARE(column0.mid(0, 4), (QStringList{QStringLiteral("T00001 Podatnik  sp. z o.o."),
                                                QStringLiteral("T00002 Podatnik  sp. z o.o."),
                                                QStringLiteral("T00003 Podatnik  sp. z o.o."), job.lines.at(0)}));
        const QString text = m_pdf.pdfRawText(path).join(QLatin1Char('\n'));
        QCOMPARE(text.count(QStringLiteral("T00001")), 1);
        // Not report lines: every other column and page looks as without them.
        QStringList rest;
        for (const QVector<QStringList> &page : layout.pages) {
            for (const QStringList &column : page)
                rest << column;
        }
        for (const QString &line : rest.mid(3))
            QVERIFY2(!line.startsWith(QLatin1Char('T')), qPrintable(line));
        QCOMPARE(m_pdf.error(), QString());
    }

    void noHeaderItemsChangesNothing()
    {
        const QStringList lines = m_lines.mid(0, 300);
        const QString plain = pdfPath(QStringLiteral("no-items"));
        const QString empty = pdfPath(QStringLiteral("empty-items"));
        QVERIFY(run(textReport(plain, TextJob{lines})));
        TextJob job{lines};
        job.headerItems = taxpayerItems(0);
        QVERIFY(run(textReport(empty, job)));
        QCOMPARE(m_pdf.pdfRawText(empty), m_pdf.pdfRawText(plain));
        QCOMPARE(m_pdf.error(), QString());
    }

    // Header items never painted go with the renderer (leak checks).
    void headerItemsNeverPainted()
    {
        ScriptedReport report(pdfPath(QStringLiteral("never")), [](ScriptedReport &) {});
        {
            PDFRenderer renderer(&report);
            renderer.setHdrItems(taxpayerItems(2)(renderer.getHlp()));
        }
        {
            PDFRenderer renderer(&report);
            renderer.setHdrItems(taxpayerItems(2)(renderer.getHlp()));
            QVERIFY(renderer.prepare());
            renderer.startReport();
            // No report lines: nothing placed, nothing painted.
            QVERIFY(!renderer.emitPage(false));
            QVERIFY(renderer.finish());
        }
        QCOMPARE(m_pdf.pdfInfo(report.fileName()).value(QStringLiteral("Pages")), QStringLiteral("1"));
    }

    // A run given up while it pages (a wait that timed out) takes its job
    // down in the job's own thread: the part written is a readable PDF.
    void runGivenUpWhilePaging()
    {
        const QString path = pdfPath(QStringLiteral("given-up"));
        {
            ReportRun run(textReport(path, TextJob{reportLines(100000)}));
            run.start();
            QTRY_VERIFY_WITH_TIMEOUT(!run.progressTexts.isEmpty(), 120000);
            QVERIFY(run.readyTexts.isEmpty());
        }
        QVERIFY(m_pdf.pdfInfo(path).value(QStringLiteral("Pages")).toInt() >= 1);
        QCOMPARE(m_pdf.error(), QString());
    }

    // Every run ends, with at most one page per line plus one.
    void terminates_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("no lines") << 0;
        QTest::newRow("one line") << 1;
        QTest::newRow("20000 lines of 0 to 200 characters") << 20000;
    }
    void terminates()
    {
        QFETCH(int, count);
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << QString(i * 37 % 201, QLatin1Char(i % 2 ? 'x' : ' '));
        const QString path = pdfPath(QStringLiteral("terminates"));
        QString ready;
        QVERIFY(run(textReport(path, TextJob{lines}), nullptr, &ready));
        QCOMPARE(ready, QString());
        const int pages = m_pdf.pdfInfo(path).value(QStringLiteral("Pages")).toInt();
        QVERIFY(pages >= 1 && pages <= count + 1);
        QCOMPARE(m_pdf.error(), QString());
    }
};

QTEST_MAIN(PdfRendererTest)
#include "tst_pdfrenderer.moc"
