// Drawn documents printed to PDF the way the report worker prints them: the
// renderer made on the worker thread at the print-out's scale, documents
// queued into the document print-out in batches, then read back with poppler
// (text in order, embedded fonts) and ZXingReader (every barcode's data from
// the 300-dpi page).
#include "AsyncReportsBase.h"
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
    DocumentPrintJob(const QString &fileName, QVector<Fixture> fixtures,
                     std::shared_ptr<QVector<QStringList>> plainLines)
        : plainLines(std::move(plainLines))
        , m_fileName(fileName)
        , m_fixtures(std::move(fixtures))
    {
    }

    void generate() override
    {
        R7KELDocumentRenderer renderer;
        renderer.setScale(0.625);
        R7KELReportParams params = docrig::deviceParams(0, 0, nullptr, QStringLiteral("Monoid"));
        renderer.setParams(params);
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
            if (!renderer.loadDocumentData(m_fixtures.at(i).bytes, m_fixtures.at(i).path, QString())
                || !renderer.renderSingle(graphics.items, lines, false, 8.0, i + 1)) {
                emit ready(renderer.lastError());
                return;
            }
            graphics.properties.insert(R7DocumentProperty::Number, i + 1);
            *plainLines << lines;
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

private:
    QString m_fileName;
    QVector<Fixture> m_fixtures;
    QStringList m_none;
};

} // namespace

class DocumentPrintTest : public R7GuiTestCase
{
    Q_OBJECT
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

        const auto results = std::make_shared<QVector<QStringList>>();
        auto *job = new DocumentPrintJob(pdf, fixtures, results);
        QThread thread;
        job->moveToThread(&thread);
        connect(&thread, &QThread::finished, job, &QObject::deleteLater);
        QStringList messages;
        connect(job, &AsyncReportsBase::ready, this, [&messages](const QString &message) { messages << message; },
                Qt::QueuedConnection);
        thread.start();
        QMetaObject::invokeMethod(job, "do_process", Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 240000);
        thread.quit();
        thread.wait();
        QCOMPARE(messages, QStringList{QString()});
        const QVector<QStringList> plain = *results;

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
        // The reader is given overlapping tiles of each page: on a whole A4
        // page at 300 dpi it scales small symbols away, its 1-D merging trips
        // over the page's many lines, and its Aztec and Data Matrix finders
        // start from the middle of the picture. Blank tiles are left out.
        QStringList tiles;
        for (const QString &page : pages) {
            const QImage image = QImage(page).convertToFormat(QImage::Format_Grayscale8);
            QVERIFY(!image.isNull());
            int n = 0;
            for (int top = 0; top + 100 < image.height(); top += 100) {
                for (int left = 0; left + 100 < image.width(); left += 100) {
                    const QImage tile = image.copy(left, top, 500, 500);
                    bool ink = false;
                    for (int y = 0; y < tile.height() && !ink; y += 2) {
                        const uchar *row = tile.constScanLine(y);
                        for (int x = 0; x < tile.width() && !ink; x += 2)
                            ink = row[x] < 128;
                    }
                    if (!ink)
                        continue;
                    const QString file = dir.filePath(QStringLiteral("%1-%2.png").arg(QFileInfo(page).fileName()).arg(n++));
                    QVERIFY(tile.save(file));
                    tiles << file;
                }
            }
        }
        const struct
        {
            const char *format;
            QByteArray data;
        } codes[] = {{"QRCode", "LOTERIA-2024-0001"}, {"DataMatrix", "DM-DRUK-01"}, {"Aztec", "AZTEC DRUK 01"},
                     {"Code128", "FV/1"}};
        for (const auto &code : codes) {
            bool found = false;
            for (const testkit::ZXingResult &result : testkit::zxingDecode(tiles, QString::fromLatin1(code.format)))
                found |= result.found && result.bytes == code.data;
            QVERIFY2(found, code.format);
        }
        QCOMPARE(tools.error(), QString());
    }
};

R7_KELAPP_TEST_MAIN(DocumentPrintTest)
#include "tst_documentprint.moc"
