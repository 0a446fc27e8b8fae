// Pictures, header texts and barcodes of drawn documents: bit pictures and
// image files within bounds, the document's own picture against references in
// volume order, header texts and their references, every barcode kind read
// back by ZXingReader from the drawn scene, the barcode cache and its budget.
#include "DeviceBuilder.h"
#include "DocumentRig.h"
#include "JournalReferenceRecords.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"
#include "LogCapture.h"
#include "QGraphicsImageItem.h"
#include "R7BarcodeEngine.h"
#include "R7BarcodeEngineDescription.h"
#include "R7CacheArchive.h"
#include "R7Constants.h"
#include "R7GuiTest.h"
#include "R7ItemKeys.h"
#include "R7KelAppTestMain.h"
#include "R7StringFormatter.h"
#include "ZXingDecode.h"

#include <QBuffer>
#include <QGraphicsTextItem>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

using docrig::Records;
namespace summary = testkit::summary;

namespace {

// Wraps the bits in a document with a single 'I' record. Width and height go into the record as
// given and are not checked against bits.size(), which lets pictureBounds claim sizes that the
// data does not cover.
QByteArray pictureDocument(quint32 type, quint32 width, quint32 height, const QByteArray &bits)
{
    return docrig::document({{'I', summary::image(type, width, height, 0, bits)}});
}

// A striped picture whose stripes tell the two volumes apart.
QByteArray stripes(int width, int height, quint8 pattern)
{
    // Rows are rounded up to whole bytes, so 16 x 8 gives 2 x 8 = 16 bytes. With pattern 0xF0 each
    // row is four black pixels, four white, and the same again; 0x0F gives the exact inverse.
    return QByteArray(((width + 7) / 8) * height, char(pattern));
}

// The bit-by-bit CRC-32 that PNG chunks carry: it starts from all ones, works from the lowest bit
// up and is inverted at the end. hugePngHeader needs it to sign the header it alters.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    // For each of the eight bits, 0u - (crc & 1u) is all ones when the low bit is set and zero
    // otherwise, so the polynomial is mixed in without a branch. The cast to quint8 keeps bytes
    // above 0x7F from being sign-extended into the upper bits.
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Encodes a black image in memory. The result begins with the 8-byte signature and the IHDR chunk,
// the layout on which the fixed offsets in hugePngHeader depend.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// PNG stores its integers with the high byte first. The length is passed explicitly because most
// values contain zero bytes: 100000 becomes 00 01 86 A0, and a zero-terminated read would give an
// empty array.
QByteArray bigEndian32(quint32 value)
{
    uchar out[4];
    qToBigEndian(value, out);
    return QByteArray(reinterpret_cast<const char *>(out), 4);
}

// A valid small PNG whose header claims 100 000 x 100 000 pixels. The fields
// are replaced, never written through data(): a short PNG must not be
// written past its end.
QByteArray hugePngHeader()
{
    // The width starts at 8 + 4 + 4 = 16 and the height at 20. The 13 data bytes of IHDR end at
    // 28, so its checksum sits at 29.
    QByteArray bytes = png(2, 2);
    // Signature (8), chunk length (4), "IHDR" (4), width, height, 5 bytes, CRC.
    bytes.replace(16, 4, bigEndian32(100000));
    bytes.replace(20, 4, bigEndian32(100000));
    // The checksum covers the chunk type and its data, bytes 12 to 28, hence 17 bytes. It has to
    // be computed after both fields are replaced; with a stale one the file could be refused for
    // its checksum and the test would say nothing about the size.
    bytes.replace(29, 4, bigEndian32(crc32(bytes.mid(12, 17))));
    return bytes;
}

// Picks the pictures out of a scene's items in their given order. The pointers are borrowed from
// those items, so they must not be used after the items are gone. Callers take value(0), which is
// null on an empty list.
QList<const QGraphicsImageItem *> images(const QList<QGraphicsItem *> &items)
{
    QList<const QGraphicsImageItem *> out;
    // type() is compared first because static_cast does no check of its own.
    for (const QGraphicsItem *item : items) {
        if (item->type() == QGraphicsImageItem::Type)
            out << static_cast<const QGraphicsImageItem *>(item);
    }
    return out;
}

// Puts a plain text line before the 'b' record, so that each barcode document also has something
// to draw when its barcode is dropped. How many params a kind takes differs: none for 0, 5 and 6,
// two for 4, three for 1 and 2, six for 3.
QByteArray barcodeDocument(qint8 kind, std::vector<quint8> params, const QByteArray &data)
{
    testkit::sale::Recb record;
    record.kind = kind;
    record.params = std::move(params);
    record.data = data;
    return docrig::document({{0x0A, summary::line(QStringLiteral("przed kodem"))}, {'b', testkit::sale::payload(record)}});
}

// Builds both the entry names written into the cache zip and the paths handed to the renderer.
// Both have to come from here, or a document would no longer match its own entry in the archive.
QString pathOf(int volume, uint number)
{
    return QStringLiteral("%1/EJ0/%2").arg(volume).arg(R7KELDocumentRenderer::documentPath(number));
}

// The picture of bits as the test reads the bit order: MSB first, rows of
// ceil(width / 8) bytes, missing bytes white.
QImage expectedPicture(const QByteArray &bits, int width, int height)
{
    // ARGB32 and a white fill are the starting point; just the set bits are painted, so pixels
    // whose byte is missing need no case of their own.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const int stride = (width + 7) / 8;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For width 10 the stride is 2. Pixel (9, 1) is then in byte 1 * 2 + 9 / 8 = 3, at
            // shift 7 - 9 % 8 = 6, which is the mask 0x40.
            const int at = y * stride + x / 8;
            if (at < bits.size() && (quint8(bits.at(at)) >> (7 - x % 8)) & 1)
                image.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    return image;
}

} // namespace

// Tests of what a document draws besides text. initCase builds one archive on disk and opens it;
// tests that follow references reach it through archiveRenderer, the others render without it.
// Each test makes its own renderer or calls docrig::renderBytes, so what one test caches in its
// renderer cannot change the counts of another.
class DocumentGraphicsTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Declared before m_archive, so it is destroyed after it: the archive object is gone by the
    // time the directory and the zip in it are removed.
    QTemporaryDir m_dir;
    QString m_archivePath;
    R7CacheArchive m_archive;
    // The two patterns are inverses, so the pictures of volume 0 and volume 1 differ in every
    // pixel and a mix-up cannot go unnoticed.
    const QByteArray m_bitsVolume0 = stripes(16, 8, 0xF0);
    const QByteArray m_bitsVolume1 = stripes(16, 8, 0x0F);
    // Mixes \r\n, a double \n and a lone \r at the end, so the golden files also pin how each kind
    // of line break is split. The middle line has no & codes, which lets headerTexts look for it
    // as it stands.
    const QString m_headerText = QStringLiteral("&1Firma Testowa&1\r\nul. Długa 1\n\n&b&3NIP 1234567890&3&b\r");

    // Runs before the tests and leaves m_archive open for them. The zip has to be written
    // completely before it is opened.
    void initCase() override
    {
        QVERIFY(m_dir.isValid());
        testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
        testkit::ZipOptions options;
        // Document 5 exists in both volumes with opposite stripes, 7 is a header text and 8 holds
        // a PNG file. The lookup tests rely on these numbers, and on 99999 and 4242 not being in
        // the archive.
        options.extraEntries = {
            {pathOf(0, 5), pictureDocument(0, 16, 8, m_bitsVolume0)},
            {pathOf(1, 5), pictureDocument(0, 16, 8, m_bitsVolume1)},
            {pathOf(1, 7), docrig::document({{'H', summary::freeText(m_headerText)}})},
            {pathOf(1, 8), docrig::document({{'Z', summary::graphics(png(20, 10))}})},
        };
        m_archivePath = m_dir.filePath(QStringLiteral("cache"));
        QVERIFY(device.writeCacheZip(m_archivePath, options));
        QVERIFY(m_archive.open(m_archivePath));
    }

    // A renderer that can resolve references, because its parameters point to the shared archive.
    // It keeps using m_archive, so it must not outlive the test object.
    std::unique_ptr<R7KELDocumentRenderer> archiveRenderer(quint32 layout = 0)
    {
        auto renderer = std::make_unique<R7KELDocumentRenderer>();
        R7KELReportParams params = docrig::deviceParams(layout, 0, &m_archive);
        renderer->setParams(params);
        return renderer;
    }

    // Flattens the drawn lines and compares them with a golden file, reporting the first
    // difference. QVERIFY2 returns from this helper alone: after a mismatch the calling test is
    // marked as failed but still runs its remaining lines.
    static void compareGolden(const QStringList &lines, const QString &name)
    {
        const QStringList expected = docrig::golden(name);
        const QStringList actual = docrig::flatten(lines);
        QVERIFY2(actual == expected, qPrintable(name + QStringLiteral(": ") + docrig::firstDifference(actual, expected)));
    }

private slots:
    void fontsResolve() { DOCRIG_REQUIRE_FONTS(); }

    void bitOrder_data()
    {
        // The arrays are built with an explicit length because some of them start with a zero
        // byte, at which a plain string literal would end.
        QTest::addColumn<QByteArray>("bits");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("scale");
        // Rows start on a byte boundary. At width 10 the second row begins at byte 2, so 0x80
        // there is pixel (0, 1); if rows were packed without padding, the same bit would be number
        // 16 and land on (6, 1).
        QTest::newRow("10 x 2, third byte bit 7 is (0, 1)") << QByteArray("\x00\x00\x80\x00", 4) << 10 << 2 << 1.0;
        QTest::newRow("10 x 2, bits 8 and 9 of a row") << QByteArray("\x00\xC0\x00\x40", 4) << 10 << 2 << 1.0;
        // A 16 x 3 picture needs 6 bytes and gets one: the first eight pixels are black and all
        // the others must be white.
        QTest::newRow("missing bytes stay white") << QByteArray("\xFF", 1) << 16 << 3 << 1.0;
        QTest::newRow("scaled twice") << QByteArray("\xA5\x5A", 2) << 8 << 2 << 2.0;
    }
    void bitOrder()
    {
        QFETCH(QByteArray, bits);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, scale);
        R7KELDocumentRenderer renderer;
        // binaryToImage is called directly, on a renderer that was given no parameters.
        const QImage image = renderer.binaryToImage(bits, width, height, scale);
        QImage expected = expectedPicture(bits, width, height);
        if (scale != 1.0)
            expected = expected.scaled(int(width * scale), int(height * scale), Qt::KeepAspectRatio,
                                       Qt::FastTransformation);
        // The sizes are compared first, so a wrong scale shows up as two sizes instead of as two
        // unequal images.
        QCOMPARE(image.size(), expected.size());
        QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), expected);
        // Checks one known pixel without expectedPicture, in case the helper and the renderer
        // share a mistake. Testing the width first also guards at(2), since the rows with fewer
        // than three bytes are 16 and 8 wide.
        if (width == 10 && bits.at(2) == '\x80')
            QCOMPARE(image.pixel(0, 1), qRgb(0, 0, 0));
    }

    // Pictures are drawn within 4096 pixels a side or logged as unsupported,
    // before anything is allocated for them.
    void pictureBounds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<QString>("log");
        // Messages are matched whole, so the text has to agree letter for letter, trailing space
        // included. The 'Z' records are logged without dimensions, unlike the 'I' records below.
        const QString bitmap = QStringLiteral("Usupported or invalid graphics. Bitmap type. ");
        QTest::newRow("10 x 2") << pictureDocument(0, 10, 2, QByteArray(4, '\xAA')) << true << "";
        QTest::newRow("384 x 1") << pictureDocument(0, 384, 1, QByteArray(48, '\x55')) << true << "";
        // 4097 pixels need (4097 + 7) / 8 = 513 bytes, and all of them are present, so the width
        // is the one reason to refuse this picture.
        QTest::newRow("4097 x 1") << pictureDocument(0, 4097, 1, QByteArray(513, '\xFF')) << false
                                  << "Usupported or invalid graphics. Type: 0 Dims: 4097x1";
        QTest::newRow("1 x 0") << pictureDocument(0, 1, 0, QByteArray()) << false
                               << "Usupported or invalid graphics. Type: 0 Dims: 1x0";
        // The sides are logged as unsigned numbers; read as signed they would come out as -1.
        // Their product does not fit in 32 bits either, so the bound has to hold for each side and
        // not for a computed size.
        QTest::newRow("0xFFFFFFFF squared, 4 bytes") << pictureDocument(0, 0xFFFFFFFF, 0xFFFFFFFF, QByteArray(4, '\xFF'))
                                                     << false
                                                     << "Usupported or invalid graphics. Type: 0 Dims: 4294967295x4294967295";
        // Eight bytes are exactly what 8 x 8 needs, so it is the type alone that is refused.
        QTest::newRow("type 1") << pictureDocument(1, 8, 8, QByteArray(8, '\xFF')) << false
                                << "Usupported or invalid graphics. Type: 1 Dims: 8x8";
        QTest::newRow("PNG file") << docrig::document({{'Z', summary::graphics(png(30, 12))}}) << true << "";
        // The header and its checksum are well formed, so the claimed size is what has to stop
        // this one. The two rows after it cover no data at all and data that is no image file.
        QTest::newRow("PNG claiming 100 000 squared") << docrig::document({{'Z', summary::graphics(hugePngHeader())}})
                                                      << false << bitmap;
        QTest::newRow("empty Z") << docrig::document({{'Z', QByteArray()}}) << false << bitmap;
        QTest::newRow("junk Z") << docrig::document({{'Z', QByteArray(300, '\x17')}}) << false << bitmap;
    }
    void pictureBounds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, drawn);
        QFETCH(QString, log);
        // Has to exist before the document is rendered, as it collects the messages logged from
        // then on.
        testkit::LogCapture capture;
        const docrig::Rendered out = docrig::renderBytes(bytes, 0, false, pathOf(1, 5));
        // A refused picture does not fail the document: rendering succeeds and the caption line,
        // checked at the end, is there whether or not a picture was drawn. The number in the
        // caption comes from the path.
        QVERIFY(out.ok);
        QCOMPARE(images(out.items).size(), drawn ? 1 : 0);
        // Rows with an empty log are drawn pictures; for them no claim is made about what was
        // logged.
        if (!log.isEmpty())
            QVERIFY2(capture.messages().contains(log), qPrintable(capture.messages().join(QLatin1Char('\n'))));
        QVERIFY(out.lines.contains(QStringLiteral("        >>>>>> GRAFIKA 5 <<<<<<<")));
    }

    // A 384-pixel picture spans the paper: its scaled width equals the
    // final blank line's.
    void pictureSpansThePaper_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("viewer") << 1.0;
        QTest::newRow("print-out") << 0.625;
    }
    // Checks at two scales that the picture and the paper are scaled alike, so that a print-out
    // keeps the proportions of the viewer.
    void pictureSpansThePaper()
    {
        QFETCH(double, scale);
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(0);
        renderer.setParams(params);
        renderer.setScale(scale);
        const docrig::Rendered out =
            docrig::renderWith(renderer, pictureDocument(0, 384, 20, QByteArray(48 * 20, '\x33')), pathOf(1, 5));
        QVERIFY(out.ok);
        // The last item is the blank line that closes the document, and its width stands for the
        // width of the paper.
        const QGraphicsItem *paper = out.items.last();
        const QGraphicsImageItem *picture = images(out.items).value(0);
        QVERIFY(picture);
        QVERIFY(picture->data(R7ItemKey::Logo).isValid() && picture->data(R7ItemKey::Centre).isValid());
        // Both widths are products of floating-point scales, so they are compared with a tolerance
        // instead of exactly.
        QVERIFY(qAbs(R7Constants::SCALEDBBSIZE(picture).width() - R7Constants::SCALEDBBSIZE(paper).width()) < 1e-9);
        // The picture is marked as centred, but at full paper width there is no space left to
        // share out, so it starts at 0.
        QCOMPARE(picture->pos().x(), 0.0);
    }

    // A logo drawn as the device stores it (1 bit a pixel, rows of whole
    // bytes) comes back pixel for pixel, and spans the paper at 384 pixels.
    void logoPicture()
    {
        DOCRIG_REQUIRE_FONTS();
        // Format_Mono keeps eight pixels a byte with the leftmost in the highest bit, the same
        // order that expectedPicture reads, so its rows can be used as record data unchanged.
        // Index 1 must be black, as set bits are drawn black.
        QImage logo(384, 64, QImage::Format_Mono);
        logo.setColor(0, qRgb(255, 255, 255));
        logo.setColor(1, qRgb(0, 0, 0));
        logo.fill(0);
        QPainter painter(&logo);
        // On a one-bit image Qt::color1 draws with index 1 of the colour table, which was set to
        // black above.
        painter.setPen(QPen(Qt::color1, 4));
        painter.setFont(QFont(QStringLiteral("Open Sans"), 28, QFont::Bold));
        painter.drawRect(4, 4, 376, 56);
        painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("SKLEP TESTOWY"));
        // Painting has to be finished before the scan lines are read.
        painter.end();
        // Rows are copied one at a time because QImage pads its scan lines to a multiple of four
        // bytes. Dividing the width by 8 loses nothing here: 384 / 8 = 48 exactly.
        QByteArray bits;
        for (int y = 0; y < logo.height(); ++y)
            bits.append(reinterpret_cast<const char *>(logo.constScanLine(y)), logo.width() / 8);
        const QByteArray bytes = docrig::document({{'I', summary::image(0, 384, 64, 0, bits)},
                                                   {0x0A, summary::line(QStringLiteral("&cZAPRASZAMY"))}});
        docrig::Rendered out = docrig::renderBytes(bytes, 0, false, pathOf(1, 5));
        QVERIFY(out.ok);
        const QGraphicsImageItem *picture = images(out.items).value(0);
        QVERIFY(picture);
        // The drawn image is compared without converting it, so its format has to be ARGB32 as
        // well. This comes before out.take(), since picture points to an item held by out.
        QCOMPARE(picture->image(), logo.convertToFormat(QImage::Format_ARGB32));
        QVERIFY(!docrig::saveDocumentPng(out.take(), QStringLiteral("logo")).isEmpty());
    }

    // Volume 0 and volume 1 both hold graphics document 5. The document of
    // volume 1 shows its own picture; a reference from elsewhere finds
    // volume 0's first.
    void ownPictureAndReference()
    {
        // One renderer draws both documents in turn, so the picture shown for volume 1 must not be
        // reused when the reference to the same number is resolved afterwards.
        const std::unique_ptr<R7KELDocumentRenderer> renderer = archiveRenderer();
        const QImage volume0 = expectedPicture(m_bitsVolume0, 16, 8);
        const QImage volume1 = expectedPicture(m_bitsVolume1, 16, 8);
        // Without this check, equal pictures would let the comparisons below pass whichever volume
        // was used.
        QVERIFY(volume0 != volume1);

        const docrig::Rendered own =
            docrig::renderWith(*renderer, pictureDocument(0, 16, 8, m_bitsVolume1), pathOf(1, 5));
        QVERIFY(own.ok);
        QCOMPARE(images(own.items).value(0)->image(), volume1);

        const QByteArray reference = docrig::document({{'i', summary::pictureReference(0, 5)}});
        // The referring document is itself in volume 1. Getting the picture of volume 0 shows that
        // the order of volumes decides, not the volume of the document that refers.
        const docrig::Rendered referred = docrig::renderWith(*renderer, reference, pathOf(1, 30));
        QVERIFY(referred.ok);
        QCOMPARE(images(referred.items).value(0)->image(), volume0);
        // These lookups check presence alone: a stored bit picture, a stored image file and a
        // number that no volume holds.
        QVERIFY(renderer->findGraphics(5));
        QVERIFY(renderer->findGraphics(8)); // an image file
        QVERIFY(!renderer->findGraphics(99999));
    }

    // Plain lines of the picture records, with and without graphics.
    void pictureLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("noGraphics");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QString>("golden");
        const QByteArray own = pictureDocument(0, 16, 8, m_bitsVolume1);
        // Of the two references one resolves and 99999 does not, which is why one picture is
        // expected from this document; the golden file fixes the lines for both.
        const QByteArray references = docrig::document({{0x0A, summary::line(QStringLiteral("LOGO:"))},
                                                        {'i', summary::pictureReference(1, 5)},
                                                        {'i', summary::pictureReference(0, 99999)}});
        QTest::newRow("own picture") << own << pathOf(1, 5) << false << 1 << "picture-own.txt";
        QTest::newRow("own picture, no graphics") << own << pathOf(1, 5) << true << 0 << "picture-own-nographics.txt";
        QTest::newRow("references") << references << pathOf(1, 31) << false << 1 << "picture-references.txt";
        QTest::newRow("references, no graphics") << references << pathOf(1, 31) << true << 0
                                                 << "picture-references-nographics.txt";
    }
    void pictureLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, path);
        QFETCH(bool, noGraphics);
        QFETCH(int, pictures);
        QFETCH(QString, golden);
        const std::unique_ptr<R7KELDocumentRenderer> renderer = archiveRenderer();
        docrig::Rendered out = docrig::renderWith(*renderer, bytes, path, noGraphics);
        QVERIFY(out.ok);
        QCOMPARE(images(out.items).size(), pictures);
        // The lines are compared before out.take(). Pictures are saved for the rows with graphics
        // alone, under the golden name without its last four characters: picture-own.txt gives
        // picture-own.
        compareGolden(out.lines, golden);
        if (!noGraphics)
            QVERIFY(!docrig::saveDocumentPng(out.take(), golden.chopped(4)).isEmpty());
    }

    // The header document draws its text; 'T' draws the same pieces from the
    // document it names; 0 and a missing number draw nothing.
    void headerTexts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("golden");
        QTest::newRow("own header text") << docrig::document({{'H', summary::freeText(m_headerText)}}) << pathOf(1, 7)
                                         << "header-own.txt";
        // The three references cover zero, a document that exists and one that does not. The
        // closing line shows that drawing goes on after the one that was not found.
        QTest::newRow("references") << docrig::document({{'T', summary::headerReference(0)},
                                                         {'T', summary::headerReference(7)},
                                                         {'T', summary::headerReference(4242)},
                                                         {0x0A, summary::line(QStringLiteral("koniec"))}})
                                    << pathOf(1, 32) << "header-references.txt";
    }
    void headerTexts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, path);
        QFETCH(QString, golden);
        const std::unique_ptr<R7KELDocumentRenderer> renderer = archiveRenderer();
        docrig::Rendered out = docrig::renderWith(*renderer, bytes, path);
        QVERIFY(out.ok);
        // Both rows draw the text of document 7, once as its own and once through a reference, so
        // the checks below hold for either.
        compareGolden(out.lines, golden);
        // Each piece with text is a fixed-width item.
        QVERIFY(docrig::plainTexts(out.items).contains(QStringLiteral("ul. Długa 1")));
        QVERIFY(renderer->findHeaderText(7));
        QVERIFY(!renderer->findHeaderText(4242));
        QVERIFY(!docrig::saveDocumentPng(out.take(), golden.chopped(4)).isEmpty());
    }

    // Every barcode kind drawn into the scene reads back with ZXingReader:
    // bytes equal to the request's data (hex-decoded where marked).
    void barcodesReadBack_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("withText");
        QTest::addColumn<double>("pixels"); // per pixel of the barcode image
        QTest::newRow("0 Code 128") << barcodeDocument(0, {}, "TEST-12345") << "Code128" << QByteArray("TEST-12345")
                                    << false << 3.0;
        QTest::newRow("1 Aztec") << barcodeDocument(1, {2, 1, 0}, "Aztec: dane testowe 123") << "Aztec"
                                 << QByteArray("Aztec: dane testowe 123") << false << 3.0;
        QTest::newRow("2 QR Code") << barcodeDocument(2, {2, 1, 0}, "https://example.test/p?id=1") << "QRCode"
                                   << QByteArray("https://example.test/p?id=1") << false << 3.0;
        // Differs from the row above in its last parameter, 1, which marks the data as hex: 48 65
        // 6C 6C 6F 21 has to read back as the six bytes of "Hello!".
        QTest::newRow("2 QR Code, hex data") << barcodeDocument(2, {2, 1, 1}, "48656C6C6F21") << "QRCode"
                                             << QByteArray("Hello!") << false << 3.0;
        QTest::newRow("3 PDF417") << barcodeDocument(3, {2, 2, 0, 4, 3, 0}, "PDF417 dane 0123456789") << "PDF417"
                                  << QByteArray("PDF417 dane 0123456789") << false
                                  << 5.0; // the reader wants taller PDF417 rows
        QTest::newRow("4 Data Matrix") << barcodeDocument(4, {2, 0}, "DM-2024-05") << "DataMatrix"
                                       << QByteArray("DM-2024-05") << false << 3.0;
        QTest::newRow("5 Code 128 sized") << barcodeDocument(5, {}, "FV/12/2024") << "Code128"
                                          << QByteArray("FV/12/2024") << true << 3.0;
        // Twelve digits go in and thirteen come back. The check digit follows from 17 + 3 * 22 =
        // 83, and 7 brings that up to 90.
        QTest::newRow("6 EAN-13") << barcodeDocument(6, {}, "590123412345") << "EAN-13" << QByteArray("5901234123457")
                                  << true << 3.0;
        QTest::newRow("lottery code") << docrig::document({{0xC3, summary::lotteryCode(QStringLiteral("ABCD1234XYZ"))}})
                                      << "QRCode" << QByteArray("ABCD1234XYZ") << false << 3.0;
    }
    // Draws the document, saves the region of its barcode to a file and compares the bytes the
    // reader finds there with the expected ones. It thus covers the item's scale and placement as
    // well as the encoder.
    void barcodesReadBack()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, format);
        QFETCH(QByteArray, expected);
        QFETCH(bool, withText);
        // Wanted output pixels for each pixel of the barcode image. Dividing by the item's scale
        // below undoes its shrinking: at a scale of 0.5, a value of 3.0 gives a zoom of 6.
        QFETCH(double, pixels);
        docrig::Rendered out = docrig::renderBytes(bytes);
        QVERIFY(out.ok);
        const QList<const QGraphicsImageItem *> codes = images(out.items);
        QCOMPARE(codes.size(), 1);
        QVERIFY(codes.at(0)->data(R7ItemKey::Barcode).isValid());
        QCOMPARE(codes.at(0)->data(R7ItemKey::BarcodeWithText).isValid(), withText);
        // One module at least 3 pixels wide in the picture ZXingReader reads.
        const double zoom = pixels / (codes.at(0)->scale());
        // The row name becomes the file name: "2 QR Code, hex data" gives
        // barcode-2-QR-Code-hex-data.
        const QString name = QStringLiteral("barcode-%1").arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .replace(QLatin1Char(' '), QLatin1Char('-'))
                                 .remove(QLatin1Char(','));
        const QGraphicsItem *code = codes.at(0);
        const QString file = docrig::saveItemRegionPng(out.take(), code, name, zoom);
        const QVector<testkit::ZXingResult> results = testkit::zxingDecode({file}, format);
        // There is one result for the one file, even when nothing was read; found tells the two
        // cases apart and describe() gives the details.
        QCOMPARE(results.size(), 1);
        QVERIFY2(results.at(0).found, qPrintable(results.at(0).describe()));
        // Raw bytes are compared, so no text encoding chosen by the reader can hide a difference.
        QCOMPARE(results.at(0).bytes, expected);
    }

    // A kind-5 image at most 350 pixels wide is drawn 350 wide and twice as
    // tall; a wider one leaves nothing at all, not even a plain line.
    void sizedCode128()
    {
        // Asks the engine directly for the natural size of a kind-5 image, before the renderer
        // stretches or drops it. On failure it returns an empty QSize, whose width is -1, so the
        // width checks below fail instead of passing by accident.
        auto widthOf = [](const QByteArray &data) {
            R7BarcodeEngineDescription description;
            description.kind = R7BarcodeEngineDescription::bcCode128Sized;
            description.data = data;
            description.scale = 1;
            description.rowHeight = 1;
            QImage image;
            return R7BarcodeEngine().GetBarcodeImage(description, image, 72) ? image.size() : QSize();
        };
        const QByteArray narrow("FV/1");
        QByteArray wide("FV/2024/05/");
        // Adds two characters at a time until the image is wider than 350 pixels. The limit of 100
        // characters ends the loop if the engine keeps failing, and the check after it then
        // reports the problem.
        while (widthOf(wide).width() <= 350 && wide.size() < 100)
            wide += "X7";
        const QSize narrowSize = widthOf(narrow);
        QVERIFY(narrowSize.width() > 0 && narrowSize.width() <= 350);
        QVERIFY(widthOf(wide).width() > 350);

        const docrig::Rendered drawn = docrig::renderBytes(barcodeDocument(5, {}, narrow));
        // 350 wide as the device computes it (floor of w x (350 / w)), twice as tall.
        const int width = int(std::floor(narrowSize.width() * (350.0 / narrowSize.width())));
        // 350 / w is rounded, so multiplying by w again can end just below 350, and floor then
        // gives 349. Both are accepted here, and the image is compared with the value that this
        // arithmetic gives.
        QVERIFY(width == 350 || width == 349);
        // Width and height are stretched separately: an image of 100 x 20 would become 350 x 40,
        // so the aspect ratio is not kept.
        QCOMPARE(images(drawn.items).value(0)->image().size(), QSize(width, narrowSize.height() * 2));
        // Plain lines are padded to 40 characters. This text has 18, so 22 spaces follow it.
        QVERIFY(drawn.lines.contains(QStringLiteral("KOD KRESKOWY: FV/1").leftJustified(40)));

        const docrig::Rendered dropped = docrig::renderBytes(barcodeDocument(5, {}, wide));
        // Dropping a barcode that is too wide is no error: the document still renders, without the
        // picture and without its text.
        QVERIFY(dropped.ok);
        QVERIFY(images(dropped.items).isEmpty());
        for (const QString &line : dropped.lines)
            QVERIFY2(!line.contains(QLatin1String("KOD KRESKOWY")), qPrintable(line));
    }

    // With no graphics the barcode's data stands in the formatter and, once
    // more, in the plain lines; a barcode the engine refuses gets its text.
    void barcodeTexts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("noGraphics");
        QTest::addColumn<QString>("golden");
        // This row and the next share one document, so their golden files differ by nothing but
        // the graphics switch.
        QTest::newRow("no graphics") << barcodeDocument(2, {2, 1, 0}, "QR-TEST-001") << true
                                     << "barcode-nographics.txt";
        QTest::newRow("drawn") << barcodeDocument(2, {2, 1, 0}, "QR-TEST-001") << false
                               << "barcode-drawn.txt";
        // Empty data is what the engine refuses. Graphics are on here, so the text in the golden
        // file comes from the refusal and not from the switch.
        QTest::newRow("refused") << barcodeDocument(0, {}, QByteArray()) << false << "barcode-refused.txt";
        QTest::newRow("lottery, no graphics")
            << docrig::document({{0xC3, summary::lotteryCode(QStringLiteral("ABCD1234XYZ"))}}) << true
            << "lottery-nographics.txt";
    }
    void barcodeTexts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, noGraphics);
        QFETCH(QString, golden);
        const docrig::Rendered out = docrig::renderBytes(bytes, 0, noGraphics);
        QVERIFY(out.ok);
        compareGolden(out.lines, golden);
    }

    // The same request in two documents is generated once; another eccLevel
    // is another entry.
    void barcodeCache()
    {
        // One renderer serves the whole test, because the cache and its counter belong to it.
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(0);
        renderer.setParams(params);
        const QByteArray first = barcodeDocument(2, {2, 1, 0}, "ten sam kod");
        QVERIFY(docrig::renderWith(renderer, first, pathOf(1, 40)).ok);
        // The path changes from 40 to 41 while the count stays at 1, so the document's path takes
        // no part in the cache key.
        QVERIFY(docrig::renderWith(renderer, first, pathOf(1, 41)).ok);
        QCOMPARE(renderer.barcodeImagesGenerated(), 1);
        // Just the second parameter differs, 2 instead of 1, with the same data. A key built from
        // the data alone would return the first image and leave the count at 1.
        QVERIFY(docrig::renderWith(renderer, barcodeDocument(2, {2, 2, 0}, "ten sam kod"), pathOf(1, 42)).ok);
        QCOMPARE(renderer.barcodeImagesGenerated(), 2);
        // A failed request is not cached: tried again next time.
        const QByteArray refused = barcodeDocument(0, {}, QByteArray());
        QVERIFY(docrig::renderWith(renderer, refused, pathOf(1, 43)).ok);
        QVERIFY(docrig::renderWith(renderer, refused, pathOf(1, 44)).ok);
        // The counter includes attempts that fail: 2 from before plus one for each of the two
        // refused requests makes 4. The documents themselves still render.
        QCOMPARE(renderer.barcodeImagesGenerated(), 4);
    }

    // With room for two images, three barcodes and the first again give the
    // same items and lines as an unbounded cache; the first is made again.
    void barcodeCacheBudget()
    {
        // The fourth document repeats the first, so the number of images made tells whether the
        // first was still cached.
        QVector<QByteArray> documents;
        for (const char *data : {"pierwszy", "drugi", "trzeci", "pierwszy"})
            documents << barcodeDocument(2, {4, 1, 0}, data);

        // Renders the four documents with a fresh renderer, appends their pictures and lines to
        // the given lists and returns how many images were made. A budget of 0 leaves the
        // renderer's default in place.
        auto run = [&](qint64 budget, QVector<QImage> &pictures, QStringList &lines) {
            R7KELDocumentRenderer renderer;
            R7KELReportParams params = docrig::deviceParams(0);
            renderer.setParams(params);
            if (budget > 0)
                renderer.setImageCacheBudget(budget);
            for (const QByteArray &bytes : documents) {
                const docrig::Rendered out = docrig::renderWith(renderer, bytes, pathOf(1, 50));
                // The images are stored by value, since the items belong to out, which ends with
                // each pass of the loop.
                for (const QGraphicsImageItem *item : images(out.items))
                    pictures << item->image();
                lines << out.lines;
            }
            return renderer.barcodeImagesGenerated();
        };
        QVector<QImage> unboundedPictures, boundedPictures;
        QStringList unboundedLines, boundedLines;
        // With the default budget the fourth request is answered from the cache, so four documents
        // need three images. This run has to come first because the small budget is derived from
        // its pictures.
        QCOMPARE(run(0, unboundedPictures, unboundedLines), 3);
        // Room for two images of the first one's size, with 1024 bytes to spare so that a small
        // difference in size or bookkeeping does not push one out early.
        const qint64 twoImages = unboundedPictures.at(0).sizeInBytes() * 2 + 1024;
        // The third image pushes out the first, so the fourth request misses and one more is made:
        // 3 + 1 = 4.
        QCOMPARE(run(twoImages, boundedPictures, boundedLines), 4);
        // The image made again must equal the one it replaces, so a tight budget costs time but
        // never changes what is drawn.
        QCOMPARE(boundedPictures, unboundedPictures);
        QCOMPARE(boundedLines, unboundedLines);
    }
};

// Supplies the program's entry point for the class. Q_OBJECT is used in this .cpp, so the
// generated moc code has to be included at the end, after the class is defined.
R7_KELAPP_TEST_MAIN(DocumentGraphicsTest)
#include "tst_documentgraphics.moc"
