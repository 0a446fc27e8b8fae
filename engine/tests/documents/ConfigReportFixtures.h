#pragma once
// Hand-composed journal documents for the configuration reports, shared by
// their tests, the fuzz target's seed writer and the benchmark: headers,
// fiscalisations ('o' and 0xD1, with and without 'D'), daily reports and
// configuration-change documents (0x80 with 0x81, 0x83, 0x85, 0x8B, 0x8C,
// 0x8D), put into a small device cache as extra entries.
#include "R7DeviceDescription.h"
#include "R7KELReportParams.h"

#include "DeviceBuilder.h"
#include "FiscalTime.h"
#include "JournalConfigRecords.h"
#include "JournalDocumentWriter.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"

#include <QDateTime>
#include <QVector>

namespace configfix {

namespace summary = testkit::summary;

// Seconds since 2000 of a UTC time in February 2024 (local = UTC + 1).
inline quint32 feb(int day, int hour, int minute = 0)
{
    return quint32(testkit::secondsSince2000(QDateTime(QDate(2024, 2, day), QTime(hour, minute), Qt::UTC)));
}

struct Document
{
    QString listDate; // the list's date text
    QString entry;    // archive path
    QByteArray bytes; // empty: not in the archive
};

inline QString entryName(int n)
{
    return QStringLiteral("1/EJ0/DOC/0/00/00/%1.BIN").arg(7000 + n, 8, 10, QLatin1Char('0'));
}

inline QByteArray header(const QString &text)
{
    testkit::JournalDocumentWriter w;
    w.record('H', summary::freeText(text));
    return w.bytes();
}

struct Fiscal
{
    bool withD = true;
    bool d1 = false;     // 0xD1 instead of 'o'
    bool virtualDevice = false;
    QString hash;        // "sumaZm" of a 0xC2 JSON, none when empty
    std::array<quint16, 7> vat{{0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF}};
};

inline QByteArray fiscalization(const Fiscal &f)
{
    summary::RecFiscalization r;
    r.name = QStringLiteral("KASA TESTOWA");
    r.seconds = feb(1, 9);
    r.vat = f.vat;
    r.inventoryNo = QStringLiteral("EWD0000000042");
    r.serialNo = QStringLiteral("SN-0001");
    r.currency = QStringLiteral("PLN");
    r.nip = QStringLiteral("1234567890");
    r.textAt87 = QStringLiteral("v3.14.2");
    r.usageType = 2;
    r.ownershipType = 3;
    testkit::JournalDocumentWriter w;
    w.record(f.d1 ? 0xD1 : 'o', summary::payload(r, f.virtualDevice ? 64 : 11,
                                                 f.d1 ? summary::FiscalizationCode::D1 : summary::FiscalizationCode::O));
    if (f.withD) {
        testkit::sale::RecD d;
        d.kind = 1;
        d.seconds = feb(1, 9);
        d.nip = QStringLiteral("5555555555");
        w.record('D', testkit::sale::payload(d, 1));
    }
    if (!f.hash.isEmpty())
        w.record(0xC2, summary::chainPiece(1, QStringLiteral("{\"JPK\":{\"content\":[{\"rapFisk\":{\"sumaZm\":\"%1\"}}]}}").arg(f.hash).toUtf8()));
    return w.bytes();
}

// A daily report: 'A' of kind 3 and 'p' in the layout's form.
inline QByteArray daily(quint16 number, quint32 seconds, int layout, bool reducedTickets,
                        const std::array<quint16, 7> &vat, const QString &currency, const QString &nip = QString())
{
    testkit::sale::RecA a;
    a.kind = 3;
    a.number = number;
    a.seconds = seconds;
    summary::RecDaily p;
    p.number = number;
    p.seconds = seconds;
    p.currency = currency;
    p.vat = vat;
    const summary::DailyForm form = layout == 0 ? summary::DailyForm::P0
                                    : (layout == 2 && reducedTickets) ? summary::DailyForm::P2
                                                                      : summary::DailyForm::P1;
    testkit::JournalDocumentWriter w;
    w.record('A', testkit::sale::payload(a, layout));
    w.record('p', summary::payload(p, form));
    if (!nip.isEmpty()) {
        testkit::sale::RecD d;
        d.kind = 3;
        d.seconds = seconds;
        d.nip = nip;
        w.record('D', testkit::sale::payload(d, layout));
    }
    return w.bytes();
}

// A configuration-change document: 0x80 of the kind with its daily counter,
// then the records.
inline QByteArray change(qint8 kind, quint32 seconds, quint16 counter,
                         const std::vector<std::pair<quint16, QByteArray>> &records)
{
    testkit::JournalDocumentWriter w;
    w.record(0x80, summary::event(kind, seconds, counter));
    for (const auto &record : records)
        w.record(record.first, record.second);
    return w.bytes();
}

inline QByteArray digest()
{
    QByteArray d;
    for (int i = 0; i < 32; ++i)
        d.append(char(0xA0 + i));
    return d;
}

// A document whose first record header is unusable (length 2).
inline QByteArray unparsable()
{
    return QByteArray::fromHex("000000410002");
}

// A device folder with the documents as extra cache entries (those with
// bytes); the parameters list every document in order.
struct Device
{
    QString folder;
    R7KELReportParams params;
};

inline Device writeDevice(const QString &root, const QVector<Document> &documents, const R7DeviceDescription &device)
{
    testkit::DeviceSpec spec = testkit::DeviceBuilder::standardPhysical();
    spec.volumes = {testkit::VolumeSpec{1, 1}};
    testkit::DeviceBuilder builder(spec);
    testkit::ZipOptions options;
    Device out;
    for (const Document &doc : documents) {
        if (!doc.bytes.isEmpty())
            options.extraEntries.append({doc.entry, doc.bytes});
        out.params.documents.append({doc.listDate, doc.entry});
    }
    out.folder = builder.writeDeviceFolder(root, options);
    out.params.deviceFolder = out.folder;
    out.params.uniqueNumber = QStringLiteral("ABC12345678901");
    out.params.deviceDescription = device;
    return out;
}

inline R7DeviceDescription description(quint32 eclayout, quint64 flags, bool virtualDevice)
{
    return R7DeviceDescription(flags, virtualDevice ? 200 : 104, eclayout, virtualDevice ? 2 : 1, true, 1, QString(),
                               QString(), 0);
}

// The register's fixture: headers with and without a name, a fiscalisation,
// daily reports, every change kind the register prints, a dropped receipt, a
// missing and an unparsable entry.
inline QVector<Document> registerDocuments(int layout, bool reducedTickets)
{
    const std::array<quint16, 7> rates{{0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF}};
    const std::array<quint16, 7> newRates{{0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0x2150, 0xFFFF}};
    QVector<Document> docs;
    int n = 0;
    const auto add = [&](const QString &date, const QByteArray &bytes) {
        docs.append({date, entryName(++n), bytes});
    };
    add(QStringLiteral("2024-01-30 10:00:00"), header(QStringLiteral("&2 30-001&2&3Kraków&3")));
    add(QStringLiteral("2024-01-30 11:00:00"), header(QStringLiteral("&2 30-002&2&3Kraków&3")));
    add(QStringLiteral("2024-01-31 12:00:00"),
        header(QStringLiteral("&1Firma Alfa Sp. z o.o.&1&2 00-950&2&3Warszawa&3&4Warszawa&4&5Długa&5&6 7&6&7 12&7")));
    add(QStringLiteral("2024-02-01 09:00:00"), fiscalization(Fiscal{true, false, layout == 2, QStringLiteral("0123456789ABCDEF"), rates}));
    add(QString(), daily(1, feb(1, 20), layout, reducedTickets, rates, QStringLiteral("PLN")));
    add(QString(), change(3, feb(2, 10), 1, {{0x81, testkit::config::vatRates(newRates)}}));
    add(QString(), change(7, feb(2, 11), 1,
                          {{0x8B, testkit::config::address({QStringLiteral("31-000"), QStringLiteral("Kraków"),
                                                            QStringLiteral("Kraków"), QStringLiteral("Floriańska"),
                                                            QStringLiteral("3"), QStringLiteral("4")})}}));
    add(QString(), change(8, feb(3, 10, 30), 2,
                          {{0x85, testkit::config::programUpdate(QStringLiteral("PROGRAM KASY 2.0.1"), digest())}}));
    add(QString(), change(9, feb(3, 12), 2,
                          {{0x8D, testkit::config::qrCodes(1, 1234)}, {0x8D, testkit::config::qrCodes(0, 0)}}));
    add(QString(), change(10, feb(3, 13), 2,
                          {{0x8C, testkit::config::sendSettings(QStringLiteral("HARMONOGRAM"), 60, 3600, 1)}}));
    add(QString(), change(5, feb(3, 14), 2, {{0x83, testkit::config::currency(QStringLiteral("EUR"))}}));
    add(QString(), daily(2, feb(3, 20), layout, reducedTickets, newRates, QStringLiteral("EUR")));
    add(QStringLiteral("2024-02-04 08:00:00"),
        header(QStringLiteral("&1Firma Beta&1&2 00-950&2&3Warszawa&3&4Warszawa&4&5Długa&5&6 7&6&7 12&7")));
    docs.append({QStringLiteral("2024-02-04 09:00:00"), entryName(++n), QByteArray()}); // missing
    add(QStringLiteral("2024-02-04 10:00:00"), unparsable());
    return docs;
}

} // namespace configfix
