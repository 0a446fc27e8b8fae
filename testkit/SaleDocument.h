#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <vector>

// Whole journal document files with chosen values, for the document index's
// tests, benchmark and fuzz seeds. Built from the typed record writers, so the
// bytes never come from the reader under test.
namespace testkit {

struct SaleLine
{
    char record = 'a'; // 'a' or 'J'
    QString name;
    quint8 vatIndex = 0; // 0..6 for A..G; layout-0 'a' stores any byte as is
    qint64 price = 0;    // hundredths
    qint64 quantity = 0; // layout-0 'a': thousandths; otherwise in units of quantityDecimals
    quint8 quantityDecimals = 0;
    qint64 value = 0; // hundredths
    quint8 storno = 0;
    QString unit;
};

struct SalePayment
{
    quint8 code = 0;
    qint64 amount = 0; // hundredths
    QString name;
};

enum class TotalRecord { None, S, B2 };

struct SaleDocumentSpec
{
    int layout = 1;
    int type = 258; // 258 receipt, 257 invoice; 256 daily report, 259 non-fiscal
    quint32 number = 1;
    QDateTime date; // written as device seconds since 2000 (UTC); invalid: 0
    bool cancelled = false;
    QString cashier;
    QString nip;      // in the header
    QString buyerNip; // an 0xB1 record when not empty
    std::vector<SaleLine> lines;
    std::vector<SalePayment> payments;
    TotalRecord totalRecord = TotalRecord::S;
    qint64 total = 0;
    bool vatSummary = true; // a 'v' record with the rates below
    std::array<quint16, 7> rates {{0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF}};
};

QByteArray saleDocument(const SaleDocumentSpec &spec);

// A document of one free-text 'H' record: no header, so no date of its own.
QByteArray textDocument(const QString &text);

} // namespace testkit
