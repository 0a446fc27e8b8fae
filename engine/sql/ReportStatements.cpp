/*
 * Maps a journal report to its document types, title and kind, and builds the SQL text that picks
 * the documents. A selection's types and kind feed selectionStatement, while allButSales stands
 * for allButSalesStatement, which needs no types. Both take a ready condition, such as the one
 * from fiscalCondition, and no state is kept between calls.
 */
#include "ReportStatements.h"

#include "ListStatements.h"

#include <QVector>

namespace ReportStatements {

namespace {

std::vector<int> eventTypes()
{
    std::vector<int> types;
    for (int type = 1; type <= 26; ++type)
        types.push_back(type);
    for (int type : {100, 103, 143})
        types.push_back(type);
    return types;
}

QString typeList(const std::vector<int> &types)
{
    return ListStatements::sqlIntList(QVector<int>(types.begin(), types.end()));
}

} // namespace

JournalSelection journalSelection(JournalReport report, quint32 eclayout, bool isVirtual)
{
    JournalSelection s;
    switch (report) {
    case JournalReport::CurrentConfiguration:
        s.types = {1, 5, 3, 7, 8, 261};
        s.title = QStringLiteral("Raport bieżącej konfiguracji urządzenia");
        s.kind = 8;
        break;
    case JournalReport::Events:
        s.types = eventTypes();
        s.title = eclayout == 2 ? QStringLiteral("Raport zdarzeń z bazy danych")
                                : QStringLiteral("Raport zdarzeń z pamięci chronionej");
        break;
    case JournalReport::ScheduleChanges:
        s.types = {103};
        s.title = isVirtual ? QStringLiteral("Raport zmian harmonogramu z bazy danych")
                            : QStringLiteral("Raport zmian harmonogramu z pamięci chronionej");
        break;
    case JournalReport::ConfigurationChanges:
        if (isVirtual) {
            s.types = {257, 258};
            s.title = QStringLiteral("Raport zmian konfiguracji z bazy danych");
            s.kind = 9;
            s.allButSales = true;
        } else {
            // The same types as the current configuration, but kind stays 2, so selectionStatement
            // adds no type 256 row.
            s.types = {1, 3, 5, 7, 8, 261};
            s.title = QStringLiteral("Raport zmian konfiguracji z pamięci chronionej");
        }
        break;
    }
    return s;
}

QString fiscalCondition(bool fiscalOnly, bool deviceIsFiscal)
{
    // Goes behind a finished WHERE test, hence the leading AND and the outer spaces.
    return fiscalOnly && deviceIsFiscal ? QStringLiteral(" AND volumeno>0 ") : QString();
}

// Kind 8 with types 1 and 5 yields the rows of both plus at most one of type 256, that with the
// highest volumeno, then docid. Its ORDER BY and LIMIT sit in a subquery of their own, since
// SQLite rejects them on a single member of a UNION ALL. The condition filters both halves.
QString selectionStatement(const std::vector<int> &types, int kind, const QString &condition)
{
    if (kind != 8) {
        return QStringLiteral("SELECT filepath,docdate FROM documents WHERE doctype in (%1) %2 ORDER BY volumeno,docid;")
            .arg(typeList(types), condition);
    }
    // UNION ALL and an outer order: a plain UNION de-duplicates in the order
    // of its own choosing (by path in practice, "10/..." before "2/...").
    return QStringLiteral("SELECT filepath,docdate FROM (SELECT filepath,docdate,volumeno,docid FROM documents "
                          "WHERE doctype in (%1) %2 UNION ALL SELECT * FROM (SELECT filepath,docdate,volumeno,docid "
                          "FROM documents WHERE doctype=256 %3 ORDER BY volumeno DESC,docid DESC LIMIT 1)) "
                          "ORDER BY volumeno,docid;")
        .arg(typeList(types), condition, condition);
}

QString allButSalesStatement(const QString &condition)
{
    // The condition goes in last, so nothing inside it is taken for a placeholder.
    return QStringLiteral("SELECT filepath,docdate FROM documents WHERE doctype not in (%1,%2) %3 ORDER BY "
                          "volumeno,docid;")
        .arg(257)
        .arg(258)
        .arg(condition);
}

} // namespace ReportStatements
