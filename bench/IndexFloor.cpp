/*
 * Copies a SQLite index from one open database to another. bulkInsert reads the CREATE statements
 * through schema, makes the tables, has copyRows move the rows and makes the indexes last, so that
 * the inserts need not maintain them. copyRows needs its tables, textindex among them, to exist in
 * the target already.
 */
#include "IndexFloor.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace bench {

bool copyRows(QSqlDatabase &source, QSqlDatabase &target)
{
    const QStringList tables = { QStringLiteral("documents"), QStringLiteral("payforms"), QStringLiteral("paydocs"),
                                 QStringLiteral("sale") };
    for (const QString &table : tables) {
        QSqlQuery read(source);
        read.setForwardOnly(true);
        if (!read.exec(QStringLiteral("SELECT * FROM %1").arg(table)))
            return false;
        // Values go in by position, without column names, so both tables must have the same
        // columns in the same order; three columns give "VALUES (?,?,?)".
        const int columns = read.record().count();
        QStringList marks;
        for (int i = 0; i < columns; ++i)
            marks << QStringLiteral("?");
        QSqlQuery insert(target);
        if (!insert.prepare(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, marks.join(QLatin1Char(',')))))
            return false;
        QSqlQuery text(target);
        text.prepare(QStringLiteral("INSERT INTO textindex(rowid, name) VALUES (?, ?)"));
        const int nameColumn = read.record().indexOf(QStringLiteral("name"));
        while (read.next()) {
            for (int i = 0; i < columns; ++i)
                insert.bindValue(i, read.value(i));
            if (!insert.exec())
                return false;
            if (table == QLatin1String("sale")) {
                text.bindValue(0, read.value(0));
                text.bindValue(1, read.value(nameColumn));
                if (!text.exec())
                    return false;
            }
        }
    }
    return true;
}

QStringList schema(QSqlDatabase &source, const char *where)
{
    QStringList out;
    QSqlQuery q(source);
    q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE %1 ORDER BY rowid").arg(QLatin1String(where)));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

bool bulkInsert(QSqlDatabase &source, QSqlDatabase &target, QString *error)
{
    // SQLite makes sqlite_sequence and the textindex_ shadow tables itself, and creating them
    // again would fail. The pattern's underscore needs one more character, so textindex itself is
    // still created.
    const QStringList tables
        = schema(source, "type = 'table' AND name <> 'sqlite_sequence' AND name NOT LIKE 'textindex_%'");
    // Indexes SQLite makes for UNIQUE or PRIMARY KEY have a null sql and come with their table.
    const QStringList indexes = schema(source, "type = 'index' AND sql IS NOT NULL");
    target.transaction();
    QSqlQuery q(target);
    bool ok = true;
    for (const QString &sql : tables)
        ok = q.exec(sql) && ok;
    ok = copyRows(source, target) && ok;
    for (const QString &sql : indexes)
        ok = q.exec(sql) && ok;
    ok = target.commit() && ok;
    if (!ok && error)
        *error = target.lastError().text();
    return ok;
}

} // namespace bench
