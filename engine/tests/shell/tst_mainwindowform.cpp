// The main window's form as later work relies on it: every widget, layout,
// action, menu and tool-bar entry with its object name, class, place, caption
// and the properties the form sets; the tab order; the two actions that must
// never show; no keyboard shortcut anywhere.
#include "MainWindow.h"
#include "R7KelAppTestMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace {

using Props = QVariantMap;

// A bare file name, since iconIsFile puts the ":/images/" prefix in front. It is shared by the
// small reset buttons, the two clear-all buttons and m_clearfilterdev, so changing it here changes
// the expectation for them together.
const QString kClean = QStringLiteral("kel-clean.png");
// The payment-form filters are check-list combos.
const char kPayformsClass[] = "CheckableCombo";
// In Qt AlignTrailing has the same value as AlignRight, so the mask is 0x0002 | 0x0080 = 0x0082.
// Rows pass it as int(kRight), 130, because checkProperty compares integer expectations through
// toInt().
const Qt::Alignment kRight = Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter;

// The single arg() call replaces both %1 marks at once, so "m_sale" yields "#m_sale {...}" and
// "#m_sale QToolTip {...}". The selector carries the object name, so each list view needs its own
// text.
QString documentsSheet(const char *name)
{
    // The text is compared with the widget's styleSheet property as a plain string, so the tab,
    // the blanks before the line breaks and the closing newline all count.
    return QStringLiteral("#%1 {\n\tborder-top: 1px solid rgb(100,100,100);\n}\n#%1 QToolTip { \ncolor: #ffffff; \n"
                          "background-color: #2a82da; \nborder: 1px solid white; \nfont: 75 8pt \"Go Mono\";\n}\n")
        .arg(QLatin1String(name));
}

// The name of what holds the widget: its layout, or the splitter or stack.
QString containerOf(const QWidget *window, const QObject *object)
{
    // The layouts are searched first because a widget put in a layout gets the layout's owner
    // widget as its QObject parent, never the layout itself. For m_devfilter the parent chain
    // alone would miss horizontalLayout_8.
    for (const QLayout *layout : window->findChildren<QLayout *>()) {
        // indexOf looks at a layout's direct items, so a widget in a nested layout is not reported
        // for the outer one. Unnamed layouts are passed over, which lets a stack's page fall
        // through to the parent walk. The isWidgetType test guards the static_cast; a layout
        // passed in goes straight to that walk. The const_cast only fits the signature, nothing is
        // changed.
        if (!layout->objectName().isEmpty() && object->isWidgetType()
            && layout->indexOf(const_cast<QWidget *>(static_cast<const QWidget *>(object))) >= 0)
            return layout->objectName();
    }
    // Reached for layouts, splitter panes, stack pages and scroll area contents. For m_filterframe
    // the parent is the viewport, whose name starts with "qt_", so the walk goes one step up and
    // returns "m_filterScroll".
    const QObject *parent = object->parent();
    // A nested layout's parent is its layout; a top layout's is its widget.
    // A stacked widget's pages sit in its unnamed internal layout, a scroll
    // area's widget in its viewport.
    while (parent && (parent->objectName().isEmpty() || parent->objectName().startsWith(QLatin1String("qt_"))))
        parent = parent->parent();
    // With no named ancestor the result is empty. Every data row names a container, so an object
    // without one fails the comparison.
    return parent ? parent->objectName() : QString();
}

// Turns the visible text of a widget into one string that a data row can hold. The casts accept
// subclasses, so the QAbstractButton branch serves push buttons, tool buttons and check boxes
// alike. The data rows write {} or leave the text out where the result is expected to be empty.
QString caption(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    // The items are joined in index order, so a row such as "Dowolny|Sprzedaż|Storno" fixes the
    // texts, their number and their positions together. A combo without items gives an empty
    // string.
    if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items.join(QLatin1Char('|'));
    }
    // This serves QTableWidget, which owns its header items; here each column must have one.
    // m_documents and m_sale are plain QTableView objects, so they fall through to the empty
    // result below and their columns are not compared.
    if (const auto *table = qobject_cast<const QTableWidget *>(w)) {
        QStringList headers;
        for (int i = 0; i < table->columnCount(); ++i)
            headers << table->horizontalHeaderItem(i)->text();
        return headers.join(QLatin1Char('|'));
    }
    // Line edits, spin boxes, date and time edits, frames and text edits end here. A null QString
    // compares equal to an empty one, so it matches rows without a caption.
    return QString();
}

// The icon is the one the file gives, pixel for pixel (both through a
// pixmap, which premultiplies the alpha channel).
bool iconIsFile(const QIcon &icon, const QString &file)
{
    // A file that is not in the resources gives a null image, and the first condition then returns
    // false. Without it a missing file and an equally empty icon would compare as equal. The icon
    // is asked for the file's own size so that no scaling alters its pixels; QIcon does not scale
    // up, so an icon made from a smaller picture differs in size.
    const QImage expected = QPixmap(QStringLiteral(":/images/") + file).toImage();
    return !expected.isNull() && icon.pixmap(expected.size()).toImage() == expected;
}

// The expectation for the small buttons that clear one filter: the icon and a cap of 24 by 24. The
// reset lambda in widgets_data combines it with an empty caption.
Props resetButton()
{
    return {{QStringLiteral("icon"), kClean}, {QStringLiteral("maximumSize"), QSize(24, 24)}};
}

// Shared by the filter line edits that limit their input to 128 characters. It returns a fresh map
// on each call, so a row may add keys to its copy, as the one for m_saleName does.
Props textField()
{
    return {{QStringLiteral("minimumWidth"), 150}, {QStringLiteral("maxLength"), 128}};
}

// The C++ type of a value picks the comparison in checkProperty: 99999999.99 is a double and is
// compared with a tolerance, while decimals and alignment are ints and must match exactly. At this
// size qFuzzyCompare allows a difference of about 0.0001, so a maximum that is off by 0.01 still
// fails.
Props amountBox()
{
    return {{QStringLiteral("alignment"), int(kRight)},
            {QStringLiteral("maximum"), 99999999.99},
            {QStringLiteral("decimals"), 2}};
}

// Used for the apply button of both filter panels, m_filter and m_saleFilter. The icon and
// sizePolicy entries hold text that checkProperty translates; the rest are read as Qt properties
// under the same name.
Props filterButton()
{
    return {{QStringLiteral("icon"), QStringLiteral("filter.png")},
            {QStringLiteral("iconSize"), QSize(24, 24)},
            {QStringLiteral("toolButtonStyle"), int(Qt::ToolButtonTextUnderIcon)},
            {QStringLiteral("minimumSize"), QSize(55, 55)},
            {QStringLiteral("sizePolicy"), QStringLiteral("Expanding/Fixed")}};
}

// Both document lists must look and scroll alike, so m_documents and m_sale share this map and
// differ just in the name inside the style sheet. "headers" is no Qt property: its text must have
// the exact form that headerText builds, here no highlighting in the horizontal header and rows
// with a minimum and a default height of 26.
Props listView(const char *name)
{
    return {{QStringLiteral("contextMenuPolicy"), int(Qt::CustomContextMenu)},
            {QStringLiteral("styleSheet"), documentsSheet(name)},
            {QStringLiteral("frameShape"), int(QFrame::NoFrame)},
            {QStringLiteral("editTriggers"), int(QAbstractItemView::NoEditTriggers)},
            {QStringLiteral("tabKeyNavigation"), false},
            {QStringLiteral("selectionBehavior"), int(QAbstractItemView::SelectRows)},
            {QStringLiteral("verticalScrollMode"), int(QAbstractItemView::ScrollPerPixel)},
            {QStringLiteral("horizontalScrollMode"), int(QAbstractItemView::ScrollPerPixel)},
            {QStringLiteral("sortingEnabled"), true},
            {QStringLiteral("headers"), QStringLiteral("h-highlight=0 v-min=26 v-default=26")}};
}

// Enum values are stored as int, because an int expectation makes checkProperty convert the actual
// property with toInt() before comparing.
Props panel()
{
    return {{QStringLiteral("frameShape"), int(QFrame::StyledPanel)},
            {QStringLiteral("frameShadow"), int(QFrame::Raised)}};
}

// A filter panel scrolls sideways inside it where the screen is too narrow.
Props scroller()
{
    // With widgetResizable set, the area resizes the frame inside it to the room there is, and
    // scrolls once the frame's minimum size no longer fits.
    return {{QStringLiteral("frameShape"), int(QFrame::NoFrame)}, {QStringLiteral("widgetResizable"), true}};
}

// The font text follows the format in checkProperty: the point size, then " bold" if the font is
// bold. A normal font of size 4 is written "4", as in the row for m_summary.
Props boldLabel()
{
    return {{QStringLiteral("font"), QStringLiteral("9 bold")}, {QStringLiteral("alignment"), int(kRight)}};
}

// Gives "horizontal/vertical", for example "Expanding/Fixed" for the filter buttons. As text, a
// mismatch shows both policies by name in the test output.
QString sizePolicyText(const QSizePolicy &p)
{
    // Maps one policy to its name; it is called once per direction. The names must match the
    // spelling used in the data rows.
    auto name = [](QSizePolicy::Policy policy) {
        switch (policy) {
        case QSizePolicy::Fixed:
            return QStringLiteral("Fixed");
        case QSizePolicy::Minimum:
            return QStringLiteral("Minimum");
        case QSizePolicy::Maximum:
            return QStringLiteral("Maximum");
        case QSizePolicy::Preferred:
            return QStringLiteral("Preferred");
        case QSizePolicy::MinimumExpanding:
            return QStringLiteral("MinimumExpanding");
        case QSizePolicy::Expanding:
            return QStringLiteral("Expanding");
        case QSizePolicy::Ignored:
            return QStringLiteral("Ignored");
        }
        // Reached for a value outside the seven cases above. That half of the text is then empty,
        // for example "/Fixed", which matches no row.
        return QString();
    };
    return name(p.horizontalPolicy()) + QLatin1Char('/') + name(p.verticalPolicy());
}

// Folds three header settings into one comparable line. The bool is cast to int so that it prints
// as 0 or 1, and listView must write its expectation in this same order and spelling.
QString headerText(const QTableView *view)
{
    return QStringLiteral("h-highlight=%1 v-min=%2 v-default=%3")
        .arg(int(view->horizontalHeader()->highlightSections()))
        .arg(view->verticalHeader()->minimumSectionSize())
        .arg(view->verticalHeader()->defaultSectionSize());
}

// Checks one expected property; the keys that are not Qt properties are
// worked out here.
void checkProperty(QWidget *w, const QString &key, const QVariant &expected)
{
    // Names the widget and key in failure messages, for example "m_devices.autoScroll". The QtTest
    // macros below return from this helper alone, not from the test that called it, so a caller
    // has to look at QTest::currentTestFailed() before going on.
    const QString where = w->objectName() + QLatin1Char('.') + key;
    if (key == QLatin1String("icon")) {
        const QIcon icon = w->property("icon").value<QIcon>();
        // The expected value is a file name, so the icon is compared by its picture. Two QIcon
        // objects loaded separately from one file have no equality to test.
        QVERIFY2(iconIsFile(icon, expected.toString()), qPrintable(where + QStringLiteral(" is not ") + expected.toString()));
    } else if (key == QLatin1String("sizePolicy")) {
        // The policy is compared through its text form, so a row must spell both halves, the
        // horizontal one first.
        QCOMPARE(sizePolicyText(w->sizePolicy()), expected.toString());
    } else if (key == QLatin1String("font")) {
        // pointSize() and bold() come from the resolved font, so a label without a font of its own
        // would report the inherited one. A font sized in pixels reports -1 as its point size.
        QCOMPARE(QStringLiteral("%1%2").arg(w->font().pointSize()).arg(w->font().bold() ? QStringLiteral(" bold") : QString()),
                 expected.toString());
    } else if (key == QLatin1String("headers")) {
        // "headers" belongs in rows for QTableView or its subclasses alone, since the cast gives
        // null for any other class. The same holds for "rowHeader" below.
        QCOMPARE(headerText(qobject_cast<QTableView *>(w)), expected.toString());
    } else if (key == QLatin1String("rowHeader")) {
        // Despite its name the key stands for the highlighting of the vertical header's sections.
        // m_devices is the row that uses it.
        QCOMPARE(qobject_cast<QTableView *>(w)->verticalHeader()->highlightSections(), expected.toBool());
    } else {
        // property() returns an invalid variant for an unknown name. Checking that first matters
        // for expectations of 0: a misspelt "minimum" would otherwise convert to 0 and pass.
        const QVariant actual = w->property(qPrintable(key));
        QVERIFY2(actual.isValid(), qPrintable(where + QStringLiteral(" is not a property")));
        // The type of the expected value decides. Doubles are compared with a tolerance. An int
        // also stands for enums and flags, whose variants have a type of their own and would not
        // equal a plain int. The remaining kinds, such as QSize, bool, QTime and strings, are
        // compared as whole variants.
        if (expected.type() == QVariant::Double)
            QVERIFY2(qFuzzyCompare(actual.toDouble(), expected.toDouble()), qPrintable(where));
        else if (expected.type() == QVariant::Int)
            QCOMPARE(actual.toInt(), expected.toInt());
        else
            QCOMPARE(actual, expected);
    }
}

// Lists what a menu, menu bar or tool bar holds, in its own order, so that comparing two lists
// checks both content and sequence. Hidden actions are listed as well, because actions() does not
// filter by visibility.
QStringList entriesOf(const QWidget *container)
{
    QStringList entries;
    for (QAction *a : container->actions()) {
        // The separator test comes first because a separator is an action too and would otherwise
        // show up under its object name. The "menu:" prefix keeps a submenu apart from a plain
        // action in the expected lists.
        if (a->isSeparator())
            entries << QStringLiteral("—");
        else if (a->menu())
            entries << QStringLiteral("menu:") + a->menu()->objectName();
        else
            entries << a->objectName();
    }
    return entries;
}

} // namespace

// One window is shared by the tests, and Qt Test runs the slots in the order of their declaration.
// window() therefore stands first, since it checks the start-up state before
// analysisModeSwitchesThePage changes the page. A test that alters the shared window has to leave
// it in a state the later ones accept; hiddenActionsNeverShow builds its own window instead. A
// slot ending in _data feeds the slot of the same name.
class MainWindowFormTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // The tests use this pointer without checking it, so initCase must have run before any of them
    // and cleanupCase after the last.
    std::unique_ptr<MainWindow> m_window;

    // Returns null if no child has that name or if the child is not a T. T must be a class with
    // its own Q_OBJECT for the lookup to tell it from its base. The default serves callers that
    // need nothing beyond QWidget, such as tabOrder.
    template <typename T = QWidget>
    T *widget(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }

    void initCase() override { m_window = std::make_unique<MainWindow>(); }
    // The window is destroyed in the cleanup step rather than with the test object, as widgets
    // must not outlive the application object.
    void cleanupCase() override { m_window.reset(); }

private slots:
    // Checks the freshly built form first and the shown one second. The order matters: showing a
    // window activates its layouts, which can enlarge it, and the first size check is about what
    // the form itself sets.
    void window()
    {
        QCOMPARE(m_window->objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(m_window->size(), QSize(1484, 575));
        QCOMPARE(m_window->minimumSize(), QSize(880, 400));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("TRAVEK KEL"));
        // Both stacks start at index 1. This holds as long as no earlier test has triggered the
        // sale analysis action, which moves m_stack to 0 when it is unchecked.
        QCOMPARE(widget<QStackedWidget>(QStringLiteral("m_stack"))->currentIndex(), 1);
        QCOMPARE(widget<QStackedWidget>(QStringLiteral("m_saleStack"))->currentIndex(), 1);
        QCOMPARE(m_window->centralWidget()->objectName(), QStringLiteral("centralWidget"));
        QCOMPARE(m_window->menuBar()->objectName(), QStringLiteral("menuBar"));
        QCOMPARE(m_window->statusBar()->objectName(), QStringLiteral("statusBar"));
        QVERIFY(m_window->statusBar()->children().size() <= 2); // its own layout and size grip only

        // Shown, the form keeps its size: nothing in it asks for more.
        m_window->show();
        // Layouts and the window system apply sizes as the window comes up, so the size is
        // compared only after the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(m_window->size(), QSize(1484, 575));
        auto *stack = widget<QStackedWidget>(QStringLiteral("m_stack"));
        // Both pages are brought up in turn, because a page with a larger minimum size could
        // stretch the window once it is the current one. An empty result from saveArtefact counts
        // as a failure here.
        stack->setCurrentIndex(0);
        QVERIFY(!saveArtefact(m_window.get(), QStringLiteral("page0-devices-and-documents")).isEmpty());
        stack->setCurrentIndex(1);
        QVERIFY(!saveArtefact(m_window.get(), QStringLiteral("page1-sale-analysis")).isEmpty());
        // Compared again after both pages have been current, so a page that forces the window to
        // grow is caught. The stack is back at index 1, where it started.
        QCOMPARE(m_window->size(), QSize(1484, 575));
        // The window is shared, so it is hidden again for the tests that follow; they read
        // properties and do not need it on screen.
        m_window->hide();
    }

    // One row per widget, with the object name as the row's tag; widgets() looks the widget up by
    // that tag. A new widget on the form needs a row here, and a focusable one a place in tabOrder
    // as well.
    void widgets_data()
    {
        // The order of the columns must match the order in which the row lambda streams its
        // values, and the names must match the QFETCH calls. Props can be a column without
        // registration because it is an alias of QVariantMap, a built-in meta type.
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<Props>("props");
        const QString dash = QStringLiteral("-");
        // Class and container names are plain ASCII and pass as char pointers, while captions come
        // as QString because they hold Polish letters. Leaving out the text expects an empty
        // caption; leaving out the properties means that none are compared.
        auto row = [](const char *name, const char *cls, const char *container, const QString &text = QString(),
                      const Props &props = {}) {
            QTest::newRow(name) << QString::fromLatin1(cls) << QString::fromLatin1(container) << text << props;
        };
        // Adds a row for a button that shows an icon and has no caption, so a call needs just the
        // name and the layout.
        auto reset = [&](const char *name, const char *container) {
            row(name, "QPushButton", container, QString(), resetButton());
        };

        // Central widget and page 0.
        row("m_stack", "QStackedWidget", "verticalLayout", {},
            {{"frameShape", int(QFrame::NoFrame)}, {"frameShadow", int(QFrame::Raised)}});
        row("m_basicPage", "QWidget", "m_stack");
        // With childrenCollapsible off, neither of the two frames can be dragged down to nothing.
        // The frames are direct children of the splitter, so their rows name m_mainSplitter and no
        // layout.
        row("m_mainSplitter", "QSplitter", "verticalLayout_6", {},
            {{"orientation", int(Qt::Horizontal)}, {"handleWidth", 5}, {"childrenCollapsible", false}});
        row("frame", "QFrame", "m_mainSplitter", {}, panel());
        row("frame_2", "QFrame", "m_mainSplitter", {}, panel());
        row("label", "QLabel", "verticalLayout_2", QStringLiteral("Urządzenia w pamięci podręcznej aplikacji"));
        row("label_13", "QLabel", "horizontalLayout_8", QStringLiteral("Filtr:"));
        row("m_devfilter", "QLineEdit", "horizontalLayout_8");
        // The caption is still "..." although an icon is set. A tool button shows its icon alone
        // by default, so the text is not visible, but text() returns it and the row has to state
        // it.
        row("m_filterdev", "QToolButton", "horizontalLayout_8", QStringLiteral("..."), {{"icon", "filter.png"}});
        row("m_clearfilterdev", "QToolButton", "horizontalLayout_8", QStringLiteral("..."), {{"icon", kClean}});
        // The caption of a table widget is its header texts joined by "|", so this row fixes six
        // columns in this order. The rowHeader key covers the vertical header, which has no
        // property on the table to read.
        row("m_devices", "QTableWidget", "verticalLayout_2",
            QStringLiteral("Numer unikatowy|PF|PCh|Nazwa|Adres|Ostatni odczyt"),
            {{"sizePolicy", "Expanding/Expanding"},
             {"contextMenuPolicy", int(Qt::CustomContextMenu)},
             {"autoScroll", false},
             {"editTriggers", int(QAbstractItemView::NoEditTriggers)},
             {"alternatingRowColors", true},
             {"selectionMode", int(QAbstractItemView::SingleSelection)},
             {"selectionBehavior", int(QAbstractItemView::SelectRows)},
             {"cornerButtonEnabled", false},
             {"rowHeader", true}});
        row("m_uniq", "QLabel", "horizontalLayout_13", QStringLiteral("Nie załadowano"), boldLabel());
        row("m_filterLabel", "QLabel", "horizontalLayout_13", QStringLiteral("Filtrowanie danych aktywne"),
            {{"alignment", int(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter)}});
        row("m_filterScroll", "PanelScrollArea", "verticalLayout_4", {}, scroller());
        row("m_filterframe", "QFrame", "m_filterScroll", {}, panel());
        // A QTableView has no header items of its own, so the caption stays empty and the
        // properties carry the whole check.
        row("m_documents", "QTableView", "verticalLayout_4", {}, listView("m_documents"));

        // Documents filter panel.
        row("m_filter", "QToolButton", "verticalLayout_17", QStringLiteral("Filtruj"), filterButton());
        // This one does not go through the reset lambda: it may grow to a width of 500 where the
        // small buttons stop at 24, and it has a tool tip.
        row("m_rstTAll", "QPushButton", "verticalLayout_17", {},
            {{"icon", kClean}, {"maximumSize", QSize(500, 24)}, {"toolTip", QStringLiteral("Wyczyść wszystkie")}});
        row("label_2", "QLabel", "horizontalLayout_2", QStringLiteral("Rodzaj dokumentu:"));
        row("m_docType", "QComboBox", "horizontalLayout_2",
            QStringLiteral("Dowolny|Paragony i faktury|Paragony|Faktury|Raporty dobowe|Zdarzenia|Pozostałe"),
            {{"frame", true}});
        reset("m_rstRodzaj", "horizontalLayout_2");
        row("label_3", "QLabel", "horizontalLayout_2", QStringLiteral("Status:"));
        row("m_docStatus", "QComboBox", "horizontalLayout_2", QStringLiteral("Dowolny|Nieanulowany|Anulowany"));
        reset("m_rstStatus", "horizontalLayout_2");
        // Kept in a variable because both panels use it, for m_dateFrom and m_dateTo here and for
        // m_saleDateFrom and m_saleDateTo below.
        const Props dateEdit{{"minimumWidth", 100}, {"calendarPopup", true}};
        // The line break is part of the caption, and the text is compared with it. The same
        // applies to the other two-line check boxes.
        row("m_useDates", "QCheckBox", "horizontalLayout_11", QStringLiteral("Zakres dat\ndokumentów:"));
        row("m_dateFrom", "QDateEdit", "horizontalLayout_11", {}, dateEdit);
        row("label_4", "QLabel", "horizontalLayout_11", dash);
        row("m_dateTo", "QDateEdit", "horizontalLayout_11", {}, dateEdit);
        reset("m_rstD", "horizontalLayout_11");
        row("m_useTimes", "QCheckBox", "horizontalLayout_12", QStringLiteral("Zakres godzin\ndokumentów:"));
        row("m_timeFrom", "QTimeEdit", "horizontalLayout_12", {}, {{"minimumWidth", 60}});
        row("label_14", "QLabel", "horizontalLayout_12", dash);
        row("m_timeTo", "QTimeEdit", "horizontalLayout_12", {}, {{"minimumWidth", 60}});
        reset("m_rstT", "horizontalLayout_12");
        row("m_dateAndTime", "QCheckBox", "horizontalLayout_32", QStringLiteral("Data i czas łącznie"));
        row("m_useNumbers", "QCheckBox", "horizontalLayout_3", QStringLiteral("Zakres i rodzaj\nnumerów dokumentów:"));
        row("m_docNumMainType", "QComboBox", "horizontalLayout_3", QStringLiteral("Nr dokumentów|Nr fiskalne|Dowolne"),
            {{"minimumWidth", 130}});
        row("m_numFrom", "QSpinBox", "horizontalLayout_3", {}, {{"minimumWidth", 70}, {"alignment", int(kRight)}});
        row("label_5", "QLabel", "horizontalLayout_3", dash);
        row("m_numTo", "QSpinBox", "horizontalLayout_3", {}, {{"minimumWidth", 70}, {"alignment", int(kRight)}});
        reset("m_rstN", "horizontalLayout_3");
        row("m_withTotal", "QCheckBox", "horizontalLayout_14", QStringLiteral("Zakres kwot:"));
        row("m_totalFrom", "QDoubleSpinBox", "horizontalLayout_14", {}, amountBox());
        row("label_16", "QLabel", "horizontalLayout_14", dash);
        row("m_totalTo", "QDoubleSpinBox", "horizontalLayout_14", {}, amountBox());
        reset("m_rstTotal", "horizontalLayout_14");
        row("m_withNip", "QCheckBox", "horizontalLayout_26", QStringLiteral("Z nr. NIP"));
        row("m_labNumNip", "QLabel", "horizontalLayout_9", QStringLiteral("Numer zawiera:"));
        row("m_nipNab", "QLineEdit", "horizontalLayout_9", {}, textField());
        reset("m_rstNip", "horizontalLayout_9");
        row("m_wSyst", "QCheckBox", "horizontalLayout_23", QStringLiteral("Z nr. systemowym"));
        row("label_15", "QLabel", "horizontalLayout_22", QStringLiteral("Numer zawiera:"));
        row("m_sysNum", "QLineEdit", "horizontalLayout_22", {}, textField());
        reset("m_rstSys", "horizontalLayout_22");
        // This check box sits directly in the form layout, without a horizontal layout around it.
        // formRowsAndLayoutDetails expects the same: its row 3 names m_wTrans itself as the label.
        row("m_wTrans", "QCheckBox", "formLayout", QStringLiteral("Z nr. transakcji"));
        row("label_20", "QLabel", "horizontalLayout_21", QStringLiteral("Numer zawiera:"));
        row("m_transactNum", "QLineEdit", "horizontalLayout_21", {}, textField());
        reset("m_rstTransact", "horizontalLayout_21");
        row("label_22", "QLabel", "formLayout", QStringLiteral("Formy płatności:"));
        row("m_payforms", kPayformsClass, "horizontalLayout_27", {}, {{"minimumWidth", 250}});
        reset("m_rstPayforms", "horizontalLayout_27");
        row("label_21", "QLabel", "formLayout", QStringLiteral("Kasjer zawiera:"));
        row("m_cashier", "QLineEdit", "horizontalLayout_24", {}, textField());
        reset("m_rstCashier", "horizontalLayout_24");

        // Page 1.
        row("m_salePage", "QWidget", "m_stack");
        row("frame_3", "QFrame", "verticalLayout_9", {}, panel());
        row("m_uniq_2", "QLabel", "horizontalLayout_20", QStringLiteral("Nie załadowano"), boldLabel());
        row("m_saleFiltered", "QLabel", "horizontalLayout_20", QStringLiteral("Filtrowanie danych nieaktywne"));
        row("m_saleFilterScroll", "PanelScrollArea", "verticalLayout_7", {}, scroller());
        row("m_filterframe_2", "QFrame", "m_saleFilterScroll", {}, panel());
        row("m_saleStack", "QStackedWidget", "verticalLayout_7");
        row("m_saleDataPage", "QWidget", "m_saleStack");
        row("m_sale", "QTableView", "verticalLayout_10", {}, listView("m_sale"));
        row("m_saleInfoPage", "QWidget", "m_saleStack");
        // text() returns a label's markup as it was set, so the row repeats the HTML including the
        // &quot; entities, not the text as it appears on screen.
        row("m_salePageInfo", "QLabel", "verticalLayout_11",
            QStringLiteral("<html><head/><body><p align=\"center\"><span style=\" font-size:12pt; font-weight:600;\">"
                           "Ustal kryterium wyszukiwania i użyj klawisza &quot;Filtruj&quot; aby uzyskać dane "
                           "sprzedaży.</span></p></body></html>"),
            {{"alignment", int(Qt::AlignCenter)}});
        // The icon of 16 by 16 fits inside the cap of 20 by 20. The font entry "4" also states
        // that the font is not bold, since " bold" would otherwise follow the number.
        row("m_summary", "QToolButton", "horizontalLayout_31", {},
            {{"maximumSize", QSize(20, 20)},
             {"font", QStringLiteral("4")},
             {"icon", QStringLiteral("arrright.png")},
             {"iconSize", QSize(16, 16)}});
        row("m_summaryLabel", "QLabel", "horizontalLayout_31", QStringLiteral("Podsumowanie"));
        // caption() does not read text edits, so the text is not compared. The height limits keep
        // the box between 50 and 80 pixels.
        row("m_summaryTable", "QTextEdit", "verticalLayout_19", {},
            {{"readOnly", true}, {"minimumHeight", 50}, {"maximumHeight", 80}});
        row("m_countWarning", "QLabel", "horizontalLayout_30",
            QStringLiteral("<html><head/><body><p>Ilość pozycji przekracza 100 000. Wyświetlono pierwsze 100 000 "
                           "pozycji pasujących do zapytania w aktualnym porządku sortowania. Proszę uszczegółowić "
                           "kryterium wyszukiwania.</p></body></html>"),
            {{"styleSheet", QStringLiteral("color: rgb(215, 0, 0);\nfont-style: italic;")},
             {"frameShape", int(QFrame::Box)},
             {"alignment", int(Qt::AlignCenter)},
             {"wordWrap", true}});

        // Sale filter panel.
        row("m_saleFilter", "QToolButton", "verticalLayout_18", QStringLiteral("Filtruj"), filterButton());
        row("m_saleRstAll", "QPushButton", "verticalLayout_18", {},
            {{"icon", kClean}, {"maximumSize", QSize(500, 24)}, {"toolTip", QStringLiteral("Wyczyść wszystkie")}});
        row("label_6", "QLabel", "horizontalLayout_5", QStringLiteral("Rodzaj linii:"), {{"minimumWidth", 70}});
        row("m_saleLineType", "QComboBox", "horizontalLayout_5", QStringLiteral("Dowolny|Sprzedaż|Storno"),
            {{"minimumWidth", 120}, {"frame", true}});
        reset("m_saleRstLineType", "horizontalLayout_5");
        row("label_12", "QLabel", "horizontalLayout_5", QStringLiteral("Typ dokumentu:"));
        row("m_saleDocType", "QComboBox", "horizontalLayout_5", QStringLiteral("Dowolny|Paragon|Faktura"),
            {{"minimumWidth", 120}});
        reset("m_saleRstDocType", "horizontalLayout_5");
        row("label_7", "QLabel", "horizontalLayout_5", QStringLiteral("Status dokumentu:"));
        row("m_saleDocStatus", "QComboBox", "horizontalLayout_5", QStringLiteral("Dowolny|Nieanulowany|Anulowany"),
            {{"minimumWidth", 120}});
        reset("m_saleRstState", "horizontalLayout_5");
        // The tool tip has a blank in front of its line break, and the comparison is exact, so
        // that blank has to stay.
        row("m_saleNonfiscal", "QCheckBox", "horizontalLayout_5", QStringLiteral("Pomiń dokumenty z trybu niefiskalnego"),
            {{"toolTip", QStringLiteral("Pomija dokumenty wygenerowane przez urządzenie \npracujące w trybie "
                                        "niefiskalnym t.j. przed fiskalizacją")}});
        row("label_10", "QLabel", "horizontalLayout_7", QStringLiteral("Stawka PTU:"), {{"minimumWidth", 70}});
        row("m_saleVat", "QComboBox", "horizontalLayout_7", QStringLiteral("Dowolna|A|B|C|D|E|F|G"),
            {{"minimumWidth", 120}, {"frame", true}});
        reset("m_saleRstVat", "horizontalLayout_7");
        row("label_11", "QLabel", "horizontalLayout_7", QStringLiteral("Nazwa towaru:"));
        // Takes the common text field map and adds one key. textField() returns by value, so the
        // extra size policy reaches this row alone. It lets the field take spare width, while its
        // height stays fixed.
        Props name = textField();
        name.insert(QStringLiteral("sizePolicy"), QStringLiteral("MinimumExpanding/Fixed"));
        row("m_saleName", "QLineEdit", "horizontalLayout_7", {}, name);
        row("m_simple", "QCheckBox", "horizontalLayout_7", QStringLiteral("Tryb zaawansowany"));
        row("m_saleQHelp", "QToolButton", "horizontalLayout_7", {},
            {{"toolTip", QStringLiteral("Instrukcja składni zapytań tekstowych")}, {"icon", "kel-help.png"}});
        reset("m_saleRstName", "horizontalLayout_7");
        row("m_saleUseDates", "QCheckBox", "horizontalLayout_18", QStringLiteral("Zakres dat\ndokumentów:"));
        row("m_saleDateFrom", "QDateEdit", "horizontalLayout_18", {}, dateEdit);
        row("label_8", "QLabel", "horizontalLayout_18", dash);
        row("m_saleDateTo", "QDateEdit", "horizontalLayout_18", {}, dateEdit);
        reset("m_saleRstD", "horizontalLayout_18");
        row("m_saleUseTimes", "QCheckBox", "horizontalLayout_19", QStringLiteral("Zakres godzin\ndokumentów:"));
        row("m_saleTimeFrom", "QTimeEdit", "horizontalLayout_19", {},
            {{"minimumWidth", 60}, {"displayFormat", QStringLiteral("HH:mm")}});
        row("label_18", "QLabel", "horizontalLayout_19", dash);
        // The display format shows 23:59, but the time property keeps its seconds and is compared
        // with them, so 23:59:00 would fail here.
        row("m_saleTimeTo", "QTimeEdit", "horizontalLayout_19", {},
            {{"minimumWidth", 60},
             {"displayFormat", QStringLiteral("HH:mm")},
             {"time", QTime(23, 59, 59)},
             {"currentSection", int(QDateTimeEdit::HourSection)}});
        reset("m_saleRstT", "horizontalLayout_19");
        row("m_saleDateAndTime", "QCheckBox", "horizontalLayout_19", QStringLiteral("Data i czas\nłącznie"));
        row("m_saleUseNumbers", "QCheckBox", "horizontalLayout_16",
            QStringLiteral("Zakres i rodzaj\nnumerów dokumentów:"));
        // The same three choices as in m_docNumMainType but in another order: "Dowolne" is index 0
        // here and index 2 there. Code that works with the index cannot treat the two combos
        // alike.
        row("m_docNumType", "QComboBox", "horizontalLayout_16", QStringLiteral("Dowolne|Nr dokumentów|Nr fiskalne"),
            {{"minimumWidth", 80}});
        row("m_saleNumFrom", "QSpinBox", "horizontalLayout_16", {},
            {{"alignment", int(kRight)}, {"minimum", 0}, {"maximum", 999999}});
        row("label_17", "QLabel", "horizontalLayout_16", dash);
        row("m_saleNumTo", "QSpinBox", "horizontalLayout_16", {},
            {{"alignment", int(kRight)}, {"minimum", 0}, {"maximum", 9999999}});
        reset("m_saleRstN", "horizontalLayout_16");
        row("m_saleWithNip", "QCheckBox", "horizontalLayout_6", QStringLiteral("Z NIP-em"));
        row("label_19", "QLabel", "horizontalLayout_6", QStringLiteral("Numer NIP zawiera:"));
        row("m_saleNipNab", "QLineEdit", "horizontalLayout_6", {}, textField());
        reset("m_saleRstNIP", "horizontalLayout_6");
        row("m_saleUseValues", "QCheckBox", "horizontalLayout_17", QStringLiteral("Zakres kwot:"));
        row("m_fromValue", "QDoubleSpinBox", "horizontalLayout_17", {}, amountBox());
        row("label_9", "QLabel", "horizontalLayout_17", dash);
        row("m_toValue", "QDoubleSpinBox", "horizontalLayout_17", {}, amountBox());
        reset("m_saleRstValue", "horizontalLayout_17");
        row("label_23", "QLabel", "horizontalLayout_28", QStringLiteral("Formy płatności:"));
        row("m_salePayforms", kPayformsClass, "horizontalLayout_28");
        reset("m_saleRstPayforms", "horizontalLayout_28");
        row("label_24", "QLabel", "horizontalLayout_29", QStringLiteral("Kasjer zawiera:"));
        row("m_saleCashier", "QLineEdit", "horizontalLayout_29", {}, textField());
        reset("m_saleRstCashier", "horizontalLayout_29");
    }

    // Runs once for each row of widgets_data. The cheap checks on identity come first, so a
    // missing or wrongly placed widget is reported as such and not as a property mismatch.
    void widgets()
    {
        QFETCH(QString, className);
        QFETCH(QString, container);
        QFETCH(QString, caption);
        QFETCH(Props, props);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        // The search returns every match and the next line asks for exactly one. findChild would
        // return the first of two widgets with the same name and hide the second; the size check
        // also makes first() valid.
        const QList<QWidget *> found = m_window->findChildren<QWidget *>(name);
        QCOMPARE(found.size(), 1);
        QWidget *w = found.first();
        // This compares the exact class name, so a subclass fails where its base is expected. It
        // is how the rows with kPayformsClass tell the check-list combos from a plain QComboBox.
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
        QCOMPARE(containerOf(m_window.get(), w), container);
        // The leading :: is needed because the fetched variable caption hides the function of the
        // same name.
        QCOMPARE(::caption(w), caption);
        for (auto it = props.constBegin(); it != props.constEnd(); ++it) {
            checkProperty(w, it.key(), it.value());
            // A failed check inside checkProperty returns from that helper only. Without this test
            // the loop would go on and record further failures for the same row. The map is walked
            // in key order, so the first failure reported is the first by name.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // One row per layout, tagged with its object name. The container is a widget for a top layout
    // and the outer layout for a nested one, as containerOf returns it.
    void layouts_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<int>("spacing"); // -2: not set by the form
        QTest::addColumn<QString>("margins");
        QTest::addColumn<QString>("stretch");
        // The defaults mean "do not compare": -2 for the spacing, an empty string for margins and
        // stretch. The value -1 would not do as the mark, because Qt uses it for a spacing taken
        // from the style.
        auto row = [](const char *name, const char *container, int spacing = -2, const char *margins = "",
                      const char *stretch = "") {
            QTest::newRow(name) << QString::fromLatin1(container) << spacing << QString::fromLatin1(margins)
                                << QString::fromLatin1(stretch);
        };
        row("verticalLayout", "centralWidget", -2, "0,0,0,0");
        row("verticalLayout_6", "m_basicPage", -2, "0,0,0,0");
        row("verticalLayout_3", "frame", -2, "2,2,2,2");
        row("verticalLayout_2", "verticalLayout_3", 0);
        row("horizontalLayout_8", "verticalLayout_2", 6);
        // The last string holds one stretch factor per item, so "0,0,1" also fixes the number of
        // items at three. The third one takes the spare height.
        row("verticalLayout_4", "frame_2", -2, "0,0,0,0", "0,0,1");
        row("horizontalLayout_13", "verticalLayout_4", 30, "0,0,0,0");
        row("horizontalLayout", "m_filterframe", 6, "0,0,2,1", "0,1");
        row("verticalLayout_17", "horizontalLayout", 6);
        row("verticalLayout_5", "horizontalLayout", 2);
        // Six items, of which the second and the fifth stretch at 2 to 1. With 90 pixels to spare
        // they get about 60 and 30, and the rest keep their size. In the order of the rows in
        // widgets_data these are the two combos, m_docType and m_docStatus.
        row("horizontalLayout_2", "verticalLayout_5", 2, "", "0,2,0,0,1,0");
        row("horizontalLayout_10", "verticalLayout_5", 0);
        row("verticalLayout_12", "horizontalLayout_10", 1);
        row("horizontalLayout_11", "verticalLayout_12", 3);
        row("horizontalLayout_12", "verticalLayout_12", 3);
        row("horizontalLayout_32", "verticalLayout_12", 6);
        row("horizontalLayout_3", "verticalLayout_12", 2);
        row("horizontalLayout_14", "verticalLayout_12");
        row("verticalLayout_13", "horizontalLayout_10", 3);
        row("formLayout", "verticalLayout_13");
        // These sit in the cells of the form layout, and here only their container is checked.
        // Which cell each one fills is the business of formRowsAndLayoutDetails.
        for (const char *name : {"horizontalLayout_26", "horizontalLayout_9", "horizontalLayout_23", "horizontalLayout_22",
                                 "horizontalLayout_21", "horizontalLayout_27", "horizontalLayout_24",
                                 "horizontalLayout_25"})
            row(name, "formLayout");
        row("verticalLayout_9", "m_salePage", -2, "0,0,0,0");
        // Four items with the spare height going to the third. As in the other rows with a stretch
        // text, adding an item to the layout changes the text and needs an update here.
        row("verticalLayout_7", "frame_3", -2, "0,0,0,0", "0,0,1,0");
        row("horizontalLayout_20", "verticalLayout_7", 30, "0,0,0,0");
        row("horizontalLayout_4", "m_filterframe_2", 5, "0,0,2,1");
        row("verticalLayout_18", "horizontalLayout_4", 2);
        row("verticalLayout_8", "horizontalLayout_4", 2);
        row("horizontalLayout_5", "verticalLayout_8");
        row("horizontalLayout_7", "verticalLayout_8");
        row("horizontalLayout_15", "verticalLayout_8", 10);
        row("verticalLayout_14", "horizontalLayout_15");
        row("verticalLayout_15", "horizontalLayout_15");
        row("verticalLayout_16", "horizontalLayout_15");
        for (const char *name : {"horizontalLayout_18", "horizontalLayout_19", "horizontalLayout_16"})
            row(name, "verticalLayout_14");
        for (const char *name : {"horizontalLayout_6", "horizontalLayout_17", "horizontalLayout_28", "horizontalLayout_29"})
            row(name, "verticalLayout_15");
        row("verticalLayout_10", "m_saleDataPage", -2, "0,0,0,0");
        row("verticalLayout_11", "m_saleInfoPage", 6, "11,11,11,11");
        row("horizontalLayout_30", "verticalLayout_7");
        row("verticalLayout_19", "horizontalLayout_30", -2, "", "0,1");
        row("horizontalLayout_31", "verticalLayout_19", 2);
    }

    // Looks the layout up by the row's tag and compares the container always, but spacing, margins
    // and stretch just where the row gives them, since unset values come from the style and differ
    // between platforms.
    void layouts()
    {
        QFETCH(QString, container);
        QFETCH(int, spacing);
        QFETCH(QString, margins);
        QFETCH(QString, stretch);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const QList<QLayout *> found = m_window->findChildren<QLayout *>(name);
        QCOMPARE(found.size(), 1);
        QLayout *layout = found.first();
        // A layout is no widget, so containerOf skips its search through the layouts and walks up
        // the parents. For horizontalLayout_8 the first named parent is verticalLayout_2.
        QCOMPARE(containerOf(m_window.get(), layout), container);
        if (spacing != -2)
            QCOMPARE(layout->spacing(), spacing);
        if (!margins.isEmpty()) {
            // The text lists left, top, right, bottom. "0,0,2,1", as for m_filterframe, means 2 on
            // the right and 1 at the bottom.
            const QMargins m = layout->contentsMargins();
            QCOMPARE(QStringLiteral("%1,%2,%3,%4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom()), margins);
        }
        if (!stretch.isEmpty()) {
            // Stretch factors per item exist in box layouts, so a row that gives them for another
            // kind of layout fails at the QVERIFY below.
            auto *box = qobject_cast<QBoxLayout *>(layout);
            QVERIFY(box);
            QStringList factors;
            // count() includes spacers and nested layouts as well as widgets, so each of them
            // needs its number in the expected text.
            for (int i = 0; i < box->count(); ++i)
                factors << QString::number(box->stretch(i));
            QCOMPARE(factors.join(QLatin1Char(',')), stretch);
        }
    }

    // Checks what the table of layouts cannot express: which cell of the form layout each item
    // fills, and settings that exist in one layout alone.
    void formRowsAndLayoutDetails()
    {
        auto *form = widget<QWidget>(QStringLiteral("m_filterframe"))->findChild<QFormLayout *>(QStringLiteral("formLayout"));
        QVERIFY(form);
        QCOMPARE(form->horizontalSpacing(), 2);
        QCOMPARE(form->verticalSpacing(), 2);
        QCOMPARE(form->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
        // Each entry gives a form row with the object names expected in its label and field cells.
        // A null name means that the cell must be empty, as for the field of row 7. Rows 1 and 6
        // are left out here and checked after the loop.
        const struct
        {
            int row;
            const char *label, *field;
        } rows[] = {{0, "horizontalLayout_26", "horizontalLayout_9"},
                    {2, "horizontalLayout_23", "horizontalLayout_22"},
                    {3, "m_wTrans", "horizontalLayout_21"},
                    {4, "label_22", "horizontalLayout_27"},
                    {5, "label_21", "horizontalLayout_24"},
                    {7, "horizontalLayout_25", nullptr}};
        for (const auto &r : rows) {
            for (int column = 0; column < 2; ++column) {
                const char *expected = column == 0 ? r.label : r.field;
                // itemAt returns null for a cell without an item, which is what the null names
                // rely on.
                QLayoutItem *item = form->itemAt(r.row, column == 0 ? QFormLayout::LabelRole : QFormLayout::FieldRole);
                if (!expected) {
                    QVERIFY(!item);
                    continue;
                }
                // Must come before the item is used below. The expected name doubles as the
                // failure message.
                QVERIFY2(item, expected);
                // A cell holds either a widget or a layout. Row 3 has both kinds: its label is the
                // check box m_wTrans, its field the layout horizontalLayout_21. Both are brought
                // to QObject, which carries the object name.
                const QObject *o = item->widget() ? static_cast<QObject *>(item->widget()) : item->layout();
                QCOMPARE(o->objectName(), QString::fromLatin1(expected));
            }
        }
        // These rows are gaps. Row 7 was found above, so the form does reach past them and a null
        // item here means an empty cell, not a row beyond the end.
        for (int empty : {1, 6}) {
            QVERIFY(!form->itemAt(empty, QFormLayout::LabelRole));
            QVERIFY(!form->itemAt(empty, QFormLayout::FieldRole));
        }
        // The default of a layout is SetDefaultConstraint, so this value is present only if the
        // form sets it.
        QCOMPARE(m_window->findChild<QLayout *>(QStringLiteral("verticalLayout_2"))->sizeConstraint(),
                 QLayout::SetNoConstraint);
    }

    // One row per action, tagged with its object name. An empty icon name means that the action
    // must have no icon. The placement names the menus and tool bars that hold the action, and the
    // last two flags default to a plain, visible action.
    void actions_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("placement");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("hidden");
        const char *device = "menuUrz_dzenie";
        const char *archive = "menuArchiwum";
        const char *reports = "menuRaporty";
        const char *fiscal = "menuRaporty_z_pami_ci_fiskalnej";
        const char *journal = "menuWydruki_i_raporty_z_pami_ci_chronionej_bazy_danych";
        const char *virtuals = "menuRaporty_fiskalne_dla_urrz_dze_wirtualnych";
        // The placement list is taken by value and sorted in place, so rows may name the holders
        // in any order. {device, bar} becomes "mainToolBar,menuUrz_dzenie"; actions() sorts what
        // it finds in the same way before comparing.
        auto row = [](const char *name, const QString &caption, const char *icon, QStringList placement,
                      bool checkable = false, bool hidden = false) {
            placement.sort();
            QTest::newRow(name) << caption << QString::fromLatin1(icon) << placement.join(QLatin1Char(','))
                                << checkable << hidden;
        };
        const QString bar = QStringLiteral("mainToolBar");
        row("actionOdczytaj_nowe_urz_dzenie", QStringLiteral("Odczytaj nowe urządzenie"), "kel_download.png", {device, bar});
        row("actionOdczytaj_ponownie", QStringLiteral("Odczytaj ponownie"), "kel_redownload.png", {device, bar});
        row("actionZmie_ustawienia_komunikacji", QStringLiteral("Zmień ustawienia komunikacji"), "kel_downsettings.png",
            {device});
        row("actionZmie_nazw_urz_dzenia", QStringLiteral("Zmień nazwę urządzenia"), "kel-rename.png", {device});
        row("actionUsu_urz_dzenie", QStringLiteral("Usuń dane pobrane z urządzenia"), "kel_delete.png", {device, bar});
        row("actionZako_cz", QStringLiteral("Zakończ"), "exit.png", {device});
        // The last argument marks the action as hidden. There are two such rows, this one and
        // actionRaport_okresowy_ulg_biletowych, and both names appear again in
        // hiddenActionsNeverShow_data.
        row("actionOdczytaj_dane_o_urz_dzeniu", QStringLiteral("Odczytaj dane o urządzeniu"), "", {device}, false, true);
        row("actionWeryfikuj_podpisy_plik_w", QStringLiteral("Weryfikuj podpisy plików"), "kel-verify.png", {archive});
        row("actionRegeneruj_baz_danych_dokument_w_z_archiwum",
            QStringLiteral("Regeneruj bazę danych dokumentów z archiwum"), "kel-rebuild.png", {archive});
        row("actionEksportuj_dane_urz_dzenia_jako_archiwum",
            QStringLiteral("Eksportuj dane urządzenia jako plik archiwum"), "kel-zip.png", {archive});
        row("actionImportuj_dane_z_achiwum", QStringLiteral("Importuj dane z pliku achiwum"), "kel-openfolder.png",
            {archive});
        row("actionZa_aduj_pami_fiskaln_z_plik_w", QStringLiteral("Załaduj dane z katalogu dyskowego"), "loadfolder.png",
            {archive});
        row("actionRaport_okresowy_z_pami_ci_fiskalnej", QStringLiteral("Raport okresowy"), "kel-periodreport.png",
            {fiscal});
        row("actionRaport_zdarze_z_pami_ci_fiskalnej", QStringLiteral("Raport zdarzeń"), "kel-eventreport.png", {fiscal});
        row("actionRaport_certyfikat_w_z_pami_ci_fiskalnej", QStringLiteral("Raport certyfikatów"), "", {fiscal});
        row("actionRaport_dokument_w_sprzeda_y_z_pami_ci_fiskalnej", QStringLiteral("Raport dokumentów sprzedaży"), "",
            {fiscal});
        row("actionSumy_kontrolne_w_pami_ci_fiskalnej", QStringLiteral("Sumy kontrolne w pamięci fiskalnej"), "",
            {fiscal});
        row("actionRaport_okresowy_ulg_biletowych", QStringLiteral("Raport okresowy ulg biletowych"), "", {fiscal}, false,
            true);
        row("actionOdczytaj_numer_fabryczny", QStringLiteral("Odczytaj numer fabryczny"), "", {reports});
        row("actionWydruk_dokument_w_z_pami_ci_chronionej", QStringLiteral("Wydruk dokumentów"), "kel-docreport.png",
            {journal});
        row("actionZestawienie_dokument_w", QStringLiteral("Zestawienie dokumentów"), "kel-excel.png", {journal});
        row("actionRaport_zdarze_z_pami_ci_chronionej_bazy_danych", QStringLiteral("Raport zdarzeń"), "", {journal});
        row("actionRaport_aktualnej_konfiguracji_urz_dzenia", QStringLiteral("Raport aktualnej konfiguracji urządzenia"),
            "", {journal});
        row("actionRaport_zmian_w_konfiguracji_kasy_z_pami_ci_chronionej_bazy_danych",
            QStringLiteral("Raport zmian w konfiguracji"), "", {journal});
        row("actionRaport_zmian_harmonogramu_z_pami_ci_chronionej_bazy_danych",
            QStringLiteral("Raport zmian harmonogramu"), "", {journal});
        row("actionEksport_podpis_w_plik_w", QStringLiteral("Eksport podpisów plików"), "kel-signexport.png", {journal});
        // The captions of this action and the next also occur among the reports of other menus, so
        // a caption does not identify an action; the object name does.
        row("actionRaport_okresowy_wirtualne", QStringLiteral("Raport okresowy"), "", {virtuals});
        row("actionRaport_zdarzen_wirtualne", QStringLiteral("Raport zdarzeń"), "", {virtuals});
        row("actionWydruk_zaznaczonych_linii", QStringLiteral("Wydruk zaznaczonych linii"), "kel-salereport.png",
            {reports});
        row("actionWydruk_dokument_w_z_zaznaczonymi_liniami", QStringLiteral("Wydruk dokumentów z zaznaczonymi liniami"),
            "kel-docreport.png", {reports});
        row("actionPosumowanie_zaznaczonych_linii", QStringLiteral("Podsumowanie zaznaczonych linii"), "sum.png",
            {reports});
        // The one checkable action of the form. analysisModeSwitchesThePage covers what its two
        // states do.
        row("actionTryb_analizy_sprzeda_y", QStringLiteral("Tryb analizy sprzedaży"), "kel-sale.png",
            {"menuSprzeda", bar}, true);
        row("actionUstawienia", QStringLiteral("Ustawienia"), "kel-settings.png", {"menuO_aplikacji"});
        row("actionO_Aplikacji", QStringLiteral("O aplikacji"), "kel_info.png", {"menuO_aplikacji"});
    }

    // Checks one action against its row. The icon comes last because the test returns early for
    // actions without one.
    void actions()
    {
        QFETCH(QString, caption);
        QFETCH(QString, icon);
        QFETCH(QString, placement);
        QFETCH(bool, checkable);
        QFETCH(bool, hidden);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const QList<QAction *> found = m_window->findChildren<QAction *>(name);
        QCOMPARE(found.size(), 1);
        QAction *action = found.first();
        // The window itself must own the action, not the menu that shows it, so that one action
        // can appear in both a menu and the tool bar.
        QCOMPARE(action->parent(), m_window.get());
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->toolTip(), caption); // none of its own: Qt's default is the caption
        QCOMPARE(action->isCheckable(), checkable);
        QCOMPARE(action->isChecked(), false);
        QCOMPARE(action->isVisible(), !hidden);
        QCOMPARE(action->isEnabled(), !hidden); // Qt disables what it hides
        QVERIFY(action->shortcut().isEmpty());
        QStringList places;
        // Associated widgets are those the action was added to. A tool bar also creates an unnamed
        // button for each action, and counting it would add an empty entry to the list.
        for (QWidget *w : action->associatedWidgets()) {
            if (!w->objectName().isEmpty()) // not the tool bar's own button
                places << w->objectName();
        }
        places.sort();
        QCOMPARE(places.join(QLatin1Char(',')), placement);
        // Returns before the file checks, which would otherwise look for the bare folder path
        // ":/images/".
        if (icon.isEmpty()) {
            QVERIFY(action->icon().isNull());
            return;
        }
        const QString path = QStringLiteral(":/images/") + icon;
        // A missing file is reported here by its path, before the picture comparison could fail
        // with a less telling message.
        QVERIFY2(QFile::exists(path), qPrintable(path));
        // QIcon keeps the aspect ratio and does not scale up, so this passes for square pictures
        // of at least 16 by 16. A picture of 32 by 16 would come back as 16 by 8.
        QCOMPARE(QIcon(path).pixmap(16, 16).size(), QSize(16, 16));
        QVERIFY2(iconIsFile(action->icon(), icon), qPrintable(path));
    }

    // Two triggers take the action back to unchecked, which is the state actions() expects. The
    // stack, however, ends on page 0, whereas window() expects page 1, so that test has to run
    // earlier.
    void analysisModeSwitchesThePage()
    {
        // No device is open: the pages switch, nothing is read.
        auto *action = m_window->findChild<QAction *>(QStringLiteral("actionTryb_analizy_sprzeda_y"));
        auto *stack = widget<QStackedWidget>(QStringLiteral("m_stack"));
        // trigger() on a checkable action flips its checked state first and then runs the
        // connected code. Checked goes with page 1, unchecked with page 0.
        action->trigger();
        QVERIFY(action->isChecked());
        QCOMPARE(stack->currentIndex(), 1);
        action->trigger();
        QVERIFY(!action->isChecked());
        QCOMPARE(stack->currentIndex(), 0);
    }

    // One row per menu: its title, the object that owns it and its entries in order. A submenu is
    // written with the "menu:" prefix and a separator as a dash, the forms that entriesOf
    // produces.
    void menus_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QStringList>("entries");
        const QString sep = QStringLiteral("—");
        // The list ends with the hidden action. It is still part of the menu and must be listed,
        // although a user does not see it.
        QTest::newRow("menuUrz_dzenie")
            << QStringLiteral("Urządzenie") << QStringLiteral("menuBar")
            << QStringList{"actionOdczytaj_nowe_urz_dzenie", "actionOdczytaj_ponownie", "actionZmie_ustawienia_komunikacji",
                           "actionZmie_nazw_urz_dzenia",     "actionUsu_urz_dzenie",    sep,
                           "actionZako_cz",                  "actionOdczytaj_dane_o_urz_dzeniu"};
        QTest::newRow("menuArchiwum") << QStringLiteral("Archiwum") << QStringLiteral("menuBar")
                                      << QStringList{"actionWeryfikuj_podpisy_plik_w",
                                                     sep,
                                                     "actionRegeneruj_baz_danych_dokument_w_z_archiwum",
                                                     "actionEksportuj_dane_urz_dzenia_jako_archiwum",
                                                     "actionImportuj_dane_z_achiwum",
                                                     "actionZa_aduj_pami_fiskaln_z_plik_w"};
        QTest::newRow("menuRaporty") << QStringLiteral("Raporty") << QStringLiteral("menuBar")
                                     << QStringList{"menu:menuRaporty_z_pami_ci_fiskalnej",
                                                    "actionOdczytaj_numer_fabryczny",
                                                    sep,
                                                    "menu:menuWydruki_i_raporty_z_pami_ci_chronionej_bazy_danych",
                                                    "actionWydruk_zaznaczonych_linii",
                                                    "actionWydruk_dokument_w_z_zaznaczonymi_liniami",
                                                    "actionPosumowanie_zaznaczonych_linii"};
        QTest::newRow("menuSprzeda") << QStringLiteral("Sprzedaż") << QStringLiteral("menuBar")
                                     << QStringList{"actionTryb_analizy_sprzeda_y"};
        QTest::newRow("menuO_aplikacji") << QStringLiteral("Ustawienia") << QStringLiteral("menuBar")
                                         << QStringList{"actionUstawienia", sep, "actionO_Aplikacji"};
        QTest::newRow("menuRaporty_z_pami_ci_fiskalnej")
            << QStringLiteral("Raporty z pamięci fiskalnej") << QStringLiteral("menuRaporty")
            << QStringList{"actionRaport_okresowy_z_pami_ci_fiskalnej",
                           "actionRaport_zdarze_z_pami_ci_fiskalnej",
                           "actionRaport_certyfikat_w_z_pami_ci_fiskalnej",
                           "actionRaport_dokument_w_sprzeda_y_z_pami_ci_fiskalnej",
                           "actionSumy_kontrolne_w_pami_ci_fiskalnej",
                           "actionRaport_okresowy_ulg_biletowych"};
        QTest::newRow("menuWydruki_i_raporty_z_pami_ci_chronionej_bazy_danych")
            << QStringLiteral("Wydruki i raporty z pamięci chronionej") << QStringLiteral("menuRaporty")
            << QStringList{"menu:menuRaporty_fiskalne_dla_urrz_dze_wirtualnych",
                           "actionWydruk_dokument_w_z_pami_ci_chronionej",
                           "actionZestawienie_dokument_w",
                           "actionRaport_zdarze_z_pami_ci_chronionej_bazy_danych",
                           "actionRaport_aktualnej_konfiguracji_urz_dzenia",
                           "actionRaport_zmian_w_konfiguracji_kasy_z_pami_ci_chronionej_bazy_danych",
                           "actionRaport_zmian_harmonogramu_z_pami_ci_chronionej_bazy_danych",
                           "actionEksport_podpis_w_plik_w"};
        // The deepest menu: it hangs in the menu of the protected memory reports, which in turn
        // hangs in menuRaporty. Each row names its direct parent only.
        QTest::newRow("menuRaporty_fiskalne_dla_urrz_dze_wirtualnych")
            << QStringLiteral("Raporty fiskalne dla urządzeń wirtualnych")
            << QStringLiteral("menuWydruki_i_raporty_z_pami_ci_chronionej_bazy_danych")
            << QStringList{"actionRaport_okresowy_wirtualne", "actionRaport_zdarzen_wirtualne"};
    }

    void menus()
    {
        QFETCH(QString, title);
        QFETCH(QString, container);
        QFETCH(QStringList, entries);
        auto *menu = m_window->findChild<QMenu *>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(menu);
        QCOMPARE(menu->title(), title);
        // A menu is not placed by a layout, so its QObject parent is read directly. This is the
        // menu bar for a top menu and the enclosing menu for a submenu.
        QCOMPARE(menu->parent()->objectName(), container);
        // The comparison covers the order too, so moving an entry or a separator within a menu
        // fails here.
        QCOMPARE(entriesOf(menu), entries);
    }

    void menuBarAndToolBar()
    {
        QCOMPARE(entriesOf(m_window->menuBar()),
                 (QStringList{"menu:menuUrz_dzenie", "menu:menuArchiwum", "menu:menuRaporty", "menu:menuSprzeda",
                              "menu:menuO_aplikacji"}));
        // The search runs through the whole window, so a second tool bar anywhere in it fails the
        // count before first() is used.
        const QList<QToolBar *> bars = m_window->findChildren<QToolBar *>();
        QCOMPARE(bars.size(), 1);
        QCOMPARE(bars.first()->objectName(), QStringLiteral("mainToolBar"));
        QCOMPARE(m_window->toolBarArea(bars.first()), Qt::TopToolBarArea);
        QCOMPARE(entriesOf(bars.first()),
                 (QStringList{"actionOdczytaj_nowe_urz_dzenie", "actionOdczytaj_ponownie", "actionUsu_urz_dzenie",
                              QStringLiteral("—"), "actionTryb_analizy_sprzeda_y"}));
    }

    void hiddenActionsNeverShow_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::newRow("actionOdczytaj_dane_o_urz_dzeniu") << QStringLiteral("menuUrz_dzenie");
        QTest::newRow("actionRaport_okresowy_ulg_biletowych") << QStringLiteral("menuRaporty_z_pami_ci_fiskalnej");
    }

    // actions() reads the visible flag; this test opens the menu and looks at the space that the
    // entry really gets.
    void hiddenActionsNeverShow()
    {
        QFETCH(QString, menu);
        MainWindow window; // a fresh form: no earlier test touched it
        auto *action = window.findChild<QAction *>(QString::fromLatin1(QTest::currentDataTag()));
        auto *shown = window.findChild<QMenu *>(menu);
        QVERIFY(action && shown);
        QVERIFY(!action->isVisible());
        // Qt keeps the enabled and the visible state apart: hiding an action disables it, but
        // enabling it does not show it again. The checks below confirm that for the opened menu.
        action->setEnabled(true);
        // popup() returns at once, unlike exec(), which would block until the menu is closed and
        // so stop the test here.
        shown->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        // A menu lays out its visible actions alone, so an entry that is not shown has an empty
        // rectangle.
        QVERIFY(shown->actionGeometry(action).isEmpty());
        // The other entries of the same menu do take room.
        for (QAction *other : shown->actions()) {
            if (other != action && !other->isSeparator())
                QVERIFY(!shown->actionGeometry(other).isEmpty());
        }
        // The menu belongs to the local window, so it is closed before that window is destroyed at
        // the end of the scope.
        shown->close();
    }

    void tabOrder()
    {
        // The blank at the end of each piece separates its last name from the first of the next;
        // without it two names would merge into one that matches nothing. A doubled blank would
        // add an empty name. The order is not the same for both panels: m_filter and m_rstTAll
        // come before their fields, m_saleFilter and m_saleRstAll after theirs, and the two lists
        // close the chain.
        const QStringList expected = QStringLiteral(
            "m_devfilter m_filterdev m_clearfilterdev m_devices m_filter m_rstTAll "
            "m_docType m_rstRodzaj m_docStatus m_rstStatus m_useDates m_dateFrom m_dateTo m_rstD m_useTimes m_timeFrom "
            "m_timeTo m_rstT m_dateAndTime m_useNumbers m_docNumMainType m_numFrom m_numTo m_rstN m_withTotal "
            "m_totalFrom m_totalTo m_rstTotal m_withNip m_nipNab m_rstNip m_wSyst m_sysNum m_rstSys m_wTrans "
            "m_transactNum m_rstTransact m_payforms m_rstPayforms m_cashier m_rstCashier "
            "m_saleLineType m_saleRstLineType m_saleDocType m_saleRstDocType m_saleDocStatus m_saleRstState "
            "m_saleNonfiscal m_saleVat m_saleRstVat m_saleName m_simple m_saleQHelp m_saleRstName m_saleUseDates "
            "m_saleDateFrom m_saleDateTo m_saleRstD m_saleUseTimes m_saleTimeFrom m_saleTimeTo m_saleRstT "
            "m_saleDateAndTime m_saleUseNumbers m_docNumType m_saleNumFrom m_saleNumTo m_saleRstN m_saleWithNip "
            "m_saleNipNab m_saleRstNIP m_saleUseValues m_fromValue m_toValue m_saleRstValue m_salePayforms "
            "m_saleRstPayforms m_saleCashier m_saleRstCashier "
            "m_saleFilter m_saleRstAll m_summary m_summaryTable m_documents m_sale")
                                         .split(QLatin1Char(' '));
        // The focus chain from the first stop, with each widget's inner
        // parts (a spin box's line edit, a view's viewport) left out.
        QStringList chain;
        QWidget *start = widget(expected.first());
        QWidget *w = start;
        // The chain is a ring, so the walk ends when it is back at the start or has found all
        // expected names. The test stands at the end of the loop because w equals start on the
        // first pass.
        do {
            // A name is taken at its first appearance and names outside the list are passed over.
            // The result is the relative order of the listed widgets, so a new widget that is not
            // listed does not fail the test.
            if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
                chain << w->objectName();
            // nextInFocusChain() goes through widgets whether or not they are visible, so the walk
            // covers both pages of the stack while the window is hidden.
            w = w->nextInFocusChain();
        } while (w && w != start && chain.size() < expected.size());
        QCOMPARE(chain, expected);
    }

    // The other tests look objects up by name, so two objects with the same name would make their
    // results ambiguous. Here widgets, layouts, actions and menus are counted together, which also
    // finds a name shared between two kinds.
    void noDuplicateNamesAndNoShortcuts()
    {
        QMap<QString, int> names;
        for (QObject *o : m_window->findChildren<QObject *>()) {
            // Names starting with "qt_" are given by Qt to its own inner parts and repeat from
            // widget to widget, for example the viewports of the scroll areas. Unnamed objects
            // cannot clash and are skipped too.
            if (!o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_")))
                ++names[o->objectName()];
        }
        QStringList duplicates;
        for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
            if (it.value() > 1)
                duplicates << it.key();
        }
        // The message lists the clashing names. The map is sorted by key, so they come in
        // alphabetical order.
        QVERIFY2(duplicates.isEmpty(), qPrintable(duplicates.join(QLatin1Char(' '))));

        QVERIFY(m_window->findChildren<QShortcut *>().isEmpty());
        // In the text of an action, button or label an ampersand marks the next letter as an Alt
        // key mnemonic, a shortcut that no QShortcut or shortcuts() entry would reveal. The names
        // are collected so that one failure shows them together.
        QStringList withAmpersand;
        // This includes the action behind each menu, whose text is the menu's title, so titles
        // need no loop of their own.
        for (QAction *a : m_window->findChildren<QAction *>()) {
            QVERIFY2(a->shortcuts().isEmpty(), qPrintable(a->objectName()));
            if (a->text().contains(QLatin1Char('&')))
                withAmpersand << a->objectName();
        }
        for (QAbstractButton *b : m_window->findChildren<QAbstractButton *>()) {
            if (b->text().contains(QLatin1Char('&')))
                withAmpersand << b->objectName();
        }
        for (QLabel *l : m_window->findChildren<QLabel *>()) {
            // Rich text is left out because an ampersand starts an entity there; the &quot; in
            // m_salePageInfo would otherwise be reported.
            if (!Qt::mightBeRichText(l->text()) && l->text().contains(QLatin1Char('&')))
                withAmpersand << l->objectName();
        }
        QVERIFY2(withAmpersand.isEmpty(), qPrintable(withAmpersand.join(QLatin1Char(' '))));
    }
};

// The class has Q_OBJECT but is defined in a .cpp file, so moc's output has to be included after
// the definition, as the next line does. Without it the test's meta-object would not be compiled
// in.
R7_KELAPP_TEST_MAIN(MainWindowFormTest)
#include "tst_mainwindowform.moc"
