/*
 * Prepares a small database with known sale lines, drives the sale page of a real main window, and
 * writes the SQL text that results are compared against. The fixture writer puts the documents in
 * first and then joins each line to its document by position. The page helpers find widgets by
 * object name and wait on the model's finished signal, so the page has to be entered before a
 * filter is clicked. The reference statement and the statements that make tempdocs belong
 * together: once payment form ids are given, the list reads tempdocs, which must already exist.
 */
#include "SaleRig.h"

#include "ListStatements.h"
#include "MainWindow.h"
#include "SaleItemListModel.h"
#include "WaiterDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QElapsedTimer>

namespace saletest {

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. The order matters, because the fixture numbers the records in this order.
const QVector<Line> &lines()
{
    // Documents 2 (volume 0), 3, 4 (cancelled), 5 (invoice), 17, 18
    // (cancelled invoice); storno and cancelled in all four combinations,
    // VAT -1 and 0-6, values 115 and 1250, awkward names.
    static const QVector<Line> all = {
        {2, false, 0, 1250, "Chleb żytni", 1000, 3, 1250},
        {3, false, 1, 115, "Masło EXTRA 82%", 1500, 3, 115},
        {3, true, 2, 1250, "  Woda-źródlana 1.5l ", 123456, 5, 1012},
        {4, false, 3, 115, "Kawa/Ziarnista", 1000, 3, 115},
        {4, true, 4, 500, "kawa_mielona", 2000, 3, 250},
        {5, false, 5, 1250, "ŁOSOŚ wędzony", 1000, 3, 1250},
        {5, false, 6, 999, "Żurek", 1000, 3, 999},
        {17, false, -1, 115, "Pączek z różą", 1000, 3, 115},
        {17, false, 0, 2000, "TOWAR testowy", 4000, 3, 500},
        {17, true, 1, 300, "towar_b", 1000, 3, 300},
        {18, false, 2, 50000, "Towar-C.D", 1000, 3, 50000},
        {18, true, 3, 1250, "łódka 100%", 1000, 3, 1250},
    };
    return all;
}

namespace {

// Renders a value as an SQL literal for the script. Text is quoted with inner quotes doubled, so
// O'Neil becomes 'O''Neil'. Whatever is neither null nor a string is written as a whole number, so
// a value of another kind has to be turned into text first.
QString literal(const QVariant &value)
{
    // The null test comes before the type test because a null variant can still carry the type
    // String and would then be written as ''.
    if (value.isNull())
        return QStringLiteral("NULL");
    if (value.type() == QVariant::String)
        return QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    return QString::number(value.toLongLong());
}

} // namespace

// Writes the base fixture first, since the lines copy their document's fields and go into its
// existing sale table. All inserts and the index rebuild share one transaction in one run of the
// tool, and an empty error text counts as success.
bool writeSaleFixture(const QString &folder)
{
    if (!mwtest::writeSmallFixture(folder))
        return false;
    const QVector<testkit::IndexDocument> docs = mwtest::smallDocuments();
    QString script = QStringLiteral("BEGIN;\n");
    int recidx = 0;
    for (const Line &line : lines()) {
        // The line's document number is 1-based while the vector is 0-based: document 2 is
        // docs.at(1).
        const testkit::IndexDocument &d = docs.at(line.doc - 1);
        // The values must stay in the order of the column list below. The counter is raised before
        // 1 is added, so the first line gets recidx 2 and the twelfth 13. The quantity is used
        // twice, for quantity and for quantitynorm.
        const QVariantList values = {line.doc, d.cancelled ? 1 : 0, line.storno ? 1 : 0, d.doctype, d.docnumber,
                                     d.fiscalnumber, line.vat, line.value, d.docdate, ++recidx + 1, d.volume,
                                     QString::fromUtf8(line.name), d.filepath, line.quantity, line.quantitydiv,
                                     line.price, QStringLiteral("szt"), line.quantity};
        QStringList texts;
        for (const QVariant &v : values)
            texts << literal(v);
        // The joined values go in with a single arg() call, because a further one would search the
        // inserted names, some of which contain a percent sign, for place markers.
        script += QStringLiteral("INSERT INTO sale (docid,cancelled,storno,doctype,docnum,fiscalnumber,vat,value,"
                                 "saledate,recidx,volid,name,filepath,quantity,quantitydiv,price,jm,quantitynorm) "
                                 "VALUES (%1);\n")
                      .arg(texts.join(QLatin1Char(',')));
    }
    // The rebuild has to follow the last insert, as it fills the index from the rows that exist at
    // that moment.
    script += QStringLiteral("INSERT INTO textindex(textindex) VALUES('rebuild');\nCOMMIT;\n");
    QString error;
    mwtest::sqliteText(folder + QStringLiteral("/documents.db"), script, &error);
    return error.isEmpty();
}

// The statement has no IF EXISTS, so a missing table is an SQL error and not a silent success. The
// name is inserted unquoted and must be a plain identifier.
bool dropTable(const QString &file, const QString &table)
{
    QString error;
    mwtest::sqliteText(file, QStringLiteral("DROP TABLE %1;\n").arg(table), &error);
    return error.isEmpty();
}

SaleItemListModel *saleModel(const MainWindow &window)
{
    return window.findChild<SaleItemListModel *>();
}

bool enterSaleMode(MainWindow &window, int timeoutMs)
{
    auto *action = window.findChild<QAction *>(QStringLiteral("actionTryb_analizy_sprzeda_y"));
    auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("m_stack"));
    if (!action || !stack || !action->isEnabled())
        return false;
    // Triggering a checked action would switch the mode off again, so a window already in sale
    // mode is left as it is.
    if (!action->isChecked())
        action->trigger();
    QElapsedTimer clock;
    clock.start();
    // Polls every 10 ms, and qWait keeps the event loop running so that the work behind the waiter
    // can finish. The return line tests the waiter again, which turns a time-out into false.
    while (window.m_waiter && window.m_waiter->isVisible() && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return stack->currentIndex() == 1 && !(window.m_waiter && window.m_waiter->isVisible());
}

bool waitForSale(MainWindow &window, int timeoutMs)
{
    SaleItemListModel *model = saleModel(window);
    if (!model)
        return false;
    // A result that is already complete sends no further signal, so waiting for one would only run
    // into the time-out.
    if (!model->isFetching())
        return true;
    QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
    return finished.wait(timeoutMs);
}

bool filterSale(MainWindow &window, int timeoutMs)
{
    auto *button = window.findChild<QAbstractButton *>(QStringLiteral("m_saleFilter"));
    SaleItemListModel *model = saleModel(window);
    if (!button || !model)
        return false;
    // The spy must exist before the click, since the signal may come while click() is still
    // running. For the same reason the count is read first: wait() reports only signals that
    // arrive after it starts.
    QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
    button->click();
    return finished.count() > 0 || finished.wait(timeoutMs);
}

QStringList resultNames()
{
    QStringList names;
    // Keeps what follows the last point, so "sale.vat" gives "vat"; a name without a point stays
    // whole.
    for (const QString &field : ListStatements::saleFields())
        names << field.section(QLatin1Char('.'), -1);
    return names;
}

// The ids are a comma-separated list placed inside IN (...). DISTINCT keeps a document paid with
// two of the chosen forms from appearing twice in tempdocs, which would double its sale lines.
QString referenceTempdocs(const QString &payformIds)
{
    return QStringLiteral("DROP TABLE IF EXISTS tempdocs;\nCREATE TABLE tempdocs AS SELECT documents.id,nip,cashier,"
                          "documents.docdate FROM documents JOIN (SELECT DISTINCT id_document FROM paydocs WHERE "
                          "id_payform IN (%1)) AS PP WHERE (documents.id=PP.id_document);\n")
        .arg(payformIds);
}

// Builds the list statement over documents, or over tempdocs when payment form ids are given;
// "documents.nip" in the filter or sort then becomes "tempdocs.nip".
QString referenceStatement(const QString &where, const QString &payformIds, int column, int order, bool fullText)
{
    const QString table = payformIds.isEmpty() ? QStringLiteral("documents") : QStringLiteral("tempdocs");
    QString conditions = where;
    conditions.replace(QStringLiteral("documents."), table + QLatin1Char('.'));
    QString sort = ListStatements::saleSortText(column, order);
    sort.replace(QStringLiteral("documents."), table + QLatin1Char('.'));
    // For column 11 the first seven characters of the sort text, the length of "payform", give way
    // to the joined column; the rest of the text is kept.
    if (column == 11)
        sort.replace(0, 7, QStringLiteral("SUB1.payform"));
    // Grouping gives one row per document, so the join cannot multiply sale lines. The outer join
    // keeps lines of documents without payments, with a null payform.
    const QString sub1 = QStringLiteral("LEFT OUTER JOIN (SELECT id_document,group_concat(payname,\",\") as payform "
                                        "FROM paydocs JOIN payforms ON paydocs.id_payform=payforms.id GROUP BY "
                                        "paydocs.id_document) as SUB1 ON sale.docid=SUB1.id_document ");
    const QString select = QStringLiteral(
        "SELECT sale.saledate,sale.docnum,sale.doctype,sale.vat,sale.value,sale.name,sale.cancelled,sale.storno,"
        "sale.volid,sale.recidx,sale.filepath,sale.fiscalnumber,sale.quantity,sale.quantitydiv,sale.price,sale.jm,"
        "sale.quantitynorm,%1.nip,%1.cashier,SUB1.payform,%1.docdate ");
    QString sql = fullText ? select + QStringLiteral("FROM textindex JOIN sale ON (textindex.rowid=sale.id) JOIN %1 "
                                                     "ON (%1.id=sale.docid) ")
                           : select + QStringLiteral("FROM sale JOIN %1 ON (%1.id=sale.docid)");
    // The table name is filled in before the conditions are appended, because a LIKE pattern in
    // them may contain percent signs that arg() would take for place markers.
    sql = sql.arg(table) + sub1;
    if (!conditions.isEmpty())
        sql += QStringLiteral("WHERE ") + conditions + QLatin1Char(' ');
    return sql + QStringLiteral("ORDER BY ") + sort + QLatin1Char(';');
}

// The aggregate has no GROUP BY, so it gives exactly one row even when no document matches; its
// columns are then null.
QString referenceBounds()
{
    return QStringLiteral("SELECT min(docnumber) as mind,max(docnumber) as maxd,max(fiscalnumber) as maxf,"
                          "min(fiscalnumber) as minf,min(datetime(docdate)) as mindate,max(datetime(docdate)) as "
                          "maxdate FROM documents WHERE doctype==257 OR doctype==258;");
}

} // namespace saletest
