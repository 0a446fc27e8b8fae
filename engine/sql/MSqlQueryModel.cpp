/*
 * Shows the rows of a query as a table and keeps the views in step while rows are still arriving.
 * A query is taken over by adopt, which owns and connects it; its signals, or a direct call for a
 * finished query, lead to showRowsOf. That either swaps in the query's row store with a model
 * reset or announces rows added to the store already shown. The old store stays on display until
 * the new query has something to show, so a failed query does not blank the table.
 */
#include "MSqlQueryModel.h"

#include "MSqlQuery.h"
#include "MSqlRows_p.h"

#include <QBrush>
#include <QMap>
#include <QPointer>
#include <QStringList>

struct MSqlQueryModel::Private
{
    QStringList labels;
    QMap<int, QBrush> brushes;
    MSqlQuery *query = nullptr;
    std::shared_ptr<const MSqlRowSet> rows = std::make_shared<MSqlRowSet>();
    // The store is shared with the query and grows before the views are told, so the row count
    // comes from here and not from the store.
    int visibleRows = 0;     // rows announced to the views so far
    bool fetching = false;   // the query handed over has not finished
    bool queryShown = false; // the current query's rows have replaced the model's
};

MSqlQueryModel::MSqlQueryModel(QObject *parent)
    : QAbstractTableModel(parent)
    , d(std::make_unique<Private>())
{
}

// The query is not deleted here: adopt made it a child of the model, so QObject's destructor does
// that.
MSqlQueryModel::~MSqlQueryModel()
{
    std::shared_ptr<const MSqlRowSet> rows = std::move(d->rows);
    msqlReleaseRowsElsewhere(std::move(rows));
}

int MSqlQueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d->visibleRows;
}

int MSqlQueryModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // With no rows visible the header labels alone define the columns, so an empty table still has
    // a header.
    return d->visibleRows == 0 ? d->labels.size() : d->rows->columnCount();
}

QVariant MSqlQueryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= d->visibleRows || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return d->rows->value(index.row(), index.column());
}

QVariant MSqlQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Vertical)
            return QString::number(section + 1);
        // An empty label counts as none and falls through to the result's field name. Such labels
        // appear when a later section is set first.
        if (section >= 0 && section < d->labels.size() && !d->labels.at(section).isEmpty())
            return d->labels.at(section);
        if (d->visibleRows == 0 || section < 0 || section >= d->rows->columnCount())
            return QVariant();
        return d->rows->fields().fieldName(section);
    }
    if (role == Qt::BackgroundRole && orientation == Qt::Horizontal) {
        const auto brush = d->brushes.constFind(section);
        if (brush != d->brushes.constEnd())
            return *brush;
    }
    return QVariant();
}

bool MSqlQueryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (section < 0 || orientation != Qt::Horizontal)
        return false;
    if (role == Qt::BackgroundRole) {
        if (!value.canConvert<QBrush>())
            return false;
        d->brushes.insert(section, value.type() == QVariant::Brush ? value.value<QBrush>() : qvariant_cast<QBrush>(value));
    } else if (role == Qt::EditRole) {
        if (section >= d->labels.size()) {
            // Without rows the labels are the columns: tell the views.
            const bool columnsGrow = d->visibleRows == 0;
            // With 2 labels and section 4, columns 2 to 4 are announced and three empty labels are
            // added. When rows are visible the column count comes from the result, so nothing is
            // inserted for the views.
            if (columnsGrow)
                beginInsertColumns(QModelIndex(), d->labels.size(), section);
            while (d->labels.size() <= section)
                d->labels.append(QString());
            if (columnsGrow)
                endInsertColumns();
        }
        d->labels[section] = value.toString();
    } else {
        return false;
    }
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

bool MSqlQueryModel::isFetching() const
{
    return d->fetching;
}

void MSqlQueryModel::adopt(MSqlQuery *query, bool streaming)
{
    // Handing over the same query again must not delete it; that is how a query is run again in
    // the same model.
    if (query != d->query) {
        // Deleting the query cancels whatever it still runs; it never waits.
        delete d->query;
        d->query = query;
    }
    d->queryShown = false;
    d->fetching = streaming;
    if (!query)
        return;
    // The model owns the query from here on, and a later adopt of a different query deletes it.
    // UniqueConnection below keeps a query adopted twice from calling each slot twice.
    query->setParent(this);
    connect(query, &MSqlQuery::resultsReady, this, &MSqlQueryModel::queryGotResults, Qt::UniqueConnection);
    connect(query, &MSqlQuery::rowsAvailable, this, &MSqlQueryModel::queryRowsAvailable, Qt::UniqueConnection);
}

void MSqlQueryModel::setQuery(MSqlQuery *query)
{
    adopt(query, false);
    // The query is taken as already finished, so its rows are shown at once. With null the slot
    // returns early: the rows on display stay and no signal is emitted.
    queryGotResults(true);
}

void MSqlQueryModel::setQuery(const QString &query, const QString &dbConnectionName)
{
    auto *q = new MSqlQuery(this, MSqlDatabase(dbConnectionName));
    // Adopting before exec deletes the previous query first, which cancels its statement, so this
    // blocking call need not wait for that statement to run to its end.
    adopt(q, false);
    queryGotResults(q->exec(query));
}

void MSqlQueryModel::setQueryAsync(MSqlQuery *query)
{
    adopt(query, query != nullptr);
}

void MSqlQueryModel::setQueryAsync(const QString &query, const QString &dbConnectionName)
{
    auto *q = new MSqlQuery(this, MSqlDatabase(dbConnectionName));
    adopt(q, true);
    q->execAsync(query);
}

bool MSqlQueryModel::showRowsOf(MSqlQuery *query)
{
    std::shared_ptr<const MSqlRowSet> rows = query->rowSet();
    // A different pointer means a different request, even from the same query, since each request
    // gets its own store. The columns may differ as well, so the whole model is reset.
    if (rows != d->rows) {
        beginResetModel();
        std::shared_ptr<const MSqlRowSet> old = std::move(d->rows);
        d->rows = std::move(rows);
        d->visibleRows = d->rows->rowCount();
        endResetModel();
        d->queryShown = true;
        msqlReleaseRowsElsewhere(std::move(old));
        return true;
    }
    // Same store, grown since the last call. With 100 rows visible and 150 in the store, rows 100
    // to 149 are inserted; visibleRows changes between begin and end, as Qt requires.
    if (rows->rowCount() > d->visibleRows) {
        beginInsertRows(QModelIndex(), d->visibleRows, rows->rowCount() - 1);
        d->visibleRows = rows->rowCount();
        endInsertRows();
    }
    return false;
}

void MSqlQueryModel::queryRowsAvailable(int, int)
{
    if (d->query && sender() == d->query)
        showRowsOf(d->query);
}

void MSqlQueryModel::queryGotResults(bool success)
{
    MSqlQuery *query = d->query;
    auto *from = qobject_cast<MSqlQuery *>(sender());
    // A direct call from setQuery has no sender and passes; a signal counts only if it comes from
    // the current query.
    if (!query || (from && from != query))
        return;
    if (success) {
        // Needed even after streaming: a result without rows emits no rowsAvailable, so this call
        // is what replaces the old rows with the empty result.
        showRowsOf(query);
    } else if (!d->queryShown) {
        // The previous rows stay; the views still learn that a result came.
        beginResetModel();
        endResetModel();
    }
    // Cleared before the signals, so their handlers already see isFetching() as false.
    d->fetching = false;
    if (!success) {
        const QPointer<MSqlQueryModel> self(this);
        emit queryFailed(query->lastError().text());
        // A handler of queryFailed may delete the model, after which no member may be touched.
        if (!self)
            return;
    }
    emit queryFinished(success);
}
