#pragma once

#include "r7kengine_export.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// Number bounds of a list's database: smallest and largest fiscal number and
// document number.
struct DocRanges
{
    qint32 minFiscal = 0;
    qint32 maxFiscal = 0;
    qint32 minNumber = 0;
    qint32 maxNumber = 0;
};

// One payment form of a device's "documents.db".
struct PayformInfo
{
    int id = 0;
    int paytype = 0;
    QString name;
};

// The SQL text of the main window's lists, built from fixed fragments. Values
// a user enters never appear here: they are bound to named parameters. The
// only values formatted into a statement are integers, and only through
// sqlIntList. The select lists follow R7ListColumns.
namespace ListStatements {

// Sort columns the headers offer: "documents" 0-11, "sale" 0-12.
constexpr int kDocumentSortColumns = 12;
constexpr int kSaleSortColumns = 13;
// The number of sort columns of a settings key; 0 for an unknown key.
R7KENGINE_EXPORT int sortColumnCount(const QString &key);

// "1,9,4": the one place where values become SQL text.
R7KENGINE_EXPORT QString sqlIntList(const QVector<int> &values);

// The documents result's field names, in R7ListColumns::Doc order.
R7KENGINE_EXPORT QStringList documentFields();

R7KENGINE_EXPORT QString documentsPlaceholder();
// min/max of the numbers and dates of all documents (mind, maxd, minf, maxf,
// mindate, maxdate), each a scalar sub-select that an index answers.
R7KENGINE_EXPORT QString documentsStatistics();

// The ORDER BY terms of a documents header column, "" outside 0-11; order 1
// is descending, anything else ascending.
R7KENGINE_EXPORT QString documentSortText(int column, int order);

// How the payment names reach the `payform` column: a sub-select per row
// (the list's form: the first rows come as soon as an index serves the
// order), or the grouped join the list once used (the reference the
// statement proof and the benchmark compare with; the same rows).
enum class PayformColumn { Correlated, GroupedJoin };

// The documents statement: conditions without WHERE (may be empty), the
// payment-form ids made by sqlIntList (may be empty), the sort text.
R7KENGINE_EXPORT QString documentsStatement(const QString &where, const QString &payformIds, const QString &sortText,
                                            PayformColumn form = PayformColumn::Correlated);

// --- sale lines ---------------------------------------------------------------

// The most lines a sale result holds: the statement itself stops there.
constexpr int kSaleRowLimit = 100000;

// The sale result's field names as the statement selects them, in
// R7ListColumns::Sale order ("documents.nip", "payform", ...).
R7KENGINE_EXPORT QStringList saleFields();

R7KENGINE_EXPORT QString salePlaceholder();
// Number and date bounds of the receipts and invoices (mind, maxd, maxf,
// minf, mindate, maxdate).
R7KENGINE_EXPORT QString saleBounds();

// The ORDER BY terms of a sale header column, "" outside 0-12; order 1 is
// descending, anything else ascending.
R7KENGINE_EXPORT QString saleSortText(int column, int order);

// The sale statement: conditions without WHERE (may be empty), the payment-
// form ids made by sqlIntList (may be empty: no payment-form join), the sort
// text, and whether it reads the full-text index (the conditions then hold
// a MATCH on textindex). It ends with " LIMIT 100000;".
R7KENGINE_EXPORT QString saleStatement(const QString &where, const QString &payformIds, const QString &sortText,
                                       bool fullText);

} // namespace ListStatements
