/*
 * Writes a SQLite document index, either from documents handed in or from a numbered series it
 * generates. Both entry points open an IndexWriter on a folder, add rows through its prepared
 * statements and call finish(). Opening replaces an older file, creates the tables from the schema
 * file and begins the one transaction that holds the rows; finishing runs the schema's own
 * inserts, commits, and builds the indexes last. The row ids returned by the add methods link
 * documents to payment forms and sale lines, and -1 reports a failed insert.
 */
#include "DocumentIndex.h"

#include "Files.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QHash>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace testkit {
namespace {

QString schemaPath()
{
    return sourceDir() + QStringLiteral("/protmem/tests/data/schema.sql");
}

// The statements of the reference DDL, sorted by when the writer runs them.
struct Schema
{
    QStringList tables, inserts, indexes;
};

// Gathers lines until SQLite finds the statement complete, then files it by its opening words. The
// error pointer is written without a test, so it must not be null.
bool readSchema(Schema &schema, QString *error)
{
    const QByteArray text = readWholeFile(schemaPath());
    if (text.isEmpty()) {
        *error = QStringLiteral("cannot read ") + schemaPath();
        return false;
    }
    QByteArray statement;
    for (const QByteArray &line : text.split('\n')) {
        // The line break taken by split() is put back, or a "--" comment would swallow the line
        // after it.
        statement += line + '\n';
        if (!sqlite3_complete(statement.constData()))
            continue;
        const QString sql = QString::fromUtf8(statement).trimmed();
        statement.clear();
        const QString head = sql.left(32).toUpper();
        if (head.startsWith(QLatin1String("CREATE TABLE")) || head.startsWith(QLatin1String("CREATE VIRTUAL TABLE")))
            schema.tables << sql;
        else if (head.startsWith(QLatin1String("INSERT")))
            schema.inserts << sql;
        else
            schema.indexes << sql;
    }
    // Text left over means that the last statement never ended.
    if (!statement.trimmed().isEmpty() || schema.tables.isEmpty()) {
        *error = QStringLiteral("unreadable schema in ") + schemaPath();
        return false;
    }
    return true;
}

// Owns one prepared insert that is used again for each row: bind() fills the parameters from left
// to right and run() executes it and makes it ready for the next row.
class Statement
{
public:
    // A failed prepare leaves the pointer null, which isValid() reports; finalizing null does
    // nothing.
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    // A copy would finalize the same statement twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }

    Statement &bind(const QVariant &value)
    {
        // Raised before use because SQLite counts parameters from 1.
        ++m_column;
        if (value.isNull()) {
            sqlite3_bind_null(m_stmt, m_column);
        } else if (value.type() == QVariant::String) {
            const QByteArray utf8 = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy, as utf8 is gone at the end of this
            // block.
            sqlite3_bind_text(m_stmt, m_column, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        } else if (value.type() == QVariant::Double) {
            sqlite3_bind_double(m_stmt, m_column, value.toDouble());
        } else {
            sqlite3_bind_int64(m_stmt, m_column, value.toLongLong());
        }
        return *this;
    }
    // A null string is stored as NULL, an empty one as empty text.
    Statement &bind(const QString &text) { return bind(text.isNull() ? QVariant() : QVariant(text)); }
    Statement &bind(qint64 number)
    {
        sqlite3_bind_int64(m_stmt, ++m_column, number);
        return *this;
    }

    bool run()
    {
        // The result is kept first, as the statement is then reset and emptied whether or not the
        // insert worked.
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_column = 0;
        return rc == SQLITE_DONE;
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_column = 0;
};

// One "documents.db" being written: the connection and its insert statements.
class IndexWriter
{
public:
    IndexWriter() = default;
    // The statements are members and are finalized only after this body has run.
    // sqlite3_close_v2() allows that and puts off the real close until the last one is gone; plain
    // sqlite3_close() would refuse.
    ~IndexWriter() { sqlite3_close_v2(m_db); }
    IndexWriter(const IndexWriter &) = delete;
    IndexWriter &operator=(const IndexWriter &) = delete;

    bool open(const QString &folder, QString *error)
    {
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("cannot create ") + folder;
            return false;
        }
        const QString file = QDir(folder).filePath(QStringLiteral("documents.db"));
        // A journal left from an older file could be taken for one that belongs to the new
        // database and be rolled back into it.
        for (const QString &old : {file, file + QStringLiteral("-journal")})
            QFile::remove(old);
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr)
            != SQLITE_OK)
            return fail(error);
        // The order matters: the journal mode cannot be changed inside a transaction, and the
        // inserts can be prepared only once their tables exist. The chain stops at the first
        // failure.
        return readSchema(m_schema, error) && exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", error)
            && execAll(m_schema.tables, error) && exec("BEGIN;", error) && prepare(error);
    }

    // Indexes, version row and the default journal mode, after the rows.
    bool finish(bool rebuildText, QString *error)
    {
        // The statements are gone from here on, so no row may be added after finish().
        m_document.reset();
        m_payform.reset();
        m_paydoc.reset();
        m_sale.reset();
        // Building the indexes over finished tables spares updating them with each row.
        if (!execAll(m_schema.inserts, error) || !exec("COMMIT;", error) || !execAll(m_schema.indexes, error))
            return false;
        // The full-text table's own command to refill its index from the content table, as
        // addSale() writes to the sale table alone.
        if (rebuildText && !exec("INSERT INTO textindex(textindex) VALUES('rebuild');", error))
            return false;
        return exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", error);
    }

    qint64 addDocument(const IndexDocument &doc)
    {
        // The 14 values have to follow the column order in prepare(); a swapped pair would be
        // stored without an error.
        Statement &s = *m_document;
        s.bind(doc.volume).bind(doc.filepath).bind(doc.docid).bind(doc.cancelled ? 1 : 0).bind(doc.docnumber);
        s.bind(doc.fiscalnumber).bind(doc.doctype).bind(doc.docdate).bind(doc.filedate).bind(doc.totalvalue);
        s.bind(doc.nip).bind(doc.sysnum).bind(doc.transactno).bind(doc.cashier);
        return s.run() ? sqlite3_last_insert_rowid(m_db) : -1;
    }

    qint64 addPayform(int paytype, const QString &name)
    {
        return m_payform->bind(paytype).bind(name).run() ? sqlite3_last_insert_rowid(m_db) : -1;
    }

    bool addPaydoc(qint64 document, qint64 payform) { return m_paydoc->bind(document).bind(payform).run(); }

    // The sale table's columns in insert order (see prepare()).
    bool addSale(const QVector<QVariant> &values)
    {
        // A list shorter than the 27 columns would leave the remaining ones NULL.
        for (const QVariant &v : values)
            m_sale->bind(v);
        return m_sale->run();
    }

    // Returns false so that callers can report and leave in one expression.
    bool fail(QString *error) const
    {
        if (error)
            *error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot open the database");
        return false;
    }

private:
    bool exec(const char *sql, QString *error)
    {
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(error);
    }

    bool execAll(const QStringList &statements, QString *error)
    {
        for (const QString &sql : statements) {
            if (!exec(sql.toUtf8().constData(), error))
                return false;
        }
        return true;
    }

    bool prepare(QString *error)
    {
        m_document = std::make_unique<Statement>(
            m_db, "INSERT INTO documents (volumeno,filepath,docid,cancelled,docnumber,fiscalnumber,doctype,docdate,"
                  "filedate,totalvalue,nip,sysnum,transactno,cashier) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        m_payform = std::make_unique<Statement>(m_db, "INSERT INTO payforms (paytype,payname) VALUES (?,?)");
        m_paydoc = std::make_unique<Statement>(m_db, "INSERT INTO paydocs (id_document,id_payform) VALUES (?,?)");
        m_sale = std::make_unique<Statement>(
            m_db, "INSERT INTO sale (docid,cancelled,storno,doctype,docnum,fiscalnumber,vat,rate,value,saledate,"
                  "recidx,volid,name,filepath,recidxe,totalvalue,discounts,discountsvalue,surcharges,"
                  "surchargesvalue,prepaid,prepaidvalue,quantity,quantitydiv,price,jm,quantitynorm) VALUES "
                  "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        return (m_document->isValid() && m_payform->isValid() && m_paydoc->isValid() && m_sale->isValid())
            || fail(error);
    }

    sqlite3 *m_db = nullptr;
    Schema m_schema;
    std::unique_ptr<Statement> m_document, m_payform, m_paydoc, m_sale;
};

bool report(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// A well-mixed 64-bit value for (seed, n, salt), so every field of every
// document can be drawn on its own and the file does not depend on order.
quint64 mix(quint32 seed, qint64 n, quint64 salt)
{
    // Each kind of field uses its own salt: 1 to 4 for document fields, 100 and up for sale lines.
    // A reused salt would tie two fields together. The products wrap at 64 bits, as unsigned
    // arithmetic allows.
    quint64 z = (quint64(seed) << 32) ^ quint64(n) * 0x9E3779B97F4A7C15ULL ^ salt * 0xD1B54A32D192ED03ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// "yyyy-MM-dd HH:mm:ss" of seconds counted from 2000-01-01 00:00:00, without
// QDateTime's per-call cost (millions of calls).
QString dateText(qint64 seconds)
{
    static const qint64 julian2000 = QDate(2000, 1, 1).toJulianDay();
    // Expects seconds from zero up: 86400 gives 2000-01-02 00:00:00, while a negative remainder
    // would spoil the time of day.
    const QDate day = QDate::fromJulianDay(julian2000 + seconds / 86400);
    const int s = int(seconds % 86400);
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", day.year(), day.month(), day.day(), s / 3600,
                  s / 60 % 60, s % 60);
    return QString::fromLatin1(text);
}

// The generator picks with a fixed modulo of 7, so the list must not become shorter than that.
const char *const kCashiers[] = {"Łucja Żak", "Józef Gęba", "Zofia Ćwik", "Stanisław Źrebię", "Małgorzata Wąs",
                                 "Grzegorz Ślęk", "Ewa Nowak-Kołłątaj"};
const char *const kProducts[] = {"Chleb żytni", "Masło ekstra", "Jabłka gala", "Woda źródlana 1,5l", "Kawa ziarnista",
                                 "Śledź w oleju", "Pączek z różą", "Mąka pszenna", "Żurek", "Cukier trzcinowy"};

// Tested from the rarest step to the commonest, since a multiple of 1000 is also one of 500, 100
// and 50. Documents 1000, 2000 and 27000 get types 2, 3 and 2 again; 500 gets 261, 100 gets 256,
// 50 gets 257 and 1 gets 258.
int scaleType(qint64 n)
{
    if (n % 1000 == 0)
        return 2 + int((n / 1000 - 1) % 26);
    if (n % 500 == 0)
        return 261;
    if (n % 100 == 0)
        return 256;
    if (n % 50 == 0)
        return 257;
    return 258;
}

QString nipText(quint64 random)
{
    // Ten digits, from 1000000000 to 9999999998.
    return QStringLiteral("%1").arg(1000000000ULL + random % 8999999999ULL);
}

bool addScaleSaleLines(IndexWriter &writer, const IndexDocument &doc, qint64 documentId, qint64 n,
                       const ScaleIndexSpec &spec)
{
    const int products = int(sizeof kProducts / sizeof *kProducts);
    for (int line = 0; line < spec.saleLinesPerDocument; ++line) {
        // One draw feeds the whole line, each field from other bits: price 100 to 5099, quantity 1
        // to 5, rate number 0 to 4, and about one storno in 40.
        const quint64 r = mix(spec.seed, n, 100 + quint64(line));
        const qint64 price = 100 + qint64(r % 5000);
        const qint64 quantity = 1 + qint64((r >> 16) % 5);
        const int vat = int((r >> 24) % 5);
        const bool storno = (r >> 32) % 40 == 0;
        // Values stand in the column order of prepare(). A price of 250 and quantity 3 give the
        // value 750; the lines are drawn apart from the document's total and do not add up to it.
        const bool added = writer.addSale({documentId, doc.cancelled ? 1 : 0, storno ? 1 : 0, doc.doctype, doc.docnumber,
                        doc.fiscalnumber, vat, QVariant(), price * quantity, doc.docdate, 2 + line, doc.volume,
                        QString::fromUtf8(kProducts[(r >> 40) % products]), doc.filepath, 2 + line, doc.totalvalue, 0,
                        0, 0, 0, 0, 0, quantity, 0, price, QStringLiteral("szt"), quantity});
        if (!added)
            return false;
    }
    return true;
}

} // namespace

bool writeDocumentIndex(const QString &folder, const QVector<IndexDocument> &documents, QString *error)
{
    // open() needs a string to write to, while the caller's error may be null.
    QString failure;
    IndexWriter writer;
    if (!writer.open(folder, &failure))
        return report(error, failure);
    QHash<QPair<int, QString>, qint64> payforms;
    for (const IndexDocument &doc : documents) {
        const qint64 id = writer.addDocument(doc);
        if (id < 0)
            return writer.fail(error);
        for (const QPair<int, QString> &payment : doc.payments) {
            // A pair not seen before comes back as 0, which no inserted row has here, so 0 means
            // the form is still to be added. The reference stores the new id for later documents.
            qint64 &form = payforms[payment];
            if (form == 0)
                form = writer.addPayform(payment.first, payment.second);
            if (form < 0 || !writer.addPaydoc(id, form))
                return writer.fail(error);
        }
    }
    return writer.finish(false, error);
}

bool writeScaleDocumentIndex(const QString &folder, const ScaleIndexSpec &spec, QString *error)
{
    QString failure;
    IndexWriter writer;
    if (!writer.open(folder, &failure))
        return report(error, failure);
    // Inserted first into an empty table, so they get the ids 1 to 4; the payment links below rely
    // on 1 and 2.
    const QVector<QPair<int, QString>> forms = {{0, QStringLiteral("GOTÓWKA")},
                                                {2, QStringLiteral("KARTA VISA")},
                                                {7, QStringLiteral("VOUCHER")},
                                                {9, QStringLiteral("GOTÓWKA")}};
    for (const auto &form : forms) {
        if (writer.addPayform(form.first, form.second) < 0)
            return writer.fail(error);
    }
    // 7305 days and 8 hours, which is 2020-01-01 08:00:00.
    const qint64 start = (QDate(2020, 1, 1).toJulianDay() - QDate(2000, 1, 1).toJulianDay()) * 86400 + 8 * 3600;
    // The first hundredth goes to volume 0: 250 documents put 2 there, and fewer than 100 put
    // none.
    const qint64 volumeZero = spec.documents / 100;
    qint64 receipts = 0, fiscal = 0;
    int docidInVolume[2] = {0, 0};
    for (qint64 n = 1; n <= spec.documents; ++n) {
        IndexDocument doc;
        doc.volume = n <= volumeZero ? 0 : 1;
        doc.doctype = scaleType(n);
        // Numbering starts at 1 in each volume, unlike docnumber, which runs on across both.
        const int docid = ++docidInVolume[doc.volume];
        doc.docid = docid;
        // The folders come from the digits of docid: 123456 in volume 1 gives
        // 1/EJ0/DOC/1/23/45/123456.BIN.
        doc.filepath = QStringLiteral("%1/EJ0/DOC/%2/%3/%4/%5.BIN")
                           .arg(doc.volume)
                           .arg(docid / 100000 % 10)
                           .arg(docid / 1000 % 100, 2, 10, QLatin1Char('0'))
                           .arg(docid / 10 % 100, 2, 10, QLatin1Char('0'))
                           .arg(docid);
        const bool sale = doc.doctype == 257 || doc.doctype == 258;
        const bool event = doc.doctype < 256;
        // Only type 258 is counted, and each 97th of them is cancelled.
        if (doc.doctype == 258)
            doc.cancelled = ++receipts % 97 == 0;
        doc.docnumber = n;
        if (sale)
            doc.fiscalnumber = ++fiscal;
        // One minute apart, so document 1441 falls on the same time a day after the first.
        const qint64 at = start + 60 * (n - 1);
        if (doc.doctype != 261)
            doc.docdate = dateText(at);
        doc.filedate = dateText(at - 3600);
        if (!event)
            doc.totalvalue = qint64(100 + mix(spec.seed, n, 1) % 100000);
        if (doc.doctype == 257)
            doc.nip = nipText(mix(spec.seed, n, 2));
        if (!event)
            doc.cashier = QString::fromUtf8(kCashiers[mix(spec.seed, n, 3) % 7]);
        if (n % 10 == 0) {
            doc.sysnum = QStringLiteral("SYS/%1").arg(n);
            doc.transactno = QStringLiteral("TR-%1").arg(mix(spec.seed, n, 4) % 1000000);
        }
        const qint64 id = writer.addDocument(doc);
        // Each sale is linked to form 1, and those whose number divides by 5 to form 2 as well.
        if (id < 0 || (sale && !writer.addPaydoc(id, 1)) || (sale && n % 5 == 0 && !writer.addPaydoc(id, 2)))
            return writer.fail(error);
        if (sale && spec.saleLinesPerDocument > 0 && !addScaleSaleLines(writer, doc, id, n, spec))
            return writer.fail(error);
    }
    // Without sale lines there is no text to index, so the rebuild is left out.
    return writer.finish(spec.saleLinesPerDocument > 0, error);
}

} // namespace testkit
