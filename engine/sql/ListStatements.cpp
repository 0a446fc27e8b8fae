/*
 * Builds the SELECT texts for the document and sale lists by joining fixed fragments with the
 * caller's conditions, payment-form ids and sort text. The sort text comes from a per-column table
 * through documentSortText or saleSortText, and the ids from sqlIntList; the two statement
 * functions then put the parts in SQL order. The field tables fix the position of every result
 * column, so a change there must go with R7ListColumns. Nothing here runs a query or keeps state.
 */
#include "ListStatements.h"

#include "R7ListColumns.h"

namespace ListStatements {

namespace {

// Indexed by the header's sort column, which is not the order of the result fields. %1 takes the
// direction; the date behind most terms stays ascending either way, so equal values are listed
// oldest first.
const char *const kDocumentSortTerms[kDocumentSortColumns] = {
    "volumeno %1,docid %1 ",
    "docid %1 ",
    "doctype %1,datetime(docdate) ASC ",
    "docnumber %1,datetime(docdate) ASC ",
    "datetime(docdate) %1 ",
    "fiscalnumber %1,datetime(docdate) ASC ",
    "totalvalue %1,datetime(docdate) ASC ",
    "nip %1,datetime(docdate) ASC ",
    "sysnum %1,datetime(docdate) ASC ",
    "transactno %1,datetime(docdate) ASC ",
    "cashier %1,datetime(docdate) ASC ",
    "payform %1,datetime(docdate) ASC ",
};

// Indexed by R7ListColumns::Doc.
const char *const kDocumentFields[R7ListColumns::DocColumnCount] = {
    "volumeno", "docid",        "doctype",   "docnumber",  "docdate",
    "cancelled", "id",          "filepath",  "fiscalnumber", "totalvalue",
    "nip",      "sysnum",       "transactno", "cashier",    "payform",
};

// Relies on payform being the last entry of kDocumentFields. documentsStatement adds its own
// payform directly behind these columns, which puts it back at the same index.
QString plainDocumentColumns()
{
    QStringList fields = documentFields();
    fields.removeLast(); // payform comes from the payment tables
    return fields.join(QLatin1Char(','));
}

} // namespace

int sortColumnCount(const QString &key)
{
    if (key == QLatin1String("documents"))
        return kDocumentSortColumns;
    if (key == QLatin1String("sale"))
        return kSaleSortColumns;
    return 0;
}

// An empty vector gives an empty string, which both statement functions read as "no payment-form
// filter", not as "no match".
QString sqlIntList(const QVector<int> &values)
{
    QStringList parts;
    parts.reserve(values.size());
    for (int value : values)
        parts << QString::number(value);
    return parts.join(QLatin1Char(','));
}

QStringList documentFields()
{
    QStringList fields;
    for (const char *field : kDocumentFields)
        fields << QLatin1String(field);
    return fields;
}

// The condition is never true, so the result has the table's columns but no rows.
QString documentsPlaceholder()
{
    return QStringLiteral("SELECT * FROM documents WHERE (1==0);");
}

// SQLite takes a minimum or maximum straight from an index only when it is the query's sole
// aggregate, hence six sub-selects. An empty table still gives one row, with every bound NULL.
QString documentsStatistics()
{
    return QStringLiteral("SELECT (SELECT min(docnumber) FROM documents) AS mind,"
                          "(SELECT max(docnumber) FROM documents) AS maxd,"
                          "(SELECT min(fiscalnumber) FROM documents) AS minf,"
                          "(SELECT max(fiscalnumber) FROM documents) AS maxf,"
                          "(SELECT min(datetime(docdate)) FROM documents) AS mindate,"
                          "(SELECT max(datetime(docdate)) FROM documents) AS maxdate;");
}

// Callers must not pass the empty result on to documentsStatement, where "ORDER BY ;" would be a
// syntax error.
QString documentSortText(int column, int order)
{
    if (column < 0 || column >= kDocumentSortColumns)
        return QString();
    // arg replaces every %1 of the term, so both keys of column 0 turn together: order 1 gives
    // "volumeno  DESC,docid  DESC ".
    return QString::fromLatin1(kDocumentSortTerms[column])
        .arg(order == 1 ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

// Joins have to precede WHERE in SQL, so the conditions are gathered in a string of their own and
// added after the last join.
QString documentsStatement(const QString &where, const QString &payformIds, const QString &sortText,
                           PayformColumn form)
{
    QString conditions = where;
    QString sql = QStringLiteral("SELECT ") + plainDocumentColumns();
    if (form == PayformColumn::Correlated) {
        // A document without payments keeps its row: group_concat over nothing is NULL. Both forms
        // name the column payform, so the sort term works with either.
        sql += QStringLiteral(",(SELECT group_concat(payname,',') FROM paydocs JOIN payforms ON "
                              "paydocs.id_payform=payforms.id WHERE paydocs.id_document=documents.id) AS payform "
                              "FROM documents ");
    } else {
        sql += QStringLiteral(",payform FROM documents ");
    }
    if (!payformIds.isEmpty()) {
        // DISTINCT keeps one row per document: one paid partly with form 1 and partly with form 4
        // would otherwise be listed twice for "1,4".
        sql += QStringLiteral(" JOIN (SELECT DISTINCT id_document FROM paydocs WHERE id_payform IN (%1)) as PP ")
                   .arg(payformIds);
        // The caller's conditions are not bracketed here, and AND binds tighter than OR: a where
        // text with an OR at its top level must bring its own brackets.
        if (!conditions.isEmpty())
            conditions += QStringLiteral(" AND ");
        conditions += QStringLiteral(" PP.id_document=documents.id ");
    }
    if (form == PayformColumn::GroupedJoin) {
        sql += QStringLiteral("LEFT OUTER JOIN (SELECT id_document,group_concat(payname,\",\") as payform FROM "
                              "paydocs JOIN payforms ON paydocs.id_payform=payforms.id GROUP BY "
                              "paydocs.id_document) as SUB1 ON documents.id=SUB1.id_document ");
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral("WHERE ") + conditions + QLatin1Char(' ');
    return sql + QStringLiteral("ORDER BY ") + sortText + QLatin1Char(';');
}

// --- sale lines ---------------------------------------------------------------

namespace {

// The columns carry table names because sale and documents are joined; payform is the alias
// saleStatement selects. NOCASE ignores case for ASCII letters only.
const char *const kSaleSortTerms[kSaleSortColumns] = {
    "datetime(sale.saledate) %1 ",
    "sale.docnum %1,datetime(sale.saledate) ASC ",
    "sale.fiscalnumber %1,datetime(sale.saledate) ASC ",
    "sale.doctype %1,datetime(sale.saledate) ASC ",
    "sale.price %1,datetime(sale.saledate) ASC ",
    "sale.quantitynorm %1,datetime(sale.saledate) ASC ",
    "sale.jm %1,datetime(sale.saledate) ASC ",
    "sale.vat %1,datetime(sale.saledate) ASC ",
    "sale.value %1,datetime(sale.saledate) ASC ",
    "sale.name COLLATE NOCASE %1,datetime(sale.saledate) ASC ",
    "documents.cashier %1,datetime(sale.saledate) ASC ",
    "payform %1,datetime(sale.saledate) ASC ",
    "documents.nip COLLATE NOCASE %1,datetime(sale.saledate) ASC ",
};

// Indexed by R7ListColumns::Sale.
const char *const kSaleFields[R7ListColumns::SaleColumnCount] = {
    "sale.saledate",     "sale.docnum",   "sale.doctype",    "sale.vat",          "sale.value",
    "sale.name",         "sale.cancelled", "sale.storno",    "sale.volid",        "sale.recidx",
    "sale.filepath",     "sale.fiscalnumber", "sale.quantity", "sale.quantitydiv", "sale.price",
    "sale.jm",           "sale.quantitynorm", "documents.nip", "documents.cashier", "payform",
    "documents.docdate",
};

} // namespace

QStringList saleFields()
{
    QStringList fields;
    for (const char *field : kSaleFields)
        fields << QLatin1String(field);
    return fields;
}

QString salePlaceholder()
{
    return QStringLiteral("SELECT * FROM sale WHERE (1==0);");
}

QString saleBounds()
{
    // A sub-select a bound, each stopping at the first receipt or invoice
    // along the index of its value and type: one aggregate looked every
    // receipt up in the table, a second or more on a device of millions. The
    // "+" keeps the planner, which has no statistics of the file, off the
    // type's index, from where each bound would again read every receipt's
    // row. Where receipts are rare a bound walks further along its index, at
    // worst all of it (under a second at 2 M documents with none).
    const auto bound = [](const char *aggregate, const char *name) {
        // With no document of the two types a bound is NULL, and the statement still returns its
        // one row.
        return QStringLiteral("(SELECT %1 FROM documents WHERE +doctype==257 OR +doctype==258) AS %2")
            .arg(QLatin1String(aggregate), QLatin1String(name));
    };
    return QStringLiteral("SELECT ") + bound("min(docnumber)", "mind") + QLatin1Char(',')
        + bound("max(docnumber)", "maxd") + QLatin1Char(',') + bound("max(fiscalnumber)", "maxf") + QLatin1Char(',')
        + bound("min(fiscalnumber)", "minf") + QLatin1Char(',') + bound("min(datetime(docdate))", "mindate")
        + QLatin1Char(',') + bound("max(datetime(docdate))", "maxdate") + QLatin1Char(';');
}

// Works as documentSortText does, and its empty result must likewise not reach saleStatement.
QString saleSortText(int column, int order)
{
    if (column < 0 || column >= kSaleSortColumns)
        return QString();
    return QString::fromLatin1(kSaleSortTerms[column])
        .arg(order == 1 ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

QString saleStatement(const QString &where, const QString &payformIds, const QString &sortText, bool fullText)
{
    // Only the entry at SalePayForm is replaced, in place, so the columns behind it keep their
    // indexes.
    QStringList fields = saleFields();
    // Payment names per line by a sub-select: a grouped join would be built
    // over every payment of the device before the first line.
    fields[R7ListColumns::SalePayForm]
        = QStringLiteral("(SELECT group_concat(payname,',') FROM paydocs JOIN payforms ON "
                         "paydocs.id_payform=payforms.id WHERE paydocs.id_document=sale.docid) AS payform");
    QString sql = QStringLiteral("SELECT ") + fields.join(QLatin1Char(','));
    // A row of textindex belongs to the sale line whose id equals its rowid, so a text match leads
    // straight to the line.
    sql += fullText ? QStringLiteral(" FROM textindex JOIN sale ON (textindex.rowid=sale.id) ")
                    : QStringLiteral(" FROM sale ");
    // An inner join: a sale line whose docid matches no document is left out.
    sql += QStringLiteral("JOIN documents ON (documents.id=sale.docid) ");
    // The payment-form choice is a join: browsing never writes a table.
    if (!payformIds.isEmpty())
        sql += QStringLiteral("JOIN (SELECT DISTINCT id_document FROM paydocs WHERE id_payform IN (%1)) AS PP ON "
                              "(PP.id_document=documents.id) ")
                   .arg(payformIds);
    if (!where.isEmpty())
        sql += QStringLiteral("WHERE ") + where + QLatin1Char(' ');
    // The limit takes effect after the sort, so past 100000 lines another sort order also changes
    // which lines are held. arg works on this last literal alone, so a percent sign in the
    // conditions is left as it is.
    return sql + QStringLiteral("ORDER BY ") + sortText + QStringLiteral(" LIMIT %1;").arg(kSaleRowLimit);
}

} // namespace ListStatements
