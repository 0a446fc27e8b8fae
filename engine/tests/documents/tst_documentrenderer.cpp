// The document renderer's frame: document paths, volumes, loading from the
// cache archive and its errors, the header block, the paper width, the final
// layout pass, unhandled codes and the output bound.
#include "CanonicalDocuments.h"
#include "DeviceBuilder.h"
#include "DocumentRig.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"
#include "LogCapture.h"
#include "R7CacheArchive.h"
#include "R7Constants.h"
#include "R7GuiTest.h"
#include "R7ItemKeys.h"
#include "R7KelAppTestMain.h"
#include "R7ProtMemFile.h"
#include "ReportLineItem.h"

#include <QGraphicsTextItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

using docrig::Records;

// Makes the record list a type that QVariant can hold, which addColumn and QFETCH need for the
// "records" column of markedLinesDrawAsTextItems_data. The macro specialises a Qt template, so it
// has to stand outside any namespace and before the first use of the type in a column.
Q_DECLARE_METATYPE(docrig::Records)

namespace {

// Passed as the path of documents whose bytes are handed straight to the renderer. In those tests
// nothing is read from an archive under this name; the renderer prints it in the header's file
// line.
const QString kPath = QStringLiteral("1/EJ0/DOC/0/00/00/00000021.BIN");

QString typeName(int type)
{
    // Written from the name dictionary's table, not read from it.
    switch (type) {
    case 0: return QStringLiteral("Nieznany");
    case 1: return QStringLiteral("Fiskalizacja");
    case 5: return QStringLiteral("Zmiana waluty ewidencyjnej");
    case 15: return QStringLiteral("Wymiana klucza publicznego");
    case 103: return QStringLiteral("Zmiana harmonogramu przekazu danych");
    case 143: return QStringLiteral("Wymiana/wysłanie certyfikatów");
    case 256: return QStringLiteral("Raport dobowy");
    case 257: return QStringLiteral("Faktura");
    case 258: return QStringLiteral("Paragon");
    case 259: return QStringLiteral("Dokument niefiskalny");
    case 260: return QStringLiteral("Raport fiskalny");
    case 261: return QStringLiteral("Dane nagłówka");
    case 262: return QStringLiteral("Dane grafiki");
    // A canonical type without a case above gets "?" in the expected "Rodzaj:" line, so
    // headerBlock fails for it unless the renderer prints the same. A new type needs its name
    // added here by hand.
    default: return QStringLiteral("?");
    }
}

// Builds a document of count 0x0A records and nothing else. Numbering starts at 0, so lines(3)
// holds "wiersz 0" to "wiersz 2" and its catalogue has three entries;
// parseFailureKeepsThePreviousDocument and outputBound both depend on that arithmetic.
QByteArray lines(int count)
{
    testkit::JournalDocumentWriter writer;
    for (int i = 0; i < count; ++i)
        writer.record(0x0A, testkit::summary::line(QStringLiteral("wiersz %1").arg(i)));
    return writer.bytes();
}

} // namespace

// The archives written by initCase are shared by the tests and only opened for reading, while each
// test makes its own renderer. Two tests, volumes and loadingErrors, go through an archive; the
// rendering tests feed bytes built in memory.
class DocumentRendererTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Holds both archives on disk and removes them when the test object is destroyed, so it has to
    // be a member and not a local of initCase.
    QTemporaryDir m_dir;
    QString m_archive;
    QString m_lowerArchive;
    // Path of the main archive's entry written with a wrong CRC. It comes from the built device,
    // so loadingErrors puts it in place of the "<bad CRC>" marker at run time.
    QString m_badCrcEntry;

    void initCase() override
    {
        QVERIFY(m_dir.isValid());
        testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
        // One document stored under several paths. Its text "tomik 2" is what loadingErrors reads
        // back to show that the entry was really loaded and parsed.
        const QByteArray doc1234 = docrig::document({{0x0A, testkit::summary::line(QStringLiteral("tomik 2"))}});
        testkit::ZipOptions options;
        // The roots "2" and "10" test number order, and "01" tests that a second spelling of
        // volume 1 adds no volume. The expected list in volumes() must follow when a root is added
        // here.
        options.extraEntries = {
            {QStringLiteral("2/EJ0/DOC/0/00/12/00001234.BIN"), doc1234},
            {QStringLiteral("10/EJ0/DOC/0/00/00/00000003.BIN"), doc1234},
            {QStringLiteral("01/EJ0/DOC/0/00/00/00000004.BIN"), doc1234},
        };
        // A document of the device itself: extra entries are written intact.
        m_badCrcEntry = device.documents().at(5).entry;
        options.badCrcNames = QStringList{m_badCrcEntry};
        m_archive = m_dir.filePath(QStringLiteral("cache"));
        QVERIFY(device.writeCacheZip(m_archive, options));
        testkit::ZipOptions lower;
        lower.lowerCaseNames = true;
        lower.extraEntries = {{QStringLiteral("2/ej0/doc/0/00/12/00001234.bin"), doc1234}};
        m_lowerArchive = m_dir.filePath(QStringLiteral("lower"));
        QVERIFY(device.writeCacheZip(m_lowerArchive, lower));
    }

    // The document drawn by a renderer with line items and by one without,
    // at scale: the same plain lines and items, a line item where the other
    // has a text item of the same text (a marked-up line's in its text's
    // format), the same places and keys, and the same pixels at zoom 2. The
    // counts of line items and of marked-up ones come back; the picture,
    // when asked, too.
    static void drawBothWays(const QByteArray &bytes, R7KELReportParams params, double scale, int *lineItems,
                             int *markedItems, QImage *picture = nullptr)
    {
        // Two renderers given the same scale and parameters and differing only in setLineItems, so
        // any difference found below comes from the way lines are drawn.
        R7KELDocumentRenderer lines;
        R7KELDocumentRenderer texts;
        texts.setLineItems(false);
        for (R7KELDocumentRenderer *renderer : {&lines, &texts}) {
            renderer->setScale(scale);
            renderer->setParams(params);
        }
        docrig::Rendered drawn = docrig::renderWith(lines, bytes, kPath);
        docrig::Rendered reference = docrig::renderWith(texts, bytes, kPath);
        // A failing QVERIFY or QCOMPARE leaves only this helper, not the test that called it.
        // Callers therefore check QTest::currentTestFailed() before they use the counts, which may
        // still be incomplete.
        QVERIFY2(drawn.ok && reference.ok, qPrintable(drawn.error + reference.error));
        QCOMPARE(drawn.lines, reference.lines);
        // Must come before the loop, which uses one index for both lists and would run past the
        // end of a shorter reference.
        QCOMPARE(drawn.items.size(), reference.items.size());
        *lineItems = 0;
        *markedItems = 0;
        for (int i = 0; i < drawn.items.size(); ++i) {
            const QGraphicsItem *item = drawn.items.at(i);
            const QGraphicsItem *text = reference.items.at(i);
            if (item->type() == ReportLineItem::Type) {
                ++*lineItems;
                // The type check also guards the cast to QGraphicsTextItem a few lines below;
                // without it a different item in the reference would be read as the wrong class.
                QCOMPARE(text->type(), int(QGraphicsTextItem::Type));
                QCOMPARE(docrig::plainTextOf(item), docrig::plainTextOf(text));
                const QTextCharFormat format = static_cast<const ReportLineItem *>(item)->format();
                // A line item with no format properties is a plain line. One with properties came
                // from a marked-up line and has to carry the same format as the text item's
                // document.
                if (!format.properties().isEmpty()) {
                    ++*markedItems;
                    const QTextDocument *document = static_cast<const QGraphicsTextItem *>(text)->document();
                    // A single block is required first, and then the format of its first fragment
                    // is compared. A line drawn as a line item has one format for its whole text,
                    // so the first fragment stands for the line.
                    QCOMPARE(document->blockCount(), 1);
                    QCOMPARE(document->begin().begin().fragment().charFormat(), format);
                }
            } else {
                // Items that stayed something other than a line item must be of the same kind in
                // both lists.
                QCOMPARE(item->type(), text->type());
            }
            QCOMPARE(item->boundingRect(), text->boundingRect());
            QCOMPARE(item->pos(), text->pos());
            QCOMPARE(item->scale(), text->scale());
            // Walks the item keys by their numeric values. A key numbered outside the range from
            // Centre to LineSpacing is not compared here, so a new one has to fall inside it or
            // widen the loop.
            for (int key = R7ItemKey::Centre; key <= R7ItemKey::LineSpacing; ++key)
                QCOMPARE(item->data(key), text->data(key));
        }
        // Pixels are compared last because the loop still reads the items that take() now passes
        // on to the painting.
        const QImage image = docrig::renderDocument(drawn.take(), 2.0);
        QCOMPARE(image, docrig::renderDocument(reference.take(), 2.0));
        if (picture)
            *picture = image;
    }

private slots:
    void fontsResolve() { DOCRIG_REQUIRE_FONTS(); }

    void documentPaths_data()
    {
        QTest::addColumn<uint>("number");
        QTest::addColumn<QString>("path");
        // The folders come from the number padded to eight digits: the second digit, then digits
        // three and four, then five and six. 91234567 gives 1, 23 and 45; the leading 9 and the
        // trailing 67 appear only in the file name.
        QTest::newRow("1234") << 1234u << "DOC/0/00/12/00001234.BIN";
        QTest::newRow("91234567") << 91234567u << "DOC/1/23/45/91234567.BIN";
        QTest::newRow("0") << 0u << "DOC/0/00/00/00000000.BIN";
        // Longer numbers are still counted from the left. 123456789 gives 2, 34 and 56, not the 3,
        // 45 and 67 that counting from the right would give, and the file name keeps the nine
        // digits.
        QTest::newRow("nine digits keep them all") << 123456789u << "DOC/2/34/56/123456789.BIN";
        // The top of the unsigned 32-bit range, ten digits long. It would come out negative if the
        // number passed through a signed int on its way to the text.
        QTest::newRow("largest") << 4294967295u << "DOC/2/94/96/4294967295.BIN";
    }
    void documentPaths()
    {
        QFETCH(uint, number);
        QFETCH(QString, path);
        QCOMPARE(R7KELDocumentRenderer::documentPath(number), path);
    }

    // Root folders 0, 1 (the device), 2, 10, "01" and FMEM give 0, 1, 2, 10;
    // the list is computed once per open archive.
    void volumes()
    {
        R7CacheArchive archive;
        QVERIFY(archive.open(m_archive));
        // Capturing starts before setParams, so the volume message is caught whether setParams or
        // volumes() writes it.
        testkit::LogCapture log;
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(0, 0, &archive);
        QVERIFY(renderer.setParams(params));
        // The order is numeric: sorted as text, 10 would stand before 2. "01" and "1" count as one
        // volume, which is why the message speaks of four.
        QCOMPARE(renderer.volumes(), std::vector<int>({0, 1, 2, 10}));
        QVERIFY(log.messages().contains(QStringLiteral("Cache file contains: 4 volumes. ")));

        const QStringList first = archive.rootFolders();
        // The archive itself still lists FMEM, so leaving out names that are not numbers is the
        // work of volumes(), not of rootFolders().
        QVERIFY(first.contains(QStringLiteral("FMEM")));
        // Equal contents would not show that the list was kept, since a recomputed one would be
        // equal too. isSharedWith is true only when both lists use the same internal data. The
        // reopened handle must share it as well.
        QVERIFY(archive.rootFolders().isSharedWith(first));
        const std::unique_ptr<R7CacheArchive> other = archive.reopen();
        QVERIFY(other->rootFolders().isSharedWith(first));

        R7KELReportParams none = docrig::deviceParams(0);
        // The same renderer is used again, so an empty result shows that volumes found earlier are
        // dropped once the parameters carry no archive.
        renderer.setParams(none);
        QVERIFY(renderer.volumes().empty());
    }

    void loadingErrors_data()
    {
        QTest::addColumn<QString>("archive"); // "", "main", "lower", "missing"
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("error"); // %1 path, %4 archive path
        // The markers are filled in by loadingErrors; %3 is the archive's error code. The message
        // has no %2.
        const QString open = QStringLiteral("Nie można otworzyć pliku archiwum %1 (zamknięte) kod (%3) cache (%4)");
        QTest::newRow("found") << "main" << "2/EJ0/DOC/0/00/12/00001234.BIN" << 0 << true << "";
        QTest::newRow("other letter case asked") << "main" << "2/ej0/doc/0/00/12/00001234.bin" << 0 << true << "";
        QTest::newRow("lower-case names") << "lower" << "2/EJ0/DOC/0/00/12/00001234.BIN" << 0 << true << "";
        QTest::newRow("absent entry") << "main" << "2/EJ0/DOC/0/00/00/00000777.BIN" << 0 << false << open;
        QTest::newRow("bad CRC") << "main" << "<bad CRC>" << 0 << false << open;
        // An empty archive name leaves the handle null. The same message is expected as for a
        // missing entry, with an empty archive path.
        QTest::newRow("null archive") << "" << "2/EJ0/DOC/0/00/12/00001234.BIN" << 0 << false << open;
        // The parameters list one document, so 0 is the only valid index. The message gives the
        // index asked for and then the number of documents, here "1 w 1".
        QTest::newRow("index past the list") << "main" << "2/EJ0/DOC/0/00/12/00001234.BIN" << 1 << false
                                             << "Błędny indeks dokumentu w archiwum: 1 w 1";
        QTest::newRow("negative index") << "main" << "2/EJ0/DOC/0/00/12/00001234.BIN" << -1 << false
                                        << "Błędny indeks dokumentu w archiwum: -1 w 1";
    }
    void loadingErrors()
    {
        QFETCH(QString, archive);
        QFETCH(QString, path);
        QFETCH(int, index);
        QFETCH(bool, loads);
        // Has to happen before the parameters and the expected message are built, because both
        // contain the path.
        if (path == QLatin1String("<bad CRC>"))
            path = m_badCrcEntry;
        QFETCH(QString, error);
        // Exists even when no archive is opened. The null-archive row then expects the error code
        // of a fresh, unopened archive.
        R7CacheArchive zip;
        R7CacheArchive *handle = nullptr;
        if (!archive.isEmpty()) {
            QVERIFY(zip.open(archive == QLatin1String("lower") ? m_lowerArchive : m_archive));
            handle = &zip;
        }
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(0, 0, handle);
        params.documents = {{QStringLiteral("2024-01-01 10:00:00"), path}};
        renderer.setParams(params);
        QCOMPARE(renderer.documentCount(), 1);
        QCOMPARE(renderer.loadDocument(index), loads);
        if (loads) {
            QCOMPARE(renderer.currentFile().get0x0A(0), QStringLiteral("tomik 2"));
            return;
        }
        // replace() leaves the index messages, which have no markers, as they are, where arg()
        // would warn about a missing argument. The error code is read after the load, so it is the
        // one the failed read left behind.
        const QString expected = QString(error)
                                     .replace(QLatin1String("%1"), path)
                                     .replace(QLatin1String("%3"), QString::number(zip.errorCode()))
                                     .replace(QLatin1String("%4"), handle ? zip.path() : QString());
        QCOMPARE(renderer.lastError(), expected);
    }

    void parseFailureKeepsThePreviousDocument()
    {
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(0);
        renderer.setParams(params);
        QVERIFY(renderer.loadDocumentData(lines(3), kPath, QString()));
        // The length is given explicitly because the data begins with NUL bytes; taken as a C
        // string it would be empty.
        QVERIFY(!renderer.loadDocumentData(QByteArray("\x00\x00\x00\x0A\x00\x02", 6), QStringLiteral("x.BIN"),
                                           QString()));
        QCOMPARE(renderer.lastError(), QStringLiteral("Błąd parsowania dokumentu x.BIN "));
        // Three is the size of the first document's catalogue. A failed parse must not replace or
        // clear the document already loaded.
        QCOMPARE(renderer.currentFile().catalog().size(), size_t(3));
    }

    // Every canonical document loads, renders and starts with its header block.
    void headerBlock_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("ordinal");
        for (int layout = 0; layout <= 2; ++layout) {
            for (int type : testkit::canonicalDocumentTypes()) {
                // Receipts get ordinal 7 and other types 0, so both forms of the first header line
                // are covered: with "L.p.: 7" and without an ordinal.
                for (int variant = 0; variant < testkit::canonicalDocumentVariants(type); ++variant)
                    QTest::addRow("type %d layout %d variant %d", type, layout, variant)
                        << type << layout << variant << (type == 258 ? 7 : 0);
            }
        }
    }
    void headerBlock()
    {
        QFETCH(int, type);
        QFETCH(int, layout);
        QFETCH(int, variant);
        QFETCH(int, ordinal);
        const testkit::CanonicalDocument doc = testkit::canonicalDocument(type, layout, variant);
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(quint32(layout));
        renderer.setParams(params);
        const QString label = QStringLiteral("2030-01-02 03:04:05");
        const docrig::Rendered out = docrig::renderWith(renderer, doc.bytes, kPath, false, label, ordinal);
        QVERIFY2(out.ok, qPrintable(out.error));

        QStringList expected;
        // An ordinal below 1 means the document has no place in a list, and the line then gives
        // just the path.
        expected << (ordinal < 1 ? QStringLiteral("Plik:  %1").arg(kPath)
                                 : QStringLiteral("L.p.: %1  plik:  %2").arg(ordinal).arg(kPath));
        // A document that is not cancelled still has the four spaces after its type name, with an
        // empty text in place of the mark.
        expected << QStringLiteral("Rodzaj: %1    %2")
                        .arg(typeName(doc.expected.type),
                             doc.expected.cancelled ? QStringLiteral("*ANULOWANY*") : QString());
        // The label passed to the renderer is expected only when the document brings no date of
        // its own.
        const QString date = doc.expected.date.isEmpty() ? label : doc.expected.date;
        expected << (layout == 2 ? QStringLiteral("Nr bazy: 1, Data: %1") : QStringLiteral("Nr pam.chr.: 1, Data: %1"))
                        .arg(date);
        // The event record's kind and counter, as the journal reader decodes them.
        const R7ProtMemFile &file = renderer.currentFile();
        // The line shows the stored counter plus one, so 41 is printed as 42. Kind 4 gets no such
        // line. The file is asked after rendering, when it holds the document just drawn.
        if (file.contains(0x80)) {
            const auto event = file.get0x80(file.idxOf(0x80));
            if (std::get<0>(event) != 4)
                expected << QStringLiteral("Do RFD: %1").arg(std::get<2>(event) + 1);
        }
        // Runs once the optional "Do RFD" line is in place, since the size of the finished block
        // decides how many rendered lines are compared.
        expected = docrig::headerBlock(expected);
        QCOMPARE(out.lines.mid(0, expected.size()), expected);

        // A text item, or the line item drawing as one (lineItemsDrawAsTextItems).
        const QGraphicsItem *header = out.items.first();
        // The header is one item holding its lines joined by newlines, not one item per line, and
        // it is the first in the list.
        QCOMPARE(docrig::plainTextOf(header), expected.join(QLatin1Char('\n')));
        QVERIFY(header->data(R7ItemKey::DocumentHeader).isValid());
        // Both kinds of item are accepted, but the font is found in different places: a line item
        // has its own, while a text item keeps it in the character format of its document's first
        // block.
        if (header->type() == ReportLineItem::Type) {
            QCOMPARE(static_cast<const ReportLineItem *>(header)->font().family(), QStringLiteral("Open Sans"));
        } else {
            QCOMPARE(header->type(), int(QGraphicsTextItem::Type));
            QCOMPARE(static_cast<const QGraphicsTextItem *>(header)->document()->begin().charFormat().fontFamily(),
                     QStringLiteral("Open Sans"));
        }
    }

    // 0x80 makes a fiscal-report document: "Do RFD" unless its kind is 4, and
    // only the fiscal-report handlers see its records (none counted unhandled).
    void fiscalReportDocuments_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("rfdLine");
        QTest::newRow("kind 5") << 5 << true;
        QTest::newRow("kind 4") << 4 << false;
    }
    void fiscalReportDocuments()
    {
        QFETCH(int, kind);
        QFETCH(bool, rfdLine);
        testkit::LogCapture log;
        // The 0x0A record would print its text in an ordinary document. Here it must be skipped
        // without being counted as unhandled, and so must the 'Q' record if no fiscal-report
        // handler takes it.
        const QByteArray bytes = docrig::document({{0x80, testkit::summary::event(qint8(kind), 800000000, 41)},
                                                   {'Q', QByteArray(20, '\0')},
                                                   {0x0A, testkit::summary::line(QStringLiteral("nie rysowany"))}});
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(0);
        renderer.setParams(params);
        const docrig::Rendered out = docrig::renderWith(renderer, bytes, kPath);
        QVERIFY(out.ok);
        // The stored 41 is shown as 42. The list is searched for whole lines, so the expected text
        // has to be padded to the 50 columns of the header line.
        QCOMPARE(out.lines.contains(QStringLiteral("Do RFD: 42").leftJustified(50)), rfdLine);
        QVERIFY(!out.lines.contains(QStringLiteral("nie rysowany")));
        QVERIFY(renderer.unhandledRecords().empty());
        QVERIFY(log.messages().contains(QStringLiteral("[0x80] type = %1").arg(kind)));
    }

    void fontLogLines()
    {
        testkit::LogCapture log;
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(0, 0, nullptr, QStringLiteral("Monoid"));
        renderer.setParams(params);
        QVERIFY(docrig::renderWith(renderer, lines(1), kPath).ok);
        const QStringList messages = log.messages();
        QVERIFY(messages.contains(QStringLiteral("Requesting font family: Monoid")));
        QVERIFY(messages.contains(QStringLiteral("Using font family: Monoid")));
        QVERIFY(messages.contains(QStringLiteral("Using condensed font family: Monoid Tight")));
        // This looks for part of the captured text, whereas the checks above need a whole message
        // to match.
        QVERIFY(log.text().contains(QLatin1String("r7keldocumentrenderer")));
    }

    // 'D' with its wide-paper byte set, wherever it stands, makes the body
    // 56 columns; the final blank line is the paper.
    void paperWidth_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("wideByte");
        QTest::addColumn<int>("width");
        QTest::newRow("layout 1 wide") << 1 << 1 << 56;
        QTest::newRow("layout 2 wide") << 2 << 1 << 56;
        QTest::newRow("layout 1 narrow") << 1 << 0 << 40;
        // With layout 0 the byte is set but must have no effect, so the paper stays at 40 columns.
        QTest::newRow("layout 0 never wide") << 0 << 1 << 40;
    }
    void paperWidth()
    {
        QFETCH(int, layout);
        QFETCH(int, wideByte);
        QFETCH(int, width);
        testkit::sale::RecD d;
        d.kind = 1;
        d.flag = 1;
        d.number = 12;
        // The one field that changes between rows of the same layout; the others keep fixed
        // values.
        d.byte22 = quint8(wideByte);
        // The 'D' record comes last, so the width of the two lines before it depends on a record
        // that follows them. A renderer that picked the width while going through the records in
        // order would lay them out too narrow.
        const QByteArray bytes = docrig::document({{0x0A, testkit::summary::line(QStringLiteral("&cŚRODEK"))},
                                                   {0x0A, testkit::summary::line(QStringLiteral("zwykły"))},
                                                   {'D', testkit::sale::payload(d, layout)}});
        const docrig::Rendered out = docrig::renderBytes(bytes, quint32(layout));
        QVERIFY(out.ok);
        // The last item is a line of spaces as long as the paper is wide, so its width in pixels
        // is the width of the paper.
        const QGraphicsItem *paper = out.items.last();
        QCOMPARE(docrig::plainTextOf(paper), QString(width, QLatin1Char(' ')));

        // M: the widest scaled text item but the header; the centred line
        // sits in the middle of it.
        double widest = 0;
        // The header is left out because it has its own width and takes no part in centring the
        // body.
        for (const QGraphicsItem *item : out.items) {
            if (!item->data(R7ItemKey::DocumentHeader).isValid())
                widest = std::max(widest, R7Constants::SCALEDBBSIZE(item).width());
        }
        QCOMPARE(widest, paper->boundingRect().width());
        const QGraphicsItem *centred = out.items.at(1);
        QVERIFY(centred->data(R7ItemKey::Centre).isValid());
        QCOMPARE(centred->pos(), QPointF((widest - R7Constants::SCALEDBBSIZE(centred).width()) * 0.5, 0));
        QCOMPARE(out.items.at(2)->pos(), QPointF(0, 0));
    }

    // Codes nobody handles are collected in file order across documents
    // until the next setParams.
    void unhandledCodes()
    {
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(0);
        renderer.setParams(params);
        const QByteArray first = docrig::document({{'R', QByteArray(20, '\0')},
                                                   {0x0A, testkit::summary::line(QStringLiteral("x"))},
                                                   {0xB7, QByteArray(32, '\0')},
                                                   {'R', QByteArray(20, '\0')}});
        QVERIFY(docrig::renderWith(renderer, first, kPath).ok);
        // Repeated codes are kept, not merged, and the handled 0x0A between them is left out.
        QCOMPARE(renderer.unhandledRecords(), std::vector<int>({'R', 0xB7, 'R'}));
        QVERIFY(docrig::renderWith(renderer, first, kPath).ok);
        // The second rendering adds its three codes to the first three instead of starting a new
        // list.
        QCOMPARE(renderer.unhandledRecords().size(), size_t(6));
        renderer.setParams(params);
        QVERIFY(renderer.unhandledRecords().empty());
    }

    // A document past the bound renders nothing and says so; one below it
    // renders whole.
    void outputBound_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("renders");
        // The two rows place the bound somewhere between 19 000 and 30 000 short lines; they do
        // not fix its exact value.
        QTest::newRow("30 000 lines") << 30000 << false;
        QTest::newRow("19 000 lines") << 19000 << true;
    }
    void outputBound()
    {
        QFETCH(int, records);
        QFETCH(bool, renders);
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(0);
        renderer.setParams(params);
        QVERIFY(renderer.loadDocumentData(lines(records), kPath, QString()));
        // The lists already hold an entry, which shows that rendering appends on success and that
        // a refused document leaves the caller's lists as they were.
        QList<QGraphicsItem *> items{new QGraphicsTextItem(QStringLiteral("earlier"))};
        QStringList plain{QStringLiteral("earlier")};
        QCOMPARE(renderer.renderSingle(items, plain, false, 8.0, 1), renders);
        if (renders) {
            // One earlier line, four header lines and the records: 19 000 records make 19 005
            // lines. The last text is "wiersz 18999" because numbering starts at 0.
            QCOMPARE(plain.size(), 1 + 4 + records);
            QCOMPARE(plain.last(), QStringLiteral("wiersz %1").arg(records - 1));
        } else {
            QCOMPARE(items.size(), 1);
            QCOMPARE(plain, QStringList(QStringLiteral("earlier")));
            QCOMPARE(renderer.lastError(), QStringLiteral("Błąd w czasie renderowania dokumentu"));
        }
        // The items belong to no scene, so the test has to delete both its own and those the
        // renderer appended.
        qDeleteAll(items);
    }

    // Plain lines of printed lines with markup, against a hand-written text;
    // the picture is looked at once.
    void printedLinesGolden()
    {
        DOCRIG_REQUIRE_FONTS();
        const QString esc(QChar(0x1B));
        // The last record's bytes are joined from two literals because "d" is a hexadecimal digit:
        // written together, "\x1bd" would be read as one escape and not as ESC followed by d.
        const QByteArray bytes = docrig::document({
            {0x0A, testkit::summary::line(QStringLiteral("&c&bSKLEP TESTOWY&b"))},
            {0x0A, testkit::summary::line(QStringLiteral("ul. Długa 1, 00-001 Warszawa"))},
            {0x0A, testkit::summary::lineBytes(QByteArray("\x1bW") + "SZEROKI")},
            {0x0A, testkit::summary::line(QStringLiteral("A&&B &qnieznany &5cyfra"))},
            {0x0A, testkit::summary::line(QStringLiteral("<b>nie HTML</b>"))},
            {0x0A, testkit::summary::lineBytes(QByteArray("\x1bH\x1b") + "dWYSOKI")},
        });
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(0, 0, nullptr, QStringLiteral("Monoid"));
        renderer.setParams(params);
        // A fixed label and path give the same header on each run, which the comparison with a
        // stored text needs.
        docrig::Rendered out = docrig::renderWith(renderer, bytes, kPath, false, QStringLiteral("2024-05-06 07:08:09"),
                                                  0);
        QVERIFY(out.ok);
        const QStringList expected = docrig::golden(QStringLiteral("printed-lines.txt"));
        const QStringList actual = docrig::flatten(out.lines);
        QVERIFY2(actual == expected, qPrintable(docrig::firstDifference(actual, expected)));
        // Starts after the header item. Known codes such as &c, &b and &5 vanish from the text,
        // the unknown &q stays as written, "&&" remains two characters, and "<b>" is printed and
        // not read as HTML.
        QCOMPARE(docrig::plainTexts(out.items).mid(1, 6),
                 QStringList({"SKLEP TESTOWY", "ul. Długa 1, 00-001 Warszawa", "SZEROKI", "A&&B &qnieznany cyfra",
                              "<b>nie HTML</b>", "WYSOKI"}));
        QVERIFY(!docrig::saveDocumentPng(out.take(), QStringLiteral("printed-lines")).isEmpty());
    }

    // Plain lines drawn as line items stand where their text items stood and
    // paint the same pixels, on screen (scale 1) and in the print-out
    // (0.625), for every canonical document of every layout.
    void lineItemsDrawAsTextItems_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("variant");
        QTest::addColumn<double>("scale");
        for (const double scale : {1.0, 0.625}) {
            for (int layout = 0; layout <= 2; ++layout) {
                for (int type : testkit::canonicalDocumentTypes()) {
                    for (int variant = 0; variant < testkit::canonicalDocumentVariants(type); ++variant)
                        QTest::addRow("%s, type %d layout %d variant %d", scale == 1.0 ? "view" : "print", type,
                                      layout, variant)
                            << type << layout << variant << scale;
                }
            }
        }
    }
    void lineItemsDrawAsTextItems()
    {
        DOCRIG_REQUIRE_FONTS();
        QFETCH(int, type);
        QFETCH(int, layout);
        QFETCH(int, variant);
        QFETCH(double, scale);
        const QByteArray bytes = testkit::canonicalDocument(type, layout, variant).bytes;
        int lineItems = 0;
        int markedItems = 0;
        drawBothWays(bytes, docrig::deviceParams(quint32(layout)), scale, &lineItems, &markedItems);
        // Stops here if the helper failed, so that a half-finished count does not add a second,
        // misleading failure.
        if (QTest::currentTestFailed())
            return;
        // Some documents print every line with codes; a receipt's sale lines
        // are plain.
        if (type == 258)
            QVERIFY(lineItems > 0);
    }

    // Marked-up lines of one format become line items that draw as their
    // text items: header texts (fixed width, centred, bold, double wide or
    // tall), printed lines with codes (underline, negative, italic, small,
    // expanded), escapes; lines whose format changes inside, or that wrap,
    // stay text items. Drawn both ways on screen and at the print-out's scale:
    // the same items, places and pixels.
    void markedLinesDrawAsTextItems_data()
    {
        QTest::addColumn<docrig::Records>("records");
        // Counts line items that carry a format of their own. 0 means that no line of the document
        // may become one.
        QTest::addColumn<int>("marked"); // lines drawn as marked line items
        // Puts the whole text into one 'H' record, with newlines separating the printed lines,
        // whereas printed() below makes one 0x0A record per text.
        const auto header = [](const QString &text) {
            return docrig::Records{{'H', testkit::summary::freeText(text)}};
        };
        const auto printed = [](const QStringList &texts) {
            docrig::Records records;
            for (const QString &text : texts)
                records.push_back({0x0A, testkit::summary::line(text)});
            return records;
        };
        const QString esc(QChar(0x1B));
        // Digit codes inside a line, such as &5 or &2 in the shop header, do not break its single
        // format, so its four lines count as four. A bold or underline code that starts after some
        // text does, and that line stays a text item.
        for (const double scale : {1.0, 0.625}) {
            const char *where = scale == 1.0 ? "view" : "print";
            // addRow returns a reference to an object that cannot be copied, and a lambda with a
            // deduced return type would try to copy it. It returns the address instead, and each
            // use dereferences it.
            const auto row = [&](const char *name) {
                return &QTest::addRow("%s, %s", where, name);
            };
            *row("shop header") << header(QStringLiteral("&c&b&1Sklep \"Pod Lipą\"&1&b\n&c&5ul. Piotrkowska&5 &61&6\n"
                                                        "&c&290-001&2 &3Łódź&3\n&cNIP 525-234-40-78"))
                                << 4;
            *row("header left, tall, wide") << header(QStringLiteral("Zwykły nagłówek\n&hWYSOKI&h\n&wSZEROKI&w")) << 3;
            *row("header underlined, negative, italic")
                << header(QStringLiteral("&c&uPodkreślony&u\n&c&NNegatyw&N\n&c&iKursywa&i\n&c&sPółgruby&s")) << 4;
            *row("header format changes inside") << header(QStringLiteral("&cpół &bpogrubione&b\nA &u&&&u B")) << 0;
            *row("header wraps") << header(QStringLiteral("&c&b%1&b").arg(QString(60, QLatin1Char('W')))) << 0;
            *row("printed codes") << printed({QStringLiteral("&bPOGRUBIONY&b"), QStringLiteral("&u podkreślony &u"),
                                              QStringLiteral("&NNEGATYW&N"), QStringLiteral("&iżółć&i"),
                                              QStringLiteral("%1WSZEROKI").arg(esc + QLatin1Char('W')),
                                              QStringLiteral("%1emały").arg(esc), QStringLiteral("%1Erozstrzelony").arg(esc),
                                              QStringLiteral("&c&wŚRODEK&w")})
                                  << 8;
            // "&&" prints its "&" in the line's format before the first code.
            *row("printed, format changes inside")
                << printed({QStringLiteral("Suma &bPLN&b"), QStringLiteral("%1Bpół%1B zwykły").arg(esc),
                            QStringLiteral("&&AT&&T")})
                << 0;
        }
    }

    void markedLinesDrawAsTextItems()
    {
        DOCRIG_REQUIRE_FONTS();
        QFETCH(docrig::Records, records);
        QFETCH(int, marked);
        // The scale is not a column but is read from the start of the row's name. A row whose name
        // does not begin with "view" is drawn at 0.625, so the prefixes in the data function must
        // stay in step with this.
        const double scale = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("view")) ? 1.0 : 0.625;
        int lineItems = 0;
        int markedItems = 0;
        QImage picture;
        drawBothWays(docrig::document(records), docrig::deviceParams(1), scale, &lineItems, &markedItems, &picture);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(markedItems, marked);
        // A picture is kept just for the screen scale and for rows that do have marked line items.
        if (scale == 1.0 && marked > 0) {
            // Each run of characters other than a to z becomes one hyphen, so "view, shop header"
            // gives "view-shop-header". Names that differ only in digits or capitals would write
            // to the same file.
            const QString name = QString::fromLatin1(QTest::currentDataTag())
                                     .replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-"));
            QVERIFY(picture.save(docrig::artefactPath(QStringLiteral("marked-%1").arg(name)), "PNG"));
        }
    }

    // A canonical receipt of each layout, for a person to look at.
    void canonicalReceiptPictures()
    {
        for (int layout = 0; layout <= 2; ++layout) {
            // The picture itself is compared with nothing; the test asks only that each layout
            // renders and that its file is written.
            docrig::Rendered out = docrig::renderBytes(testkit::canonicalDocument(258, layout).bytes, quint32(layout));
            QVERIFY(out.ok);
            QVERIFY(!docrig::saveDocumentPng(out.take(), QStringLiteral("receipt-layout%1").arg(layout)).isEmpty());
        }
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated code has to be included
// here, after the class is complete.
R7_KELAPP_TEST_MAIN(DocumentRendererTest)
#include "tst_documentrenderer.moc"
