#pragma once

#include "ListStatements.h"
#include "r7kengine_export.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QVector>

// The documents filter panel's fields as plain values: what the main window
// reads from its widgets, and what tests and the fuzz target fill directly.
struct DocumentFilterFields
{
    int typeIndex = 0;      // current index of "m_docType"
    int typeCode = -1;      // its item data, -1 for "--- Wszystkie ---"
    QString typeText;       // its text
    bool statusEnabled = true;
    int statusIndex = 0;    // 0 any, 1 not cancelled, 2 cancelled
    bool useDates = false;
    QDate dateFrom, dateTo;
    bool useTimes = false;
    QTime timeFrom, timeTo;
    bool dateAndTime = false;
    bool useNumbers = false;
    bool numbersEnabled = true;
    int numberKind = 0;     // 0 document numbers, 1 fiscal numbers, 2 either
    int numberFrom = 0, numberTo = 0;
    bool withNip = false;
    QString nip;
    bool withTotal = false;
    double totalFrom = 0, totalTo = 0;
    bool withSysnum = false;
    QString sysnum;
    bool withTransact = false;
    QString transact;
    bool cashierEnabled = true;
    QString cashier;
};

// The payment forms ticked in one of the check-list combos.
struct PayformSelection
{
    bool enabled = true;
    QVector<QVariant> ticked; // item data in row order
    QString tickedText;       // the combo's checkedText
};

// What a filter run gives the documents query.
struct DocumentFilterResult
{
    QString where;                 // conditions joined by " AND ", no WHERE
    QMap<QString, QVariant> binds; // ":dfrom" -> value
    QStringList lines;             // one description line per condition
    QString payformIds;            // "1,9,4" or empty
    QString warning;               // a range error: nothing else is valid
};

// Turns the filter fields into bound conditions. User texts only ever become
// bound values; the one thing formatted into the SQL text is integers
// (ListStatements::sqlIntList). Any thread.
class R7KENGINE_EXPORT DocumentFilter
{
public:
    static DocumentFilterResult build(const DocumentFilterFields &fields, const PayformSelection &payforms,
                                      const QMap<int, PayformInfo> &payformInfo, quint64 deviceFlags);

    // The payment-form part of a filter: appends to ids, where and lines.
    // Nothing when the combo is disabled or nothing is ticked.
    static void payformsWhere(const PayformSelection &payforms, const QMap<int, PayformInfo> &payformInfo,
                              quint64 deviceFlags, QString &ids, QString &where, QStringList &lines);

    // A form that stands for cash: kind 0, or kind 9 on devices without any
    // of the bits 0x1600000.
    static bool isCashLike(const PayformInfo &form, quint64 deviceFlags);
    // The id of the first form (ascending id) of the kind; 0 when none.
    static int findPayformIdByType(int type, const QMap<int, PayformInfo> &payformInfo);
};
