#include "R7ProtMem.h"

#include "R7DeviceDescription.h"
#include "R7Log.h"
#include "R7ProtMemRows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVarLengthArray>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

namespace {

const int kDbVersion = 9;
const char kCheckConnection[] = "_check_db";

// A dated neighbour whose document time is this far or further from its file
// time was copied later: its file date says nothing about the device clock.
const qint64 kMaxTrustedOffsetMs = 10801000;

// The schema, in creation order. Subsystems that read the file rely on every
// name, declared type, column order and full-text option here.
const char *const kCreationList[] = {
    "CREATE TABLE documents (id INTEGER PRIMARY KEY AUTOINCREMENT, volumeno INTEGER, filepath TEXT, docid INTEGER, "
    "cancelled INTEGER, docnumber INTEGER, fiscalnumber INTEGER, doctype INTEGER, docdate INTEGER, filedate INTEGER, "
    "totalvalue INTEGER, nip TEXT, sysnum TEXT, transactno TEXT, cashier TEXT);",
    "CREATE INDEX idx_volumeno ON documents(volumeno);",
    "CREATE INDEX idx_docnum ON documents(docnumber);",
    "CREATE INDEX idx_fiscnum ON documents(fiscalnumber);",
    "CREATE INDEX idx_doctype ON documents(doctype);",
    "CREATE INDEX idx_docdate ON documents(docdate);",
    "CREATE INDEX idx_filedate ON documents(filedate);",
    "CREATE INDEX idx_filedate2 ON documents(datetime(filedate));",
    "CREATE INDEX idx_docdate2 ON documents(datetime(docdate));",
    "CREATE INDEX idx_doccanc ON documents(cancelled);",
    "CREATE INDEX idx_fpath ON documents(filepath);",
    "CREATE INDEX idx_totalvalue ON documents(totalvalue);",
    "CREATE INDEX idx_nip ON documents(nip);",
    "CREATE INDEX idx_cashier ON documents(cashier);",
    "CREATE INDEX idx_sysnum ON documents(sysnum);",
    "CREATE INDEX idx_transactno ON documents(transactno);",
    "CREATE INDEX idx_doccomp1 ON documents(docdate, docnumber, doctype);",
    "CREATE INDEX idx_doccomp111 ON documents(docdate, docnumber, doctype, nip);",
    "CREATE INDEX idx_doccomp10 ON documents(docdate, fiscalnumber, doctype);",
    "CREATE INDEX idx_doccomp11 ON documents(datetime(docdate), docnumber, doctype);",
    "CREATE INDEX idx_doccomp121 ON documents(datetime(docdate), fiscalnumber, doctype);",
    "CREATE INDEX idx_doccomp2 ON documents(docdate, doctype);",
    "CREATE INDEX idx_doccomp21 ON documents(datetime(docdate), doctype);",
    "CREATE INDEX idx_doccomp3 ON documents(docdate, docnumber);",
    "CREATE INDEX idx_doccomp30 ON documents(docdate, fiscalnumber);",
    "CREATE INDEX idx_doccomp31 ON documents(datetime(docdate), docnumber);",
    "CREATE INDEX idx_doccomp32 ON documents(datetime(docdate), fiscalnumber);",
    "CREATE INDEX idx_doccomp4 ON documents(docnumber, doctype);",
    "CREATE INDEX idx_doccomp40 ON documents(fiscalnumber, doctype);",
    "CREATE INDEX IF NOT EXISTS idx_voldocid ON documents(volumeno, docid);",
    "CREATE TABLE payforms (id INTEGER PRIMARY KEY AUTOINCREMENT, paytype INTEGER NOT NULL, "
    "payname VARCHAR(64) NOT NULL);",
    "CREATE UNIQUE INDEX ind_tn ON payforms(paytype, payname);",
    "CREATE TABLE paydocs (id_document INTEGER NOT NULL, id_payform INTEGER NOT NULL);",
    "CREATE INDEX ind_paydocs_doc ON paydocs(id_document);",
    "CREATE INDEX ind_paydocs_pay ON paydocs(id_payform);",
    "CREATE UNIQUE INDEX ind_paydocs_tot ON paydocs(id_document, id_payform);",
    "CREATE TABLE sale (id INTEGER PRIMARY KEY AUTOINCREMENT, docid INTEGER, cancelled INTEGER, storno INTEGER, "
    "doctype INTEGER, docnum INTEGER, fiscalnumber INTEGER, vat INTEGER, rate INTEGER, value INTEGER, saledate INTEGER, "
    "recidx INTEGER, volid INTEGER, name TEXT, filepath TEXT, recidxe INTEGER, totalvalue INTEGER, discounts INTEGER, "
    "discountsvalue INTEGER, surcharges INTEGER, surchargesvalue INTEGER, prepaid INTEGER, prepaidvalue INTEGER, "
    "quantity INTEGER, quantitydiv INTEGER, price INTEGER, jm TEXT, quantitynorm INTEGER);",
    "CREATE INDEX idx_sale_file ON sale(filepath);",
    "CREATE INDEX idx_sale_docid ON sale(docid);",
    "CREATE INDEX idx_sale_date ON sale(datetime(saledate));",
    "CREATE INDEX idx_sale_cancelled ON sale(cancelled);",
    "CREATE INDEX idx_sale_storno ON sale(storno);",
    "CREATE INDEX idx_sale_doctype ON sale(doctype);",
    "CREATE INDEX idx_sale_docnum ON sale(docnum);",
    "CREATE INDEX idx_sale_fiscal ON sale(fiscalnumber);",
    "CREATE INDEX idx_sale_name ON sale(name);",
    "CREATE INDEX idx_sale_vat ON sale(vat);",
    "CREATE INDEX idx_sale_value ON sale(value);",
    "CREATE INDEX idx_sale_value2 ON sale(totalvalue);",
    "CREATE INDEX idx_sale_comp2 ON sale(datetime(saledate), cancelled, storno, docnum, volid, vat, name);",
    "CREATE INDEX idx_sale_comp20 ON sale(datetime(saledate), cancelled, storno, fiscalnumber, volid, vat, name);",
    "CREATE INDEX idx_sale_comp21 ON sale(datetime(saledate), cancelled, storno, docnum, fiscalnumber, volid, vat, "
    "name);",
    "CREATE INDEX idx_sale_comp1 ON sale(datetime(saledate), vat, name);",
    "CREATE INDEX idx_sale_comp3 ON sale(datetime(saledate), vat);",
    "CREATE INDEX idx_sale_comp4 ON sale(datetime(saledate), name);",
    "CREATE INDEX idx_sale_comp5 ON sale(vat, name);",
    "CREATE VIRTUAL TABLE textindex USING fts5(name, content=\"sale\", prefix='2 6', "
    "tokenize = \"unicode61 remove_diacritics 0 tokenchars '-_./\\@#^*'\");",
    "CREATE TABLE kel (id INTEGER PRIMARY KEY AUTOINCREMENT, param TEXT, value TEXT);",
    "CREATE INDEX idx_kel_param ON kel(param);",
};

// Older version-9 files were built without it; the dating query needs it to
// stay linear over a readout.
const char kVolDocIdIndex[] = "CREATE INDEX IF NOT EXISTS idx_voldocid ON documents(volumeno, docid);";

// The name of an index made by one of the schema's statements, or empty for
// an index a per-document statement needs (the per-path look-ups, the unique
// ones that keep payment forms single) and for anything else.
QString deferrableIndex(const char *statement)
{
    const QString text = QString::fromLatin1(statement);
    static const QRegularExpression index(QStringLiteral("^CREATE INDEX (?:IF NOT EXISTS )?(\\w+) "));
    const QRegularExpressionMatch match = index.match(text);
    if (!match.hasMatch())
        return QString();
    const QString name = match.captured(1);
    if (name == QLatin1String("idx_fpath") || name == QLatin1String("idx_sale_file"))
        return QString();
    return name;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("R7ProtMem", text);
}

// SQLite's own words for SQLITE_FULL.
bool isDiskFull(const QString &driverText)
{
    return driverText.contains(QLatin1String("disk is full"), Qt::CaseInsensitive);
}

// The user is told a full disk in so many words: it is the one cause they can remedy.
QString databaseError(const QString &driverText)
{
    if (isDiskFull(driverText))
        return tr("Błąd bazy danych: brak miejsca na dysku (%1)").arg(driverText);
    return tr("Błąd bazy danych: %1").arg(driverText);
}

QString statementError(const QString &driverText)
{
    if (isDiskFull(driverText))
        return tr("Błąd wykonania zapytania do bazy danych: brak miejsca na dysku (%1)").arg(driverText);
    return tr("Błąd wykonania zapytania do bazy danych: %1").arg(driverText);
}

// SQLite's primary result code of a failed call (Qt keeps it as the
// error's native code), or -1 when there is none.
int sqliteCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

// The file is no database, or its pages (or the journal played back over
// them) are not a database's: reading it again cannot help.
bool provesBroken(const QSqlError &error)
{
    const int code = sqliteCode(error);
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// The sqlite3 handle of an open connection, or null.
sqlite3 *handleOf(const QSqlDatabase &database)
{
    const QSqlDriver *driver = database.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.constData());
    return nullptr;
}

QString typeListText()
{
    QStringList parts;
    for (int type : R7ProtMem::nodatetypes())
        parts << QString::number(type);
    return parts.join(QLatin1Char(','));
}

// The decimal value of text[from, from + count), or -1 unless all are digits.
int digitsAt(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Both texts of a document are read as naive times: the document date is the
// device's local clock, the file date is UTC, and neither may be shifted by
// the host's own zone (its DST gaps and folds would add or lose an hour).
// Parsed by hand: Qt's format parser consults the host's zone on every call,
// which dominated the cost of dating a large volume.
QDateTime naiveDateTime(const QString &text)
{
    if (text.size() != 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-')
        || text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return QDateTime();
    const QDate date(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (!date.isValid() || !QTime::isValid(hour, minute, second))
        return QDateTime();
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

QString naiveText(const QDateTime &value)
{
    return value.date().toString(Qt::ISODate) + QLatin1Char(' ') + value.time().toString(Qt::ISODate);
}

// How the index's name reads before SQLite is handed it, through links as
// SQLite opens it. SQLite opens without O_NONBLOCK, so a pipe in its place
// would hold the open for ever; neither a pipe nor a socket, a device node
// or a folder ever holds a database, and a link to nothing would have SQLite
// make a file where it points. *why gets the user's words.
enum class IndexName { Regular, Missing, NotAFile, Unreadable };

IndexName indexName(const QString &path, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISREG(st.st_mode))
            return IndexName::Regular;
        *why = S_ISDIR(st.st_mode) ? tr("w miejscu pliku bazy danych jest katalog")
                                   : tr("w miejscu pliku bazy danych nie ma zwykłego pliku");
        return IndexName::NotAFile;
    }
    const int error = errno;
    if (error == ELOOP || ((error == ENOENT || error == ENOTDIR) && ::lstat(name.constData(), &st) == 0)) {
        *why = tr("dowiązanie w miejscu pliku bazy danych nie wskazuje żadnego pliku");
        return IndexName::NotAFile;
    }
    if (error == ENOENT || error == ENOTDIR)
        return IndexName::Missing;
    *why = QString::fromLocal8Bit(std::strerror(error));
    return IndexName::Unreadable;
}



} // namespace

struct R7ProtMem::Private
{
    QSqlDatabase database;
    // SQLite's own connection behind `database`: it tells whether the
    // transaction is still open.
    sqlite3 *handle = nullptr;
    QString path;
    QUuid connectionId;
    QString errorText;
    bool inTransaction = false;
    // A statement of the open transaction failed. SQLite may have rolled the
    // whole transaction back by itself (a full disk, an I/O error), after
    // which each further statement would commit on its own: none runs, and
    // the transaction can only be rolled back.
    bool broken = false;
    // deferIndexes() dropped the readers' indexes in the open transaction.
    bool indexesDeferred = false;
    QRegularExpression docPathExpression;
    QRegularExpression keyPathExpression;
    QRegularExpression mediumPathExpression;

    // The per-document statements, prepared once per connection: compiling
    // them for every file would cost more than running them.
    struct Statements
    {
        explicit Statements(const QSqlDatabase &db)
            : removeText(db)
            , removeSale(db)
            , removePaydocs(db)
            , removeDocument(db)
            , insertDocument(db)
            , selectPayforms(db)
            , insertPayform(db)
            , insertPaydoc(db)
            , insertSale(db)
            , insertText(db)
        {
        }
        QSqlQuery removeText;
        QSqlQuery removeSale;
        QSqlQuery removePaydocs;
        QSqlQuery removeDocument;
        QSqlQuery insertDocument;
        QSqlQuery selectPayforms;
        QSqlQuery insertPayform;
        QSqlQuery insertPaydoc;
        QSqlQuery insertSale;
        QSqlQuery insertText;
    };
    std::unique_ptr<Statements> statements;

    // What AddFile may take as known inside one transaction, where no other
    // connection can change the tables under it (SQLite's lock is held from
    // the first read to the end). Forgotten at every transaction boundary and
    // by clearAll.
    struct KnownForm
    {
        QString name;
        int type;
        int id;
    };
    enum class Rows { Unknown, NoneAtStart, Some };
    // NoneAtStart: neither documents nor sale held a row when the transaction
    // first looked, so a path's earlier rows can only be ones this transaction
    // added. Paths are remembered by a 64-bit hash: a collision only costs
    // the removals a path would have had anyway.
    Rows rows = Rows::Unknown;
    // The BEGIN of startTransaction succeeded: without it every statement
    // commits on its own and nothing may be taken as known.
    bool transactionBegun = false;
    std::unordered_set<quint64> addedPaths;
    // The payment forms as the table holds them, with the ones this
    // transaction added: the same rows a per-document select would return.
    std::optional<std::vector<KnownForm>> payforms;

    void forget()
    {
        rows = Rows::Unknown;
        addedPaths.clear();
        payforms.reset();
    }
    // Whether rows of this path may already be in the index; nothing when
    // the look-up failed (the transaction has failed with it).
    std::optional<bool> mayHoldPath(const QString &filepath);

    bool isOpen() const { return database.isValid() && database.isOpen(); }
    bool prepareStatements();

    // Logs a failed statement and keeps the driver's text for lastError;
    // inside a transaction, the transaction has failed with it.
    bool fail(const QSqlError &error)
    {
        R7LOG(-10) << "Query failed: " << error.text();
        errorText = databaseError(error.text());
        breakTransaction();
        return false;
    }
    bool failStatement(const QSqlError &error, const char *what)
    {
        const QString text = error.text();
        R7LOG(-10) << what << text;
        errorText = statementError(text);
        breakTransaction();
        return false;
    }
    void breakTransaction()
    {
        if (inTransaction && !broken) {
            broken = true;
            R7LOG(-10) << "The DB transaction failed; it is rolled back as a whole";
        }
    }
    // False once the open transaction has failed (errorText keeps why).
    // SQLite ends a transaction by itself when a statement fails with a full
    // disk or an I/O error, also a read that spills the cache; from then on
    // each statement would commit on its own. So before every write the
    // connection is asked whether the transaction is still open.
    bool writable()
    {
        if (!inTransaction)
            return true;
        if (broken)
            return false;
        if (transactionBegun && handle && sqlite3_get_autocommit(handle) != 0) {
            R7LOG(-10) << "SQLite ended the DB transaction by itself";
            if (errorText.isEmpty())
                errorText = databaseError(QStringLiteral("the transaction was rolled back by SQLite"));
            breakTransaction();
            return false;
        }
        return true;
    }
    // A read of the open transaction failed: the transaction has failed with it.
    bool failRead(const QSqlError &error)
    {
        if (inTransaction)
            return fail(error);
        R7LOG(-10) << "Query failed: " << error.text();
        return false;
    }
};

R7ProtMem::R7ProtMem()
    : d(std::make_unique<Private>())
{
}

R7ProtMem::~R7ProtMem()
{
    if (d->isOpen() && d->inTransaction && d->broken) {
        rollbackTransaction();
    } else if (d->isOpen() && d->inTransaction) {
        R7LOG(10) << "End DB transaction (commit on scope)";
        createDeferredIndexes();
        d->inTransaction = false;
        if (!d->database.commit())
            R7LOG(-10) << "End DB transaction failed " << d->database.lastError().text();
    }
    releaseConnection();
}

void R7ProtMem::releaseConnection()
{
    d->statements.reset();
    d->handle = nullptr;
    if (!d->database.isValid())
        return;
    if (d->database.isOpen())
        d->database.close();
    // Qt removes a connection cleanly only when no handle refers to it any more.
    d->database = QSqlDatabase();
    QSqlDatabase::removeDatabase(d->connectionId.toString());
}

void R7ProtMem::SetPath(const QString &folder)
{
    d->path = folder;
}

bool R7ProtMem::OpenDB()
{
    releaseConnection();
    d->inTransaction = false;
    d->broken = false;
    d->connectionId = QUuid::createUuid();
    const QString file = QDir(d->path).absoluteFilePath(QStringLiteral("documents.db"));
    QString why;
    const IndexName name = indexName(file, &why);
    if (name == IndexName::NotAFile || name == IndexName::Unreadable) {
        R7LOG(-10) << "Cannot open database " << file << ": " << why;
        d->errorText = tr("Błąd otwarcia pliku bazy danych: %1").arg(why);
        return false;
    }
    d->database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connectionId.toString());
    d->database.setDatabaseName(file);
    if (!d->database.open()) {
        R7LOG(-10) << "Cannot open database with path: " << d->path;
        d->errorText = tr("Błąd otwarcia pliku bazy danych: %1").arg(d->database.lastError().text());
        return false;
    }
    d->handle = handleOf(d->database);
    return checkDatabase();
}

bool R7ProtMem::checkDatabase()
{
    {
        QSqlQuery query(d->database);
        if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='documents';")))
            return d->fail(query.lastError());
        if (query.next())
            return true;
    }

    // All or nothing: a partial schema would be accepted by every later open,
    // since only the documents table is looked for.
    if (!d->database.transaction()) {
        const QString text = d->database.lastError().text();
        R7LOG(-10) << "Query db create failed: " << text;
        d->errorText = databaseError(text);
        return false;
    }
    QStringList statements;
    for (const char *statement : kCreationList)
        statements << QString::fromLatin1(statement);
    statements << QStringLiteral("INSERT INTO kel(param,value) VALUES ('dbversion','") + QString::number(dbVersion())
            + QStringLiteral("');");
    for (const QString &statement : statements) {
        QSqlQuery query(d->database);
        if (!query.exec(statement)) {
            const QString text = query.lastError().text();
            R7LOG(-10) << "Query db create failed: " << text;
            R7LOG(10) << "Query: " << statement;
            d->errorText = databaseError(text);
            query.finish();
            d->database.rollback();
            return false;
        }
    }
    if (!d->database.commit()) {
        const QString text = d->database.lastError().text();
        R7LOG(-10) << "Query db create failed: " << text;
        d->errorText = databaseError(text);
        d->database.rollback();
        return false;
    }
    return true;
}

QString R7ProtMem::lastError() const
{
    return d->errorText;
}

void R7ProtMem::startTransaction()
{
    R7LOG(10) << "Start DB transaction";
    d->forget();
    d->inTransaction = true;
    d->broken = false;
    d->transactionBegun = d->database.transaction();
    if (!d->transactionBegun) {
        // Without its BEGIN every statement would commit on its own.
        const QString text = d->database.lastError().text();
        R7LOG(-10) << "Start DB transaction failed " << text;
        d->errorText = databaseError(text);
        d->broken = true;
    }
}

bool R7ProtMem::transactionFailed() const
{
    return d->inTransaction && !d->writable();
}

bool R7ProtMem::commitTransaction()
{
    // Never a file without its indexes, nor a transaction of which a
    // statement failed: either rolls everything back.
    if (!d->writable() || !createDeferredIndexes()) {
        rollbackTransaction();
        return false;
    }
    d->inTransaction = false;
    d->forget();
    R7LOG(10) << "End DB transaction (commit)";
    if (d->database.commit())
        return true;
    // Typically SQLITE_BUSY while another reader holds the file: nothing was saved.
    const QString text = d->database.lastError().text();
    R7LOG(-10) << "End DB transaction failed " << text;
    d->errorText = databaseError(text);
    return false;
}

bool R7ProtMem::rollbackTransaction()
{
    d->inTransaction = false;
    d->broken = false;
    d->indexesDeferred = false;
    d->forget();
    R7LOG(10) << "Rollback DB transaction";
    if (d->database.rollback())
        return true;
    const QString text = d->database.lastError().text();
    R7LOG(-10) << "Rollback DB transaction failed " << text;
    // The failure that led here is what the user must read; SQLite may have
    // rolled back by itself already.
    if (d->errorText.isEmpty())
        d->errorText = databaseError(text);
    return false;
}

bool R7ProtMem::clearAll()
{
    if (!d->isOpen() || !d->writable())
        return false;
    d->forget();
    // The full-text table has external content: its rows go by its own command.
    static const char *const statements[] = {
        "DELETE FROM documents;",
        "DELETE FROM sale;",
        "DELETE FROM paydocs;",
        "DELETE FROM payforms;",
        "INSERT INTO textindex(textindex) VALUES('delete-all');",
    };
    for (const char *statement : statements) {
        QSqlQuery query(d->database);
        if (!query.exec(QString::fromLatin1(statement)))
            return d->fail(query.lastError());
    }
    return true;
}

int R7ProtMem::dbVersion()
{
    return kDbVersion;
}

namespace {

// Why the stored version is unusable: the Polish text, and whether the
// look-up proved the database unusable (no table, no version, a wrong
// version, a file that is no database) or only could not read it now (busy,
// locked by a writer, an I/O error). Usable: an empty text.
R7ProtMem::VersionCheck versionProblem(const QSqlDatabase &database, QString *message)
{
    using Check = R7ProtMem::VersionCheck;
    const QString invalid = tr("Baza danych urządzenia jest nieprawidłowa (%1). Zregeneruj bazę danych.");
    const auto failed = [&](const QSqlError &error) {
        // SQLite's generic error of a statement that cannot be prepared
        // (the table or its column is not there), or a file whose pages are
        // not a database's: either way the table cannot be read.
        if (provesBroken(error) || sqliteCode(error) == SQLITE_ERROR) {
            *message = invalid.arg(tr("brak tabeli parametrów"));
            return Check::Invalid;
        }
        R7LOG(-10) << "Cannot read the database version: " << error.text();
        // SQLite's own words ("database is locked"), without the driver's.
        *message = tr("Nie można teraz odczytać bazy danych urządzenia (%1). Spróbuj ponownie później.")
                       .arg(error.databaseText());
        return Check::Unreadable;
    };
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT value FROM kel WHERE param='dbversion';")))
        return failed(query.lastError());
    if (!query.next()) {
        if (query.lastError().isValid())
            return failed(query.lastError());
        *message = invalid.arg(tr("brak wersji bazy"));
        return Check::Invalid;
    }
    bool isNumber = false;
    const int version = query.value(0).toString().toInt(&isNumber);
    if (!isNumber) {
        *message = invalid.arg(tr("błędna wersja bazy"));
        return Check::Invalid;
    }
    if (version < kDbVersion) {
        *message = tr("Baza danych urządzenia jest w starszej wersji niż wymagana (jest '%1' wymagana '%2'). "
                      "Zregeneruj bazę danych aby załadować urządzenie.")
                       .arg(version)
                       .arg(kDbVersion);
        return Check::Invalid;
    }
    if (version > kDbVersion) {
        *message = tr("Baza danych urządzenia jest w nowszej wersji niż wymagana (jest '%1' wymagana '%2'). Użyj "
                      "nowszej wersji aplikacji lub zregeneruj bazę danych aby załadować urządzenie.")
                       .arg(version)
                       .arg(kDbVersion);
        return Check::Invalid;
    }
    return Check::Usable;
}

} // namespace

bool R7ProtMem::checkDatabaseVersion(const QString &folder, QString *message)
{
    return versionCheck(folder, message) == VersionCheck::Usable;
}

R7ProtMem::VersionCheck R7ProtMem::versionCheck(const QString &folder, QString *message)
{
    QString failure;
    VersionCheck result = VersionCheck::Invalid;
    QString why;
    switch (indexName(QDir(folder).absoluteFilePath(QStringLiteral("documents.db")), &why)) {
    case IndexName::Regular:
    case IndexName::Missing:
        break;
    case IndexName::NotAFile:
        if (message)
            *message = tr("Baza danych urządzenia jest nieprawidłowa (%1). Zregeneruj bazę danych.").arg(why);
        return VersionCheck::Invalid;
    case IndexName::Unreadable:
        if (message)
            *message = tr("Nie można teraz odczytać bazy danych urządzenia (%1). Spróbuj ponownie później.").arg(why);
        return VersionCheck::Unreadable;
    }
    // SQLite also calls a page that one read could not fetch (an I/O error)
    // damaged: a database is called invalid only when a second look agrees.
    for (int attempt = 0; attempt < 2 && result == VersionCheck::Invalid; ++attempt) {
        failure.clear();
        {
            QSqlDatabase database
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kCheckConnection));
            database.setDatabaseName(QDir(folder).absoluteFilePath(QStringLiteral("documents.db")));
            // Read-only: merely looking at a folder must not create a file in it.
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (database.open())
                result = versionProblem(database, &failure);
            else
                failure = tr("Nie można otworzyć bazy danych dla urządzenia. Zregeneruj bazę danych.");
            database.close();
        }
        // Only now, with no handle left, can the connection go without a warning.
        QSqlDatabase::removeDatabase(QLatin1String(kCheckConnection));
    }
    if (result != VersionCheck::Usable && message)
        *message = failure;
    return result;
}

bool R7ProtMem::Private::prepareStatements()
{
    if (statements)
        return true;
    auto prepared = std::make_unique<Statements>(database);
    // Texts of the removals and inserts other programs' indexes were built with.
    const std::pair<QSqlQuery *, const char *> texts[] = {
        {&prepared->removeText,
         "INSERT INTO textindex(textindex,rowid,name) SELECT 'delete',id,name FROM sale WHERE filepath=:id;"},
        {&prepared->removeSale, "DELETE FROM sale WHERE filepath=:id;"},
        {&prepared->removePaydocs,
         "DELETE FROM paydocs WHERE id_document IN (SELECT id FROM documents WHERE filepath=:fil);"},
        {&prepared->removeDocument, "DELETE FROM documents WHERE filepath=:fil;"},
        {&prepared->insertDocument,
         "INSERT INTO documents (volumeno,filepath,docid,cancelled,docnumber,doctype,docdate,fiscalnumber,nip,"
         "totalvalue,sysnum,transactno,cashier,filedate) VALUES (:vol,:fil,:did,:can,:dn,:dt,:dd,:fn,:ni,:tv,:sn,:tn,"
         ":cas,:fild);"},
        {&prepared->selectPayforms, "SELECT id,paytype,payname FROM payforms;"},
        {&prepared->insertPayform, "INSERT INTO payforms(paytype,payname) VALUES (:pt,:pn);"},
        {&prepared->insertPaydoc, "INSERT INTO paydocs(id_document,id_payform) VALUES (:idd,:idp);"},
        {&prepared->insertSale,
         "INSERT INTO sale (docid,filepath,cancelled,storno,doctype,name,vat,value,saledate,docnum,recidx,volid,rate,"
         "fiscalnumber,quantity,quantitydiv,price,jm,quantitynorm)  VALUES  (:ii,:fi,:ca,:st,:dt,:na,:vt,:va,:sd,:dn,"
         ":re,:vo,:ra,:fn,:qt,:qd,:pr,:jm,:qn);"},
        {&prepared->insertText, "INSERT INTO textindex(rowid,name) VALUES (:di,:na);"},
    };
    for (const auto &text : texts) {
        if (!text.first->prepare(QString::fromLatin1(text.second))) {
            const QString error = text.first->lastError().text();
            R7LOG(-10) << "Execute error: " << error;
            errorText = tr("Błąd wykonania zapytania do bazy danych: %1").arg(error);
            return false;
        }
    }
    prepared->selectPayforms.setForwardOnly(true);
    statements = std::move(prepared);
    return true;
}

std::optional<bool> R7ProtMem::Private::mayHoldPath(const QString &filepath)
{
    if (!inTransaction || !transactionBegun)
        return true;
    if (rows == Rows::Unknown) {
        QSqlQuery query(database);
        if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM documents) OR EXISTS (SELECT 1 FROM sale);"))
            || !query.next()) {
            failStatement(query.lastError(), "Execute error: ");
            return std::nullopt;
        }
        rows = query.value(0).toInt() == 0 ? Rows::NoneAtStart : Rows::Some;
    }
    if (rows == Rows::Some)
        return true;
    const quint64 key = (quint64(qHash(filepath, 0)) << 32) | quint64(qHash(filepath, 0x9E3779B9u));
    return !addedPaths.insert(key).second;
}

bool R7ProtMem::AddFile(const QByteArray &data, const QString &filepath, int volume, const QDateTime &filedate,
                        const R7DeviceDescription &description)
{
    if (!d->writable())
        return false;
    d->errorText.clear();
    const std::optional<R7ProtMemRows> rows = R7ProtMemRows::fromFile(data, filepath, volume, filedate, description);
    return rows && AddRows(*rows);
}

bool R7ProtMem::AddFile(const QByteArray &data, const QString &filepath, int volume, qint64 fileSeconds,
                        const R7DeviceDescription &description)
{
    if (!d->writable())
        return false;
    d->errorText.clear();
    const std::optional<R7ProtMemRows> rows
        = R7ProtMemRows::fromFile(data, filepath, volume, fileSeconds, description);
    return rows && AddRows(*rows);
}

bool R7ProtMem::AddRows(const R7ProtMemRows &rows)
{
    if (!d->writable())
        return false;
    d->errorText.clear();
    if (!d->prepareStatements()) {
        d->breakTransaction();
        return false;
    }
    Private::Statements &st = *d->statements;
    const QString &filepath = rows.filepath;

    // Rows of an earlier import of the same path go first, the full-text rows
    // while their sale rows still name them.
    const std::optional<bool> mayHold = d->mayHoldPath(filepath);
    if (!mayHold)
        return false;
    if (*mayHold) {
        st.removeText.bindValue(QStringLiteral(":id"), filepath);
        if (!st.removeText.exec())
            return d->failStatement(st.removeText.lastError(), "Remove failed: ");
        st.removeSale.bindValue(QStringLiteral(":id"), filepath);
        if (!st.removeSale.exec())
            return d->failStatement(st.removeSale.lastError(), "Remove failed: ");
        st.removePaydocs.bindValue(QStringLiteral(":fil"), filepath);
        if (!st.removePaydocs.exec())
            return d->failStatement(st.removePaydocs.lastError(), "Remove failed: ");
        st.removeDocument.bindValue(QStringLiteral(":fil"), filepath);
        if (!st.removeDocument.exec())
            return d->failStatement(st.removeDocument.lastError(), "Remove failed: ");
    }

    // The statement is reused: every row binds every value, NULL where the
    // type has none.
    QSqlQuery &doc = st.insertDocument;
    doc.bindValue(QStringLiteral(":vol"), rows.volume);
    doc.bindValue(QStringLiteral(":fil"), filepath);
    doc.bindValue(QStringLiteral(":did"), rows.docid);
    doc.bindValue(QStringLiteral(":can"), rows.cancelled);
    doc.bindValue(QStringLiteral(":dn"), rows.documentNumber);
    doc.bindValue(QStringLiteral(":dt"), rows.type);
    doc.bindValue(QStringLiteral(":dd"), rows.date);
    doc.bindValue(QStringLiteral(":fn"), rows.fiscalNumber);
    doc.bindValue(QStringLiteral(":ni"), rows.nip);
    doc.bindValue(QStringLiteral(":cas"), rows.cashier);
    doc.bindValue(QStringLiteral(":fild"), rows.fileUtcText);
    doc.bindValue(QStringLiteral(":tv"), rows.total);
    doc.bindValue(QStringLiteral(":sn"), rows.sysnum);
    doc.bindValue(QStringLiteral(":tn"), rows.transactno);
    if (!doc.exec())
        return d->failStatement(doc.lastError(), "Execute error: ");
    // Row ids are bound as signed 64-bit: Qt would bind an unsigned 64-bit value as text.
    const qint64 documentRowId = doc.lastInsertId().toLongLong();
    if (documentRowId <= 0 || (rows.payments.empty() && rows.lines.empty()))
        return true;

    using KnownForm = Private::KnownForm;
    std::vector<KnownForm> selectedForms;
    if (!d->payforms) {
        if (!st.selectPayforms.exec()) {
            st.selectPayforms.finish();
            return d->failStatement(st.selectPayforms.lastError(), "Execute error: ");
        }
        {
            while (st.selectPayforms.next())
                selectedForms.push_back({st.selectPayforms.value(2).toString(), st.selectPayforms.value(1).toInt(),
                                         st.selectPayforms.value(0).toInt()});
        }
        // A step that failed ends the forms early: links made from part of
        // them would be wrong.
        const QSqlError stepError = st.selectPayforms.lastError();
        st.selectPayforms.finish();
        if (stepError.isValid())
            return d->failStatement(stepError, "Execute error: ");
        // Kept for the next documents only inside a transaction, and only
        // when the table could be read.
        if (d->inTransaction && d->transactionBegun && !st.selectPayforms.lastError().isValid())
            d->payforms = std::move(selectedForms);
    }
    std::vector<KnownForm> &knownForms = d->payforms ? *d->payforms : selectedForms;

    // A document links each form once (the table allows no second link):
    // two payments of one form are one link.
    QVarLengthArray<int, 8> linked;
    for (const R7ProtMemRows::Payment &payment : rows.payments) {
        int formId = -1;
        for (const KnownForm &form : knownForms) {
            if (form.type == payment.kind && form.name == payment.name) {
                formId = form.id;
                break;
            }
        }
        if (formId < 0) {
            // The table refuses a form without a name: such a payment stays unlinked.
            if (payment.name.isEmpty())
                continue;
            st.insertPayform.bindValue(QStringLiteral(":pt"), payment.kind);
            st.insertPayform.bindValue(QStringLiteral(":pn"), payment.name);
            if (!st.insertPayform.exec())
                return d->failStatement(st.insertPayform.lastError(), "Execute error: ");
            formId = st.insertPayform.lastInsertId().toInt();
            knownForms.push_back({payment.name, payment.kind, formId});
        }
        if (linked.contains(formId))
            continue;
        linked.append(formId);
        st.insertPaydoc.bindValue(QStringLiteral(":idd"), documentRowId);
        st.insertPaydoc.bindValue(QStringLiteral(":idp"), formId);
        if (!st.insertPaydoc.exec())
            return d->failStatement(st.insertPaydoc.lastError(), "Execute error: ");
    }

    QSqlQuery &sale = st.insertSale;
    for (const R7ProtMemRows::SaleLine &line : rows.lines) {
        sale.bindValue(QStringLiteral(":ii"), documentRowId);
        sale.bindValue(QStringLiteral(":fi"), filepath);
        sale.bindValue(QStringLiteral(":ca"), rows.cancelled);
        sale.bindValue(QStringLiteral(":st"), line.storno);
        sale.bindValue(QStringLiteral(":dt"), rows.type);
        sale.bindValue(QStringLiteral(":na"), line.name);
        sale.bindValue(QStringLiteral(":vt"), line.vat);
        sale.bindValue(QStringLiteral(":va"), line.value);
        sale.bindValue(QStringLiteral(":sd"), rows.saleDate);
        sale.bindValue(QStringLiteral(":dn"), rows.documentNumber);
        sale.bindValue(QStringLiteral(":re"), line.record);
        sale.bindValue(QStringLiteral(":vo"), rows.volume);
        sale.bindValue(QStringLiteral(":ra"), line.rate);
        sale.bindValue(QStringLiteral(":fn"), rows.fiscalNumber);
        sale.bindValue(QStringLiteral(":qt"), line.quantity);
        sale.bindValue(QStringLiteral(":qd"), line.decimals);
        sale.bindValue(QStringLiteral(":pr"), line.price);
        sale.bindValue(QStringLiteral(":jm"), line.unit);
        sale.bindValue(QStringLiteral(":qn"), line.quantityNorm);
        if (!sale.exec())
            return d->failStatement(sale.lastError(), "Sale query execute error: ");
        st.insertText.bindValue(QStringLiteral(":di"), sale.lastInsertId().toLongLong());
        st.insertText.bindValue(QStringLiteral(":na"), line.name);
        if (!st.insertText.exec())
            return d->failStatement(st.insertText.lastError(), "Sale query execute error [2]: ");
    }
    return true;
}

std::vector<int> R7ProtMem::nodatetypes()
{
    return {261, 262, 103, 143};
}

bool R7ProtMem::deferIndexes()
{
    if (!d->isOpen() || !d->inTransaction || d->indexesDeferred)
        return false;
    if (!d->writable())
        return false;
    QSqlQuery query(d->database);
    if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM documents);")) || !query.next())
        return d->fail(query.lastError());
    if (query.value(0).toInt() != 0)
        return false;
    query.finish();
    for (const char *statement : kCreationList) {
        const QString name = deferrableIndex(statement);
        if (name.isEmpty())
            continue;
        if (!query.exec(QStringLiteral("DROP INDEX IF EXISTS %1;").arg(name))) {
            // The transaction holds what was dropped so far: it can only be
            // rolled back.
            d->indexesDeferred = true;
            return d->fail(query.lastError());
        }
    }
    d->indexesDeferred = true;
    R7LOG(10) << "Indexes deferred";
    return true;
}

bool R7ProtMem::createDeferredIndexes()
{
    if (!d->indexesDeferred)
        return true;
    d->indexesDeferred = false;
    for (const char *statement : kCreationList) {
        if (deferrableIndex(statement).isEmpty())
            continue;
        QSqlQuery query(d->database);
        // The schema's own statement: sqlite_master then holds the same text.
        if (!query.exec(QString::fromLatin1(statement)))
            return d->fail(query.lastError());
    }
    return true;
}

bool R7ProtMem::fixTime(const R7DeviceDescription &)
{
    if (!d->writable() || !createDeferredIndexes())
        return false;
    QSqlQuery index(d->database);
    if (!index.exec(QLatin1String(kVolDocIdIndex)))
        return d->fail(index.lastError());

    struct Undated
    {
        int docid;
        int volumeno;
        QString filedate;
    };
    struct Candidate
    {
        int docid;
        QString docdateText;
        QString filedateText;
        QDateTime documentTime;
        QDateTime fileTime;
        qint64 offset;
    };

    const QString list = typeListText();
    // Read the whole list first: the updates below change the very column the
    // list is selected by.
    std::vector<Undated> undated;
    {
        QSqlQuery query(d->database);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT  filepath, docid, docdate, filedate, volumeno FROM documents WHERE "
                                       "doctype in (")
                        + list + QStringLiteral(") AND docdate IS NULL;"))) {
            return d->fail(query.lastError());
        }
        while (query.next())
            undated.push_back({query.value(1).toInt(), query.value(4).toInt(), query.value(3).toString()});
        // A step that failed ends the list early.
        if (query.lastError().isValid())
            return d->fail(query.lastError());
    }

    QSqlQuery neighbours(d->database);
    neighbours.setForwardOnly(true);
    QSqlQuery update(d->database);
    if (!neighbours.prepare(QStringLiteral("SELECT docid, docdate, filedate FROM documents WHERE docid BETWEEN :d1 AND "
                                           ":d2  AND doctype NOT IN (")
                            + list + QStringLiteral(")  AND docdate IS NOT NULL  AND volumeno = :vo;"))) {
        return d->fail(neighbours.lastError());
    }
    if (!update.prepare(QStringLiteral("UPDATE documents SET docdate = :dd WHERE docid = :do AND volumeno = :vo;"))) {
        return d->fail(update.lastError());
    }

    std::vector<Candidate> candidates;
    for (const Undated &row : undated) {
        R7LOG(16) << "Id= " << row.docid << " file " << row.filedate;
        neighbours.bindValue(QStringLiteral(":d1"), row.docid - 10);
        neighbours.bindValue(QStringLiteral(":d2"), row.docid + 10);
        neighbours.bindValue(QStringLiteral(":vo"), row.volumeno);
        if (!neighbours.exec()) {
            return d->fail(neighbours.lastError());
        }
        candidates.clear();
        while (neighbours.next()) {
            Candidate candidate;
            candidate.docid = neighbours.value(0).toInt();
            if (candidate.docid == row.docid)
                continue;
            candidate.docdateText = neighbours.value(1).toString();
            candidate.filedateText = neighbours.value(2).toString();
            candidate.documentTime = naiveDateTime(candidate.docdateText);
            candidate.fileTime = naiveDateTime(candidate.filedateText);
            // A neighbour whose texts are not dates cannot tell an offset.
            if (!candidate.documentTime.isValid() || !candidate.fileTime.isValid())
                continue;
            candidate.offset = candidate.fileTime.msecsTo(candidate.documentTime);
            R7LOG(16) << "Id= " << candidate.docid << " doc " << candidate.docdateText << " file "
                      << candidate.filedateText;
            candidates.push_back(std::move(candidate));
        }
        if (neighbours.lastError().isValid())
            return d->fail(neighbours.lastError());
        neighbours.finish();
        R7LOG(10) << "Found " << candidates.size() << " candidates ";

        QString newDate = row.filedate;
        const QDateTime reference = naiveDateTime(row.filedate);
        if (candidates.empty() || !reference.isValid()) {
            R7LOG(-10) << "Using filedate as a backup for: " << row.docid;
        } else {
            const int undatedId = row.docid;
            std::stable_sort(candidates.begin(), candidates.end(), [undatedId](const Candidate &a, const Candidate &b) {
                return std::abs(qint64(a.docid) - undatedId) < std::abs(qint64(b.docid) - undatedId);
            });
            const Candidate *chosen = &candidates.front();
            qint64 distance = reference.msecsTo(chosen->fileTime);
            qint64 maxOffset = 0;
            for (const Candidate &candidate : candidates) {
                maxOffset = std::max(maxOffset, std::abs(candidate.offset));
                const qint64 candidateDistance = reference.msecsTo(candidate.fileTime);
                if (std::abs(candidateDistance) < std::abs(distance)) {
                    chosen = &candidate;
                    distance = candidateDistance;
                }
            }
            if (maxOffset < kMaxTrustedOffsetMs) {
                R7LOG(10) << "Found candidate with docid = " << chosen->docid
                          << " with offset = " << reference.msecsTo(chosen->fileTime)
                          << " and zone offset = " << chosen->offset;
                R7LOG(10) << "Adding: " << chosen->offset << " msecs";
                newDate = naiveText(reference.addMSecs(chosen->offset));
            } else {
                R7LOG(-10) << "Maxoffset too large (copied files) [" << maxOffset / 1000
                           << "], Using filedate as a backup for: " << row.docid;
            }
        }

        if (!d->writable())
            return false;
        update.bindValue(QStringLiteral(":dd"), newDate);
        update.bindValue(QStringLiteral(":do"), row.docid);
        update.bindValue(QStringLiteral(":vo"), row.volumeno);
        if (!update.exec()) {
            return d->fail(update.lastError());
        }
    }
    R7LOG(10) << "Found " << undated.size() << " files to fix date ";
    return true;
}

bool R7ProtMem::queryContent(R7QResult &result)
{
    QSqlQuery query(d->database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT volumeno,count(*) as cnt FROM documents GROUP BY volumeno;"))) {
        R7LOG(-10) << "Query failed: " << query.lastError().text();
        return false;
    }
    result.volumes.clear();
    while (query.next()) {
        if (query.value(QStringLiteral("cnt")).toInt() > 1)
            result.volumes.insert(query.value(QStringLiteral("volumeno")).toInt());
    }
    return true;
}

bool R7ProtMem::setParam(const QString &name, const QString &value)
{
    if (!d->isOpen() || !d->writable())
        return false;
    for (const QString &statement :
         { QStringLiteral("DELETE FROM kel WHERE param=:p;"), QStringLiteral("INSERT INTO kel(param,value) VALUES (:p,:v);") }) {
        QSqlQuery query(d->database);
        query.prepare(statement);
        query.bindValue(QStringLiteral(":p"), name);
        if (statement.contains(QLatin1String(":v")))
            query.bindValue(QStringLiteral(":v"), value);
        if (!query.exec())
            return d->fail(query.lastError());
    }
    return true;
}

namespace {

R7ProtMem::ParamRead readParamOnce(const QString &path, const QString &name, QString *value, QString *error)
{
    using ParamRead = R7ProtMem::ParamRead;
    value->clear();
    error->clear();
    ParamRead result = ParamRead::Unreadable;
    const QString connection = QUuid::createUuid().toString();
    {
        // Read and write: only a connection that may write rolls back what a
        // killed writer left in the file; nothing is written otherwise.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(path);
        const auto failed = [&](const QSqlError &why) {
            *error = why.text();
            return provesBroken(why) ? ParamRead::Broken : ParamRead::Unreadable;
        };
        if (!database.open()) {
            result = failed(database.lastError());
        } else {
            QSqlQuery query(database);
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='kel';"))) {
                result = failed(query.lastError());
            } else if (!query.next()) {
                result = query.lastError().isValid() ? failed(query.lastError()) : ParamRead::Absent;
            } else {
                query.finish();
                query.prepare(QStringLiteral("SELECT value FROM kel WHERE param=:p ORDER BY id DESC LIMIT 1;"));
                query.bindValue(QStringLiteral(":p"), name);
                if (!query.exec()) {
                    result = failed(query.lastError());
                } else if (!query.next()) {
                    result = query.lastError().isValid() ? failed(query.lastError()) : ParamRead::Absent;
                } else {
                    *value = query.value(0).toString();
                    result = ParamRead::Found;
                }
            }
            query.finish();
            database.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

} // namespace

R7ProtMem::ParamRead R7ProtMem::readCommittedParam(const QString &folder, const QString &name, QString *value,
                                                   QString *error)
{
    value->clear();
    error->clear();
    const QString path = QDir(folder).absoluteFilePath(QStringLiteral("documents.db"));
    switch (indexName(path, error)) {
    case IndexName::Regular:
        break;
    case IndexName::Missing:
        // Opening a missing file would make one.
        return ParamRead::Absent;
    case IndexName::NotAFile:
        return ParamRead::Broken;
    case IndexName::Unreadable:
        return ParamRead::Unreadable;
    }
    const ParamRead first = readParamOnce(path, name, value, error);
    if (first != ParamRead::Broken)
        return first;
    // SQLite also calls a page that one read could not fetch (an I/O error)
    // damaged: only damage that a fresh connection reads again is damage.
    R7LOG(-10) << "The index " << path << " reads as damaged (" << *error << "); reading it again";
    return readParamOnce(path, name, value, error);
}

QString R7ProtMem::param(const QString &name)
{
    if (!d->isOpen())
        return QString();
    QSqlQuery query(d->database);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT value FROM kel WHERE param=:p ORDER BY id DESC LIMIT 1;"));
    query.bindValue(QStringLiteral(":p"), name);
    if (!query.exec() || !query.next())
        return QString();
    return query.value(0).toString();
}

qint64 R7ProtMem::documentPathCount()
{
    // Inside a failed transaction the count would be of the committed file.
    if (!d->isOpen() || !d->writable())
        return -1;
    QSqlQuery query(d->database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT COUNT(DISTINCT filepath) FROM documents;")) || !query.next()) {
        d->failRead(query.lastError());
        return -1;
    }
    return query.value(0).toLongLong();
}

bool R7ProtMem::documentPaths(QSet<QString> *paths)
{
    paths->clear();
    if (!d->isOpen() || !d->writable())
        return false;
    QSqlQuery query(d->database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT DISTINCT filepath FROM documents;")))
        return d->failRead(query.lastError());
    while (query.next())
        paths->insert(query.value(0).toString());
    // A step that failed ends the rows early.
    if (query.lastError().isValid()) {
        paths->clear();
        return d->failRead(query.lastError());
    }
    return true;
}

namespace {

bool matchesPath(QRegularExpression &expression, const char *pattern, const QString &path)
{
    if (expression.pattern().isEmpty()) {
        expression.setPattern(QString::fromLatin1(pattern));
        expression.setPatternOptions(QRegularExpression::ExtendedPatternSyntaxOption);
        expression.optimize();
    }
    return expression.match(path).hasMatch();
}

} // namespace

bool R7ProtMem::validatePMFilePath(const QString &path)
{
    return matchesPath(d->docPathExpression, "^([0-9]+/)?EJ0/DOC/[0-9]/[0-9]{2}/[0-9]{2}/[0-9]+\\.BIN", path);
}

bool R7ProtMem::validatePMKeyFilePath(const QString &path)
{
    return matchesPath(d->keyPathExpression, "^([0-9]+/)?EJ0/KEY\\.(DER|SIG)", path);
}

bool R7ProtMem::validatePMMediumFilePath(const QString &path)
{
    return matchesPath(d->mediumPathExpression, "^([0-9]+/)?EJ0/(MEDIUM|TRAVEK)\\.DAT", path);
}
