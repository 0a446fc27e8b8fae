/*
 * Records resized header sections per table and shows the marks through the header's model.
 * sectionResized adds a column, sectionHandleDoubleClicked removes one and unmodifyHeader clears a
 * table; each then calls refresh, which rewrites the background of every column. A header counts
 * only once setHeaderView has registered it, and resizes made before setSuspended(false) are not
 * recorded later.
 */
#include "HeadersStates.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QHeaderView>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <array>

namespace {

constexpr int kTables = 3;

const QColor kMarkColour(51, 204, 255);

bool validTable(int which)
{
    return which >= 0 && which < kTables;
}

} // namespace

struct HeadersStates::Private
{
    std::array<QPointer<QHeaderView>, kTables> views;
    QMap<int, QSet<int>> modified;
    bool suspended = true;

    int tableOf(const QObject *header) const
    {
        for (int i = 0; i < kTables; ++i) {
            // The null test matters because an unset slot, or one whose header was deleted, holds
            // a null QPointer and would match a null header.
            if (header && views[std::size_t(i)] == header)
                return i;
        }
        return -1;
    }
};

HeadersStates::HeadersStates(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

HeadersStates::~HeadersStates() = default;

void HeadersStates::setHeaderView(int which, QHeaderView *view)
{
    if (validTable(which))
        d->views[std::size_t(which)] = view;
}

void HeadersStates::setSuspended(bool suspended)
{
    d->suspended = suspended;
}

bool HeadersStates::isModified(int which) const
{
    return !d->modified.value(which).isEmpty();
}

void HeadersStates::sectionResized(int logicalIndex, int, int)
{
    if (d->suspended)
        return;
    // Works only as a slot connected to the header's own signal: in a plain call sender() is null
    // and nothing is marked.
    const int table = d->tableOf(qobject_cast<QHeaderView *>(sender()));
    if (table < 0)
        return;
    d->modified[table].insert(logicalIndex);
    refresh(table);
}

void HeadersStates::sectionHandleDoubleClicked(QHeaderView *ptr, int logicalIndex)
{
    const int table = d->tableOf(ptr);
    if (table < 0)
        return;
    d->modified[table].remove(logicalIndex);
    refresh(table);
}

void HeadersStates::unmodifyHeader(int which)
{
    if (!validTable(which))
        return;
    d->modified[which].clear();
    refresh(which);
}

// Needs a table number the caller has already checked, since it indexes views directly.
void HeadersStates::refresh(int which)
{
    QHeaderView *view = d->views[std::size_t(which)];
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model)
        return;
    const QSet<int> marked = d->modified.value(which);
    for (int i = 0; i < model->columnCount(); ++i) {
        const QBrush brush = marked.contains(i) ? QBrush(kMarkColour) : QBrush(Qt::transparent);
        model->setHeaderData(i, Qt::Horizontal, brush, Qt::BackgroundRole);
    }
}
