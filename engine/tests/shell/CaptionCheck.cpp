#include "CaptionCheck.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

namespace {

QString captionOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentText();
    return QString();
}

// What a closed combo box needs to show its longest item whole. Its own
// sizeHint() is no measure: a combo that adjusts to its contents on first
// show keeps the hint of the items it had then, and the document types
// replace the form's items after the window is shown.
int comboNeed(const QComboBox *combo)
{
    QComboBox probe;
    probe.setFont(combo->font());
    probe.setFrame(combo->hasFrame());
    probe.setIconSize(combo->iconSize());
    probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (int i = 0; i < combo->count(); ++i)
        probe.addItem(combo->itemIcon(i), combo->itemText(i));
    return probe.sizeHint().width();
}

// What the widget needs and lacks, or empty when it shows its caption whole.
QString shortfall(const QWidget *widget)
{
    const QSize have = widget->size();
    QSize need = widget->sizeHint();
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        if (label->wordWrap()) {
            // Wrapped text needs its longest word across and all its lines down.
            need = QSize(label->minimumSizeHint().width(), label->heightForWidth(have.width()));
        }
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        // A button without a caption shows its icon only; the form sizes those
        // (reset buttons, the summary arrow) below the style's hint on purpose.
        if (button->text().isEmpty())
            need = button->iconSize();
    } else if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
        // An editable combo is a line edit: its text scrolls.
        if (combo->isEditable())
            return QString();
        need.setWidth(comboNeed(combo));
    }
    if (have.width() >= need.width() && have.height() >= need.height())
        return QString();
    return QStringLiteral("width %1 of %2, height %3 of %4")
        .arg(have.width())
        .arg(need.width())
        .arg(have.height())
        .arg(need.height());
}

// The first ancestor (up to the window) that does not hold the whole widget.
QString cutBy(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        const QRect rect(widget->mapTo(parent, QPoint(0, 0)), widget->size());
        if (!parent->rect().contains(rect))
            return parent->objectName();
        if (parent == window)
            break;
    }
    return QString();
}

} // namespace

namespace captioncheck {

QStringList clippedCaptions(const QWidget *window)
{
    QStringList clipped;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (!qobject_cast<const QLabel *>(widget) && !qobject_cast<const QAbstractButton *>(widget)
            && !qobject_cast<const QComboBox *>(widget))
            continue;
        // Parts of other widgets (a table's corner button) have no hint.
        if (!widget->sizeHint().isValid())
            continue;
        const QString lack = shortfall(widget);
        const QString cut = cutBy(widget, window);
        if (lack.isEmpty() && cut.isEmpty())
            continue;
        QString line
            = QStringLiteral("%1 \"%2\" (%3): ")
                  .arg(widget->objectName(), captionOf(widget), QLatin1String(widget->metaObject()->className()));
        line += lack.isEmpty() ? QStringLiteral("cut by %1").arg(cut) : lack;
        clipped << line;
    }
    return clipped;
}

void settle()
{
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
}

} // namespace captioncheck
