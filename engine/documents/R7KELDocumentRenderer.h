#pragma once

#include "r7kengine_export.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class QGraphicsItem;
class R7KELReportParams;
class R7ProtMemFile;
class R7StringFormatter;

// Draws one stored journal document as the device printed it: finds it in the
// device's cache archive, parses it and walks its records, producing text and
// image items (with the layout marks of R7ItemKey) and the plain text lines of
// the same document. One renderer serves any number of documents in turn; its
// picture, header-text and barcode caches serve them all.
//
// Threads: not shared. Create it in the thread that consumes its items (the
// report worker creates it inside its job); items are created there without a
// scene, and everything handed out belongs to the caller.
class R7KENGINE_EXPORT R7KELDocumentRenderer : public QObject
{
    Q_OBJECT
public:
    // A document stops rendering (renderSingle false) past this many plain
    // lines or items; a real receipt has a few hundred.
    static constexpr int kMaxOutputLines = 20000;
    // Bytes the picture and barcode caches may hold each before the least
    // recently used entries go.
    static constexpr qint64 kImageCacheBudget = qint64(64) << 20;
    // Largest picture side accepted from a document (the barcode engine's limit).
    static constexpr int kMaxPictureSide = 4096;

    explicit R7KELDocumentRenderer(QObject *parent = nullptr);
    ~R7KELDocumentRenderer() override;
    R7KELDocumentRenderer(const R7KELDocumentRenderer &) = delete;
    R7KELDocumentRenderer &operator=(const R7KELDocumentRenderer &) = delete;

    // Copies the parameters, forgets the unhandled codes, lists the volumes.
    bool setParams(R7KELReportParams &params);
    int documentCount() const;
    // Reads and parses entry index of the parameters' document list. On
    // failure lastError() says why, and a parse failure keeps the previous
    // document.
    bool loadDocument(int index);
    // The parsing step of loadDocument on given bytes.
    bool loadDocumentData(const QByteArray &bytes, const QString &path, const QString &label);
    QString lastError() const;
    const R7ProtMemFile &currentFile() const;
    // Codes no handler took, in file order over every document since setParams.
    const std::vector<int> &unhandledRecords() const;

    // Appends the loaded document's items and plain lines. False (with
    // lastError) when the document passes the output bound; then nothing is
    // appended.
    bool renderSingle(QList<QGraphicsItem *> &items, QStringList &lines, bool noGraphics, double pointSize,
                      int ordinal);

    void setScale(double scale);
    double scale() const;

    static QString documentPath(uint number);
    static void printAddress(R7StringFormatter *formatter, const R7ProtMemFile *file);
    static void printAddressList(R7StringFormatter *formatter, const QStringList *texts);
    static void printSendSettings(R7StringFormatter *formatter, const R7ProtMemFile *file,
                                  const R7KELReportParams *params);
    static QVector<QString> extractFields(const QString &text);
    static QString stripFieldMarkup(const QString &text);

    // Uses the journal layout of the parameters.
    QString undecorateSlow(const QString &line, const QSet<QChar> &letters);
    QImage binaryToImage(const QByteArray &data, int width, int height, double scale);
    bool findGraphics(uint number);
    bool findHeaderText(uint number);
    const QSet<QChar> &markupLetters() const;

    // Volume numbers of the archive, ascending.
    const std::vector<int> &volumes() const;

    // For tests and benchmarks: a smaller cache budget, and how often the
    // barcode engine was asked for an image.
    void setImageCacheBudget(qint64 bytes);
    int barcodeImagesGenerated() const;
    // For tests and benchmarks: plain lines, marked-up lines of one format,
    // the header block and the paper line become ReportLineItems where those
    // draw as their text items would (true, the default), or every one is a
    // text item (false).
    void setLineItems(bool on);

    struct Private;

private:
    std::unique_ptr<Private> d;
};
