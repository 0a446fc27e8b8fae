// The check-list combo box of the filters: presses toggle items, the line
// edit lists the checked texts in row order (also after a real click in the
// drop-down, which QComboBox would otherwise overwrite with one item's text),
// the checked values leave null ones out, and clearChecks unchecks all.
#include "CheckableCombo.h"
#include "R7GuiTest.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace {

constexpr int kValueRole = Qt::UserRole + 1;

// Items as the payment-form filter lists them.
void fill(CheckableCombo &combo, const QList<QPair<QString, QVariant>> &items)
{
    auto *model = qobject_cast<QStandardItemModel *>(combo.model());
    QVERIFY(model);
    for (const auto &entry : items) {
        auto *item = new QStandardItem(entry.first);
        item->setData(entry.second, kValueRole);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
        model->appendRow(item);
    }
    combo.lineEdit()->setText(combo.checkedText());
}

} // namespace

class CheckableComboTest : public R7GuiTestCase
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_window;
    CheckableCombo *m_combo = nullptr;

    void initEach() override
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(320, 80);
        m_combo = new CheckableCombo(m_window.get());
        m_combo->setMinimumWidth(250);
        fill(*m_combo, {{QStringLiteral("GOTÓWKA"), 1}, {QStringLiteral("KARTA VISA"), 2},
                        {QStringLiteral("VOUCHER"), 3}, {QStringLiteral("BEZ NUMERU"), QVariant()}});
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupEach() override { m_window.reset(); }

    void press(int row)
    {
        emit m_combo->view()->pressed(m_combo->model()->index(row, 0));
    }

    // A click as a user makes it in the open drop-down, on the item's text or
    // on its check box. The items are not selectable, so the drop-down stays
    // open for the next tick.
    void click(int row, bool onCheckBox)
    {
        QAbstractItemView *view = m_combo->view();
        if (!view->isVisible()) {
            m_combo->showPopup();
            QTRY_VERIFY(view->isVisible());
        }
        const QModelIndex index = m_combo->model()->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(index);
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = index.data().toString();
        const QPoint at = onCheckBox
            ? view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view).center()
            : option.rect.center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(view->isVisible());
    }

private slots:
    void pressesToggle_data()
    {
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<QVariant>>("data");
        QTest::newRow("none") << QList<int>() << QString() << QVector<QVariant>();
        QTest::newRow("one") << QList<int>({1}) << QStringLiteral("KARTA VISA") << QVector<QVariant>{QVariant(2)};
        QTest::newRow("row order, not press order")
            << QList<int>({2, 0}) << QStringLiteral("GOTÓWKA, VOUCHER") << QVector<QVariant>({1, 3});
        QTest::newRow("pressed twice is unchecked") << QList<int>({0, 1, 0}) << QStringLiteral("KARTA VISA")
                                                    << QVector<QVariant>{QVariant(2)};
        QTest::newRow("null data left out") << QList<int>({3, 2}) << QStringLiteral("VOUCHER, BEZ NUMERU")
                                            << QVector<QVariant>{QVariant(3)};
    }

    void pressesToggle()
    {
        QFETCH(QList<int>, presses);
        QFETCH(QString, text);
        QFETCH(QVector<QVariant>, data);
        for (int row : presses)
            press(row);
        QCOMPARE(m_combo->lineEdit()->text(), text);
        QCOMPARE(m_combo->checkedText(), text);
        QCOMPARE(m_combo->checkedData(), data);
    }

    void aRealClickKeepsTheJoinedText()
    {
        click(1, false);
        QCOMPARE(m_combo->lineEdit()->text(), QStringLiteral("KARTA VISA"));
        click(0, true);
        QCOMPARE(m_combo->lineEdit()->text(), QStringLiteral("GOTÓWKA, KARTA VISA"));
        saveArtefact(m_combo->view()->window(), QStringLiteral("drop-down"));
        // Once more on the check box, and on the combo's current item: each
        // click toggles exactly once.
        click(0, true);
        QCOMPARE(m_combo->lineEdit()->text(), QStringLiteral("KARTA VISA"));
        QCOMPARE(m_combo->currentIndex(), 0);
        click(0, false);
        QCOMPARE(m_combo->lineEdit()->text(), QStringLiteral("GOTÓWKA, KARTA VISA"));
        click(2, false);
        m_combo->hidePopup();
        QTRY_VERIFY(!m_combo->view()->isVisible());
        QCOMPARE(m_combo->lineEdit()->text(), m_combo->checkedText());
        // Moving the current item (arrow keys on the closed combo) keeps the list too.
        m_combo->setCurrentIndex(3);
        QCOMPARE(m_combo->lineEdit()->text(), m_combo->checkedText());
        QVERIFY(m_combo->lineEdit()->isReadOnly());
        saveArtefact(m_window.get(), QStringLiteral("two-checked"));
    }

    void clearChecksUnchecksEverything()
    {
        press(0);
        press(2);
        QCOMPARE(m_combo->checkedData().size(), 2);
        m_combo->clearChecks();
        QVERIFY(m_combo->checkedData().isEmpty());
        QCOMPARE(m_combo->lineEdit()->text(), QString());
        auto *model = qobject_cast<QStandardItemModel *>(m_combo->model());
        for (int row = 0; row < model->rowCount(); ++row)
            QCOMPARE(model->item(row)->checkState(), Qt::Unchecked);
    }
};

R7_GUI_TEST_MAIN(CheckableComboTest)
#include "tst_checkablecombo.moc"
