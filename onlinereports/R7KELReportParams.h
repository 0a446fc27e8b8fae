#pragma once

#include "r7onlinereports_export.h"

#include "R7DeviceDescription.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

class QAbstractItemModel;
class R7CacheArchive;

// One sale line of the sale-line list as the sale-lines report reads it: a
// copy taken in the GUI thread, so the report never touches the list's model
// from its own thread. Values as the list's source model holds them.
struct R7SaleLineRow
{
    QString saleDate;
    qint32 docNumber = 0;
    qint32 docType = 0;
    qint32 vat = 0;          // VAT rate code, -1 tax-free
    qint64 value = 0;        // gross value in grosze
    QString name;            // product
    bool cancelled = false;  // the line's document
    bool storno = false;     // the line itself voided
    qint32 volume = 0;       // 0: made before fiscalisation
    qint32 quantity = 0;
    qint32 quantityDiv = 0;  // divisor exponent of quantity
    qint64 price = 0;        // unit price in grosze
    QString unit;
    qint64 quantityNorm = 0; // quantity in ten-thousandths
    QString cashier;
    QString payForms;
};

// Everything one report run needs to know besides the fiscal-memory model: the
// kind, the selection blocks, the output form and path, the page header's
// place, the font, the device and the document-printing lists. A plain value
// with public members; the parameter dialog and the main window fill it, the
// report worker and the document renderer keep copies.
//
// Copies share the archive and model pointers, which belong to the caller and
// must outlive every run that reads them. The header names neither the archive
// layer nor Qt Widgets, so this library links neither.
//
// Members that later report work needs are added here, never to a second header.
class R7ONLINEREPORTS_EXPORT R7KELReportParams
{
public:
    R7KELReportParams();
    R7KELReportParams(const R7KELReportParams &other);
    R7KELReportParams(R7KELReportParams &&other) noexcept;
    R7KELReportParams &operator=(const R7KELReportParams &other);
    R7KELReportParams &operator=(R7KELReportParams &&other) noexcept;
    ~R7KELReportParams();

    QString fontName() const;
    void setFontName(const QString &fontName);

private:
    // The default keeps the spelling the parameter type has always had; the
    // application sets the real family from its settings before every run, so
    // the default is never drawn with. Do not "correct" it.
    QString m_fontName = QStringLiteral("Libration Mono");

public:
    // Period block: every selecting report but the event report.
    bool byDate = false;
    bool summaryOnly = false;
    quint32 numberFrom = 1;
    quint32 numberTo = 1;
    QDateTime dateFrom; // only the date part is used
    QDateTime dateTo;   // only the date part is used, inclusive

    // Event block: the same selection for the event report alone.
    bool eventsByDate = false;
    bool eventsSummaryOnly = false;
    quint32 eventsNumberFrom = 1;
    quint32 eventsNumberTo = 1;
    QDateTime eventsDateFrom;
    QDateTime eventsDateTo;
    qint32 eventFilter = -1; // an event id, -1 for all events

    qint32 outputMode = 0; // 0 PDF, 2 text, 3 PDF preview, 4 CSV
    QString outputPath;
    QString placeName;
    qint32 reportType = 0; // 0 periodic, 1 events, 3 certificates, 4 sale data, 10 reduced tickets, ...
    bool noGraphics = false;

    // Document printing; no report of this library reads these.
    QList<QPair<QString, QString>> documents; // listed date text, entry path in the cache archive
    QString deviceFolder;
    QString uniqueNumber;
    QMap<QString, QSet<int>> highlightedRecords; // entry path -> record indexes
    R7CacheArchive *archive = nullptr;           // not owned

    // Report worker and document renderer members.
    QString title;
    QString registerId;
    QString cashier;
    QString headerText;
    QVector<int> saleRows;
    QAbstractItemModel *saleModel = nullptr; // not owned
    QVector<R7SaleLineRow> saleLines;        // what the sale-lines report reads

    R7DeviceDescription deviceDescription;
    qint32 mediumWorkMode = 0;

    bool isPDF() const;
    bool isPreview() const;
    // Marks a periodic report as the settlement report. No report's content
    // depends on it.
    void setRozliczeniowy(bool rozliczeniowy);
    bool isRozliczeniowy() const;

private:
    bool m_rozliczeniowy = false;
};
