#pragma once

#include "r7protmem_export.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

class QByteArray;
class QDateTime;
class R7DeviceDescription;

// The rows one journal document file gives the index (R7ProtMem), worked out
// from the file's bytes alone: the document row, its payments and its sale
// lines, with every value as it is bound. Making them needs no database, so
// a readout makes them on worker threads while the index's own thread
// inserts those of earlier files (R7ProtMem::AddRows).
//
// A value type: distinct objects may be made and read on different threads.
class R7PROTMEM_EXPORT R7ProtMemRows
{
public:
    // A payment the document makes: a link to its payment form.
    struct Payment
    {
        int kind = 0;
        QString name;
    };
    struct SaleLine
    {
        unsigned int record = 0; // the catalogue index of the line's record
        int storno = 0;
        int vat = 0;
        QVariant rate;
        QString name;
        QString unit;
        qint64 value = 0;
        qint64 price = 0;
        QVariant quantity;
        int decimals = 0;
        qint64 quantityNorm = 0;
    };

    // Empty when the bytes are not a document file. filepath is the file's
    // path inside the device cache; the file's date is given either as a
    // local-time date or in seconds since 1970 UTC (the rows of the local
    // date of that instant, without a time-zone conversion per file).
    static std::optional<R7ProtMemRows> fromFile(const QByteArray &data, const QString &filepath, int volume,
                                                 const QDateTime &filedate, const R7DeviceDescription &description);
    static std::optional<R7ProtMemRows> fromFile(const QByteArray &data, const QString &filepath, int volume,
                                                 qint64 fileSeconds, const R7DeviceDescription &description);

    QString filepath;
    int volume = 0;
    int docid = 0;
    int type = 0;
    bool cancelled = false;
    QVariant documentNumber;
    QVariant fiscalNumber;
    QVariant date;
    QVariant nip;
    QVariant cashier;
    QVariant total;
    QVariant sysnum;
    QVariant transactno;
    QString fileUtcText;
    // The document's date, else its file's local-time date.
    QString saleDate;
    // In file order.
    std::vector<Payment> payments;
    std::vector<SaleLine> lines;

private:
    class FileTime;
    static std::optional<R7ProtMemRows> make(const QByteArray &data, const QString &filepath, int volume,
                                             const FileTime &filedate, const R7DeviceDescription &description);
};
