// Remembered size hints: a hint given once for a text is never given again
// for the same text in another font, width, decoration, check state or
// display form; each equals the plain styled delegate's.
#include "DelegateForValue.h"
#include "MemoStyledDelegate.h"
#include "R7GuiTest.h"

#include <QStandardItemModel>
#include <QTableView>

namespace {

// The amounts as DelegateForValue shows them, without remembering.
class PlainValue : public QStyledItemDelegate
{
public:
    // The locale is ignored, so the text depends on the value alone; the inherited sizeHint() then
    // measures this text.
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        return DelegateForValue::valueText(value);
    }
};

} // namespace

class MemoStyledDelegateTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    void hintsFollowTheCell_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("font") << "font";
        QTest::newRow("wrap width") << "width";
        QTest::newRow("not wrapped") << "nowrap";
        QTest::newRow("icon") << "icon";
        QTest::newRow("check box") << "check";
        QTest::newRow("text") << "text";
        QTest::newRow("given hint") << "given";
        QTest::newRow("amount") << "amount";
    }

    // The first cell primes the memory; the second differs in one input
    // only. Both hints must be the plain delegate's.
    void hintsFollowTheCell()
    {
        // In the "amount" case the two cells differ from the start by their numbers, so no branch
        // below handles it.
        QFETCH(QString, change);
        QTableView view;
        QStandardItemModel model(2, 1);
        view.setModel(&model);
        const bool amount = change == QLatin1String("amount");
        const QString text = QStringLiteral("Kawa ziarnista, opakowanie kilogramowe");
        model.setData(model.index(0, 0), amount ? QVariant(qint64(1)) : QVariant(text));
        model.setData(model.index(1, 0), amount ? QVariant(qint64(123456789)) : QVariant(text));
        QStyleOptionViewItem first;
        first.initFrom(&view);
        first.widget = &view;
        first.font = view.font();
        // Wrapping makes the hint depend on the width of the rectangle, which the width case
        // needs.
        first.features = QStyleOptionViewItem::WrapText;
        first.decorationSize = QSize(16, 16);
        first.rect = QRect(0, 0, 400, 30);
        // Copied before the branches, so that a change made to one option does not reach the
        // other.
        QStyleOptionViewItem second = first;
        if (change == QLatin1String("font")) {
            QFont larger = view.font();
            larger.setPointSizeF(larger.pointSizeF() * 2);
            model.setData(model.index(1, 0), larger, Qt::FontRole);
        } else if (change == QLatin1String("width")) {
            second.rect.setWidth(60);
        } else if (change == QLatin1String("nowrap")) {
            // Both cells are narrowed to 60 pixels, which leaves wrapping as the one difference.
            // At 400 pixels the text could fit on one line, and the two hints would then be equal.
            second.features = QStyleOptionViewItem::None;
            second.rect.setWidth(60);
            first.rect.setWidth(60);
        } else if (change == QLatin1String("icon")) {
            QPixmap pixmap(16, 16);
            pixmap.fill(Qt::red);
            model.setData(model.index(1, 0), QIcon(pixmap), Qt::DecorationRole);
        } else if (change == QLatin1String("check")) {
            model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole);
        } else if (change == QLatin1String("text")) {
            model.setData(model.index(1, 0), text + text);
        } else if (change == QLatin1String("given")) {
            // QStyledItemDelegate returns a valid SizeHintRole as it stands, without measuring the
            // text, so a remembered size for the same text must not win over it.
            model.setData(model.index(1, 0), QSize(7, 9), Qt::SizeHintRole);
        }
        std::unique_ptr<QStyledItemDelegate> plain(amount ? new PlainValue : new QStyledItemDelegate);
        std::unique_ptr<QStyledItemDelegate> memo(amount ? new DelegateForValue : new MemoStyledDelegate);
        const QModelIndex a = model.index(0, 0);
        const QModelIndex b = model.index(1, 0);
        const QSize firstHint = plain->sizeHint(first, a);
        const QSize secondHint = plain->sizeHint(second, b);
        // Without this check a case whose two hints happen to be equal would pass even if the
        // memory mixed the cells up.
        QVERIFY2(firstHint != secondHint, "the case changes nothing the style reads");
        QCOMPARE(memo->sizeHint(first, a), firstHint);
        QCOMPARE(memo->sizeHint(second, b), secondHint);
        // The first cell is asked again after the second: the hint remembered for the second must
        // not have replaced its own.
        QCOMPARE(memo->sizeHint(first, a), firstHint);
    }
};

R7_GUI_TEST_MAIN(MemoStyledDelegateTest)
#include "tst_memostyleddelegate.moc"
