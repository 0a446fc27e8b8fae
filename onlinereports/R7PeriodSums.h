#pragma once

#include "R7VatTab.h"

#include "BcdCore.h"
#include "R7StringFormatter.h"

#include <QHash>
#include <QString>

#include <vector>

class R7fmRecordDaily;

// The sums of a periodic report per accounting currency, held as 12-byte BCD.
// Internal to the library; one object per report run.

// Gross, exempt and VAT per letter and the voided documents of one kind.
struct R7SumsBlock
{
    tBcdValEx gross[7];
    tBcdValEx exempt[7];
    tBcdValEx vat[7];
    tBcdValEx voidedValue;
    quint64 voidedCount = 0;
};

// Which letters were taxed, exempt or changed their rate during the run.
struct R7RateUse
{
    quint8 changed = 0; // bit i = letter i
    quint8 exempt = 0;
    quint8 taxed = 0;
    tVatTab current {};
    quint16 firstRate[7] = { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF };

    void update(const tVatTab &rates);
};

// Counters are 64-bit so ten years of daily values never wrap.
struct R7PeriodCounters
{
    quint64 emergencies = 0;
    quint64 userEvents = 0;
    quint64 onlineEvents = 0;
    quint64 nonFiscal = 0;
    quint64 receipts = 0;
    quint64 invoices = 0;
    quint64 changes = 0;

    void add(const R7fmRecordDaily &daily);
    void add(const R7PeriodCounters &other);
};

struct R7CurrencyGroup
{
    QString currency;
    R7SumsBlock receipts;
    R7SumsBlock invoices;
    R7RateUse rates;
    tBcdValEx vatTotal;
    tBcdValEx grossTotal;
    R7PeriodCounters counters;
    // Kept for the recap sections.
    R7StringFormatter taxedAndExemptLines;
    R7StringFormatter vatLines;
    tBcdValEx vatPerLetter[7]; // receipts and invoices together
    QString totalVatLine;
};

// The groups in order of first appearance, found by name through a hash: a
// damaged memory may switch currency at every daily report.
class R7PeriodSums
{
public:
    // Makes the group of the currency current (appending a new one when it is
    // met for the first time) and updates its rate use with the table.
    void startGroup(const QString &currency, const tVatTab &rates);
    R7CurrencyGroup &current() { return m_groups[m_current]; }
    std::vector<R7CurrencyGroup> &groups() { return m_groups; }

    // Adds a daily report to the current group's blocks and counters. A
    // non-zero totaliser of a letter not in use stays out of every sum (the
    // daily report prints no line for it either) and is logged once.
    void addDaily(const R7fmRecordDaily &daily, int storedNumber);

private:
    std::vector<R7CurrencyGroup> m_groups;
    QHash<QString, size_t> m_byName;
    size_t m_current = 0;
};
