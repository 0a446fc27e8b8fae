// Drawn documents printed to PDF the way the report worker prints them: the
// renderer made on the worker thread at the print-out's scale, documents
// queued into the document print-out in batches, then read back with poppler
// (text in order, embedded fonts) and ZXingReader (every barcode's data from
// the 300-dpi page).
#include "AsyncReportsBase.h"
#include "CanonicalDocuments.h"
#include "DocumentGraphics.h"
#include "DocumentRig.h"
#include "JournalReferenceRecords.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"
#include "PDFRendererDocuments.h"
#include "PdfTools.h"
#include "R7GuiTest.h"
#include "R7ItemKeys.h"
#include "R7KelAppTestMain.h"
#include "ReportLineItem.h"
#include "ZXingDecode.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace summary = testkit::summary;

namespace {

struct Fixture
{
    QString path;
    QByteArray bytes;
    quint32 layout = 0; // the journal layout of the device that wrote it
};

QByteArray barcodeRecord(qint8 kind, std::vector<quint8> params, const QByteArray &data)
{
    testkit::sale::Recb record;
    record.kind = kind;
    record.params = std::move(params);
    record.data = data;
    return testkit::sale::payload(record);
}

// A document print job as the report worker runs one: everything from the
// renderer to the PDF lives on the job's thread.
class DocumentPrintJob : public AsyncReportsBase
{
    Q_OBJECT
public:
    // plainLines outlives the job: the test reads it once the thread is joined.
    // lineItems: whether the renderers may draw plain lines as line items.
    DocumentPrintJob(const QString &fileName, QVector<Fixture> fixtures,
                     std::shared_ptr<QVector<QStringList>> plainLines, bool lineItems = true)
        : plainLines(std::move(plainLines))
        , lineItemCount(std::make_shared<int>(0))
        , markedItemCount(std::make_shared<int>(0))
        , m_fileName(fileName)
        , m_fixtures(std::move(fixtures))
        , m_lineItems(lineItems)
    {
    }

    void generate() override
    {
        // One renderer per journal layout, as a job prints one device's documents.
        R7KELDocumentRenderer renderers[3];
        for (quint32 layout = 0; layout < 3; ++layout) {
            renderers[layout].setScale(0.625);
            renderers[layout].setLineItems(m_lineItems);
            R7KELReportParams params = docrig::deviceParams(layout, 0, nullptr, QStringLiteral("Monoid"));
            params.deviceDescription.setIsVirtual(layout == 2);
            renderers[layout].setParams(params);
        }
        auto output = std::make_unique<PDFRendererDocuments>(this);
        output->setClock([] { return QDateTime(QDate(2024, 6, 1), QTime(12, 0)); });
        if (!output->prepare()) {
            emit ready(output->lastError());
            return;
        }
        output->appendDoc(QStringList{QStringLiteral("Wydruk dokumentów")});
        output->startReport();
        for (int i = 0; i < m_fixtures.size(); ++i) {
            DocumentGraphics graphics;
            QStringList lines;
            R7KELDocumentRenderer &renderer = renderers[m_fixtures.at(i).layout % 3];
            if (!renderer.loadDocumentData(m_fixtures.at(i).bytes, m_fixtures.at(i).path, QString())
                || !renderer.renderSingle(graphics.items, lines, false, 8.0, i + 1)) {
                emit ready(renderer.lastError());
                return;
            }
            graphics.properties.insert(R7DocumentProperty::Number, i + 1);
            *plainLines << lines;
            for (const QGraphicsItem *item : qAsConst(graphics.items)) {
                if (item->type() != ReportLineItem::Type)
                    continue;
                ++*lineItemCount;
                if (!static_cast<const ReportLineItem *>(item)->format().properties().isEmpty())
                    ++*markedItemCount;
                if (item->data(R7ItemKey::DocumentHeader).isValid())
                    ++*markedItemCount; // the header block of one format
            }
            output->appendDoc(graphics);
            if (output->enough())
                output->emitPage(false);
        }
        while (output->emitPage(true)) {
        }
        const bool written = output->finish();
        emit ready(written ? QString() : output->lastError());
    }
    QStringList &reportLines() override { return m_none; }
    const QStringList &headerLines() override { return m_none; }
    QString title() const override { return QStringLiteral("Wydruk dokumentów"); }
    QString subtitle() const override { return QString(); }
    QString place() const override { return QStringLiteral("Warszawa"); }
    QString fileName() const override { return m_fileName; }

    const std::shared_ptr<QVector<QStringList>> plainLines;
    const std::shared_ptr<int> lineItemCount;
    const std::shared_ptr<int> markedItemCount; // line items of marked-up lines and header blocks

private:
    QString m_fileName;
    QVector<Fixture> m_fixtures;
    QStringList m_none;
    bool m_lineItems = true;
};

} // namespace

class DocumentPrintTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Runs a print job of the fixtures on a worker thread; the plain lines of
    // every document and the job's messages come back once the thread is joined.
    // lineItems: see DocumentPrintJob; lineItemCount and markedItemCount,
    // when given, receive how many lines were drawn as line items, and how
    // many of them were marked-up lines or header blocks.
    void print(const QString &pdf, const QVector<Fixture> &fixtures, QVector<QStringList> &plain, QStringList &messages,
               bool lineItems = true, int *lineItemCount = nullptr, int *markedItemCount = nullptr)
    {
        const auto results = std::make_shared<QVector<QStringList>>();
        auto *job = new DocumentPrintJob(pdf, fixtures, results, lineItems);
        const std::shared_ptr<int> counted = job->lineItemCount;
        const std::shared_ptr<int> marked = job->markedItemCount;
        QThread thread;
        job->moveToThread(&thread);
        connect(&thread, &QThread::finished, job, &QObject::deleteLater);
        connect(job, &AsyncReportsBase::ready, this, [&messages](const QString &message) { messages << message; },
                Qt::QueuedConnection);
        thread.start();
        QMetaObject::invokeMethod(job, "do_process", Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 240000);
        thread.quit();
        thread.wait();
        plain = *results;
        if (lineItemCount)
            *lineItemCount = *counted;
        if (markedItemCount)
            *markedItemCount = *marked;
    }

    // Every canonical document of every layout (their golden texts' names
    // into goldens), then an invoice line with a barcode.
    static QVector<Fixture> canonicalFixtures(QStringList *goldens)
    {
        QVector<Fixture> fixtures;
        for (quint32 layout = 0; layout <= 2; ++layout) {
            for (int type : testkit::canonicalDocumentTypes()) {
                for (int variant = 0; variant < testkit::canonicalDocumentVariants(type); ++variant) {
                    fixtures << Fixture{QStringLiteral("1/EJ0/DOC/0/00/00/00000021.BIN"),
                                        testkit::canonicalDocument(type, int(layout), variant).bytes, layout};
                    *goldens << QStringLiteral("canonical-%1-layout%2-variant%3.txt").arg(type).arg(layout).arg(variant);
                }
            }
        }
        testkit::sale::RecJ line;
        line.name = QStringLiteral("Towar z kodem");
        line.code = QStringLiteral("5901234123457");
        line.quantity = 1;
        line.vatRate = 0x2300;
        fixtures << Fixture{QStringLiteral("1/EJ0/DOC/0/00/00/00000022.BIN"),
                            docrig::document({{'J', testkit::sale::payload(line)}}), 1};
        return fixtures;
    }

    // The reader is given overlapping tiles of each page: on a whole A4
    // page at 300 dpi it scales small symbols away, its 1-D merging trips
    // over the page's many lines, and its Aztec and Data Matrix finders
    // start from the middle of the picture. Blank tiles are left out. A
    // tile must be wider than a wide symbol by the stride (100) and its quiet
    // zones: a Code 128 of an invoice line spans most of a column.
    static QStringList pageTiles(const QStringList &pages, const QTemporaryDir &dir, int tileWidth = 500)
    {
        QStringList tiles;
        for (const QString &page : pages) {
            const QImage image = QImage(page).convertToFormat(QImage::Format_Grayscale8);
            if (image.isNull())
                return {};
            int n = 0;
            for (int top = 0; top + 100 < image.height(); top += 100) {
                for (int left = 0; left + 100 < image.width(); left += 100) {
                    const QImage tile = image.copy(left, top, tileWidth, 500);
                    bool ink = false;
                    for (int y = 0; y < tile.height() && !ink; y += 2) {
                        const uchar *row = tile.constScanLine(y);
                        for (int x = 0; x < tile.width() && !ink; x += 2)
                            ink = row[x] < 128;
                    }
                    if (!ink)
                        continue;
                    const QString file = dir.filePath(QStringLiteral("%1-%2.png").arg(QFileInfo(page).fileName()).arg(n++));
                    if (!tile.save(file))
                        return {};
                    tiles << file;
                }
            }
        }
        return tiles;
    }

    static bool decodedIn(const QStringList &tiles, const char *format, const QByteArray &data)
    {
        for (const testkit::ZXingResult &result : testkit::zxingDecode(tiles, QString::fromLatin1(format))) {
            if (result.found && result.bytes == data)
                return true;
        }
        return false;
    }

private slots:
    void fontsResolve() { DOCRIG_REQUIRE_FONTS(); }

    void printedDocumentsReadBack()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("dokumenty.pdf"));
        QVector<Fixture> fixtures;
        for (int d = 1; d <= 3; ++d) {
            docrig::Records records;
            for (int l = 1; l <= 12; ++l)
                records.push_back({0x0A, summary::line(QStringLiteral("D%1L%2 pozycja").arg(d).arg(l, 2, 10, QLatin1Char('0')))});
            fixtures << Fixture{QStringLiteral("1/EJ0/DOC/0/00/00/0000010%1.BIN").arg(d), docrig::document(records)};
        }
        fixtures << Fixture{QStringLiteral("1/EJ0/DOC/0/00/00/00000200.BIN"),
                            docrig::document({{0x0A, summary::line(QStringLiteral("D4L01 kody"))},
                                              {0xC3, summary::lotteryCode(QStringLiteral("LOTERIA-2024-0001"))},
                                              {'b', barcodeRecord(4, {6, 0}, "DM-DRUK-01")},
                                              {'b', barcodeRecord(1, {6, 1, 0}, "AZTEC DRUK 01")},
                                              {'b', barcodeRecord(5, {}, "FV/1")},
                                              {0x0A, summary::line(QStringLiteral("D4L02 koniec"))}})};
        fixtures << Fixture{QStringLiteral("1/EJ0/DOC/0/00/00/00000007.BIN"),
                            docrig::document({{'H', summary::freeText(QStringLiteral("D5L01 Firma\nD5L02 adres"))}})};

        QVector<QStringList> plain;
        QStringList messages;
        print(pdf, fixtures, plain, messages);
        QCOMPARE(messages, QStringList{QString()});

        testkit::PdfTools tools;
        // Every document's body lines, in order, as poppler reads them.
        const QString text = tools.pdfRawText(pdf).join(QLatin1Char('\n'));
        const QRegularExpression token(QStringLiteral("D(\\d)L(\\d\\d)"));
        QStringList seen;
        for (auto match = token.globalMatch(text); match.hasNext();)
            seen << match.next().captured(0);
        QStringList expected;
        for (const QStringList &lines : plain) {
            for (const QString &line : lines) {
                const QRegularExpressionMatch match = token.match(line);
                if (match.hasMatch())
                    expected << match.captured(0);
            }
        }
        QCOMPARE(expected.size(), 3 * 12 + 2 + 2);
        QCOMPARE(seen, expected);
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("L\\s*\\.\\s*p\\s*\\.\\s*:\\s*4"))));

        bool monoid = false;
        bool openSans = false;
        for (const testkit::PdfFont &font : tools.pdfFonts(pdf)) {
            QVERIFY2(font.embedded, qPrintable(font.name));
            monoid |= font.name.contains(QLatin1String("Monoid"));
            openSans |= font.name.contains(QLatin1String("OpenSans"));
        }
        QVERIFY(monoid);
        QVERIFY(openSans);

        const QStringList pages = tools.pdfToPng(pdf, 300, docrig::artefactPath(QStringLiteral("print")));
        QVERIFY(!pages.isEmpty());
        const QStringList tiles = pageTiles(pages, dir);
        QVERIFY(!tiles.isEmpty());
        const struct
        {
            const char *format;
            QByteArray data;
        } codes[] = {{"QRCode", "LOTERIA-2024-0001"}, {"DataMatrix", "DM-DRUK-01"}, {"Aztec", "AZTEC DRUK 01"},
                     {"Code128", "FV/1"}};
        for (const auto &code : codes)
            QVERIFY2(decodedIn(tiles, code.format, code.data), code.format);
        QCOMPARE(tools.error(), QString());
    }

    // Every canonical document of every layout and an invoice line with its
    // barcode, printed: the job's plain lines are the golden texts, poppler
    // reads every document's golden lines in order, and the reader finds the
    // barcode on the page.
    void canonicalDocumentsReadBack()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("kanoniczne.pdf"));
        QStringList goldens;
        const QVector<Fixture> fixtures = canonicalFixtures(&goldens);
        QVector<QStringList> plain;
        QStringList messages;
        print(pdf, fixtures, plain, messages);
        QCOMPARE(messages, QStringList{QString()});

        QCOMPARE(plain.size(), fixtures.size());

        testkit::PdfTools tools;
        const auto squeeze = [](const QString &text) { return text.simplified(); };
        const QString text = squeeze(tools.pdfRawText(pdf).join(QLatin1Char(' ')));
        int at = 0;
        for (int i = 0; i < goldens.size(); ++i) {
            const QString &golden = goldens.at(i);
            // The body: the print-out writes its own heading over the header
            // block, which ends with its blank line.
            const QStringList expected = docrig::golden(golden);
            const int body = expected.indexOf(QStringLiteral(" ")) + 1;
            QVERIFY2(body > 0, qPrintable(golden));
            QCOMPARE(docrig::flatten(plain.at(i)).mid(body), expected.mid(body));
            for (const QString &line : expected.mid(body)) {
                const QString wanted = squeeze(line);
                // A picture's marker stands in for it in the plain lines only.
                if (wanted.isEmpty() || wanted.startsWith(QLatin1String(">>>>>> GRAFIKA")))
                    continue;
                const int found = text.indexOf(wanted, at);
                QVERIFY2(found >= 0, qPrintable(QStringLiteral("%1: \"%2\" not found in order").arg(golden, wanted)));
                at = found + wanted.size();
            }
        }
        const QStringList pages = tools.pdfToPng(pdf, 300, docrig::artefactPath(QStringLiteral("canonical")));
        QVERIFY(!pages.isEmpty());
        const QStringList tiles = pageTiles(pages, dir, 700);
        QVERIFY(!tiles.isEmpty());
        QVERIFY(decodedIn(tiles, "Code128", "5901234123457"));
        QCOMPARE(tools.error(), QString());
    }

    // Plain and marked-up lines drawn as line items print exactly as their
    // text items: the same text on every page and the same pixels, for every
    // canonical document and a shop's header texts and coded lines at the
    // print-out's scale.
    void lineItemsPrintAsTextItems()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList goldens;
        QVector<Fixture> fixtures = canonicalFixtures(&goldens);
        fixtures << Fixture{QStringLiteral("1/EJ0/DOC/0/00/00/00000023.BIN"),
                            docrig::document({{'H', summary::freeText(QStringLiteral(
                                                        "&c&b&1Sklep \"Pod Lipą\"&1&b\n&c&5ul. Piotrkowska&5 &61&6\n"
                                                        "&c&NNIP 525-234-40-78&N\n&c&uPodkreślony&u &iKursywa&i"))},
                                              {0x0A, summary::line(QStringLiteral("&bPOGRUBIONY&b"))},
                                              {0x0A, summary::line(QStringLiteral("&c&wŚRODEK&w"))},
                                              {0x0A, summary::line(QStringLiteral("Suma &bPLN&b"))}}),
                            1};
        const QString lines = dir.filePath(QStringLiteral("lines.pdf"));
        const QString texts = dir.filePath(QStringLiteral("texts.pdf"));
        QVector<QStringList> plainOfLines;
        QVector<QStringList> plainOfTexts;
        QStringList linesMessages;
        QStringList textsMessages;
        int lineItems = 0;
        int markedItems = 0;
        int lineItemsOfTexts = -1;
        print(lines, fixtures, plainOfLines, linesMessages, true, &lineItems, &markedItems);
        print(texts, fixtures, plainOfTexts, textsMessages, false, &lineItemsOfTexts);
        QCOMPARE(linesMessages, QStringList{QString()});
        QCOMPARE(textsMessages, QStringList{QString()});
        QCOMPARE(lineItemsOfTexts, 0);
        // Many of the documents' lines are plain (about ten each).
        QVERIFY2(lineItems > 5 * fixtures.size(), qPrintable(QString::number(lineItems)));
        // Every document's header block, and at least the header texts and
        // coded lines of one format.
        QVERIFY2(markedItems >= fixtures.size() + 5, qPrintable(QString::number(markedItems)));
        QCOMPARE(plainOfLines, plainOfTexts);

        testkit::PdfTools tools;
        const int pages = tools.pdfInfo(lines).value(QStringLiteral("Pages")).toInt();
        QVERIFY(pages > 1);
        QCOMPARE(tools.pdfInfo(texts).value(QStringLiteral("Pages")).toInt(), pages);
        const QStringList linePages = tools.pdfToPng(lines, 150, docrig::artefactPath(QStringLiteral("line-items")));
        const QStringList textPages = tools.pdfToPng(texts, 150, dir.filePath(QStringLiteral("text-items")));
        QCOMPARE(linePages.size(), pages);
        QCOMPARE(textPages.size(), pages);
        for (int page = 1; page <= pages; ++page) {
            QCOMPARE(tools.pdfText(lines, page), tools.pdfText(texts, page));
            const QImage drawn(linePages.at(page - 1));
            QVERIFY(!drawn.isNull());
            QVERIFY2(drawn == QImage(textPages.at(page - 1)), qPrintable(QStringLiteral("page %1").arg(page)));
        }
        QCOMPARE(tools.error(), QString());
    }
};

R7_KELAPP_TEST_MAIN(DocumentPrintTest)
#include "tst_documentprint.moc"
