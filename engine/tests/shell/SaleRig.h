#pragma once

#include "MainWindowRig.h"

#include <QString>
#include <QStringList>
#include <QVector>

class SaleItemListModel;

// What the sale-line page's tests and the benchmark share: the small
// fixture with sale lines, the statements of the page's former form (the
// reference the project's statements are proven against), and the names of
// the sale result's columns as the sqlite3 tool reports them.
namespace saletest {

// One sale line of the small fixture, on document `doc` (1-based index into
// mwtest::smallDocuments(), which is also the document's row id).
struct Line
{
    int doc;
    bool storno;
    int vat;
    qint64 value;
    const char *name;
    qint64 quantity;
    int quantitydiv;
    qint64 price;
};
const QVector<Line> &lines();

// The small fixture of mwtest plus the lines, the full-text index rebuilt.
bool writeSaleFixture(const QString &folder);
// Runs "DROP TABLE <table>;" on the file with the sqlite3 tool.
bool dropTable(const QString &file, const QString &table);

// The window's sale-line source model.
SaleItemListModel *saleModel(const MainWindow &window);
// Ticks "Tryb analizy sprzedaży" (the open device's page) and waits until the
// bounds and payment forms are in (the waiting dialog hidden); false when the
// action is disabled or the page did not open.
bool enterSaleMode(MainWindow &window, int timeoutMs = 60000);
// Clicks "Filtruj" and waits for the complete result; false on a time-out.
bool filterSale(MainWindow &window, int timeoutMs = 60000);
// Waits for the sale result that is running to complete.
bool waitForSale(MainWindow &window, int timeoutMs = 60000);

// The result's column names as the tool names them, in R7ListColumns::Sale order.
QStringList resultNames();

// The former form: with payment forms, the statements that make "tempdocs"
// (to run on a copy), then the list statement reading it; the payment names
// by the grouped join SUB1; no row limit. `where` names `documents` as the
// project's filter does; it is rewritten to the statement's table.
QString referenceTempdocs(const QString &payformIds);
QString referenceStatement(const QString &where, const QString &payformIds, int column, int order, bool fullText);
// The former bounds statement: one aggregate over every receipt and invoice.
QString referenceBounds();

} // namespace saletest
