#pragma once

#include "ListStatements.h"

#include <QString>
#include <QStringList>

// The statements the main window's document list runs on "documents.db", as
// the tests, the benchmark and the fuzz target of the SQL layer replay them:
// the list's own builders (ListStatements), plus the aggregate statistics
// statement the list once ran (a full scan), kept as the reference.
namespace doclist {

inline QString placeholderSql()
{
    return ListStatements::documentsPlaceholder();
}

inline QString statisticsSql()
{
    return QStringLiteral("SELECT min(docnumber) as mind,max(docnumber) as maxd,min(fiscalnumber) as minf,"
                          "max(fiscalnumber) as maxf,min(datetime(docdate)) as mindate,max(datetime(docdate)) as "
                          "maxdate FROM documents;");
}

// The ORDER BY terms of a header column (0 to 11), direction filled in.
inline QString sortTerms(int column, bool descending)
{
    return ListStatements::documentSortText(column, descending ? 1 : 0);
}

// How the payment names reach the `payform` column: through the grouped
// sub-select SUB1 joined to every document, or as a correlated sub-select in
// the column list (the list's form; same 15 columns).
enum class Payform { Joined, Correlated };

inline QString documentsSql(const QString &where, const QString &orderTerms, Payform form = Payform::Joined)
{
    return ListStatements::documentsStatement(where, QString(), orderTerms,
                                              form == Payform::Joined
                                                  ? ListStatements::PayformColumn::GroupedJoin
                                                  : ListStatements::PayformColumn::Correlated);
}

} // namespace doclist
