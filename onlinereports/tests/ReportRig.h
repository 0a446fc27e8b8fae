#pragma once

// Shared set-up of the report tests: fiscal memories written with testkit's
// FmBuilder and loaded into an R7fm bound to a catalogue, times in UTC, and
// damaged variants made by editing the model's JSON form.

#include "R7DeviceDescriptionCatalog.h"
#include "R7KELReportParams.h"
#include "R7fm.h"

#include "FiscalTime.h"
#include "FmFiles.h"
#include "StderrCapture.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <memory>

namespace reportrig {

// Seconds since 2000 of a UTC time, as the device stores them.
inline quint32 utc(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
{
    return quint32(testkit::secondsSince2000(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC)));
}

inline QDateTime day(int year, int month, int dayOfMonth)
{
    // Only the date part reaches the reports; the time is deliberately odd.
    return QDateTime(QDate(year, month, dayOfMonth), QTime(13, 17));
}

// A fiscalisation with NIP 1234567890, A 23 %, B 8 %, C 5 %, D 0 %, E exempt,
// F and G not in use, currency "PLN".
inline testkit::FmFiscalization fiscalisation(const QString &currency = QStringLiteral("PLN"))
{
    testkit::FmFiscalization f;
    f.nip = QStringLiteral("1234567890");
    f.currency = currency;
    f.vat = { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF };
    f.inventoryNo = QStringLiteral("INV0000000001");
    f.serialNo = QStringLiteral("SER00000001");
    return f;
}

// A model of the builder's files, bound to the catalogue (which must outlive it).
inline std::unique_ptr<R7fm> load(const testkit::FmBuilder &b, R7DeviceDescriptionCatalog *catalog,
                                  bool withSales = true)
{
    testkit::StderrCapture quiet;
    auto fm = std::make_unique<R7fm>(b.recIdx(), b.recData(), b.certDat(), b.ecrData(), catalog);
    if (withSales)
        fm->addSale(b.saleDat());
    return fm;
}

// A fresh model of the model's JSON form after `edit` changed its records.
inline std::unique_ptr<R7fm> edited(const R7fm &source, R7DeviceDescriptionCatalog *catalog,
                                    const std::function<void(QJsonArray &records)> &edit)
{
    QJsonObject json = source.toJson();
    QJsonArray records = json.value(QStringLiteral("records")).toArray();
    edit(records);
    json.insert(QStringLiteral("records"), records);
    auto fm = std::make_unique<R7fm>(catalog);
    fm->setDeviceId(source.getDeviceId());
    fm->setUniq(source.getUniq());
    fm->fromJson(json);
    return fm;
}

// Edits one record of a JSON records array.
inline void editRecord(QJsonArray &records, int position, const std::function<void(QJsonObject &)> &edit)
{
    QJsonObject record = records.at(position).toObject();
    edit(record);
    records.replace(position, record);
}

// The model without a usable fiscalisation: with `keepEntry` the entry stays
// without its record, otherwise it is gone.
inline std::unique_ptr<R7fm> withoutFiscalisation(const R7fm &sound, R7DeviceDescriptionCatalog *catalog,
                                                  bool keepEntry)
{
    return edited(sound, catalog, [&](QJsonArray &records) {
        if (keepEntry)
            editRecord(records, 0, [](QJsonObject &r) { r.remove(QStringLiteral("details")); });
        else
            records.removeAt(0);
    });
}

inline R7KELReportParams byNumbers(const R7fm &fm, quint32 from, quint32 to)
{
    R7KELReportParams p;
    p.numberFrom = from;
    p.numberTo = to;
    p.deviceDescription = fm.getThisDevice();
    return p;
}

inline R7KELReportParams byDates(const R7fm &fm, const QDateTime &from, const QDateTime &to)
{
    R7KELReportParams p;
    p.byDate = true;
    p.dateFrom = from;
    p.dateTo = to;
    p.deviceDescription = fm.getThisDevice();
    return p;
}

} // namespace reportrig

namespace reportrig {

// Device 104, fiscalised on 2024-01-10, daily reports stored as numbers 1-11 at
// UTC times on both sides of local midnight, in winter and in summer time;
// with `withSales` each has one receipt in SALE.DAT.
inline testkit::FmBuilder dayBoundaryMemory(bool withSales)
{
    testkit::FmBuilder b(104, 1, 0x3d000);
    b.fiscalization(utc(2024, 1, 10, 9), fiscalisation());
    const quint32 times[] = {
        utc(2024, 2, 28, 21, 30), utc(2024, 2, 29, 22, 30), utc(2024, 3, 1, 23, 30), utc(2024, 3, 30, 22, 30),
        utc(2024, 3, 31, 21, 30), utc(2024, 3, 31, 22, 30), utc(2024, 6, 30, 21, 59), utc(2024, 6, 30, 22, 0),
        utc(2024, 10, 26, 22, 30), utc(2024, 10, 27, 22, 30), utc(2024, 10, 27, 23, 0),
    };
    testkit::FmDaily d;
    d.receipts = withSales ? 1 : 0;
    quint16 number = 1;
    for (quint32 t : times)
        b.daily(t, number++, d, withSales);
    return b;
}

} // namespace reportrig
