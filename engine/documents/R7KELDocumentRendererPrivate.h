#pragma once

// Inside of the document renderer, shared by its source files: the renderer's
// state, the state of one record walk, and the dispatch from record codes to
// their handlers. Each handler file adds its codes in one add...Handlers
// function, listed in recordDispatch().

#include "R7KELDocumentRenderer.h"

#include "NameTables.h"
#include "R7DocumentMarkup.h"
#include "R7KELReportParams.h"
#include "R7ProtMemFile.h"
#include "R7StringFormatter.h"
#include "BcdCore.h"
#include "R7fmCertificatesDatabase.h"

#include "R7Log.h"

#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QTextCharFormat>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>

class QTextCodec;
class ReportLineLayouts;

// The renderer's log lines name this source whatever file writes them.
#define R7DOCLOG(level)                                                                                                \
    for (int r7LogLevel_ = (level), r7LogOnce_ = (r7LogLevel_ < 0 || CGlobalDebugFileHandler::Enough(r7LogLevel_));   \
         r7LogOnce_; r7LogOnce_ = 0)                                                                                   \
    CLogWriter(CGlobalDebugFileHandler::instance(), r7LogLevel_, QString::fromUtf8(__PRETTY_FUNCTION__),              \
               QStringLiteral("r7keldocumentrenderer"), __LINE__)                                                      \
        .logger()

namespace r7docrender {

// A cached picture or barcode with its text.
struct CachedImage
{
    QImage image;
    double scale = 1.0;
    QString text;
};

// A map of images under a byte budget: an insert that passes it drops the
// least recently used entries (never the one just inserted). An evicted entry
// is simply made again on its next use, identically.
template <typename Key>
class ImageCache
{
public:
    explicit ImageCache(qint64 budget)
        : m_budget(budget)
    {
    }

    void setBudget(qint64 budget)
    {
        m_budget = budget;
        trim();
    }
    bool contains(const Key &key) const { return m_index.contains(key); }
    // Null when absent; a hit becomes the most recently used entry.
    const CachedImage *find(const Key &key)
    {
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, it.value());
        return &it.value()->second;
    }
    void insert(const Key &key, const CachedImage &value)
    {
        remove(key);
        m_order.emplace_front(key, value);
        m_index.insert(key, m_order.begin());
        m_bytes += cost(value);
        trim();
    }
    qint64 bytes() const { return m_bytes; }
    int size() const { return m_index.size(); }

private:
    using Node = std::pair<Key, CachedImage>;
    static qint64 cost(const CachedImage &value)
    {
        return value.image.sizeInBytes() + qint64(value.text.size()) * 2 + 64;
    }
    void remove(const Key &key)
    {
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return;
        m_bytes -= cost(it.value()->second);
        m_order.erase(it.value());
        m_index.erase(it);
    }
    void trim()
    {
        while (m_bytes > m_budget && m_order.size() > 1) {
            m_bytes -= cost(m_order.back().second);
            m_index.remove(m_order.back().first);
            m_order.pop_back();
        }
    }

    qint64 m_budget;
    qint64 m_bytes = 0;
    std::list<Node> m_order; // most recently used first
    QHash<Key, typename std::list<Node>::iterator> m_index;
};

// A barcode as a record asks for it, or as the renderer makes one.
struct BarcodeRequest
{
    quint8 kind = 0;
    QByteArray data; // as stored; hexadecimal text when hexData is set
    quint8 moduleSize = 1;
    quint8 eccLevel = 0;
    quint8 hexData = 0;
    quint8 pdf417Columns = 0;
    quint8 pdf417Rotate = 0;
    quint8 pdf417RowHeight = 1;
};

class DocumentWalk;

using RecordHandler = void (*)(DocumentWalk &walk, unsigned int index);

// Record code -> handler, for ordinary documents and for fiscal-report
// documents (those with an 0x80 record).
struct RecordDispatch
{
    QHash<quint16, RecordHandler> ordinary;
    QHash<quint16, RecordHandler> fiscalReport;
};

// Built once; the handler files each add their codes.
const RecordDispatch &recordDispatch();
void addLineHandlers(RecordDispatch &dispatch);     // R7KELDocumentRenderer.cpp
void addGraphicsHandlers(RecordDispatch &dispatch); // R7KELDocumentRendererGraphics.cpp
void addSaleHandlers(RecordDispatch &dispatch);          // R7KELDocumentRendererSale.cpp
void addTotalsHandlers(RecordDispatch &dispatch);        // R7KELDocumentRendererTotals.cpp
void addBlockHandlers(RecordDispatch &dispatch);         // R7KELDocumentRendererBlocks.cpp
void addFiscalReportHandlers(RecordDispatch &dispatch);  // R7KELDocumentRendererFiscalReports.cpp

} // namespace r7docrender

struct R7KELDocumentRenderer::Private : R7DocumentMarkup::ItemSource
{
    Private();
    ~Private() override;

    bool certificatesLoaded = false;
    R7fmCertificatesDatabase certificates;
    QRegularExpression markupExpression;
    std::vector<int> volumes;
    std::vector<int> unhandledCodes;
    std::map<uint, QString> headerTexts;
    double scale = 1.0;
    R7KELReportParams params;
    QString errorText;
    // Pictures of graphics documents by number, found in volume order ('i').
    r7docrender::ImageCache<uint> graphicsCache;
    // The pictures of documents drawing their own 'I'/'Z' record, by archive path.
    r7docrender::ImageCache<QString> ownPictures;
    r7docrender::ImageCache<QString> barcodeCache;
    NameTables names;
    QString currentPath;
    R7ProtMemFile document;
    QString currentLabel;
    QSet<QChar> markupLetters;
    QTextCodec *windows1250 = nullptr;
    int barcodeImages = 0;
    // How each format the walks flush plain lines in lays out a line; a
    // document uses a handful of formats, every document the same ones.
    std::vector<std::unique_ptr<ReportLineLayouts>> lineLayouts;
    // The same for marked-up lines in one format: a receipt's header texts,
    // a few formats and widths, every document the same ones.
    struct MarkedLayouts
    {
        R7DocumentMarkup::MarkedLine line;
        std::unique_ptr<ReportLineLayouts> layouts;
    };
    std::vector<MarkedLayouts> markedLayouts;
    bool useLineItems = true;

    // Fixed widths measured, by format and columns; a document's header
    // texts ask for one each line.
    struct LineWidth
    {
        QTextCharFormat format;
        int columns = 0;
        double width = 0;
    };
    std::vector<LineWidth> lineWidths;

    // A plain line's item: a ReportLineItem where its format's layouts prove
    // it draws as makeTextItem's text item would, that text item otherwise.
    // A print-out has tens of thousands of lines, each a text document else.
    QGraphicsItem *lineItem(const QString &text, const QTextCharFormat &format, double scale) override;
    // The same for lines that make one text item of a block each (the
    // header block).
    QGraphicsItem *linesItem(const QStringList &lines, const QTextCharFormat &format, double scale);
    const ReportLineLayouts &layoutsOf(const QTextCharFormat &format);
    QGraphicsItem *markedLineItem(const QString &text, const R7DocumentMarkup::MarkedLine &line,
                                  double scale) override;
    double lineWidth(const QTextCharFormat &format, int columns) override;

    // The bytes of an entry of the archive, or nothing (missing, unreadable,
    // no archive).
    std::optional<QByteArray> readEntry(const QString &path) const;
    // Parsed document `number` of the first volume whose entry reads and
    // parses and satisfies accept.
    bool findDocument(uint number, const std::function<bool(const R7ProtMemFile &)> &accept);
    // The first picture record of a document ('I', else 'Z') decoded within
    // the limits; false (logged) when unsupported, absent when neither.
    enum class Picture { None, Decoded, Unsupported };
    Picture decodePicture(R7KELDocumentRenderer &renderer, const R7ProtMemFile &file, QImage &image,
                          unsigned int index);
    QString decode1250(const QByteArray &bytes) const;
};

namespace r7docrender {

// The state of one renderSingle call, handed to every record handler.
class DocumentWalk
{
public:
    DocumentWalk(R7KELDocumentRenderer &renderer, R7KELDocumentRenderer::Private &state,
                 QList<QGraphicsItem *> &items, QStringList &lines);

    R7KELDocumentRenderer &renderer;
    R7KELDocumentRenderer::Private &r;
    const R7ProtMemFile &doc;
    QList<QGraphicsItem *> &items;
    QStringList &lines;
    const int itemsAtStart;
    const int linesAtStart;

    R7StringFormatter formatter; // the document formatter, width W
    int width = 40;              // W
    bool noGraphics = false;
    double pointSize = 8.0;
    double scale = 1.0;
    quint32 layout = 0;       // journal layout of the device
    quint64 deviceFlags = 0;  // capability flags of the device
    uint currentNumber = 0;   // the document's own number, from its path
    QTextCharFormat base, condensed, highlight, small, header, big;

    // flushFormatter into this walk's outputs.
    void flush(const QTextCharFormat &format);
    // renderMarkupLine with the walk's formats, scale, device flags and expression.
    bool mk(const QString &text, const QSet<int> &flags, bool fixedWidth, bool centreItem, bool raw,
            bool literalDigitCodes, bool keepWordWrap);
    // True once this document's output passed the bound; handlers that loop
    // over a record's pieces stop then.
    bool overLimit() const;

    // Look-ups over the whole document, made once before the walk so that no
    // handler scans the catalogue (a document may hold thousands of records).
    void prepareLookups();
    int signatureIndex = -1;      // the first 't'
    int dailyIndex = -1;          // the first 'p', else the first 'B'
    int footerIndex = -1;         // the first 'A'
    bool cancelledFooter = false; // some 'A' carries its cancelled mark
    int firstAddress = -1;        // the first 0x8B
    int firstSendSettings = -1;   // the first 0x8C
    // Running marks of the walk.
    bool ticketSeen = false;    // an 'M' at an index of at least 1 was walked
    bool letterLogged = false;  // a VAT byte that is no letter was logged
    const QSet<int> *highlighted = nullptr; // the indexes to draw dark red
    bool isHighlighted(unsigned int index) const;
    // Pending lines of another formatter, after the walk's own, in format.
    void flushOther(R7StringFormatter &other, const QTextCharFormat &format);
    // mk of every line of another formatter, which is then cleared.
    void mkEach(R7StringFormatter &other, const QSet<int> &flags, bool fixedWidth, bool centreItem, bool raw,
                bool keepWordWrap);
};

// Record fields as the handlers print them; all shared by the handler files.
QString amount(const tBcdVal &value);  // two decimals, decimal comma
QString amount4(const tBcdVal &value); // four decimals
// The letter of a stored VAT byte: a letter stays itself, a byte below 'A'
// is an index from 'A'; anything else prints "?" (logged once per document).
QString vatLetter(DocumentWalk &walk, quint8 stored);
// Entries of a getter's list that a damaged record may lack.
quint16 rateAt(const std::vector<quint16> &rates, int index); // 0xFFFF (unused) when missing
QString textAt(const QStringList &texts, int index);          // empty when missing
// The bytes of the record's own payload that the file holds: a field past
// them belongs to the next record (or to nothing) and counts as missing.
quint32 payloadSize(const DocumentWalk &walk, unsigned int index);

// Draws a barcode into the walk (image and text, or the text fallback).
void renderBarcode(DocumentWalk &walk, const BarcodeRequest &request);

} // namespace r7docrender
