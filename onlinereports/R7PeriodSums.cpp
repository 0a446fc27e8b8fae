/*
 * Adds daily reports into one group of sums per currency. startGroup picks the group and loads its
 * rate table, and addDaily then reads the totalisers through that table, so startGroup has to come
 * first: with no group yet, current() has nothing to return. Amounts are booked per letter as they
 * arrive, so a later rate change leaves earlier sums untouched.
 */
#include "R7PeriodSums.h"

#include "R7Log.h"
#include "R7fmRecordDaily.h"
#include "bcdCalculus.h"

namespace {

// Adds one kind of totalisers to a block with the current rates; true when a
// letter not in use carried an amount that was left out.
bool addTotalizers(R7SumsBlock &block, const tVatTab &rates, const tBcdVal (&totals)[7], const tBcdVal &voidedValue,
                   quint64 voidedCount)
{
    bool leftOut = false;
    for (int i = 0; i < 7; ++i) {
        if (BcdIsZero(&totals[i]))
            continue;
        const quint16 code = rates[i];
        // Codes 0xFFFF and 0xEEEE are markers, not rates, so both are sorted out before the VAT
        // calculation. An exempt amount goes into neither gross nor vat.
        if (code == 0xFFFF) {
            leftOut = true;
        } else if (code == 0xEEEE) {
            bcdCalculus::AmtExAddAmt(&block.exempt[i], &totals[i]);
        } else {
            bcdCalculus::AmtExAddAmt(&block.gross[i], &totals[i]);
            tBcdVal vat;
            bcdCalculus::BFCalcVat2(&vat, nullptr, totals[i], code);
            bcdCalculus::AmtExAddAmt(&block.vat[i], &vat);
        }
    }
    bcdCalculus::AmtExAddAmt(&block.voidedValue, &voidedValue);
    block.voidedCount += voidedCount;
    return leftOut;
}

} // namespace

// Bits are only ever set, so a letter can end up both taxed and exempt. With codes 500, 800, 500
// for letter 2, firstRate stays 500 and the second call sets bit 4 in changed, which the third
// leaves set.
void R7RateUse::update(const tVatTab &rates)
{
    for (int i = 0; i < 7; ++i) {
        const quint16 code = rates[i];
        const auto bit = quint8(1u << i);
        // Has to precede the test below, because 0xEEEE is also less than 0xFFFF and would count
        // as a rate.
        if (code == 0xEEEE) {
            exempt |= bit;
        } else if (code < 0xFFFF) {
            taxed |= bit;
            if (firstRate[i] == 0xFFFF)
                firstRate[i] = code;
            else if (code != firstRate[i])
                changed |= bit;
        }
    }
    current = rates;
}

void R7PeriodCounters::add(const R7fmRecordDaily &daily)
{
    emergencies += daily.emergenciesCount();
    userEvents += daily.userEventsCount();
    onlineEvents += daily.onlineEnevtsCount();
    nonFiscal += daily.lastNonfiscalNo();
    receipts += daily.receiptsCount();
    invoices += daily.invoices();
    changes += daily.changes();
}

void R7PeriodCounters::add(const R7PeriodCounters &other)
{
    emergencies += other.emergencies;
    userEvents += other.userEvents;
    onlineEvents += other.onlineEvents;
    nonFiscal += other.nonFiscal;
    receipts += other.receipts;
    invoices += other.invoices;
    changes += other.changes;
}

void R7PeriodSums::startGroup(const QString &currency, const tVatTab &rates)
{
    const auto it = m_byName.constFind(currency);
    if (it != m_byName.constEnd()) {
        m_current = *it;
    } else {
        // Taken before the append, so it is the new group's index. Currencies A, B, A give 0, 1,
        // 0. An index survives the vector's growth, whereas a reference from current() may not.
        m_current = m_groups.size();
        m_byName.insert(currency, m_current);
        m_groups.emplace_back();
        m_groups.back().currency = currency;
    }
    current().rates.update(rates);
}

void R7PeriodSums::addDaily(const R7fmRecordDaily &daily, int storedNumber)
{
    R7CurrencyGroup &group = current();
    tBcdVal receipts[7];
    tBcdVal invoices[7];
    for (int i = 0; i < 7; ++i) {
        receipts[i] = daily.totalizers(i);
        invoices[i] = daily.totalizersFV(i);
    }
    const tVatTab &rates = group.rates.current;
    bool leftOut = addTotalizers(group.receipts, rates, receipts, daily.voidedValue(), daily.receiptsVoidedCount());
    // Unlike ||, this evaluates the right side even when leftOut is already true, so the invoices
    // are always added.
    leftOut |= addTotalizers(group.invoices, rates, invoices, daily.voidedFVValue(), daily.invoicesVoidedCount());
    if (leftOut)
        R7LOG(-10) << "Daily report " << storedNumber << ": an amount of a VAT letter not in use left out of the sums";
    group.counters.add(daily);
}
