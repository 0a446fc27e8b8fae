// The operations that read what lists and the document view show, and that
// choose rows and payment forms as a user does: every row of a list as its
// cells are displayed, several rows selected with the mouse, items ticked in
// a check-list combo box, and a drawn document photographed page by page
// while it is scrolled from top to bottom.
#include "E2eDriver.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>

namespace {

// Time for a scrolled view to repaint before it is photographed.
constexpr qint64 kPaintMs = 150;
// A bound for a document that never ends.
constexpr int kMaxPages = 40;

} // namespace

E2eDriver::Outcome E2eDriver::opRecordRows(const QJsonObject &op)
{
    auto *view = qobject_cast<QAbstractItemView *>(findWidget(op, "QAbstractItemView"));
    if (!view)
        return Outcome::Wait;
    QAbstractItemModel *model = view->model();
    if (!model || model->canFetchMore(QModelIndex()))
        return Outcome::Wait;
    // "source": the cells of the list's query result behind the view's
    // proxy (columns as the statement names them), in the view's row order.
    const auto *proxy = qobject_cast<QAbstractProxyModel *>(model);
    const bool source = op.value(QStringLiteral("source")).toBool() && proxy;
    const QJsonArray columns = op.value(QStringLiteral("columns")).toArray();
    QJsonArray rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        const int row = source ? proxy->mapToSource(model->index(r, 0)).row() : r;
        const QAbstractItemModel *from = source ? proxy->sourceModel() : model;
        QJsonArray cells;
        for (const QJsonValue &c : columns)
            cells.append(from->index(row, c.toInt()).data().toString());
        rows.append(cells);
    }
    m_values.insert(op.value(QStringLiteral("key")).toString(), rows);
    return Outcome::Done;
}

E2eDriver::Outcome E2eDriver::opWaitFile(const QJsonObject &op)
{
    return QFileInfo::exists(expand(op.value(QStringLiteral("path")).toString())) ? Outcome::Done : Outcome::Wait;
}

E2eDriver::Outcome E2eDriver::opSelectRows(const QJsonObject &op)
{
    auto *view = qobject_cast<QAbstractItemView *>(findWidget(op, "QAbstractItemView"));
    if (!view)
        return Outcome::Wait;
    QAbstractItemModel *model = view->model();
    if (!model || !view->isVisible() || !view->isEnabled() || model->canFetchMore(QModelIndex()))
        return Outcome::Wait;
    const int column = op.value(QStringLiteral("column")).toInt();
    QList<int> rows;
    for (const QJsonValue &wanted : op.value(QStringLiteral("texts")).toArray()) {
        int found = -1;
        for (int r = 0; r < model->rowCount() && found < 0; ++r) {
            if (model->index(r, column).data().toString() == expand(wanted.toString()))
                found = r;
        }
        if (found < 0)
            return Outcome::Wait; // the row may still come; the step's bound ends the wait
        rows << found;
    }
    QPointer<QAbstractItemView> target(view);
    defer([target, rows, column] {
        if (!target)
            return;
        // A click on the first row, then control-clicks on the others.
        QItemSelectionModel *selection = target->selectionModel();
        target->setFocus();
        for (int i = 0; i < rows.size(); ++i) {
            const QModelIndex index = target->model()->index(rows.at(i), column);
            selection->setCurrentIndex(index, (i == 0 ? QItemSelectionModel::ClearAndSelect
                                                      : QItemSelectionModel::Select)
                                                  | QItemSelectionModel::Rows);
        }
    });
    return Outcome::Done;
}

E2eDriver::Outcome E2eDriver::opTick(const QJsonObject &op)
{
    auto *combo = qobject_cast<QComboBox *>(findWidget(op, "QComboBox"));
    if (!combo)
        return Outcome::Wait;
    auto *model = qobject_cast<QStandardItemModel *>(combo->model());
    if (!model) {
        fail(QStringLiteral("'%1' holds no item model to tick").arg(combo->objectName()));
        return Outcome::Wait;
    }
    if (!combo->isVisible() || !combo->isEnabled())
        return Outcome::Wait;
    QList<QStandardItem *> items;
    for (const QJsonValue &wanted : op.value(QStringLiteral("items")).toArray()) {
        const QList<QStandardItem *> found = model->findItems(wanted.toString(), Qt::MatchExactly);
        if (found.isEmpty()) {
            QStringList offered;
            for (int r = 0; r < model->rowCount(); ++r)
                offered << model->item(r)->text();
            fail(QStringLiteral("'%1' offers no \"%2\" (items: %3)")
                     .arg(combo->objectName(), wanted.toString(), offered.join(QStringLiteral(", "))));
            return Outcome::Wait;
        }
        items << found.first();
    }
    QPointer<QStandardItemModel> target(model);
    defer([target, items] {
        if (!target)
            return;
        for (QStandardItem *item : items)
            item->setCheckState(Qt::Checked);
    });
    return Outcome::Done;
}

E2eDriver::Outcome E2eDriver::opPageShots(const QJsonObject &op)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(findWidget(op, "QAbstractScrollArea"));
    if (!area)
        return Outcome::Wait;
    QScrollBar *bar = area->verticalScrollBar();
    QWidget *viewport = area->viewport();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!viewport->isVisible() || !screen)
        return Outcome::Wait;
    // One turn to scroll, the next to let the view paint, the one after to
    // photograph it from the screen as a user sees it.
    const qint64 now = m_clock.elapsed();
    if (m_shotPage < 0) {
        m_shotPage = 0;
        m_shotFiles = QJsonArray();
        bar->setValue(bar->minimum());
        m_shotAtMs = now + kPaintMs;
        return Outcome::Wait;
    }
    if (now < m_shotAtMs)
        return Outcome::Wait;
    const QPoint origin = viewport->mapToGlobal(QPoint(0, 0));
    const QString name = QStringLiteral("%1-%2-page%3.png")
                             .arg(m_step + 1, 2, 10, QLatin1Char('0'))
                             .arg(m_steps.at(m_step).toObject().value(QStringLiteral("name")).toString())
                             .arg(m_shotPage + 1);
    screen->grabWindow(0, origin.x(), origin.y(), viewport->width(), viewport->height())
        .save(QDir(m_shotDir).filePath(name), "PNG");
    m_shotFiles.append(name);
    // Half a page on: whatever a page boundary cuts stands whole on the next.
    if (bar->value() >= bar->maximum() || m_shotPage >= kMaxPages) {
        m_values.insert(op.value(QStringLiteral("key")).toString(), m_shotFiles);
        m_shotPage = -1;
        bar->setValue(bar->minimum());
        return Outcome::Done;
    }
    ++m_shotPage;
    bar->setValue(bar->value() + std::max(1, viewport->height() / 2));
    m_shotAtMs = now + kPaintMs;
    return Outcome::Wait;
}
