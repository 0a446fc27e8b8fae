// The document print-out: queued documents placed one below the other in
// three columns (two when an item is too wide), with their heading, the
// height rules of barcodes and text, separators, documents continued across
// columns and pages, the lazy next page, bounded queueing (enough), item
// ownership, termination on odd items, and a QR code that survives into the
// PDF. Exact placement is read from recording items in the scene.
#include "PDFRendererDocuments.h"
#include "R7Constants.h"
#include "R7ItemKeys.h"
#include "ReportLineItem.h"
#include "RendererJobs.h"
#include "TestReport.h"

#include "Files.h"
#include "PdfTools.h"
#include "ReportFonts.h"
#include "ZXingDecode.h"

#include <QGraphicsTextItem>
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

#include <qrcodegen/qrcodegen.hpp>

#include <cmath>

namespace {

// The renderer of a job that is never started: the print-out driven directly
// on the test's thread.
struct DocumentRig
{
    // The scripted body is empty because the tests call the renderer's methods themselves instead
    // of letting a job do it.
    explicit DocumentRig(const QString &path)
        : report(path, [](ScriptedReport &) {})
        , renderer(&report)
    {
        // Pins the renderer's clock, so nothing that reads the time from it changes from one run
        // to the next.
        renderer.setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(12, 0)); });
    }
    bool prepare()
    {
        // startReport() follows only a successful prepare(). On failure the renderer stays
        // unstarted, which is the state the second half of ownership() needs.
        if (!renderer.prepare())
            return false;
        renderer.startReport();
        return true;
    }
    // Emits pages until the queue is empty; the number of pages painted, or
    // -1 past the ceiling.
    int drain(int ceiling)
    {
        // The count starts at 1 because the emitPage() call that returns false has painted a page
        // too: true, true, false is three pages. With a ceiling of 5, the fifth true raises the
        // count to 6 and gives -1.
        int pages = 1;
        while (renderer.emitPage(true)) {
            if (++pages > ceiling)
                return -1;
        }
        return pages;
    }
    RecordingImageItem *image(int width, int height, const QString &tag)
    {
        // The callback captures this rig and asks for the page number when it is called, not here.
        // The rig must therefore stay in place for as long as the item may be painted.
        return new RecordingImageItem(filledImage(width, height), tag, log,
                                      [this] { return renderer.getPageNum(); });
    }
    QGraphicsItem *text(const QString &line)
    {
        // Uses the same format and scale as the lines in printJob(), so both routes lay out text
        // of the same size.
        QGraphicsItem *item = renderer.getHlp().createTextItemWithFormat(line, renderer.getHlp().formats().value(2));
        item->setScale(0.625);
        return item;
    }
    PaintRecord record(const QString &tag) const
    {
        // Gives the first record with the tag. A tag that was not painted gives a default record
        // and no error, so it is the caller's comparison that has to notice the missing item.
        for (const PaintRecord &r : *log) {
            if (r.tag == tag)
                return r;
        }
        return PaintRecord{};
    }
    // The column count is asked on each call, so the value follows the layout the renderer has at
    // that moment. Call it after the page whose columns are meant has been laid out.
    double columnWidth() const { return renderer.getHlp().width() / renderer.getHlp().getColumnCount(); }
    double mm(double x) const { return renderer.getHlp().MMTOPT(x); }

    // Members are built in this order and destroyed in reverse. The report has to stay ahead of
    // the renderer, which receives its address in the constructor and must be gone before the
    // report is.
    ScriptedReport report;
    PDFRendererDocuments renderer;
    PaintLog log = std::make_shared<QVector<PaintRecord>>();
};

// Sets the number as a property and leaves the heading to appendDoc(), which puts it in front of
// these items. The pointers go to the renderer with the document and must not be deleted by the
// test.
DocumentGraphics numbered(qint64 number, const QList<QGraphicsItem *> &items)
{
    DocumentGraphics document;
    document.items = items;
    document.properties.insert(R7DocumentProperty::Number, number);
    return document;
}

// Draws one black square per dark module on a white ground. The same bytes give the same picture,
// which lets printJob() build it a second time to learn the expected pixel size.
QImage qrImage(const QByteArray &bytes)
{
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeBinary(
        std::vector<std::uint8_t>(bytes.begin(), bytes.end()), qrcodegen::QrCode::Ecc::MEDIUM);
    // Four light modules on each side are the quiet zone a QR reader needs around the code. With
    // four pixels to a module, a code of 29 modules becomes (29 + 8) * 4 = 148 pixels wide.
    const int border = 4;
    const int scale = 4;
    const int size = (code.getSize() + 2 * border) * scale;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code.getSize(); ++y) {
        for (int x = 0; x < code.getSize(); ++x) {
            if (code.getModule(x, y))
                painter.fillRect((x + border) * scale, (y + border) * scale, scale, scale, Qt::black);
        }
    }
    return image;
}

// The tolerance is absolute, which suits page coordinates. A NaN on either side makes the
// comparison false, so such a value fails the check and does not slip through.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

// This is a macro so that a failure is reported at the calling line and returns from the test
// itself. The arguments appear more than once in the expansion, so they must have no side effects.
#define R7_COMPARE_NEAR(actual, expected)                                                                              \
    QVERIFY2(near((actual), (expected)),                                                                               \
             qPrintable(QStringLiteral("%1 is %2, expected %3").arg(QStringLiteral(#actual)).arg(actual).arg(expected)))

} // namespace

// The tests up to terminates() drive the renderer directly through a DocumentRig and read
// positions from its log. printJob() instead runs a whole report on its own thread and reads the
// finished PDF back through m_pdf.
class PdfRendererDocumentsTest : public ReportTestCase
{
    Q_OBJECT

    testkit::PdfTools m_pdf;

private slots:
    // Qt Test runs this before the other slots and skips them if a check here fails, so a missing
    // folder shows up once and not as a failure in each test.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        R7_REQUIRE_REPORT_FONTS();
        R7_REQUIRE_ENVIRONMENT("R7_ARTEFACT_DIR");
    }

    // Both numbers in a row are multiples of the item's scaled height: factor is the room it takes
    // in the column, topOffset how far it is pushed down inside that room.
    void heightRules_data()
    {
        QTest::addColumn<bool>("text");
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("topOffset");
        // QVariantMap takes text keys only, so the integer item keys are written as text here and
        // turned back with toInt() in heightRules().
        const auto keys = [](std::initializer_list<std::pair<int, QVariant>> pairs) {
            QVariantMap map;
            for (const auto &pair : pairs)
                map.insert(QString::number(pair.first), pair.second);
            return map;
        };
        QTest::newRow("text") << true << QVariantMap() << 0.8 << 0.0;
        QTest::newRow("text, double height") << true << keys({{R7ItemKey::DoubleHeight, true}}) << 1.0 << 0.0;
        QTest::newRow("text, spacing 1.5") << true << keys({{R7ItemKey::LineSpacing, 1.5}}) << 1.5 << 0.0;
        // A spacing of NaN has to give height 0. If it came through as NaN, each position added up
        // after it would be NaN as well.
        QTest::newRow("text, spacing not a number") << true << keys({{R7ItemKey::LineSpacing, std::nan("")}}) << 0.0
                                                    << 0.0;
        // Text that is no number also counts as spacing 0, not as the default 0.8.
        QTest::newRow("text, spacing abc") << true << keys({{R7ItemKey::LineSpacing, QStringLiteral("abc")}}) << 0.0
                                           << 0.0;
        QTest::newRow("image") << false << QVariantMap() << 1.0 << 0.0;
        // The 0.2 above the code is part of the 1.4, not added to it. The 30 high test image takes
        // 42 and starts 6 down; with the text flag as well it takes 36.3 and still starts 6 down.
        QTest::newRow("image, barcode") << false << keys({{R7ItemKey::Barcode, true}}) << 1.4 << 0.2;
        QTest::newRow("image, barcode with text")
            << false << keys({{R7ItemKey::Barcode, true}, {R7ItemKey::BarcodeWithText, true}}) << 1.21 << 0.2;
    }
    void heightRules()
    {
        QFETCH(bool, text);
        QFETCH(QVariantMap, keys);
        QFETCH(double, factor);
        QFETCH(double, topOffset);
        // The rig is not prepared, because the three functions under test are static and need no
        // open page.
        DocumentRig rig(pdfPath(QStringLiteral("unused")));
        // The item is never queued, so the test owns it. Being declared after the rig it is
        // deleted first, while the rig its callback points to still exists.
        std::unique_ptr<QGraphicsItem> item(text ? rig.text(QStringLiteral("Linia")) : rig.image(40, 30, {}));
        for (auto key = keys.cbegin(); key != keys.cend(); ++key)
            item->setData(key.key().toInt(), key.value());
        const double h = R7Constants::SCALEDBBSIZE(item.get()).height();
        // With a height of 0 the next two comparisons would hold for any factor, so the test
        // insists on a real height first.
        QVERIFY(h > 0);
        R7_COMPARE_NEAR(PDFRendererDocuments::boundingHeight(item.get()), h * factor);
        R7_COMPARE_NEAR(PDFRendererDocuments::heightTopOffset(item.get()), h * topOffset);
        // The width has no factor in any row: text, barcodes and plain images all count with their
        // scaled width.
        R7_COMPARE_NEAR(PDFRendererDocuments::boundingWidth(item.get()), R7Constants::SCALEDBBSIZE(item.get()).width());
    }

    // The heading of a numbered document comes first, is key 5 and sits half
    // its height above where the document starts; it is not counted.
    void heading()
    {
        DocumentRig rig(pdfPath(QStringLiteral("heading")));
        // The heading is built while the document is being queued, so it can be inspected here
        // without preparing a page.
        rig.renderer.appendDoc(numbered(17, {rig.text(QStringLiteral("Linia"))}));
        rig.renderer.appendDoc(DocumentGraphics{{rig.text(QStringLiteral("Bez numeru"))}, {}});
        QCOMPARE(rig.renderer.documents().size(), 2);
        const QList<QGraphicsItem *> items = rig.renderer.documents().at(0).items;
        QCOMPARE(items.size(), 2);
        // Drawn as its text item would be (the helper's tests show it).
        QCOMPARE(items.at(0)->type(), int(ReportLineItem::Type));
        // The cast is sound only because the type was compared just before, and a failed QCOMPARE
        // leaves the test.
        auto *heading = static_cast<ReportLineItem *>(items.at(0));
        QCOMPARE(heading->text(), QStringLiteral("   Dokument nr 17   "));
        QCOMPARE(heading->format(), rig.renderer.getHlp().formats().value(5));
        QVERIFY(heading->data(R7ItemKey::CentreInDocument).isValid());
        // The negative y makes the heading straddle the document's start: one 20 high sits at -10.
        QCOMPARE(heading->pos(), QPointF(0, -0.5 * R7Constants::SCALEDBBSIZE(heading).height()));
        // Without a number property no heading is added, so the text handed over is the only item.
        QCOMPARE(rig.renderer.documents().at(1).items.size(), 1);
    }

    // 499 items are not enough, 500 are; after a page that places everything
    // the count is 0 again.
    void enoughCountsQueuedItems()
    {
        DocumentRig rig(pdfPath(QStringLiteral("enough")));
        QVERIFY(rig.prepare());
        QStringList lines;
        for (int i = 0; i < 249; ++i)
            lines << QStringLiteral("Linia %1").arg(i);
        rig.renderer.appendDoc(lines);
        QList<QGraphicsItem *> items;
        // The images are one unit high, so the whole queue fits well within the ten pages allowed
        // to drain() below.
        for (int i = 0; i < 250; ++i)
            items << rig.image(10, 1, {});
        // 249 lines and 250 images make 499. Number 5 also brings a heading; if that were counted,
        // enough() would already be true on the next line.
        rig.renderer.appendDoc(numbered(5, items));
        QVERIFY(!rig.renderer.enough());
        rig.renderer.appendDoc(DocumentGraphics{{rig.image(10, 1, {})}, {}});
        QVERIFY(rig.renderer.enough());
        // drain() gives -1 when it passes the ceiling, so a positive result means the queue was
        // really emptied.
        QVERIFY(rig.drain(10) > 0);
        QVERIFY(!rig.renderer.enough());
        QVERIFY(rig.renderer.documents().isEmpty());
        QVERIFY(rig.renderer.finish());
    }

    // Every offset of the placement: the heading's 0.8 h step, a barcode's
    // 0.2 h shift and x1.4 (x1.21) room, centring in the document's width
    // with c cut towards zero, and 1 mm + 1 mm between documents.
    void placement()
    {
        DocumentRig rig(pdfPath(QStringLiteral("placement")));
        QVERIFY(rig.prepare());
        // The odd width makes the cut towards zero visible. If the heading is narrower than this,
        // a3 is moved by (101 - 80) * 0.5 = 10.5, which becomes 10.
        RecordingImageItem *a1 = rig.image(101, 40, QStringLiteral("a1"));
        a1->setData(R7ItemKey::Barcode, true);
        RecordingImageItem *a2 = rig.image(60, 30, QStringLiteral("a2"));
        a2->setData(R7ItemKey::Barcode, true);
        a2->setData(R7ItemKey::BarcodeWithText, true);
        RecordingImageItem *a3 = rig.image(80, 20, QStringLiteral("a3"));
        a3->setData(R7ItemKey::CentreInDocument, true);
        rig.renderer.appendDoc(numbered(17, {a1, a2, a3}));
        rig.renderer.appendDoc(DocumentGraphics{{rig.image(50, 10, QStringLiteral("b1"))}, {}});
        // Measured before the page is emitted, because emitPage() takes what it has placed out of
        // the queue and the heading cannot be reached through documents() afterwards.
        const QGraphicsItem *heading = rig.renderer.documents().at(0).items.at(0);
        const double hh = R7Constants::SCALEDBBSIZE(heading).height();
        const double w = qMax(101.0, R7Constants::SCALEDBBSIZE(heading).width());
        // False means both documents fitted on this page, so all four images have a record to
        // compare.
        QVERIFY(!rig.renderer.emitPage(false));
        const AsyncReportsHelper &hlp = rig.renderer.getHlp();
        QCOMPARE(hlp.getColumnCount(), 3);
        const double top = hlp.contentTop();
        // The document is centred in its column as one block of width w. Its items share this left
        // edge unless they ask to be centred themselves.
        const double shift = (rig.columnWidth() - w) * 0.5;
        R7_COMPARE_NEAR(rig.record(QStringLiteral("a1")).scenePos.x(), shift);
        // With a heading 20 high, a1 lies 16 + 8 = 24 below the top.
        R7_COMPARE_NEAR(rig.record(QStringLiteral("a1")).scenePos.y(), top + 0.8 * hh + 0.2 * 40);
        R7_COMPARE_NEAR(rig.record(QStringLiteral("a2")).scenePos.x(), shift);
        // The step past a1 is its whole room of 56, which already contains its shift of 8. With
        // the heading of 20, a2 lies 16 + 56 + 6 = 78 below the top.
        R7_COMPARE_NEAR(rig.record(QStringLiteral("a2")).scenePos.y(), top + 0.8 * hh + 1.4 * 40 + 0.2 * 30);
        R7_COMPARE_NEAR(rig.record(QStringLiteral("a3")).scenePos.x(), shift + std::trunc((w - 80) * 0.5));
        // a3 has no barcode flag and so no shift of its own. It starts where a2's room of 1.21 *
        // 30 = 36.3 ends.
        const double a3y = top + 0.8 * hh + 1.4 * 40 + 1.21 * 30;
        R7_COMPARE_NEAR(rig.record(QStringLiteral("a3")).scenePos.y(), a3y);
        R7_COMPARE_NEAR(rig.record(QStringLiteral("b1")).scenePos.x(), (rig.columnWidth() - 50) * 0.5);
        // The 20 is a3's plain height, as an image without barcode flags has factor 1. The two
        // millimetre steps are added once each, after the last item of the document.
        R7_COMPARE_NEAR(rig.record(QStringLiteral("b1")).scenePos.y(), a3y + 20 + rig.mm(1) + rig.mm(1));
        QVERIFY(rig.renderer.finish());
    }

    // A document longer than a page continues at the top of column 0 of the
    // next page, centred with the width it had (its widest item was on page 1).
    void continuedDocumentKeepsWidth()
    {
        DocumentRig rig(pdfPath(QStringLiteral("continued")));
        QVERIFY(rig.prepare());
        QList<QGraphicsItem *> items{rig.image(200, 20, QStringLiteral("wide"))};
        // Three full columns of 20 high items plus 20 more. At a content height of 700 that is 105
        // + 20 = 125 images, so the first page overflows and the remainder fits easily on a
        // second.
        const int count = int(3 * rig.renderer.getHlp().contentHeight() / 20) + 20;
        for (int i = 0; i < count; ++i)
            items << rig.image(50, 20, QStringLiteral("n%1").arg(i));
        rig.renderer.appendDoc(DocumentGraphics{items, {}});
        QCOMPARE(rig.drain(5), 2);
        QVERIFY(rig.renderer.finish());
        // The centring uses the 200 of the wide item. If the width were measured afresh on page 2,
        // the 50 wide images would stand 75 further right.
        const double shift = (rig.columnWidth() - 200) * 0.5;
        const PaintRecord first = rig.record(QStringLiteral("n0"));
        QCOMPARE(first.page, 1);
        R7_COMPARE_NEAR(first.scenePos.x(), shift);
        // Which image opens page 2 depends on the content height, so it is found by page number
        // and not by tag.
        PaintRecord resumed;
        for (const PaintRecord &record : *rig.log) {
            if (record.page == 2) {
                resumed = record;
                break;
            }
        }
        QVERIFY(!resumed.tag.isEmpty());
        R7_COMPARE_NEAR(resumed.scenePos.x(), shift);
        R7_COMPARE_NEAR(resumed.scenePos.y(), rig.renderer.getHlp().contentTop());
        // One record for each image and one for the wide item: nothing is lost or painted twice at
        // the page break.
        QCOMPARE(rig.log->size(), count + 1);
    }

    // An item too wide for a third of the page makes the page two-column,
    // also when it is the item that opens the third column.
    void wideItemAtColumnBreak_data()
    {
        QTest::addColumn<bool>("tooWide");
        QTest::newRow("too wide") << true;
        QTest::newRow("fits a third") << false;
    }
    void wideItemAtColumnBreak()
    {
        QFETCH(bool, tooWide);
        DocumentRig rig(pdfPath(QStringLiteral("wide-at-break")));
        QVERIFY(rig.prepare());
        const AsyncReportsHelper &hlp = rig.renderer.getHlp();
        // At a content height of 750 this is 7 images per column. The loop below then queues 15
        // narrow ones, more than two columns' worth, and the wide one comes after them.
        const int perColumn = int(hlp.contentHeight() / 100);
        // The widest item three columns accept is a third of the page less 3 mm. The two rows lie
        // 10 above and 10 below that limit.
        const double limit = hlp.width() / 3 - rig.mm(3);
        QList<QGraphicsItem *> items;
        for (int i = 0; i < 2 * perColumn + 1; ++i)
            items << rig.image(40, 100, QStringLiteral("n%1").arg(i));
        items << rig.image(int(tooWide ? limit + 10 : limit - 10), 100, QStringLiteral("wide"));
        rig.renderer.appendDoc(DocumentGraphics{items, {}});
        rig.drain(10);
        QVERIFY(rig.renderer.finish());
        // Counting from 0, the image with index perColumn is the first of the second column. Its x
        // therefore tells how many columns the page was given.
        const PaintRecord column1 = rig.record(QStringLiteral("n%1").arg(perColumn));
        const int columns = tooWide ? 2 : 3;
        // Cut to whole pixels like the image itself. The narrow image is centred by this width
        // although the wide one comes later in the queue, so the width has to be known before the
        // column is painted.
        const double w = tooWide ? int(limit + 10) : int(limit - 10);
        // On a page 540 wide the second column starts at 270 with two columns and at 180 with
        // three; half of the room left beside the wide item is added to that.
        R7_COMPARE_NEAR(column1.scenePos.x(), hlp.width() / columns + (hlp.width() / columns - w) * 0.5);
    }

    // A page that empties the queue leaves the next PDF page unstarted; the
    // next batch starts it, so nothing is printed over page 1.
    void nextPageStartsWithMoreContent()
    {
        const QString path = pdfPath(QStringLiteral("lazy"));
        DocumentRig rig(path);
        QVERIFY(rig.prepare());
        rig.renderer.appendDoc(QStringList{QStringLiteral("A0001 pierwsza partia"), QStringLiteral("A0002 ciąg")});
        QVERIFY(!rig.renderer.emitPage(false));
        QCOMPARE(rig.renderer.getPageNum(), 1);
        rig.renderer.appendDoc(QStringList{QStringLiteral("B0001 druga partia")});
        // drain() counts the pages painted in this call, while getPageNum() counts the pages of
        // the PDF. That is why one says 1 and the other 2.
        QCOMPARE(rig.drain(5), 1);
        QCOMPARE(rig.renderer.getPageNum(), 2);
        QVERIFY(rig.renderer.finish());
        QCOMPARE(m_pdf.pdfInfo(path).value(QStringLiteral("Pages")), QStringLiteral("2"));
        const QString page1 = m_pdf.pdfText(path, 1).join(QLatin1Char('\n'));
        const QString page2 = m_pdf.pdfText(path, 2).join(QLatin1Char('\n'));
        QVERIFY(page1.contains(QStringLiteral("A0002")) && !page1.contains(QStringLiteral("B0001")));
        QVERIFY(page2.contains(QStringLiteral("B0001")) && !page2.contains(QStringLiteral("A0001")));
        QCOMPARE(m_pdf.error(), QString());
    }

    // Items handed over are deleted exactly once on every path (leak checks):
    // still queued at destruction, and after a failed prepare.
    void ownership()
    {
        {
            DocumentRig rig(pdfPath(QStringLiteral("queued")));
            QVERIFY(rig.prepare());
            rig.renderer.appendDoc(numbered(1, {rig.text(QStringLiteral("x")), rig.image(10, 10, {})}));
            QList<QGraphicsItem *> many;
            for (int i = 0; i < 400; ++i)
                many << rig.image(10, 10, {});
            // 400 images of height 10 need 4000 units, about 1333 for each of three columns, which
            // is more than a page offers.
            rig.renderer.appendDoc(numbered(2, many));
            // True means some of the images are still queued, so the rig's destruction at the end
            // of this block has to delete them.
            QVERIFY(rig.renderer.emitPage(false));
        }
        {
            // The folder does not exist, so the file cannot be opened and prepare() fails.
            // Documents are queued all the same, and the renderer must still free them.
            DocumentRig rig(m_dir.filePath(QStringLiteral("missing/folder/x.pdf")));
            QVERIFY(!rig.prepare());
            rig.renderer.appendDoc(numbered(3, {rig.text(QStringLiteral("x"))}));
            rig.renderer.appendDoc(QStringList{QStringLiteral("y")});
        }
    }

    // Every run ends, with at most one page per item plus one, and no
    // position that is not a finite number.
    void terminates_data()
    {
        QTest::addColumn<QString>("shape");
        // The names double as the switch in the test body. A name that no branch there recognises
        // falls through to ordinary images of 30 by 40, so a new shape needs its own branch.
        for (const char *shape : {"height 0", "half a column", "three columns", "twice the page width", "null image",
                                  "spacing -1", "spacing 0", "spacing NaN", "spacing abc"})
            QTest::newRow(shape) << QString::fromLatin1(shape);
    }
    void terminates()
    {
        QFETCH(QString, shape);
        DocumentRig rig(pdfPath(QStringLiteral("terminates")));
        QVERIFY(rig.prepare());
        const AsyncReportsHelper &hlp = rig.renderer.getHlp();
        const int c = int(hlp.contentHeight());
        const int w = int(hlp.width());
        const int documents = 12;
        for (int d = 0; d < documents; ++d) {
            QList<QGraphicsItem *> items;
            for (int i = 0; i < 3; ++i) {
                const QString tag = QStringLiteral("d%1-%2").arg(d).arg(i);
                if (shape.startsWith(QStringLiteral("spacing"))) {
                    // Text items leave no record in the log, so an image goes before each line. If
                    // a line's spacing spoiled the running height, the next image's position would
                    // show it.
                    items << new RecordingImageItem(filledImage(30, 12), tag, rig.log);
                    QGraphicsItem *line = rig.text(tag);
                    const QString value = shape.section(QLatin1Char(' '), 1);
                    // The word abc is stored as text and the other values as numbers, so both
                    // kinds of input reach the spacing rule.
                    line->setData(R7ItemKey::LineSpacing,
                                  value == QLatin1String("abc") ? QVariant(value)
                                                                : QVariant(value == QLatin1String("NaN") ? std::nan("") : value.toDouble()));
                    items << line;
                } else if (shape == QLatin1String("null image")) {
                    // A null image has no size at all, which tests items that add neither width
                    // nor height.
                    items << new RecordingImageItem(QImage(), tag, rig.log);
                } else {
                    const int height = shape == QLatin1String("height 0") ? 0
                                       : shape == QLatin1String("half a column") ? c / 2
                                       : shape == QLatin1String("three columns") ? 3 * c : 40;
                    const int width = shape == QLatin1String("twice the page width") ? 2 * w : 30;
                    // The image is at least one pixel high because an image of height 0 is null in
                    // Qt, and that is a separate row. Height 0 is reached through the scale
                    // instead.
                    items << new RecordingImageItem(filledImage(width, qMax(height, 1)), tag, rig.log);
                    if (height == 0)
                        items.constLast()->setScale(0);
                }
            }
            rig.renderer.appendDoc(numbered(d, items));
        }
        // The spacing shapes queue six items per document, an image and a line three times over.
        // That gives 12 * 6 = 72 items and a ceiling of 73 pages.
        const int pages = rig.drain(documents * 6 + 1);
        QVERIFY2(pages > 0, "no end within the page ceiling");
        QVERIFY(rig.renderer.finish());
        for (const PaintRecord &record : *rig.log)
            QVERIFY2(std::isfinite(record.scenePos.x()) && std::isfinite(record.scenePos.y()), qPrintable(record.tag));
    }

    // End to end on a worker thread, fed in batches as the print job feeds it:
    // documents in queue order, headings, a continued document, and a QR code
    // that decodes from the rendered page.
    void printJob()
    {
        const QString path = pdfPath(QStringLiteral("print-job"));
        const QByteArray qrBytes = QByteArrayLiteral("https://e-paragon.example/r7?nr=17&kwota=12,00");
        // The byte array is captured by value because the body runs later, on the report's own
        // thread.
        auto *report = new ScriptedReport(path, [qrBytes](ScriptedReport &r) {
            // A null result means preparing failed, and the body must return without touching the
            // renderer.
            auto *renderer = r.prepared(new PDFRendererDocuments(&r));
            if (!renderer)
                return;
            AsyncReportsHelper &hlp = renderer->getHlp();
            // Queued before startReport(), whereas the rig starts the report first and queues
            // afterwards, so both orders are exercised.
            renderer->appendDoc(QStringList{QStringLiteral("P0000 Wydruk dokumentów")});
            renderer->startReport();
            for (int d = 1; d <= 60; ++d) {
                // The two special numbers are the headings searched for below. The others run from
                // 2003 to 2060, so none of them can match either pattern.
                const qint64 number = d == 1 ? 17 : d == 2 ? 1234 : d + 2000;
                QList<QGraphicsItem *> items;
                // The long third document is the one that has to continue across columns.
                const int lines = d == 3 ? 260 : 12;
                for (int i = 1; i <= lines; ++i) {
                    QGraphicsItem *item = hlp.createTextItemWithFormat(
                        QStringLiteral("D%1-L%2 pozycja").arg(d, 3, 10, QLatin1Char('0')).arg(i, 3, 10, QLatin1Char('0')),
                        hlp.formats().value(2));
                    item->setScale(0.625);
                    items << item;
                }
                if (d == 1) {
                    auto *qr = new QGraphicsImageItem(qrImage(qrBytes));
                    qr->setData(R7ItemKey::Barcode, true);
                    items << qr;
                }
                renderer->appendDoc(numbered(number, items));
                // Pages are painted while documents are still arriving. Items add up to 1, 14, 26
                // and 286 after document 3, then by 12 each, so enough() first turns true at
                // document 21 with 502.
                if (renderer->enough())
                    renderer->emitPage(false);
            }
            // Hands over what is still queued; the loop above emits pages only when enough() asks
            // for it.
            r.startPaging(renderer);
        });
        ReportRun run(report);
        QVERIFY(run.runToEnd());
        QCOMPARE(run.readyTexts, QStringList{QString()});
        QVERIFY(m_pdf.pdfInfo(path).value(QStringLiteral("Pages")).toInt() >= 3);

        const QString text = m_pdf.pdfRawText(path).join(QLatin1Char('\n'));
        // White space is allowed between the characters, because text extraction may split a
        // heading into pieces.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("D\\s*o\\s*k\\s*u\\s*m\\s*e\\s*n\\s*t\\s*n\\s*r\\s*1\\s*7"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("n\\s*r\\s*1\\s*2\\s*3\\s*4"))));
        const QRegularExpression token(QStringLiteral("D(\\d{3})-L(\\d{3})"));
        QStringList seen;
        for (auto match = token.globalMatch(text); match.hasNext();)
            seen << match.next().captured(0);
        QStringList expected;
        for (int d = 1; d <= 60; ++d) {
            for (int i = 1; i <= (d == 3 ? 260 : 12); ++i)
                expected << QStringLiteral("D%1-L%2").arg(d, 3, 10, QLatin1Char('0')).arg(i, 3, 10, QLatin1Char('0'));
        }
        // Comparing the complete lists catches lost, repeated and swapped lines at once. There are
        // 59 * 12 + 260 = 968 of them.
        QCOMPARE(seen, expected);

        // Only page 1 is rendered, where document 1 with the QR code lies. checkRules() converts
        // with the same 300 dpi, so the two must change together.
        const QStringList pngs = m_pdf.pdfToPng(path, 300, reportArtefactPath(QStringLiteral("print-job")), 1, 1);
        QCOMPARE(pngs.size(), 1);
        const QVector<testkit::ZXingResult> decoded = testkit::zxingDecode(pngs, QStringLiteral("QRCode"));
        QCOMPARE(decoded.size(), 1);
        QVERIFY2(decoded.at(0).found, qPrintable(decoded.at(0).describe()));
        QCOMPARE(decoded.at(0).bytes, qrBytes);

        // One stored image, the QR code, at its own pixel size.
        const QImage qr = qrImage(qrBytes);
        int images = 0;
        for (const testkit::PdfImage &image : m_pdf.pdfImages(path)) {
            if (image.type != QLatin1String("image"))
                continue;
            ++images;
            QCOMPARE(image.page, 1);
            // Equal pixel sizes show that the code was stored as drawn and not resampled to the
            // resolution of the page.
            QCOMPARE(QSize(image.width, image.height), qr.size());
        }
        QCOMPARE(images, 1);
        QCOMPARE(m_pdf.error(), QString());
        // A failed check inside checkRules() returns only from there, though the test still counts
        // as failed. As the last statement it leaves nothing to run on after such a failure.
        checkRules(QImage(pngs.constFirst()));
    }

private:
    // On page 1 at 300 dpi: the separators under documents are #b4b4b4, end
    // 2 mm (about 24 px) inside the column edges and have white above and
    // below; the column separator is #c0c0c0.
    void checkRules(const QImage &page)
    {
        QVERIFY(!page.isNull());
        const PageGeometry geometry = reportPageGeometry();
        const double pxPerPoint = 300.0 / 72;
        const int left = qRound(geometry.left * pxPerPoint);
        const int right = qRound(geometry.columnBand(0, 3).right() * pxPerPoint);
        const int inset = qRound(2 / 25.4 * 72 * pxPerPoint);
        // Each channel may differ by 40, which leaves room for smoothing at the edges. Level 180
        // accepts 140 to 220, so neither white nor black text passes.
        const auto grey = [](QRgb pixel, int level) {
            return qAbs(qRed(pixel) - level) <= 40 && qAbs(qGreen(pixel) - level) <= 40 && qAbs(qBlue(pixel) - level) <= 40;
        };
        const auto white = [](QRgb pixel) { return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240; };
        int separators = 0;
        const int top = qRound(geometry.top * pxPerPoint) + 150;
        // The scan starts 150 pixels (36 points) below the top and stops 200 pixels above the
        // lower edge of the page.
        for (int y = top; y < page.height() - 200; ++y) {
            bool solid = true;
            // Samples every third pixel and stops at the first that is not grey. Four pixels at
            // each end are left out, so rounding of the line's ends does not matter.
            for (int x = left + inset + 4; x < right - inset - 4 && solid; x += 3)
                solid = grey(page.pixel(x, y), 180);
            // The page's own rules under the header and over the footer run
            // the whole width.
            if (!solid || !white(page.pixel(left + 3, y)))
                continue;
            ++separators;
            // With an inset of 24 pixels this looks 18 pixels inside each column edge, which is 6
            // pixels beyond the end of the line.
            QVERIFY2(white(page.pixel(left + inset - 6, y)) && white(page.pixel(right - inset + 6, y)),
                     qPrintable(QStringLiteral("separator at %1 px runs past 2 mm inside the column").arg(y)));
            // Starts 3 pixels away so that the thickness of the line itself is not taken for
            // something touching it.
            for (int dy = 3; dy <= 8; ++dy) {
                QVERIFY(white(page.pixel((left + right) / 2, y - dy)));
                QVERIFY(white(page.pixel((left + right) / 2, y + dy)));
            }
            // Together with the loop's own step this resumes 9 pixels lower, so a line several
            // pixels thick is counted once.
            y += 8;
        }
        QVERIFY2(separators >= 2, qPrintable(QString::number(separators)));
        int columnRule = 0;
        // Looks at 9 pixels around the column edge, halfway down the page. One grey pixel is
        // enough, because rounding may move the thin line sideways.
        for (int x = right - 4; x <= right + 4; ++x)
            columnRule += grey(page.pixel(x, page.height() / 2), 192) ? 1 : 0;
        QVERIFY(columnRule >= 1);
        page.copy(QRect(left, top, right - left, 900)).save(reportArtefactPath(QStringLiteral("print-out-rules-column0.png")));
    }
};

// The full application object is needed here, as graphics items and fonts do not work without a
// GUI.
QTEST_MAIN(PdfRendererDocumentsTest)
#include "tst_pdfrendererdocuments.moc"
