#pragma once

#include <QString>
#include <QStringList>

// The statements the main window's document list runs on "documents.db", as
// the tests, the benchmark and the fuzz target of the SQL layer replay them.
// The list's own code owns the text; these copies only exercise the layer.
namespace doclist {

inline QString placeholderSql()
{
    return QStringLiteral("SELECT * FROM documents WHERE (1==0);");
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
    static const char *const terms[] = {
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
    if (column < 0 || column > 11)
        return QString();
    return QString::fromLatin1(terms[column]).arg(descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

// How the payment names reach the `payform` column: through the grouped
// sub-select SUB1 joined to every document (the list's own form), or as a
// correlated sub-select in the column list (same 15 columns).
enum class Payform { Joined, Correlated };

inline QString documentsSql(const QString &where, const QString &orderTerms, Payform form = Payform::Joined)
{
    QString sql;
    if (form == Payform::Joined) {
        sql = QStringLiteral("SELECT volumeno,docid,doctype,docnumber,docdate,cancelled,id,filepath,fiscalnumber,"
                             "totalvalue,nip,sysnum,transactno,cashier,payform FROM documents "
                             "LEFT OUTER JOIN (SELECT id_document,group_concat(payname,\",\") as payform FROM paydocs "
                             "JOIN payforms ON paydocs.id_payform=payforms.id GROUP BY paydocs.id_document) as SUB1 "
                             "ON documents.id=SUB1.id_document ");
    } else {
        sql = QStringLiteral("SELECT volumeno,docid,doctype,docnumber,docdate,cancelled,id,filepath,fiscalnumber,"
                             "totalvalue,nip,sysnum,transactno,cashier,(SELECT group_concat(payname,\",\") FROM "
                             "paydocs JOIN payforms ON paydocs.id_payform=payforms.id WHERE "
                             "paydocs.id_document=documents.id) as payform FROM documents ");
    }
    if (!where.isEmpty())
        sql += QStringLiteral("WHERE ") + where + QLatin1Char(' ');
    return sql + QStringLiteral("ORDER BY ") + orderTerms + QLatin1Char(';');
}

} // namespace doclist
