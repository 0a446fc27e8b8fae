#pragma once
// The device the print actions' tests open: a cache archive whose extra
// entries are documents of kLinesPerDocument records, a "documents.db"
// listing them with the export's awkward values, and sale lines on three of
// them. A sale line's record is a real sale record (so a print marking it
// draws it dark red); every other record is the text "D<n> linia <l>".
#include "DeviceBuilder.h"
#include "DocumentIndex.h"
#include "JournalDocumentWriter.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"
#include "MainWindowRig.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace printrig {

constexpr int kDocuments = 8;
constexpr int kLinesPerDocument = 4;

inline QString entry(int n)
{
    return testkit::documentEntryName(1, quint32(5000 + n));
}

inline QVector<testkit::IndexDocument> documents()
{
    QVector<testkit::IndexDocument> docs;
    for (int n = 0; n < kDocuments; ++n) {
        testkit::IndexDocument doc;
        doc.volume = 1;
        doc.filepath = entry(n);
        doc.docid = 5000 + n;
        doc.docnumber = n + 1;
        doc.fiscalnumber = 100 + n;
        doc.doctype = n == 6 ? 257 : 258;
        doc.cancelled = n == 2;
        doc.docdate = QDateTime(QDate(2024, 3, 4), QTime(8, 0)).addSecs(60 * n).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        doc.filedate = doc.docdate;
        doc.totalvalue = n == 3 ? 123456 : 100 * n;
        doc.nip = n == 3 ? QStringLiteral("0123456789") : QString();
        doc.sysnum = QStringLiteral("=SUM(A1)");
        doc.transactno = QStringLiteral("00%1;x").arg(n);
        doc.cashier = n == 1 ? QStringLiteral("Jan \"K") : QStringLiteral("Anna");
        if (n != 5)
            doc.payments = {qMakePair(0, QStringLiteral("GOTÓWKA"))};
        docs << doc;
    }
    return docs;
}

// One sale line: its document, record index and what the report prints.
struct Line
{
    int doc;
    int recidx;
    bool storno;
    int vat;
    qint64 value;
    const char *name;
    int quantity;
    int div;
    qint64 price;
    const char *unit;
};

// Three lines of document 0, one of 1, two of 2 (cancelled, one voided).
inline const QVector<Line> &lines()
{
    static const QVector<Line> all = {
        {0, 1, false, 0, 1000, "Chleb", 2500, 3, 400, "kg"},
        {0, 2, false, 1, 2469, "a\"b", 12345, 4, 2000, "szt\""},
        {0, 3, false, -1, 8638, "Woda", 7, 0, 1234, "szt"},
        {1, 2, false, 9, 500, "Ser", 500, 3, 1000, "kg"},
        {2, 1, false, 2, 300, "Masło", 1000, 3, 300, "szt"},
        {2, 3, true, 2, 300, "Masło", 1000, 3, 300, "szt"},
    };
    return all;
}

// Document n: record i (0-based) is the sale record of the line naming
// document n and record index i, else the text "D<n> linia <i + 1>".
inline QByteArray document(int n)
{
    testkit::JournalDocumentWriter writer;
    for (int i = 0; i < kLinesPerDocument; ++i) {
        const auto line = std::find_if(lines().begin(), lines().end(),
                                       [&](const Line &l) { return l.doc == n && l.recidx == i; });
        if (line == lines().end()) {
            writer.record(0x0A, testkit::summary::line(QStringLiteral("D%1 linia %2").arg(n).arg(i + 1)));
            continue;
        }
        testkit::sale::Reca record;
        record.storno = line->storno ? 1 : 0;
        record.name = QString::fromUtf8(line->name);
        // The record holds a letter A..G; the index keeps whatever it read.
        record.vatIndex = quint8(qBound(0, line->vat, 6));
        record.price = line->price;
        record.value = line->value;
        record.quantity = line->quantity;
        record.quantityDecimals = quint8(line->div);
        record.unit = QString::fromUtf8(line->unit);
        writer.record('a', testkit::sale::payload(record, 1));
    }
    return writer.bytes();
}

inline QString sqlText(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Writes cache and "documents.db" into the folder; false on any error.
inline bool writeDevice(const QString &folder)
{
    QDir().mkpath(folder);
    testkit::DeviceBuilder builder(testkit::DeviceBuilder::standardPhysical());
    testkit::ZipOptions options;
    for (int n = 0; n < kDocuments; ++n)
        options.extraEntries << qMakePair(entry(n), document(n));
    if (!builder.writeCacheZip(folder + QStringLiteral("/cache"), options))
        return false;
    const QVector<testkit::IndexDocument> docs = documents();
    if (!testkit::writeDocumentIndex(folder, docs))
        return false;
    QString script = QStringLiteral("BEGIN;\n");
    for (const Line &line : lines()) {
        const testkit::IndexDocument &d = docs.at(line.doc);
        script += QStringLiteral("INSERT INTO sale (docid,cancelled,storno,doctype,docnum,fiscalnumber,vat,value,"
                                 "saledate,recidx,volid,name,filepath,quantity,quantitydiv,price,jm,quantitynorm) "
                                 "VALUES ((SELECT id FROM documents WHERE docid=%1),%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,"
                                 "%12,%13,%14,%15,%16,%17,%18);\n")
                      .arg(d.docid)
                      .arg(d.cancelled ? 1 : 0)
                      .arg(line.storno ? 1 : 0)
                      .arg(d.doctype)
                      .arg(d.docnumber.toInt())
                      .arg(d.fiscalnumber.toInt())
                      .arg(line.vat)
                      .arg(line.value)
                      .arg(sqlText(d.docdate))
                      .arg(line.recidx)
                      .arg(d.volume)
                      .arg(sqlText(QString::fromUtf8(line.name)), sqlText(d.filepath))
                      .arg(line.quantity)
                      .arg(line.div)
                      .arg(line.price)
                      .arg(sqlText(QString::fromUtf8(line.unit)))
                      .arg(qint64(line.quantity) * 10000 / qint64(std::pow(10, line.div)));
    }
    script += QStringLiteral("INSERT INTO textindex(textindex) VALUES('rebuild');\nCOMMIT;\n");
    QString error;
    mwtest::sqliteText(folder + QStringLiteral("/documents.db"), script, &error);
    return error.isEmpty();
}

inline mwtest::DeviceRow deviceRow(const QString &folder, const char *typeTag = "layout1",
                                   const QString &uniq = QStringLiteral("ABC12345678901"))
{
    mwtest::DeviceRow r;
    r.uniq = uniq;
    r.folder = folder;
    r.displayName = QStringLiteral("Kavel Online 1.01");
    r.type = mwtest::deviceType(typeTag);
    return r;
}

} // namespace printrig
