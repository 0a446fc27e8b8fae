// Pictures, header texts and barcodes of the record walk: 'H', 'T', 'I', 'Z',
// 'i', 'b' and the lottery code 0xC3, and the look-ups of graphics and header
// documents in the cache archive.

#include "R7DocumentMarkup.h"
#include "R7KELDocumentRenderer.h"
#include "R7KELDocumentRendererPrivate.h"

#include "QGraphicsImageItem.h"
#include "R7BarcodeEngine.h"
#include "R7BarcodeEngineDescription.h"
#include "R7ItemKeys.h"
#include "R7ProtMemCodes.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QGraphicsTextItem>
#include <QImageReader>

#include <cmath>

using namespace r7docrender;

namespace {

constexpr int kBarcodeSize = 72;
// Both the limit and the target for the sized Code 128 in renderBarcode: a wider image is dropped,
// a narrower one is stretched to this width.
constexpr int kSizedCode128MaxWidth = 350;

QString graphicsText(uint number)
{
    return QStringLiteral(">>>>>> GRAFIKA %1 <<<<<<<").arg(number);
}

// The 64-bit parameter keeps an unsigned width from a damaged record at its true value: 4294967295
// fails against the maximum instead of wrapping into some other int. Zero and negative sides fail
// as well.
bool sideFits(qint64 side)
{
    return side >= 1 && side <= R7KELDocumentRenderer::kMaxPictureSide;
}

// A picture: a blank line in the font family at 6 points, then the image,
// centred; the final layout pass scales it to the paper.
void appendPicture(DocumentWalk &walk, const QImage &image)
{
    QTextCharFormat blank;
    blank.setFontFamily(walk.r.params.fontName());
    blank.setFontPointSize(6);
    // Items go straight into the walk's list, past the formatter. The caller has to flush its
    // pending lines first, or text recorded before the picture would land after it.
    walk.items.append(R7DocumentMarkup::makeTextItem(QStringLiteral(" "), blank, walk.scale));
    auto *item = new QGraphicsImageItem(image);
    item->setData(R7ItemKey::Centre, true);
    item->setData(R7ItemKey::Logo, true);
    walk.items.append(item);
}

// Feeds the plain text output only; text shown in place of a picture goes through the formatter
// separately.
void appendGraphicsBlock(DocumentWalk &walk, const QString &text)
{
    walk.lines.append(QString());
    walk.lines.append(R7StringFormatter::FormatC(text, walk.width));
    walk.lines.append(QString());
}

// A header text piece by piece: empty pieces as blank lines, others as
// fixed-width centred items.
void drawHeaderText(DocumentWalk &walk, const QString &text)
{
    // Each break character splits on its own, so "A\r\nB" gives "A", an empty piece and "B", and
    // the pair shows as a blank line between the two. An empty text still gives one empty piece
    // and so one blank line.
    static const QRegularExpression breaks(QStringLiteral("(\n|\r)"));
    const QStringList pieces = text.split(breaks);
    for (const QString &piece : pieces) {
        // Checked before each piece, because a single record can hold enough breaks to pass the
        // output bound on its own.
        if (walk.overLimit())
            return;
        if (piece.isEmpty()) {
            walk.formatter.AppendEmpty(1);
            walk.lines.append(QString());
        } else {
            walk.mk(piece, {}, true, false, false, false, true);
        }
    }
}

void handleHeaderText(DocumentWalk &walk, unsigned int)
{
    const QString text = walk.doc.getH(walk.doc.idxOf(pmcode::H));
    // Kept under the document's own number, so a later 'T' naming this number is served by
    // findHeaderText without opening the archive.
    walk.r.headerTexts[walk.currentNumber] = text;
    drawHeaderText(walk, text);
}

void handleHeaderReference(DocumentWalk &walk, unsigned int index)
{
    const uint number = walk.doc.getT(index);
    // The call is also what loads the text: on success headerTexts holds the number, and the
    // subscript below reads that entry instead of creating an empty one. Zero or an unknown number
    // prints nothing, unlike 'i', which prints a notice.
    if (number == 0 || !walk.renderer.findHeaderText(number))
        return;
    const QString text = walk.r.headerTexts[number];
    drawHeaderText(walk, text);
}

// 'I' and 'Z' show the picture of their own record: the current document's,
// never another volume's document of the same number.
void handleOwnPicture(DocumentWalk &walk, unsigned int index)
{
    const uint number = walk.currentNumber;
    if (!walk.noGraphics) {
        // The archive path is the key because the same document number can occur in several
        // volumes.
        const QString &key = walk.r.currentPath;
        QImage image;
        bool have = false;
        if (const CachedImage *cached = walk.r.ownPictures.find(key)) {
            image = cached->image;
            have = true;
        } else if (walk.r.decodePicture(walk.renderer, walk.doc, image, index)
                   == R7KELDocumentRenderer::Private::Picture::Decoded) {
            // Only decoded pictures are cached; an unsupported one is tried and logged again at
            // the next rendering.
            walk.r.ownPictures.insert(key, CachedImage{image, 1.0, QString()});
            have = true;
        }
        if (have) {
            walk.flush(walk.base);
            appendPicture(walk, image);
        }
    }
    // The plain lines name the picture even when it could not be decoded, while the items then get
    // nothing unless noGraphics is set.
    const QString text = graphicsText(number);
    appendGraphicsBlock(walk, text);
    if (walk.noGraphics) {
        walk.formatter.AppendEmpty(1);
        walk.formatter.AppFormatC(text);
        walk.formatter.AppendEmpty(1);
    }
}

void handlePictureReference(DocumentWalk &walk, unsigned int index)
{
    const uint number = std::get<1>(walk.doc.geti(index));
    // True means that graphicsCache holds the number: it was there already or was inserted just
    // now, and an insert never drops its own entry. The find below therefore cannot return null.
    if (walk.renderer.findGraphics(number)) {
        const QString text = graphicsText(number);
        if (walk.noGraphics) {
            walk.formatter.AppendEmpty(1);
            walk.formatter.AppFormatC(text);
        } else {
            const QImage image = walk.r.graphicsCache.find(number)->image;
            walk.flush(walk.base);
            appendPicture(walk, image);
            appendGraphicsBlock(walk, text);
        }
        return;
    }
    // Also reached when the document exists but its picture is unsupported. The frame takes its
    // length from the text, so number 7 gives 27 asterisks above and below.
    const QString text = QStringLiteral("GRAFIKA %1 - NIE ODNALEZIONA").arg(number);
    const QString frame(text.size(), QLatin1Char('*'));
    walk.formatter.AppFormatC(frame);
    walk.formatter.AppFormatC(text);
    walk.formatter.AppFormatC(frame);
}

void handleBarcode(DocumentWalk &walk, unsigned int index)
{
    const R7ProtMemFile::Record_b record = walk.doc.getb(index);
    BarcodeRequest request;
    request.kind = quint8(record.kind);
    request.data = record.data;
    request.moduleSize = record.p1;
    request.eccLevel = record.p2;
    request.hexData = record.p3;
    request.pdf417Columns = record.p4;
    request.pdf417Rotate = record.p5;
    request.pdf417RowHeight = record.p6;
    renderBarcode(walk, request);
}

void handleLotteryCode(DocumentWalk &walk, unsigned int index)
{
    const QString text = walk.doc.get0x8xG(index, 165);
    // The separator and the title wait in the formatter; the flush in renderBarcode puts them
    // above the code.
    walk.formatter.AppendSeparator();
    walk.formatter.AppFormatC(QStringLiteral("KOD LOTERYJNY"));
    BarcodeRequest request;
    request.kind = R7BarcodeEngineDescription::bcQRCode;
    request.moduleSize = 4;
    request.data = text.toLatin1();
    renderBarcode(walk, request);
}

// The six parameters take one byte each and come first, so the head has a fixed length and cannot
// run into the data that follows.
QString barcodeKey(const BarcodeRequest &request)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const char head[] = {char(request.kind),        char(request.moduleSize), char(request.pdf417Rotate),
                         char(request.pdf417RowHeight), char(request.eccLevel), char(request.pdf417Columns)};
    hash.addData(head, int(sizeof head));
    hash.addData(request.data);
    return QString::fromLatin1(hash.result().toBase64());
}

} // namespace

namespace r7docrender {

void addGraphicsHandlers(RecordDispatch &dispatch)
{
    dispatch.ordinary.insert(pmcode::H, &handleHeaderText);
    dispatch.ordinary.insert(pmcode::T, &handleHeaderReference);
    dispatch.ordinary.insert(pmcode::I, &handleOwnPicture);
    // 'I' and 'Z' can share a handler because decodePicture looks at the type of the record at the
    // index it is given.
    dispatch.ordinary.insert(pmcode::Z, &handleOwnPicture);
    dispatch.ordinary.insert(pmcode::i, &handlePictureReference);
    dispatch.ordinary.insert(pmcode::b, &handleBarcode);
    dispatch.ordinary.insert(pmcode::xC3, &handleLotteryCode);
}

// Serves 'b' records, the lottery code and the barcodes of 'J' lines. The image or its fallback
// goes to the items, while the stored text goes to the plain lines, whether or not the engine
// could draw.
void renderBarcode(DocumentWalk &walk, const BarcodeRequest &request)
{
    R7KELDocumentRenderer::Private &r = walk.r;
    const QString key = barcodeKey(request);
    // This is the data as stored, while the cached text is the data as encoded. With hexData set,
    // a stored "4142" is encoded and captioned as "AB" but listed as "4142".
    const QString requestText = r.decode1250(request.data);
    const CachedImage *cached = r.barcodeCache.find(key);
    if (!cached) {
        R7BarcodeEngineDescription description;
        description.kind = request.kind;
        description.data = request.hexData ? QByteArray::fromHex(request.data) : request.data;
        description.scale = request.moduleSize;
        description.eccLevel = request.eccLevel;
        description.columns = request.pdf417Columns;
        description.rotate = request.pdf417Rotate;
        description.rowHeight = request.pdf417RowHeight;
        const QString text = r.decode1250(description.data);
        QImage image;
        // Counts calls of the engine; a cache hit leaves it unchanged.
        ++r.barcodeImages;
        const bool drawn = R7BarcodeEngine().GetBarcodeImage(description, image, kBarcodeSize) && !image.isNull()
            && image.width() > 0 && image.height() > 0;
        if (drawn) {
            if (request.kind == R7BarcodeEngineDescription::bcCode128Sized) {
                if (image.width() > kSizedCode128MaxWidth)
                    return; // too wide for the paper: nothing at all
                // Height is doubled independently of the width: an image of 200 by 40 becomes 350
                // by 80. The width check in drawn keeps this from dividing by zero.
                const int width = int(std::floor(image.width() * (double(kSizedCode128MaxWidth) / image.width())));
                const int height = int(std::floor(image.height() * 2.0));
                // The fast transformation copies pixels without blending, so the edges of the bars
                // stay sharp.
                image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            }
            r.barcodeCache.insert(key, CachedImage{image, 1.0, text});
            // The entry just inserted survives trimming even when it alone exceeds the budget, so
            // this look-up succeeds.
            cached = r.barcodeCache.find(key);
        } else {
            walk.formatter.AppendEmpty(1);
            walk.formatter.AppFormatWIndentMultiline(QStringLiteral("KOD KRESKOWY: "), text, 0);
        }
    }
    if (cached && !walk.noGraphics) {
        const CachedImage entry = *cached;
        walk.flush(walk.base);
        auto *item = new QGraphicsImageItem(entry.image);
        item->setData(R7ItemKey::Centre, true);
        item->setData(R7ItemKey::Barcode, true);
        item->setScale(walk.scale);
        walk.items.append(item);
        if (request.kind == R7BarcodeEngineDescription::bcCode128Sized
            || request.kind == R7BarcodeEngineDescription::bcEAN13) {
            item->setData(R7ItemKey::BarcodeWithText, true);
            // A formatter of its own, so the caption becomes items directly below the barcode and
            // does not mix with the walk's pending lines.
            R7StringFormatter caption;
            caption.setWidth(walk.width);
            caption.AppFormatWrappedCentered(entry.text);
            for (const QString &line : caption.lines())
                walk.items.append(R7DocumentMarkup::makeTextItem(line, walk.base, walk.scale));
        }
    }
    if (walk.noGraphics) {
        walk.formatter.AppendEmpty(1);
        walk.formatter.AppFormatWIndentMultiline(QStringLiteral("KOD KRESKOWY: "), requestText, 0);
    }
    walk.lines.append(QString());
    // Wrapped apart from walk.formatter, because this text belongs to the plain lines and must not
    // show up among the items at the next flush.
    R7StringFormatter plain;
    plain.setWidth(walk.width);
    plain.AppendWrapped(QStringLiteral("KOD KRESKOWY: ") + requestText, walk.width, 0, false);
    walk.lines.append(plain.lines());
}

} // namespace r7docrender

R7KELDocumentRenderer::Private::Picture R7KELDocumentRenderer::Private::decodePicture(
    R7KELDocumentRenderer &renderer, const R7ProtMemFile &file, QImage &image, unsigned int index)
{
    const int code = file.typeAt(index);
    if (code == pmcode::I) {
        QByteArray bits;
        // The bits come back through the second argument. A header entry that is missing counts as
        // 0, and a zero width or height is then rejected below.
        const std::vector<unsigned int> header = file.getI(index, bits);
        const unsigned int type = header.size() > 0 ? header[0] : 0;
        const unsigned int width = header.size() > 1 ? header[1] : 0;
        const unsigned int height = header.size() > 2 ? header[2] : 0;
        if (type != 0 || !sideFits(width) || !sideFits(height)) {
            R7DOCLOG(-10) << "Usupported or invalid graphics. Type: " << type << " Dims: " << width << "x" << height;
            return Picture::Unsupported;
        }
        image = renderer.binaryToImage(bits, int(width), int(height), 1.0);
        return Picture::Decoded;
    }
    if (code == pmcode::Z) {
        const QByteArray bytes = file.getZ(index);
        bool ok = !bytes.isEmpty();
        if (ok) {
            // The size comes from the header before any pixel is allocated.
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            const QSize size = reader.size();
            // The order matters: read runs only once the announced size has passed. The sides are
            // checked again afterwards because the decoded image need not match its header. A
            // format that cannot tell its size in advance is rejected.
            ok = size.isValid() && sideFits(size.width()) && sideFits(size.height()) && reader.read(&image)
                && sideFits(image.width()) && sideFits(image.height());
        }
        if (!ok) {
            // A failed read may leave something in the image, so the caller gets a null one.
            image = QImage();
            R7DOCLOG(-10) << "Usupported or invalid graphics. Bitmap type. ";
            return Picture::Unsupported;
        }
        return Picture::Decoded;
    }
    return Picture::None;
}

bool R7KELDocumentRenderer::Private::findDocument(uint number,
                                                  const std::function<bool(const R7ProtMemFile &)> &accept)
{
    // The path is the same in every volume; only the volume number in front of "EJ0" changes.
    const QString path = R7KELDocumentRenderer::documentPath(number);
    for (const int volume : volumes) {
        const std::optional<QByteArray> bytes = readEntry(QStringLiteral("%1/EJ0/%2").arg(volume).arg(path));
        if (!bytes)
            continue;
        R7ProtMemFile file;
        if (!file.parse(*bytes, params.deviceDescription))
            continue;
        // A refusal moves on to the next volume, just as a missing or unparsable entry does. The
        // file ends with this round of the loop, so accept has to copy out what it needs.
        if (accept(file))
            return true;
    }
    return false;
}

QImage R7KELDocumentRenderer::binaryToImage(const QByteArray &data, int width, int height, double scale)
{
    R7DOCLOG(10) << "Trying graphics: " << width << "x" << height << " bits: " << data.size();
    if (!sideFits(width) || !sideFits(height))
        return QImage();
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    // Rows are padded to whole bytes: a width of 10 takes 2 bytes a row.
    const int stride = (width + 7) / 8;
    const QRgb black = qRgb(0, 0, 0);
    const int size = data.size();
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    for (int y = 0; y < height; ++y) {
        const qint64 rowStart = qint64(y) * stride;
        // Data that ends early leaves the remaining pixels white, which is why the image is filled
        // first. Offsets are 64-bit so that they cannot overflow.
        if (rowStart >= size)
            break;
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const qint64 at = rowStart + x / 8;
            if (at >= size)
                break;
            // The leftmost pixel is the highest bit: x = 10 tests byte 1 of the row with mask
            // 0x20.
            if (bytes[at] & (0x80 >> (x % 8)))
                pixels[x] = black;
        }
    }
    const int scaledWidth = int(width * scale);
    const int scaledHeight = int(height * scale);
    if (scaledWidth == width && scaledHeight == height)
        return image;
    return image.scaled(scaledWidth, scaledHeight, Qt::KeepAspectRatio, Qt::FastTransformation);
}

bool R7KELDocumentRenderer::findGraphics(uint number)
{
    if (d->graphicsCache.contains(number))
        return true;
    bool found = false;
    // The return value is not used, since it is also true when a picture was found but is
    // unsupported; found tells the two apart.
    d->findDocument(number, [this, number, &found](const R7ProtMemFile &file) {
        unsigned int index = file.idxOf(pmcode::I);
        // An index at or past the end of the catalogue means that the code is absent. 'I' is
        // preferred, and 'Z' is tried only without it.
        if (index >= file.catalog().size())
            index = file.idxOf(pmcode::Z);
        if (index >= file.catalog().size())
            return false; // no picture here: the next volume
        QImage image;
        if (d->decodePicture(*this, file, image, index) == Private::Picture::Decoded) {
            d->graphicsCache.insert(number, CachedImage{image, 1.0, QString()});
            found = true;
        }
        // The first volume with a picture settles the matter, so a later volume is not asked even
        // when this picture cannot be decoded.
        return true; // decided here, supported or not
    });
    return found;
}

bool R7KELDocumentRenderer::findHeaderText(uint number)
{
    // Presence counts, not content: an empty header text that was stored once is not searched for
    // again.
    if (d->headerTexts.count(number))
        return true;
    return d->findDocument(number, [this, number](const R7ProtMemFile &file) {
        if (!file.contains(pmcode::H))
            return false;
        d->headerTexts[number] = file.getH(file.idxOf(pmcode::H));
        return true;
    });
}
