/*
 * Turns one journal document into graphics items and matching plain text lines, appended to lists
 * the caller passes in. The order of calls is setParams, then loadDocument or loadDocumentData,
 * then renderSingle, which draws whatever document was last parsed successfully. For each render a
 * DocumentWalk goes over the record catalog twice: once to note where certain records lie, once to
 * hand each record to the handler registered for its code. Text layouts, line widths and image
 * caches sit in Private and outlive a walk, so later documents reuse them.
 */
#include "R7KELDocumentRenderer.h"

#include "R7CacheArchive.h"
#include "R7DocumentMarkup.h"
#include "R7KELDocumentRendererPrivate.h"

#include "QGraphicsImageItem.h"
#include "R7Constants.h"
#include "R7ItemKeys.h"
#include "R7ProtMemCodes.h"
#include "ReportLineItem.h"
#include "ReportLineLayouts.h"

#include <QBrush>
#include <QFileInfo>
#include <QFontInfo>
#include <QGraphicsTextItem>
#include <QTextCodec>

#include <algorithm>

using namespace r7docrender;

namespace {

// The last argument turns keepWordWrap on; the other switches stay off, so markup in the record's
// text is still interpreted.
void handleLine(DocumentWalk &walk, unsigned int index)
{
    walk.mk(walk.doc.get0x0A(index), {}, false, false, false, false, true);
}

// Sets nothing but family and size. Two formats made from the same arguments therefore compare
// equal, which the searches in layoutsOf and lineWidth depend on.
QTextCharFormat familyFormat(const QString &family, double pointSize)
{
    QTextCharFormat format;
    format.setFontFamily(family);
    format.setFontPointSize(pointSize);
    return format;
}

} // namespace

namespace r7docrender {

// Registers for ordinary documents only. A document holding a 0x80 record is walked with the other
// table, which is left alone here.
void addLineHandlers(RecordDispatch &dispatch)
{
    dispatch.ordinary.insert(pmcode::x0A, &handleLine);
}

// The tables are filled on the first call and only read afterwards. Initialising a local static is
// thread-safe in C++11 and later, so renderers on several threads can share them.
const RecordDispatch &recordDispatch()
{
    static const RecordDispatch dispatch = [] {
        RecordDispatch table;
        addLineHandlers(table);
        addGraphicsHandlers(table);
        addSaleHandlers(table);
        addTotalsHandlers(table);
        addBlockHandlers(table);
        addFiscalReportHandlers(table);
        return table;
    }();
    return dispatch;
}

// The list sizes are taken before anything is appended. They let overLimit count this document
// alone and let renderSingle remove just its share when the lists already hold earlier documents.
DocumentWalk::DocumentWalk(R7KELDocumentRenderer &owner, R7KELDocumentRenderer::Private &state,
                           QList<QGraphicsItem *> &itemList, QStringList &lineList)
    : renderer(owner)
    , r(state)
    , doc(state.document)
    , items(itemList)
    , lines(lineList)
    , itemsAtStart(itemList.size())
    , linesAtStart(lineList.size())
{
}

void DocumentWalk::flush(const QTextCharFormat &format)
{
    R7DocumentMarkup::flushFormatter(items, formatter, lines, format, scale, &r);
}

// Fills in the walk's base format, point size, scale, device flags and compiled expression, so
// handlers pass only the text and its switches.
bool DocumentWalk::mk(const QString &text, const QSet<int> &flags, bool fixedWidth, bool centreItem, bool raw,
                      bool literalDigitCodes, bool keepWordWrap)
{
    return R7DocumentMarkup::renderMarkupLine(items, text, formatter, base, pointSize, lines, flags, scale,
                                              deviceFlags, r.markupExpression, fixedWidth, centreItem, raw,
                                              literalDigitCodes, keepWordWrap, &r);
}

// Runs before the handlers, so a handler can use a record that comes later in the document. The
// first record of each kind wins, and a negative index means there is none. Nothing is reset here,
// so it is meant to be called once per walk.
void DocumentWalk::prepareLookups()
{
    int firstDaily = -1;
    int firstB = -1;
    const auto &catalog = doc.catalog();
    for (unsigned int i = 0; i < catalog.size(); ++i) {
        switch (catalog[i].code()) {
        case 't':
            if (signatureIndex < 0)
                signatureIndex = int(i);
            break;
        case 'p':
            if (firstDaily < 0)
                firstDaily = int(i);
            break;
        case 'B':
            if (firstB < 0)
                firstB = int(i);
            break;
        case 0x8B:
            if (firstAddress < 0)
                firstAddress = int(i);
            break;
        case 0x8C:
            if (firstSendSettings < 0)
                firstSendSettings = int(i);
            break;
        case 'A':
            if (footerIndex < 0)
                footerIndex = int(i);
            // Tested on each 'A' record, not just on the one footerIndex points to.
            if (doc.getA(i).cancelled != 0)
                cancelledFooter = true;
            break;
        default:
            break;
        }
    }
    // A 'p' record is preferred even when a 'B' comes earlier: with 'B' at 2 and 'p' at 5 the
    // result is 5, without a 'p' it is 2, and with neither it stays -1.
    dailyIndex = firstDaily >= 0 ? firstDaily : firstB;
}

// The set pointer is null when the parameters list no highlighted records for this document.
bool DocumentWalk::isHighlighted(unsigned int index) const
{
    return highlighted && highlighted->contains(int(index));
}

void DocumentWalk::flushOther(R7StringFormatter &other, const QTextCharFormat &format)
{
    // The walk's own pending lines go out first; otherwise the other formatter's text would land
    // above lines that precede it in the document.
    flush(base);
    R7DocumentMarkup::flushFormatter(items, other, lines, format, scale, &r);
}

// Passes the lines of another formatter through mk one at a time. It stops as soon as the limit is
// passed and drops the rest, which is harmless because the main loop then gives up the whole
// document.
void DocumentWalk::mkEach(R7StringFormatter &other, const QSet<int> &flags, bool fixedWidth, bool centreItem, bool raw,
                          bool keepWordWrap)
{
    // Copied and cleared before the loop, so lines that mk adds to a formatter are not wiped, even
    // if the caller passed the walk's own.
    const QStringList pending = other.lines();
    other.Clear();
    for (const QString &line : pending) {
        mk(line, flags, fixedWidth, centreItem, raw, false, keepWordWrap);
        if (overLimit())
            return;
    }
}

// Lines still waiting in the formatter count as well, so a long document is caught before they are
// flushed. With 300 lines at the start, 320 now and 5 pending, the count is 25. Exactly
// kMaxOutputLines is still accepted.
bool DocumentWalk::overLimit() const
{
    const int lineCount = lines.size() - linesAtStart + formatter.lines().size();
    const int itemCount = items.size() - itemsAtStart;
    return lineCount > R7KELDocumentRenderer::kMaxOutputLines || itemCount > R7KELDocumentRenderer::kMaxOutputLines;
}

} // namespace r7docrender

// Extended syntax ignores plain whitespace in the pattern and treats # as the start of a comment,
// so literal ones in markupPattern() must be escaped. The codec pointer is null when Qt has no
// Windows-1250 codec, which decode1250 allows for.
R7KELDocumentRenderer::Private::Private()
    : markupExpression(R7DocumentMarkup::markupPattern(), QRegularExpression::ExtendedPatternSyntaxOption)
    , graphicsCache(kImageCacheBudget)
    , ownPictures(kImageCacheBudget)
    , barcodeCache(kImageCacheBudget)
    , markupLetters{QLatin1Char('c'), QLatin1Char('h'), QLatin1Char('b'), QLatin1Char('u'), QLatin1Char('i'),
                    QLatin1Char('w'), QLatin1Char('N'), QLatin1Char('I'), QLatin1Char('H'), QLatin1Char('^')}
    , windows1250(QTextCodec::codecForName("Windows-1250"))
{
}

R7KELDocumentRenderer::Private::~Private() = default;

// Finds or builds the layouts for a format. Use the returned reference at once: a later call with
// a new format may clear the list and destroy what it refers to.
const ReportLineLayouts &R7KELDocumentRenderer::Private::layoutsOf(const QTextCharFormat &format)
{
    const auto same = [&format](const std::unique_ptr<ReportLineLayouts> &layouts) {
        return layouts->format() == format;
    };
    auto it = std::find_if(lineLayouts.begin(), lineLayouts.end(), same);
    if (it == lineLayouts.end()) {
        // Formats come from the walk's fixed set; a bound keeps any other
        // caller from growing the list.
        if (lineLayouts.size() >= 16)
            lineLayouts.clear();
        // Probes are made at scale 1.0 and the scale is set on each finished item, so one entry
        // serves every scale and the scale need not be part of the key.
        lineLayouts.push_back(std::make_unique<ReportLineLayouts>(format, [&format](const QString &probe) {
            return R7DocumentMarkup::makeTextItem(probe, format, 1.0);
        }));
        // push_back may have moved the vector's storage, so the iterator from the search can no
        // longer be used.
        it = lineLayouts.end() - 1;
    }
    return **it;
}

// Tries the cached layouts first and falls back to an ordinary text item when line items are off
// or create() returns null. Callers must therefore expect either item type, as the width
// measurement in renderSingle does.
QGraphicsItem *R7KELDocumentRenderer::Private::lineItem(const QString &text, const QTextCharFormat &format,
                                                        double scale)
{
    QGraphicsItem *item = useLineItems ? layoutsOf(format).create(text) : nullptr;
    if (!item)
        return R7DocumentMarkup::makeTextItem(text, format, scale);
    item->setScale(scale);
    return item;
}

// Like lineItem, but for a block of lines that becomes a single item; the fallback joins them with
// newlines.
QGraphicsItem *R7KELDocumentRenderer::Private::linesItem(const QStringList &lines, const QTextCharFormat &format,
                                                         double scale)
{
    QGraphicsItem *item = useLineItems ? layoutsOf(format).createLines(lines) : nullptr;
    if (!item)
        return R7DocumentMarkup::makeTextItem(lines.join(QLatin1Char('\n')), format, scale);
    item->setScale(scale);
    return item;
}

// Unlike lineItem this has no fallback: it returns null when line items are off or the layouts
// cannot take the text, and the caller must then build the item itself.
QGraphicsItem *R7KELDocumentRenderer::Private::markedLineItem(const QString &text,
                                                              const R7DocumentMarkup::MarkedLine &line, double scale)
{
    if (!useLineItems)
        return nullptr;
    // The whole MarkedLine is the key, not just its format, because the probe items are built from
    // all of it.
    auto it = std::find_if(markedLayouts.begin(), markedLayouts.end(),
                           [&line](const MarkedLayouts &known) { return known.line == line; });
    if (it == markedLayouts.end()) {
        if (markedLayouts.size() >= 16)
            markedLayouts.clear();
        auto layouts = std::make_unique<ReportLineLayouts>(
            line.format,
            [&line](const QString &probe) { return R7DocumentMarkup::makeMarkedTextItem(probe, line, 1.0); },
            ReportLineLayouts::Formatted);
        markedLayouts.push_back({ line, std::move(layouts) });
        it = markedLayouts.end() - 1;
    }
    QGraphicsItem *item = it->layouts->create(text);
    if (item)
        item->setScale(scale);
    return item;
}

// Remembers the result of fixedLineWidth for each pair of format and column count. The list is
// emptied when full: a seventeenth pair clears the sixteen known ones and starts again with
// itself.
double R7KELDocumentRenderer::Private::lineWidth(const QTextCharFormat &format, int columns)
{
    for (const LineWidth &known : lineWidths) {
        if (known.columns == columns && known.format == format)
            return known.width;
    }
    if (lineWidths.size() >= 16)
        lineWidths.clear();
    const double width = R7DocumentMarkup::fixedLineWidth(format, columns);
    lineWidths.push_back({ format, columns, width });
    return width;
}

// Gives no value when there is no archive or the path is not in it; otherwise the result of the
// archive's read is passed on.
std::optional<QByteArray> R7KELDocumentRenderer::Private::readEntry(const QString &path) const
{
    if (!params.archive)
        return std::nullopt;
    const int index = params.archive->indexOf(path);
    if (index < 0)
        return std::nullopt;
    return params.archive->read(index);
}

// The Latin-1 fallback accepts any byte but shows some Polish letters wrongly: 0xB9 is ą in
// Windows-1250 and a superscript one in Latin-1.
QString R7KELDocumentRenderer::Private::decode1250(const QByteArray &bytes) const
{
    return windows1250 ? windows1250->toUnicode(bytes) : QString::fromLatin1(bytes);
}

R7KELDocumentRenderer::R7KELDocumentRenderer(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    if (!d->windows1250)
        R7DOCLOG(-100) << "No Windows-1250 text codec: journal texts are read as Latin-1";
}

// Defined here, where Private is a complete type, as unique_ptr needs in order to delete it.
R7KELDocumentRenderer::~R7KELDocumentRenderer() = default;

// Starts a new job: the list of unhandled codes and the volumes are rebuilt, while the loaded
// document and the caches stay. The parameters are copied, but the archive is reached through a
// pointer, so it must stay alive while documents are loaded.
bool R7KELDocumentRenderer::setParams(R7KELReportParams &params)
{
    d->unhandledCodes.clear();
    d->params = params;
    d->volumes.clear();
    if (d->params.archive) {
        // A root folder "0012/" loses its slash and gives volume 12; a name that is not a decimal
        // number, such as "DOC/", is left out.
        for (const QString &root : d->params.archive->rootFolders()) {
            bool ok = false;
            QString name = root;
            if (name.endsWith(QLatin1Char('/')))
                name.chop(1);
            const int volume = name.toInt(&ok, 10);
            if (ok)
                d->volumes.push_back(volume);
        }
    }
    // unique() removes only neighbouring duplicates, so the sort must come first. "12/" and
    // "0012/" would both give 12 and end up as one volume.
    std::sort(d->volumes.begin(), d->volumes.end());
    d->volumes.erase(std::unique(d->volumes.begin(), d->volumes.end()), d->volumes.end());
    R7DOCLOG(10) << "Cache file contains: " << d->volumes.size() << " volumes. ";
    return true;
}

int R7KELDocumentRenderer::documentCount() const
{
    return d->params.documents.size();
}

// Indexes run from 0 to documentCount() - 1. After a failed read the current path already names
// the new entry while the document is still the previous one, so do not render after false.
bool R7KELDocumentRenderer::loadDocument(int index)
{
    const int count = documentCount();
    if (index < 0 || index >= count) {
        d->errorText = QStringLiteral("Błędny indeks dokumentu w archiwum: %1 w %2").arg(index).arg(count);
        return false;
    }
    const QPair<QString, QString> &entry = d->params.documents.at(index);
    d->currentPath = entry.second;
    d->currentLabel = entry.first;
    const std::optional<QByteArray> bytes = d->readEntry(d->currentPath);
    if (!bytes) {
        const R7CacheArchive *archive = d->params.archive;
        // An entry of this archive layer is never left open after a failure.
        d->errorText = QStringLiteral("Nie można otworzyć pliku archiwum %1 (%2) kod (%3) cache (%4)")
                           .arg(d->currentPath, QStringLiteral("zamknięte"),
                                QString::number(archive ? archive->errorCode() : 0),
                                archive ? archive->path() : QString());
        return false;
    }
    return loadDocumentData(*bytes, entry.second, entry.first);
}

// The path is more than a name for messages: renderSingle takes the document number, the volume
// and the highlighted records from it. The label stands in for a missing date.
bool R7KELDocumentRenderer::loadDocumentData(const QByteArray &bytes, const QString &path, const QString &label)
{
    d->currentPath = path;
    d->currentLabel = label;
    // Parsed into a local and moved only on success, so a failed parse does not leave a
    // half-filled document behind.
    R7ProtMemFile file;
    if (!file.parse(bytes, d->params.deviceDescription)) {
        d->errorText = QStringLiteral("Błąd parsowania dokumentu %1 ").arg(path);
        return false;
    }
    d->document = std::move(file);
    return true;
}

// Meaningful only right after a call returned false; a later success does not clear the text.
QString R7KELDocumentRenderer::lastError() const
{
    return d->errorText;
}

const R7ProtMemFile &R7KELDocumentRenderer::currentFile() const
{
    return d->document;
}

// Codes pile up over all documents rendered since setParams, repeats included. Fiscal reports add
// none.
const std::vector<int> &R7KELDocumentRenderer::unhandledRecords() const
{
    return d->unhandledCodes;
}

const std::vector<int> &R7KELDocumentRenderer::volumes() const
{
    return d->volumes;
}

// renderSingle copies the scale at its start, so a change takes effect with the next document.
void R7KELDocumentRenderer::setScale(double scale)
{
    d->scale = scale;
}

double R7KELDocumentRenderer::scale() const
{
    return d->scale;
}

const QSet<QChar> &R7KELDocumentRenderer::markupLetters() const
{
    return d->markupLetters;
}

// Each of the three caches gets the full amount, so together they may hold up to three times the
// given bytes.
void R7KELDocumentRenderer::setImageCacheBudget(qint64 bytes)
{
    d->graphicsCache.setBudget(bytes);
    d->ownPictures.setBudget(bytes);
    d->barcodeCache.setBudget(bytes);
}

int R7KELDocumentRenderer::barcodeImagesGenerated() const
{
    return d->barcodeImages;
}

void R7KELDocumentRenderer::setLineItems(bool on)
{
    d->useLineItems = on;
}

// The number is padded to eight digits and the folders are cut from it: 123456 becomes 00123456
// and gives DOC/0/12/34/00123456.BIN. The first digit appears only in the file name.
QString R7KELDocumentRenderer::documentPath(uint number)
{
    const QString s = QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
    return QStringLiteral("DOC/%1/%2/%3/%4.BIN").arg(s.mid(1, 1), s.mid(2, 2), s.mid(4, 2), s);
}

QVector<QString> R7KELDocumentRenderer::extractFields(const QString &text)
{
    return R7DocumentMarkup::extractFields(text);
}

QString R7KELDocumentRenderer::stripFieldMarkup(const QString &text)
{
    return R7DocumentMarkup::stripFieldMarkup(text);
}

QString R7KELDocumentRenderer::undecorateSlow(const QString &line, const QSet<QChar> &letters)
{
    int removals = 0;
    const QString out =
        R7DocumentMarkup::undecorate(line, letters, d->params.deviceDescription.eclayout(), &removals);
    if (!line.isEmpty())
        R7DOCLOG(10) << "Found: " << removals << " S: >>>" << line << "<<<";
    return out;
}

// On success the new items belong to the caller, and the last one is the blank paper line. On
// overflow the lists return to their earlier length and the error text is set. An ordinal below 1
// leaves the running number out of the header.
bool R7KELDocumentRenderer::renderSingle(QList<QGraphicsItem *> &items, QStringList &lines, bool noGraphics,
                                         double pointSize, int ordinal)
{
    DocumentWalk walk(*this, *d, items, lines);
    walk.noGraphics = noGraphics;
    walk.pointSize = pointSize;
    walk.scale = d->scale;
    walk.layout = d->params.deviceDescription.eclayout();
    walk.deviceFlags = d->params.deviceDescription.flags();
    // The reverse of documentPath: 00123456.BIN gives 123456, and a base name that is not a number
    // gives 0.
    walk.currentNumber = QFileInfo(d->currentPath).baseName().toUInt();
    // The walk keeps a pointer into the parameters' map instead of a copy, so the parameters must
    // not change until the walk ends.
    const auto highlighted = d->params.highlightedRecords.constFind(d->currentPath);
    if (highlighted != d->params.highlightedRecords.constEnd())
        walk.highlighted = &highlighted.value();
    walk.prepareLookups();

    // 1. Formats.
    const QString family = d->params.fontName();
    R7DOCLOG(10) << "Requesting font family: " << family;
    walk.base = familyFormat(family, pointSize);
    R7DOCLOG(10) << "Using font family: " << QFontInfo(walk.base.font()).family();
    walk.condensed = familyFormat(QStringLiteral("Monoid Tight"), pointSize);
    R7DOCLOG(10) << "Using condensed font family: " << QFontInfo(walk.condensed.font()).family();
    walk.highlight = walk.base;
    walk.highlight.setForeground(QBrush(QColor(QStringLiteral("darkred")), Qt::SolidPattern));
    // The small and big formats follow the requested size, 6.5 and 20.5 points for a size of 10,
    // while the header stays at 8.
    walk.small = familyFormat(family, pointSize * 0.65);
    walk.header = familyFormat(QStringLiteral("Open Sans"), 8);
    walk.header.setFontWeight(50);
    walk.header.setFontLetterSpacingType(QFont::PercentageSpacing);
    // 100 percent would leave the spacing as it is; 130 adds 30 percent of each character's width
    // after it.
    walk.header.setFontLetterSpacing(130);
    walk.big = familyFormat(family, pointSize * 2.05);

    // 2. Header block.
    const R7ProtMemFile &doc = d->document;
    const bool layout2 = walk.layout == 2;
    R7StringFormatter header;
    header.setWidth(50);
    if (ordinal < 1)
        header.AppFormatW(QStringLiteral("Plik:  %1").arg(d->currentPath), QString());
    else
        header.AppFormatW(QStringLiteral("L.p.: %1  plik:  %2").arg(ordinal).arg(d->currentPath), QString());
    header.AppFormatW(QStringLiteral("Rodzaj: %1    %2")
                          .arg(d->names.typeName(doc.type(), layout2),
                               doc.cancelled() ? QStringLiteral("*ANULOWANY*") : QString()),
                      QString());
    // The document's own date comes first; the label from the document list is used only when that
    // is empty.
    const QString date = doc.date().isEmpty() ? d->currentLabel : doc.date();
    // The volume is the first folder of the path, so "0012/DOC/..." shows 12 and a folder that is
    // not a number shows 0.
    const int volume = d->currentPath.section(QLatin1Char('/'), 0, 0).toInt();
    header.AppFormatW((layout2 ? QStringLiteral("Nr bazy: %1, Data: %2") : QStringLiteral("Nr pam.chr.: %1, Data: %2"))
                          .arg(volume)
                          .arg(date),
                      QString());
    // One 0x80 record anywhere switches the whole walk to the fiscal report handlers.
    const bool fiscalReport = doc.contains(pmcode::x80);
    if (fiscalReport) {
        const auto event = doc.get0x80(doc.idxOf(pmcode::x80));
        const int kind = std::get<0>(event);
        R7DOCLOG(10) << "[0x80] type = " << kind;
        // The stored value is shown one higher, so 41 prints as 42. Kind 4 gets no such line.
        if (kind != 4)
            header.AppFormatW(QStringLiteral("Do RFD: %1").arg(std::get<2>(event) + 1), QString());
    }
    header.Append(QStringLiteral(" "));
    lines.append(header.lines());
    QGraphicsItem *headerItem = d->linesItem(header.lines(), walk.header, walk.scale);
    // This mark keeps the header out of the width measurement below, where a long path could
    // otherwise shift centred items.
    headerItem->setData(R7ItemKey::DocumentHeader, true);
    items.append(headerItem);

    // 3. Width: a 'D' anywhere in the document may ask for wide paper.
    walk.width = 40;
    if (doc.contains(pmcode::D) && doc.getD(doc.idxOf(pmcode::D)).byteAt22 != 0)
        walk.width = 56;
    // Set before the walk, so the first records already use the final width even if the 'D' record
    // comes last.
    walk.formatter.setWidth(walk.width);

    // 4. Walk.
    const RecordDispatch &dispatch = recordDispatch();
    const auto &catalog = doc.catalog();
    bool overflow = false;
    for (unsigned int i = 0; i < catalog.size() && !overflow; ++i) {
        const quint16 code = catalog[i].code();
        // A fiscal report skips records without a handler silently; in an ordinary document their
        // codes are noted for unhandledRecords().
        if (fiscalReport) {
            if (const RecordHandler handler = dispatch.fiscalReport.value(code))
                handler(walk, i);
        } else if (const RecordHandler handler = dispatch.ordinary.value(code)) {
            handler(walk, i);
        } else {
            d->unhandledCodes.push_back(code);
        }
        // Checked after each record, so one record may run past the limit before the loop stops.
        overflow = walk.overLimit();
    }

    // 5. Pending lines.
    if (!overflow) {
        // Flushing turns the remaining lines into items, so the item count can pass the limit only
        // now and has to be tested again.
        walk.flush(walk.base);
        overflow = walk.overLimit();
    }
    if (overflow) {
        // The list holds plain pointers, so the items must be deleted before their entries are
        // erased. Those of earlier documents, below itemsAtStart, are not touched.
        for (int i = walk.itemsAtStart; i < items.size(); ++i)
            delete items.at(i);
        items.erase(items.begin() + walk.itemsAtStart, items.end());
        lines.erase(lines.begin() + walk.linesAtStart, lines.end());
        R7DOCLOG(-10) << "Document " << d->currentPath << " passes " << kMaxOutputLines
                      << " lines or items; not rendered";
        d->errorText = QStringLiteral("Błąd w czasie renderowania dokumentu");
        return false;
    }

    // 6. The paper: a full-width blank line.
    QGraphicsItem *paper =
        d->lineItem(R7StringFormatter::GetSeparator(walk.width, QStringLiteral(" ")), walk.base, walk.scale);
    items.append(paper);
    // boundingRect is in the item's own coordinates and leaves out its scale, which is why the
    // image step multiplies by walk.scale.
    const double paperWidth = paper->boundingRect().width();

    // 7. The widest text line, the header block aside.
    double widest = 0;
    // The blank paper line is already in the list, so as long as it is one of the two text types,
    // centring is over at least a full line.
    for (int i = walk.itemsAtStart; i < items.size(); ++i) {
        const QGraphicsItem *item = items.at(i);
        const bool text = item->type() == QGraphicsTextItem::Type || item->type() == ReportLineItem::Type;
        if (text && !item->data(R7ItemKey::DocumentHeader).isValid())
            widest = std::max(widest, R7Constants::SCALEDBBSIZE(item).width());
    }

    // 8. Images: 384 pixels span the paper. Centred items over the widest line.
    for (int i = walk.itemsAtStart; i < items.size(); ++i) {
        QGraphicsItem *item = items.at(i);
        // With a paper width of 288 and a scale of 2 the factor is 1.5, so a 384-pixel image
        // covers 576, the scaled paper width. This must precede centring, which uses the scaled
        // width.
        if (item->type() == QGraphicsImageItem::Type)
            item->setScale(paperWidth / 384.0 * walk.scale);
        // With a widest line of 300, an item 200 wide moves to x = 50; a wider item gets a
        // negative x. Only the horizontal place is worked out, and y is set to 0.
        if (item->data(R7ItemKey::Centre).isValid())
            item->setPos((widest - R7Constants::SCALEDBBSIZE(item).width()) * 0.5, 0);
    }
    return true;
}
