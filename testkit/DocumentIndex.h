#pragma once

#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

// "documents.db" files for the tests, benchmarks and fuzz seeds of the code
// that reads the document index: small ones with hand-chosen rows, and big
// ones of any size by fixed rules. Both use the reference DDL of the index
// (protmem/tests/data/schema.sql), so a schema change shows up here too.
//
// The rows go in through SQLite's own interface, never through the code under
// test: tables first, rows in one transaction without a journal, indexes last
// (the fast order for millions of rows), then the version row. The finished
// file is in SQLite's default rollback-journal mode.
namespace testkit {

struct IndexDocument // one documents row with its payment forms
{
    int volume = 1;
    QString filepath;
    int docid = 0;
    bool cancelled = false;
    QVariant docnumber, fiscalnumber;
    int doctype = 258;
    QString docdate; // "yyyy-MM-dd HH:mm:ss"
    QString filedate;
    QVariant totalvalue;
    QString nip, sysnum, transactno, cashier;
    // a null QString or QVariant is written as NULL
    QVector<QPair<int, QString>> payments; // (paytype, payname)
};

// Writes "documents.db" into the folder (replacing one that is there). The
// payment forms get ids in the order they are first met.
bool writeDocumentIndex(const QString &folder, const QVector<IndexDocument> &documents, QString *error = nullptr);

struct ScaleIndexSpec
{
    qint64 documents = 2000000;
    int saleLinesPerDocument = 0;
    quint32 seed = 1;
};

// Writes a "documents.db" of spec.documents documents by fixed rules (the
// same file for the same spec), counting documents from 1:
// - volume 0 for the first 1 % of the documents, else volume 1;
// - every 1000th an event (types 2 to 27 in turn, NULL total, no cashier),
//   else every 500th an undated 261 (NULL docdate), else every 100th a daily
//   report 256, else every 50th an invoice 257 with a buyer NIP, else a
//   receipt 258; every 97th receipt is cancelled;
// - dates from 2020-01-01 08:00:00 in steps of 60 s, filedate one hour
//   earlier; cashiers from seven names with Polish letters; every 10th
//   document has sysnum and transactno;
// - payment forms (1, 0, "GOTÓWKA"), (2, 2, "KARTA VISA"), (3, 7, "VOUCHER"),
//   (4, 9, "GOTÓWKA"); every sale document (257, 258) pays cash (form 1),
//   every 5th document also by card (form 2);
// - with saleLinesPerDocument > 0, that many sale lines per sale document,
//   and the full-text index rebuilt over them.
// Totals, buyer NIPs and the choice of names follow the seed.
bool writeScaleDocumentIndex(const QString &folder, const ScaleIndexSpec &spec, QString *error = nullptr);

} // namespace testkit
