#pragma once

#include "DocumentFilter.h"
#include "r7kengine_export.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

// The sale-line filter panel's fields as plain values: what the main window
// reads from its widgets, and what tests and the fuzz target fill directly.
struct SaleFilterFields
{
    bool lineTypeEnabled = true;
    int lineTypeIndex = 0;  // 0 any, 1 sale, 2 storno
    bool docTypeEnabled = true;
    int docTypeIndex = 0;   // 0 any, 1 receipt, 2 invoice
    bool statusEnabled = true;
    int statusIndex = 0;    // 0 any, 1 not cancelled, 2 cancelled
    bool nonfiscal = false; // leave out lines of volume 0
    bool vatEnabled = true;
    int vatIndex = 0;       // 0 any, n: rate index n - 1 (letter A + n - 1)
    bool nameEnabled = true;
    QString name;           // as typed
    bool advanced = false;  // "Tryb zaawansowany": the full-text index
    bool useDates = false;
    QDate dateFrom, dateTo;
    bool useTimes = false;
    QTime timeFrom, timeTo;
    bool dateAndTime = false;
    bool useNumbers = false;
    bool numbersEnabled = true;
    int numberKind = 0;     // 0 either, 1 document numbers, 2 fiscal numbers
    int numberFrom = 0, numberTo = 0;
    bool withNip = false;
    QString nip;
    bool useValues = false;
    double valueFrom = 0, valueTo = 0; // złoty
    bool cashierEnabled = true;
    QString cashier;
};

// What a filter run gives the sale-line query.
struct SaleFilterResult
{
    QString where;                 // conditions joined by " AND ", no WHERE
    QMap<QString, QVariant> binds; // ":dfrom" -> value
    QStringList lines;             // one description line per condition
    QString payformIds;            // "1,9,4" or empty
    bool fullText = false;         // the statement reads textindex (a MATCH is among the conditions)
    QString warning;               // a range error: nothing else is valid
};

// Turns the sale panel's fields into bound conditions over `sale` and
// `documents`. User texts only ever become bound values (the product name is
// the user's own full-text expression or LIKE pattern, bound as it is); the
// one thing formatted into the SQL text is integers. Any thread.
class R7KENGINE_EXPORT SaleFilter
{
public:
    static SaleFilterResult build(const SaleFilterFields &fields, const PayformSelection &payforms,
                                  const QMap<int, PayformInfo> &payformInfo, quint64 deviceFlags);
};
