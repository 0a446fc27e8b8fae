#pragma once
// The floors of writing a device's index: the rows an index holds, streamed
// from it into a new "documents.db" through prepared statements in one
// transaction, with the schema's indexes in place or made after the rows.
#include <QString>

class QSqlDatabase;

namespace bench {

// Every row of the tables (and the full-text rows of sale) from `source`
// into `target`, inside the caller's transaction.
bool copyRows(QSqlDatabase &source, QSqlDatabase &target);

// The "sql" texts of sqlite_master that match `where`, in creation order.
QStringList schema(QSqlDatabase &source, const char *where);

// The bulk floor: into an empty `target`, the tables without their indexes,
// every row of `source`, then every index of its schema, in one
// transaction. False with `error` set when a statement failed.
bool bulkInsert(QSqlDatabase &source, QSqlDatabase &target, QString *error);

} // namespace bench
