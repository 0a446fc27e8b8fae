/*
 * Supplies main window tests with device rows, a small document index and an independent SQL
 * reader. openDevice() appends a row, makes it current and waits for the documents model to finish
 * its query. writeSmallFixture() writes the documents of smallDocuments() and then renumbers their
 * payment forms through the sqlite3 tool. That tool sits behind the SQL helpers: sqliteRows()
 * turns its JSON output into arrays, and compareWithAggregate() uses both the rows and the text of
 * the query plan.
 */
#include "MainWindowRig.h"

#include "DocItemlistModel.h"
#include "MainWindow.h"
#include "Process.h"

#include <QSignalSpy>
#include <QTest>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>

namespace mwtest {

int addDeviceRow(QTableWidget *devices, const DeviceRow &row)
{
    const int index = devices->rowCount();
    // The index stays valid for the items below as long as the table does not sort itself; with
    // sorting on, setting an item could move the row.
    devices->insertRow(index);
    auto *first = new QTableWidgetItem(row.uniq);
    first->setData(Qt::UserRole, row.folder);
    first->setData(Qt::UserRole + 1, row.displayName);
    first->setData(Qt::UserRole + 2, row.type);
    devices->setItem(index, 0, first);
    auto *fiscal = new QTableWidgetItem;
    fiscal->setData(Qt::UserRole, row.fiscalData);
    devices->setItem(index, 1, fiscal);
    auto *journal = new QTableWidgetItem;
    journal->setData(Qt::UserRole, row.journalData);
    devices->setItem(index, 2, journal);
    devices->setItem(index, 3, new QTableWidgetItem(row.displayName));
    devices->setItem(index, 4, new QTableWidgetItem(QStringLiteral("127.0.0.1:6001")));
    devices->setItem(index, 5, new QTableWidgetItem(QStringLiteral("2024-03-01 12:00")));
    return index;
}

DocItemlistModel *documentsModel(const MainWindow &window)
{
    return window.findChild<DocItemlistModel *>();
}

bool waitForDocuments(MainWindow &window, int timeoutMs)
{
    DocItemlistModel *model = documentsModel(window);
    if (!model)
        return false;
    // With nothing running there is no signal left to come, and a spy created now would wait out
    // the whole time limit.
    if (!model->isFetching())
        return true;
    QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
    return finished.wait(timeoutMs);
}

bool openDevice(MainWindow &window, const DeviceRow &row, int timeoutMs)
{
    auto *devices = window.findChild<QTableWidget *>(QStringLiteral("m_devices"));
    DocItemlistModel *model = documentsModel(window);
    if (!devices || !model)
        return false;
    const int index = addDeviceRow(devices, row);
    devices->setCurrentCell(index, 0);
    // The spy is connected before changeDevice() starts the query, so an early signal is not lost.
    QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
    window.changeDevice();
    // QSignalSpy::wait() waits for a further emission, so it is called just while a fetch is still
    // running; a query that already ended would otherwise look like a time-out.
    return model->isFetching() ? finished.wait(timeoutMs) : true;
}

const QVector<DeviceType> &deviceTypes()
{
    // Flags as the built-in catalogue has them; none of its models keeps
    // reduced tickets (the rules' tables cover that bit directly).
    static const QVector<DeviceType> types = {
        {"layout0", 0, 0, false, false, false},        // 0x80000
        {"layout0-plain", 4, 0, false, false, false},  // 0
        {"layout1", 104, 1, true, false, false},       // 0x3d000
        {"layout1-cash9", 102, 1, true, true, false},  // 0x53d000
        {"layout2", 200, 2, true, true, false},        // 0x33c000
    };
    return types;
}

// An unknown tag gives 0, which is also the type of "layout0".
quint32 deviceType(const char *tag)
{
    for (const DeviceType &type : deviceTypes()) {
        if (qstrcmp(type.tag, tag) == 0)
            return type.type;
    }
    return 0;
}

namespace {

testkit::IndexDocument doc(int docid, int type, const char *date, QVariant number = {}, QVariant fiscal = {},
                           QVariant total = {})
{
    testkit::IndexDocument d;
    d.docid = docid;
    // The id is padded to six digits: 5 becomes "docs/000005.bin".
    d.filepath = QStringLiteral("docs/%1.bin").arg(docid, 6, 10, QLatin1Char('0'));
    d.doctype = type;
    // A null date leaves both date fields as null strings; numbers not passed stay invalid
    // variants.
    d.docdate = date ? QString::fromLatin1(date) : QString();
    d.filedate = d.docdate;
    d.docnumber = number;
    d.fiscalnumber = fiscal;
    d.totalvalue = total;
    return d;
}

const QPair<int, QString> kCash {0, QStringLiteral("GOTÓWKA")};
const QPair<int, QString> kCard {7, QStringLiteral("KARTA")};
// Same name as kCash but another kind, so code that tells forms apart by name alone gives a
// different result from code that goes by kind.
const QPair<int, QString> kCash9 {9, QStringLiteral("GOTÓWKA")};

} // namespace

// The order matters: writeSmallFixture() relies on the payment forms first appearing as kCash
// (document 2), kCard (document 3) and kCash9 (document 5).
QVector<testkit::IndexDocument> smallDocuments()
{
    QVector<testkit::IndexDocument> docs;
    // Non-fiscal volume first: a printout and a receipt.
    auto d = doc(1, 259, "2024-02-28 09:00:00", 17);
    d.volume = 0;
    d.sysnum = QStringLiteral("SYS-1");
    docs << d;
    d = doc(2, 258, "2024-02-28 09:05:00", QVariant(), 5, 1000);
    d.volume = 0;
    d.payments = {kCash};
    docs << d;
    // The fiscal volume.
    d = doc(3, 258, "2024-03-01 08:00:00", 1, 100, 29);
    d.payments = {kCash, kCard};
    d.cashier = QStringLiteral("Łucja Żak");
    docs << d;
    d = doc(4, 258, "2024-03-01 12:30:00", 2, 101, 115);
    d.cancelled = true;
    d.payments = {kCard};
    d.cashier = QStringLiteral("Jan");
    docs << d;
    d = doc(5, 257, "2024-03-01 23:10:00", 3, 102, 115);
    d.nip = QStringLiteral("PL5260001246");
    d.payments = {kCash9};
    d.transactno = QStringLiteral("T-77");
    d.sysnum = QStringLiteral("SYS-2");
    docs << d;
    // The last second of a day, followed by the first second of the next one, to exercise the
    // edges of date ranges.
    d = doc(6, 256, "2024-03-01 23:59:59", 4, 103, 144);
    docs << d;
    d = doc(7, 1, "2024-03-02 00:00:00", 5);
    docs << d;
    d = doc(8, 2, "2024-03-02 05:00:00");
    docs << d;
    d = doc(9, 15, "2024-03-02 06:30:00");
    docs << d;
    d = doc(10, 26, "2024-03-02 07:00:00");
    docs << d;
    d = doc(11, 100, "2024-03-02 07:30:00", 6);
    docs << d;
    d = doc(12, 103, "2024-03-02 08:00:00", 7);
    docs << d;
    d = doc(13, 143, "2024-03-02 08:30:00", 8);
    docs << d;
    // The total here is a real zero, unlike the documents around it that have none.
    d = doc(14, 260, "2024-03-02 09:00:00", 9, 104, 0);
    docs << d;
    // The one document without a date.
    d = doc(15, 261, nullptr, 10);
    docs << d;
    d = doc(16, 262, "2024-03-03 22:30:00", 11);
    docs << d;
    d = doc(17, 258, "2024-03-03 22:45:00", 12, 105, 2999);
    // The same two forms as document 3 in reverse order.
    d.payments = {kCard, kCash};
    d.cashier = QStringLiteral("Łucja Żak");
    d.sysnum = QStringLiteral("SYS-3");
    d.transactno = QStringLiteral("T-78");
    docs << d;
    d = doc(18, 257, "2024-03-04 10:00:00", 13, 106, 50000);
    d.nip = QStringLiteral("1234563218");
    d.cancelled = true;
    d.payments = {kCash};
    docs << d;
    return docs;
}

// Fails if either the index or the renumbering fails. The map keeps form 1 and moves 2 to 4 and 3
// to 9, which leaves gaps between the ids.
bool writeSmallFixture(const QString &folder)
{
    if (!testkit::writeDocumentIndex(folder, smallDocuments()))
        return false;
    // Forms are first met as GOTÓWKA (1), KARTA (2), GOTÓWKA kind 9 (3).
    return remapPayformIds(folder + QStringLiteral("/documents.db"), {{1, 1}, {2, 4}, {3, 9}});
}

bool remapPayformIds(const QString &file, const QMap<int, int> &ids)
{
    // The tool runs with -bail, so an error stops it before COMMIT and the file keeps its old ids.
    QString script = QStringLiteral("BEGIN;\n");
    for (auto it = ids.constBegin(); it != ids.constEnd(); ++it) {
        // Ids move in two steps through a range above 100000, so a new id cannot clash with an old
        // one still waiting: 2 becomes 100004 and then 4, and even a swap of two ids works.
        // Existing and new ids must therefore stay at or below 100000, as the last step shifts
        // back everything above it.
        script += QStringLiteral("UPDATE payforms SET id=%1 WHERE id=%2;\n").arg(it.value() + 100000).arg(it.key());
        script += QStringLiteral("UPDATE paydocs SET id_payform=%1 WHERE id_payform=%2;\n")
                      .arg(it.value() + 100000)
                      .arg(it.key());
    }
    script += QStringLiteral("UPDATE payforms SET id=id-100000 WHERE id>100000;\n"
                             "UPDATE paydocs SET id_payform=id_payform-100000 WHERE id_payform>100000;\nCOMMIT;\n");
    QString error;
    sqliteText(file, script, &error);
    return error.isEmpty();
}

namespace {

// A literal the tool's ".param set" takes whatever the text holds.
QString paramLiteral(const QVariant &value)
{
    // Checked first, because a null variant can still carry a type and would otherwise become 0 or
    // an empty text.
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.type()) {
    case QVariant::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QVariant::Int:
    case QVariant::LongLong:
    case QVariant::UInt:
    case QVariant::ULongLong:
        return QString::number(value.toLongLong());
    case QVariant::DateTime:
        return QStringLiteral("'%1'").arg(value.toDateTime().toString(Qt::ISODateWithMs));
    default:
        // Hex digits keep quotes, spaces and line breaks in the value from ending the dot command
        // early: "Jan" becomes CAST(X'4a616e' AS TEXT). Types not listed above, such as double,
        // also end up here and are bound as text.
        return QStringLiteral("\"CAST(X'%1' AS TEXT)\"")
            .arg(QString::fromLatin1(value.toString().toUtf8().toHex()));
    }
}

} // namespace

QString sqliteText(const QString &file, const QString &script, QString *error)
{
    const testkit::ProcessResult r
        = testkit::runProcess(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file}, script.toUtf8());
    // Text on stderr counts as an error even with exit code 0. The output is returned either way.
    if (error)
        *error = r.exitCode == 0 && r.err.isEmpty() ? QString() : QString::fromUtf8(r.err);
    return QString::fromUtf8(r.out);
}

void compareWithAggregate(const QString &file, const QString &indexed, const QString &aggregate,
                          const QStringList &fields, int searches, const QString &shunned)
{
    // The QtTest macros return from this function alone, so the caller carries on after a failure
    // unless it checks for one.
    QString error;
    const QJsonArray ours = sqliteRows(file, indexed, {}, fields, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonArray theirs = sqliteRows(file, aggregate, {}, fields, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ours, theirs);
    QCOMPARE(ours.size(), 1);
    // The prefix explains just the statement it stands before, so the indexed text must be a
    // single statement.
    const QString plan = sqliteText(file, QStringLiteral("EXPLAIN QUERY PLAN ") + indexed + QLatin1Char('\n'));
    QVERIFY2(!plan.contains(QStringLiteral("SCAN documents")), qPrintable(plan));
    QVERIFY2(shunned.isEmpty() || !plan.contains(shunned), qPrintable(plan));
    // The count matches the tool's own plan wording, one such line for each indexed sub-select.
    QCOMPARE(plan.count(QStringLiteral("SEARCH documents USING")), searches);
}

QJsonArray sqliteRows(const QString &file, const QString &sql, const QVariantMap &binds, const QStringList &fields,
                      QString *error)
{
    QString script = QStringLiteral(".mode json\n.param init\n");
    // The keys are inserted as they are, so they must carry the prefix used in the statement, such
    // as a colon.
    for (auto it = binds.constBegin(); it != binds.constEnd(); ++it)
        script += QStringLiteral(".param set %1 %2\n").arg(it.key(), paramLiteral(it.value()));
    script += sql + QLatin1Char('\n');
    const QString out = sqliteText(file, script, error);
    // A query without rows prints nothing, which parses to an empty array; unparsable output ends
    // the same way, so check the error as well.
    const QJsonArray objects = QJsonDocument::fromJson(out.toUtf8()).array();
    QJsonArray rows;
    for (const QJsonValue &object : objects) {
        QJsonArray row;
        // QJsonObject sorts its keys, so the caller's field list is what fixes the order of the
        // values.
        for (const QString &field : fields)
            row.append(object.toObject().value(field));
        rows.append(row);
    }
    return rows;
}

QString sha256(const QString &file)
{
    const testkit::ProcessResult r = testkit::runProcess(QStringLiteral("sha256sum"), {file});
    // sha256sum prints 64 hex digits before the file name; a file it cannot read gives an empty
    // string.
    return QString::fromLatin1(r.out.left(64));
}

} // namespace mwtest
