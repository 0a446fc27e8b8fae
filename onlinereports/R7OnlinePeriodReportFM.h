#pragma once

#include "r7onlinereports_export.h"

#include "R7ReportState.h"

#include "R7VatTab.h"

#include "BcdCore.h"
#include "datePresented.h"

#include <QString>

class R7KELReportParams;
class R7StringFormatter;
class R7fm;
class R7fmRecordDaily;

// The periodic fiscal report (or, with summaryOnly, the total periodic report)
// of a fiscal-memory model, and the printing of one daily report that the
// document renderer shares.
//
// An object is made for one run, asked to generate once and then for its
// title, subtitle and error text; a second run starts afresh. It only reads
// the model and the parameters, which the caller keeps unchanged for the run,
// and belongs to one thread at a time. The static members keep no state.
class R7ONLINEREPORTS_EXPORT R7OnlinePeriodReportFM
{
public:
    // The wording of printSale's lines.
    enum SaleTypePrinted {
        SaleTypeSale = 0,   // "SPRZEDAŻ"
        SaleTypeSaleFV = 1, // "SPRZEDAŻ", the letter followed by "FV"
        SaleTypeFee = 2,    // "OPŁATA"
    };

    R7OnlinePeriodReportFM();
    // Copies the pointers, the error text and the error flag.
    R7OnlinePeriodReportFM(const R7OnlinePeriodReportFM &other);
    R7OnlinePeriodReportFM &operator=(const R7OnlinePeriodReportFM &other);
    ~R7OnlinePeriodReportFM();

    // Appends the report to the output: 0, or 1 with the error text (no usable
    // fiscalisation record) and nothing written.
    int generatePeriodReport(R7KELReportParams *params, R7fm *fm, R7StringFormatter *output);

    QString title() const;
    // "Numer unikatowy: ..." of the model; empty before the first run.
    QString subtitle() const;
    QString errorText() const;

    // One daily report: compact (inside the periodic report) or full, with or
    // without its heading. The last flag is accepted for the engine's call and
    // changes nothing. A null output writes nothing, as for every member below.
    static void printDaily(R7StringFormatter *output, bool printVatSection, const R7fmRecordDaily &daily, int number,
                           const QString &currency, const tVatTab &rates, bool ratesChanged, bool compact,
                           bool invoices, bool fees, bool omitCurrency, bool noHeader, bool mediumWorkMode3 = false);
    // "OD:" / "DO:" with the sale period, or placeholders when the start is not set.
    static void printSaleDate(R7StringFormatter *output, datePresented start, datePresented end);
    // The taxed lines of the letters in use, then the exempt lines, then the
    // VAT lines; gross and vat are added to. `unused` changes nothing.
    static void printSale(R7StringFormatter *output, const tVatTab &rates, const tBcdVal *totals7, tBcdValEx &gross,
                          tBcdValEx &vat, bool unused, SaleTypePrinted type);
    // The same for receipts and invoices together: taxed receipts, taxed
    // invoices, exempt receipts, exempt invoices, VAT receipts, VAT invoices.
    static void printSale2(R7StringFormatter *output, const tVatTab &rates, const tBcdVal *receipts7,
                           const tBcdVal *invoices7, tBcdValEx &gross, tBcdValEx &vat);
    // The VAT rates in items of 13 characters, as many a line as fit three
    // quarters of the width.
    static void BFPrnVatSection(R7StringFormatter *output, const tVatTab &rates);

private:
    R7ReportState m_state;
    qint32 m_error = 0;
};
