#include "MainWindow.h"

#include "CheckableCombo.h"
#include "ColoredHeaderView.h"
#include "DelegateForDocType.h"
#include "DelegateForValue.h"
#include "DelegateForVat.h"
#include "DocItemlistModel.h"
#include "DocumentListProxyModel.h"
#include "HeadersStates.h"
#include "MainWindowRules.h"
#include "PanelScrollArea.h"
#include "R7DocumentItemDelegate.h"
#include "R7ItemDelegate.h"
#include "R7KelApp.h"
#include "R7ListColumns.h"
#include "R7Log.h"
#include "R7UserPrompts.h"
#include "R7WorkerRunner.h"
#include "SaleItemListModel.h"
#include "SaleListProxyModel.h"
#include "WaiterDialog.h"
#include "WindowPlacement.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QWindow>

namespace {

const char kHeaderSheet[]
    = "QHeaderView::section {border-top: 0px solid lightgrey;border-bottom: 1px solid lightgrey;border-right: 1px "
      "solid lightgrey;background:white;padding: 2px;} ";

const char *const kIconFiles[] = {
    "itemok.png",           "itemnotok.png",        "kel_download.png",     "kel_redownload.png",
    "kel_delete.png",       "kel_downsettings.png", "kel-periodreport.png", "kel-eventreport.png",
    "kel-docreport.png",    "kel-select-all.png",   "kel-rename.png",       "kel-zip.png",
    "kel-salereport.png",   "kel-rebuild.png",      "kel-signexport.png",   "sum.png",
    "itemokgray.png",       "itemnotokgray.png",    "kel-excel.png",        "arrdown.png",
    "arrright.png",         "kel-verify.png",
};

// Whether any row is wholly selected, as selectedRows(0) would say, but
// stopping at the first: with many separate ranges (Ctrl-clicks) Qt's list of
// every selected row costs rows x ranges, on each state refresh.
bool hasSelectedRow(const QItemSelectionModel *selection)
{
    if (!selection || !selection->hasSelection())
        return false;
    for (const QItemSelectionRange &range : selection->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (selection->isRowSelected(row, range.parent()))
                return true;
        }
    }
    return false;
}

QPalette selectionPalette(QPalette palette)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, QColor(QStringLiteral("#3a7fc2")));
        palette.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
    }
    return palette;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_runner(std::make_unique<R7WorkerRunner>())
{
    ui->setupUi(this);
    setWindowTitle(QCoreApplication::organizationName() + QStringLiteral(" KEL"));
    // The protected-memory wording: the only one this program uses.
    ui->menuWydruki_i_raporty_z_pami_ci_chronionej_bazy_danych->setTitle(
        QStringLiteral("Wydruki i raporty z pamięci chronionej"));
    ui->m_devices->setHorizontalHeaderLabels({QStringLiteral("Numer unikatowy"), QStringLiteral("PF"),
                                              QStringLiteral("PCh"), QStringLiteral("Nazwa"),
                                              QStringLiteral("Adres"), QStringLiteral("Ostatni odczyt")});
}

MainWindow::~MainWindow()
{
    // First: a job still running may use the cache, the archive and the
    // waiting dialog, and must not report to a window half gone.
    m_runner.reset();
    m_archiveTracker.reset();
    delete ui;
}

void MainWindow::loadIcons()
{
    m_icons.clear();
    int key = 0;
    for (const char *file : kIconFiles)
        m_icons.insert(key++, QIcon(QStringLiteral(":/images/") + QLatin1String(file)));
}

void MainWindow::loadSortState(R7Settings::SortOrder &state, const QString &key)
{
    state = R7Settings::SortOrder();
    R7KelApp *app = R7KelApp::current();
    if (!app)
        return;
    const auto &orders = app->settings().sortOrders();
    const auto stored = orders.constFind(key);
    if (stored == orders.constEnd())
        return;
    const int columns = ListStatements::sortColumnCount(key);
    state.column = stored->column;
    state.order = stored->order;
    // The file is outside input: a column the list does not offer would give
    // every query of every device an empty ORDER BY.
    if (state.column < 0 || state.column >= columns) {
        R7LOG(10) << "Sort column out of range for " << key << ": " << state.column << ", using 0";
        state.column = 0;
    }
    if (state.order != 0 && state.order != 1) {
        R7LOG(10) << "Sort order out of range for " << key << ": " << state.order << ", using 0";
        state.order = 0;
    }
}

void MainWindow::setupListView(QTableView *view, QAbstractItemModel *model)
{
    auto *header = new ColoredHeaderView(Qt::Horizontal, view);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setMinimumHeight(26);
    header->setMaximumHeight(26);
    header->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont headerFont = header->font();
    headerFont.setWeight(75);
    header->setFont(headerFont);
    header->setStyleSheet(QLatin1String(kHeaderSheet));
    view->verticalHeader()->setStyleSheet(QLatin1String(kHeaderSheet));
    view->setModel(model);
    QFont font(QStringLiteral("Go Mono"), 8, 75, false);
    view->setFont(font);
    view->setHorizontalHeader(header);
    header->show();
}

void MainWindow::wireDocumentsList()
{
    QTableView *view = ui->m_documents;
    QHeaderView *header = view->horizontalHeader();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    connect(header, &QHeaderView::sectionResized, m_headersStates, &HeadersStates::sectionResized);
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this, &MainWindow::sectionHandleDoubleClicked);
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::docItemsCurrentRowChanged);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &MainWindow::docSortIndicatorChanged);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::selectionChangedForTables);
    // The whole-result handling runs once the result is complete; the rows
    // of a result are walked as they arrive.
    connect(m_docModel, &MSqlQueryModel::queryFinished, this, &MainWindow::onDocsQueryFinished);
    connect(m_docModel, &MSqlQueryModel::queryFailed, this, &MainWindow::onDocsQueryError);
    connect(m_docModel, &QAbstractItemModel::modelReset, this, &MainWindow::docRowsArrived);
    connect(m_docModel, &QAbstractItemModel::rowsInserted, this, &MainWindow::docRowsArrived);
    connect(view, &QWidget::customContextMenuRequested, this, &MainWindow::showContextMenuForDocuments);
}

void MainWindow::wireSaleList()
{
    // The sale-line query's own slots (sort, result, error) join with the
    // sale-line analysis.
    QTableView *view = ui->m_sale;
    QHeaderView *header = view->horizontalHeader();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    connect(header, &QHeaderView::sectionResized, m_headersStates, &HeadersStates::sectionResized);
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this, &MainWindow::sectionHandleDoubleClicked);
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::docItemsCurrentRowChanged);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::selectionChangedForTables);
    connect(view, &QWidget::customContextMenuRequested, this, &MainWindow::showContextMenuForSale);
    wireSaleQuery();
}

void MainWindow::setupViews()
{
    // Hidden before the window's minimum size is first taken from the layout.
    ui->m_countWarning->hide();
    ui->m_summaryTable->hide();
    fitFieldMinimumWidths();
    m_formMinimum = minimumSize();
    ui->m_stack->installEventFilter(this);
    restoreWindowPlacement();
    loadIcons();
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    m_waiter = new WaiterDialog(this);
    connect(m_waiter, &WaiterDialog::abortSignalled, this, &MainWindow::abortSignalled);
    m_headersStates = new HeadersStates(this);
    connect(this, &MainWindow::unmodifyHeader, m_headersStates, &HeadersStates::unmodifyHeader);
    connect(this, &MainWindow::sectionHandleWasDoubleClicked, m_headersStates,
            &HeadersStates::sectionHandleDoubleClicked);
    ui->m_stack->setCurrentIndex(0);
    setContextMenuPolicy(Qt::NoContextMenu);

    m_docModel = new DocItemlistModel(this);
    m_saleModel = new SaleItemListModel(this);
    m_docProxy = new DocumentListProxyModel(this);
    m_saleProxy = new SaleListProxyModel(this);
    m_docProxy->setSourceModel(m_docModel);
    m_saleProxy->setSourceModel(m_saleModel);
    setupListView(ui->m_documents, m_docProxy);
    setupListView(ui->m_sale, m_saleProxy);

    R7Settings::SortOrder documents;
    R7Settings::SortOrder sale;
    loadSortState(documents, QStringLiteral("documents"));
    loadSortState(sale, QStringLiteral("sale"));
    m_docSortColumn = documents.column;
    m_docSortOrder = documents.order;
    m_saleSortColumn = sale.column;
    m_saleSortOrder = sale.order;
    ui->m_documents->horizontalHeader()->setSortIndicator(m_docSortColumn, Qt::SortOrder(m_docSortOrder));
    ui->m_sale->horizontalHeader()->setSortIndicator(m_saleSortColumn, Qt::SortOrder(m_saleSortOrder));
    m_headersStates->setHeaderView(2, ui->m_documents->horizontalHeader());
    m_headersStates->setHeaderView(1, ui->m_sale->horizontalHeader());

    wireDocumentsList();
    wireSaleList();

    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(ui->m_documents),
                                    static_cast<QAbstractItemView *>(ui->m_sale),
                                    static_cast<QAbstractItemView *>(ui->m_devices)})
        view->setPalette(selectionPalette(view->palette()));
    m_headersStates->setSuspended(false);
    fillDocTypes(false);

    ui->m_devices->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->m_devices->setItemDelegate(new R7ItemDelegate(ui->m_devices));
    ui->m_documents->setItemDelegate(new R7DocumentItemDelegate(ui->m_documents));
    // Column delegates belong to their view (views never own delegates).
    ui->m_documents->setItemDelegateForColumn(6, new DelegateForValue(ui->m_documents));
    ui->m_sale->setItemDelegateForColumn(3, new DelegateForDocType(ui->m_sale, false));
    ui->m_sale->setItemDelegateForColumn(4, new DelegateForValue(ui->m_sale));
    ui->m_sale->setItemDelegateForColumn(8, new DelegateForValue(ui->m_sale));
    ui->m_sale->setItemDelegateForColumn(7, new DelegateForVat(ui->m_sale));
    ui->m_totalFrom->setValue(0);
    ui->m_totalTo->setValue(450);

    // Header clicks, context menu and the first fill from the cache.
    setupDeviceList();
    // Report actions the form does not bind by name.
    setupReportActions();

    ui->actionRaport_okresowy_ulg_biletowych->setVisible(false);
    ui->actionOdczytaj_dane_o_urz_dzeniu->setVisible(false);
    QMetaObject::invokeMethod(this, "setSplitter", Qt::QueuedConnection);
}

void MainWindow::restoreWindowPlacement()
{
    R7KelApp *app = R7KelApp::current();
    const QList<QScreen *> screens = QGuiApplication::screens();
    QVector<QRect> geometries;
    for (const QScreen *screen : screens)
        geometries << screen->geometry();
    const QPoint storedPosition = app ? app->settings().mainWindowPosition() : QPoint();
    const int chosen = WindowPlacement::screenFor(geometries, storedPosition);
    // The minimum size first: Qt widens a window to it, past any screen.
    fitToScreen(chosen >= 0 ? screens.at(chosen) : nullptr);
    if (!app)
        return;
    const R7Settings &settings = app->settings();
    // On X11 the decoration is known only once the window manager has mapped
    // the window: the first expose applies the frame again if it differs.
    // A window stored maximised is placed the same way first, and maximised
    // only then: the window manager keeps that frame for when the user
    // un-maximises it, and it fits the screen only with the real decoration.
    const QSize decoration = frameGeometry().size() - geometry().size();
    const QRect area = chosen >= 0 ? screens.at(chosen)->availableGeometry() : QRect();
    m_placedFrame = WindowPlacement::place(area, storedPosition, settings.mainWindowSize(), minimumSize(), decoration);
    m_placedDecoration = decoration;
    move(m_placedFrame.topLeft());
    resize(WindowPlacement::clientSize(m_placedFrame, decoration));
    show();
    if (QWindow *window = windowHandle()) {
        m_placementPending = true;
        m_maximisePending = settings.mainWindowMaximized();
        window->installEventFilter(this);
    } else if (settings.mainWindowMaximized()) {
        showMaximized();
    }
    watchScreen();
}

void MainWindow::watchScreen()
{
    // Moved to another screen: fit it anew.
    QWindow *window = windowHandle();
    if (m_screenWatched || !window)
        return;
    m_screenWatched = true;
    connect(window, &QWindow::screenChanged, this, &MainWindow::fitToScreen);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The stack takes a page's new needs without passing them on: the
    // layouts above it keep the old ones cached. Drop those before fitting
    // the window's minimum size to them.
    if (watched == ui->m_stack && event->type() == QEvent::LayoutRequest) {
        ui->m_stack->updateGeometry();
        ui->centralWidget->updateGeometry();
        fitMinimumSize();
    }
    if (m_placementPending && event->type() == QEvent::Expose && watched == windowHandle()) {
        m_placementPending = false;
        watched->removeEventFilter(this);
        const QSize decoration = frameGeometry().size() - geometry().size();
        if (decoration != m_placedDecoration && !isMaximized()) {
            m_placedDecoration = decoration;
            // The room on the screen is smaller by the decoration too.
            fitMinimumSize();
            move(m_placedFrame.topLeft());
            resize(WindowPlacement::clientSize(m_placedFrame, decoration));
        }
        if (m_maximisePending) {
            m_maximisePending = false;
            showMaximized();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::fitFieldMinimumWidths()
{
    // The form's minimum widths of filter fields and labels were measured
    // with narrower fonts; a narrow window or splitter pane would squeeze a
    // field to them and cut its text. Its own hint is the floor.
    ensurePolished();
    for (const QWidget *panel : {ui->m_filterframe, ui->m_filterframe_2}) {
        for (QWidget *field : panel->findChildren<QWidget *>()) {
            if (field->objectName().startsWith(QLatin1String("qt_")))
                continue;
            const int need = field->sizeHint().width();
            if (field->minimumWidth() > 0 && field->minimumWidth() < need)
                field->setMinimumWidth(need);
        }
    }
}

QSize MainWindow::layoutNeed() const
{
    // The form's minimum size suits narrower fonts than many systems draw
    // the window with, and what the filter panels need changes with their
    // captions (the document types come from the dictionary): below the
    // layout's minimum, captions would be cut. Qt enlarges a smaller window.
    QSize need = m_formMinimum.expandedTo(minimumSizeHint());
    // Minimum sizes count the summary strip at its minimum height, but with
    // the word-wrapped notice shown the sale page lays it out at its height
    // for its width, taken from the filter panel above: add the difference,
    // at the strip's width in a window of the minimum width.
    QLayout *strip = ui->horizontalLayout_30;
    const int stripWidth = strip->geometry().width() - (width() - need.width());
    if (ui->m_salePage->isVisible() && strip->hasHeightForWidth() && stripWidth > 0) {
        const int chrome = minimumSizeHint().height() - ui->m_stack->minimumSizeHint().height();
        const int extra = strip->heightForWidth(stripWidth) - strip->minimumSize().height();
        need.setHeight(qMax(need.height(), chrome + ui->m_salePage->minimumSizeHint().height() + extra));
    }
    return need;
}

QSize MainWindow::roomOnScreen() const
{
    const QScreen *screen = m_fitScreen ? m_fitScreen.data() : this->screen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The room of the window in its normal state, with the decoration the
    // placement saw: a maximised window has none on some desktops, and Qt
    // keeps that one after the window is un-maximised.
    const QSize decoration
        = m_placedDecoration.isValid() ? m_placedDecoration : frameGeometry().size() - geometry().size();
    return screen->availableGeometry().size() - decoration;
}

void MainWindow::fitMinimumSize()
{
    QSize need = layoutNeed();
    const QSize room = roomOnScreen();
    // A filter panel asks for its whole width while the window can hold it
    // on its screen. Where the screen is narrower, the panel gives way by
    // the difference and scrolls, so that the window fits the screen and
    // every field stays reachable. What a page needs besides its panel does
    // not depend on how wide the panel may become.
    const int chrome = minimumSizeHint().width() - ui->m_stack->minimumSizeHint().width();
    const struct
    {
        const QWidget *page;
        PanelScrollArea *panel;
    } pages[] = {{ui->m_basicPage, ui->m_filterScroll}, {ui->m_salePage, ui->m_saleFilterScroll}};
    int width = m_formMinimum.width();
    for (const auto &page : pages) {
        const int others = chrome + page.page->minimumSizeHint().width() - page.panel->minimumSizeHint().width();
        const int whole = page.panel->wholeWidth();
        page.panel->setNarrowest(others + whole > room.width() ? qMax(0, room.width() - others) : -1);
        width = qMax(width, others + page.panel->minimumSizeHint().width());
    }
    need.setWidth(width);
    need = need.boundedTo(room);
    if (need != minimumSize())
        setMinimumSize(need);
}

void MainWindow::fitToScreen(QScreen *screen)
{
    m_fitScreen = screen;
    // Layouts keep the hints their items had when they last looked, some
    // from before the captions were set or the panels' floors changed:
    // start from fresh ones, and again once the panels have their floors.
    for (int pass = 0; pass < 2; ++pass) {
        for (QWidget *widget : findChildren<QWidget *>())
            widget->updateGeometry();
        for (QLayout *layout : findChildren<QLayout *>())
            layout->invalidate();
        fitMinimumSize();
    }
}

void MainWindow::setSplitter()
{
    R7KelApp *app = R7KelApp::current();
    if (!app)
        return;
    const QList<int> sizes = WindowPlacement::splitterSizes(ui->m_mainSplitter->sizes(), app->settings().splitterSizes());
    if (!sizes.isEmpty())
        ui->m_mainSplitter->setSizes(sizes);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (R7UserPrompts::question(this, QStringLiteral("Pytanie"), QStringLiteral("Czy zakończyć pracę?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    if (R7KelApp *app = R7KelApp::current()) {
        R7Settings &settings = app->settings();
        settings.setMainWindowMaximized(isMaximized());
        settings.setMainWindowPosition(frameGeometry().topLeft());
        settings.setMainWindowSize(frameGeometry().size());
        settings.setSplitterSizes(ui->m_mainSplitter->sizes().toVector());
    }
    event->accept();
}

void MainWindow::on_actionZako_cz_triggered()
{
    close();
}

// --- state rules -----------------------------------------------------------

void MainWindow::refreshState()
{
    QTableWidgetItem *current = ui->m_devices->currentItem();
    if (!current) {
        unloadDevice();
    } else {
        QTableWidgetItem *first = ui->m_devices->item(current->row(), 0);
        if (!first || first->data(Qt::UserRole).toString() != m_devicePath)
            unloadDevice();
    }
    if (ui->actionTryb_analizy_sprzeda_y->isChecked())
        updateSaleActionsState();
    else
        updateActionsState();
}

void MainWindow::applyEnabled(const QString &name, bool enabled)
{
    if (auto *menu = findChild<QMenu *>(name)) {
        menu->setEnabled(enabled);
        menu->menuAction()->setEnabled(enabled);
    } else if (auto *action = findChild<QAction *>(name)) {
        action->setEnabled(enabled);
    } else if (auto *widget = findChild<QWidget *>(name)) {
        widget->setEnabled(enabled);
    }
}

void MainWindow::applyVisible(const QString &name, bool visible)
{
    if (auto *menu = findChild<QMenu *>(name))
        menu->menuAction()->setVisible(visible);
    else if (auto *action = findChild<QAction *>(name))
        action->setVisible(visible);
    else if (auto *widget = findChild<QWidget *>(name))
        widget->setVisible(visible);
}

void MainWindow::updateActionsState()
{
    MainWindowRules::NormalPageInput in;
    QTableWidget *devices = ui->m_devices;
    const int row = devices->currentItem() ? devices->currentItem()->row() : -1;
    in.deviceChosen = row >= 0 && !devices->selectedItems().isEmpty();
    auto mark = [&](int column) {
        const QTableWidgetItem *item = row >= 0 ? devices->item(row, column) : nullptr;
        return item && item->data(Qt::UserRole).toBool();
    };
    in.fiscalData = mark(1);
    in.journalData = mark(2);
    in.deviceOpen = !m_devicePath.isEmpty();
    const QItemSelectionModel *selection = ui->m_documents->selectionModel();
    in.docSelection = selection && selection->hasSelection();
    in.deviceFlags = m_deviceDescription.flags();
    in.journalLayout = m_deviceDescription.eclayout();
    in.docLoaded = m_docLoaded;
    in.filterActive = !m_docWhere.isEmpty();
    in.typeIndex = ui->m_docType->currentIndex();
    in.typeCode = ui->m_docType->currentIndex() >= 0 ? ui->m_docType->currentData().toInt() : -1;
    in.useDates = ui->m_useDates->isChecked();
    in.useTimes = ui->m_useTimes->isChecked();
    in.useNumbers = ui->m_useNumbers->isChecked();
    in.withNip = ui->m_withNip->isChecked();
    in.withTotal = ui->m_withTotal->isChecked();
    in.withSysnum = ui->m_wSyst->isChecked();
    in.withTransact = ui->m_wTrans->isChecked();
    const MainWindowRules::PageStates states = MainWindowRules::normalPage(in);
    for (auto it = states.enabled.constBegin(); it != states.enabled.constEnd(); ++it)
        applyEnabled(it.key(), it.value());
    for (auto it = states.visible.constBegin(); it != states.visible.constEnd(); ++it)
        applyVisible(it.key(), it.value());
    ui->m_filterLabel->setText(states.filterLabelText);
    ui->m_filterLabel->setStyleSheet(states.filterLabelStyle);
}

void MainWindow::updateSaleActionsState()
{
    MainWindowRules::SalePageInput in;
    in.summaryVisible = ui->m_summaryTable->isVisible();
    const QItemSelectionModel *selection = ui->m_sale->selectionModel();
    in.saleSelection = hasSelectedRow(selection);
    in.filterActive = !m_saleWhere.isEmpty();
    in.deviceFlags = m_deviceDescription.flags();
    in.saleDocTypeIndex = ui->m_saleDocType->currentIndex();
    in.useDates = ui->m_saleUseDates->isChecked();
    in.useTimes = ui->m_saleUseTimes->isChecked();
    in.useNumbers = ui->m_saleUseNumbers->isChecked();
    in.useNumbersEnabled = ui->m_saleUseNumbers->isEnabled();
    in.useValues = ui->m_saleUseValues->isChecked();
    in.useValuesEnabled = ui->m_saleUseValues->isEnabled();
    in.withNip = ui->m_saleWithNip->isChecked();
    const MainWindowRules::PageStates states = MainWindowRules::salePage(in);
    ui->m_summary->setIcon(m_icons.value(states.summaryIcon));
    ui->m_summaryLabel->setStyleSheet(states.summaryLabelStyle);
    for (auto it = states.enabled.constBegin(); it != states.enabled.constEnd(); ++it)
        applyEnabled(it.key(), it.value());
    ui->m_saleFiltered->setText(states.filterLabelText);
    ui->m_saleFiltered->setStyleSheet(states.filterLabelStyle);
}

void MainWindow::on_m_devices_currentItemChanged(QTableWidgetItem *, QTableWidgetItem *)
{
    refreshState();
}

void MainWindow::on_m_devices_itemSelectionChanged()
{
    refreshState();
}

void MainWindow::on_m_useDates_stateChanged(int)
{
    refreshState();
}

void MainWindow::on_m_useTimes_stateChanged(int)
{
    refreshState();
}

void MainWindow::on_m_useNumbers_stateChanged(int)
{
    refreshState();
}

void MainWindow::on_m_withTotal_stateChanged(int)
{
    refreshState();
}

void MainWindow::on_m_withNip_clicked()
{
    refreshState();
}

void MainWindow::on_m_wSyst_stateChanged(int)
{
    refreshState();
}

void MainWindow::on_m_wTrans_stateChanged(int)
{
    refreshState();
}

void MainWindow::on_m_docType_currentIndexChanged(int)
{
    refreshState();
}

void MainWindow::on_m_saleUseDates_stateChanged(int)
{
    refreshState();
}

void MainWindow::on_m_saleUseTimes_clicked()
{
    refreshState();
}

void MainWindow::on_m_saleUseNumbers_stateChanged(int)
{
    refreshState();
}

void MainWindow::on_m_saleUseValues_stateChanged(int)
{
    refreshState();
}

void MainWindow::on_m_saleWithNip_clicked()
{
    refreshState();
}

void MainWindow::on_m_saleDocType_currentIndexChanged(int)
{
    refreshState();
}

void MainWindow::on_m_summary_clicked()
{
    ui->m_summaryTable->setVisible(!ui->m_summaryTable->isVisible());
    refreshState();
}

void MainWindow::selectionChangedForTables(QItemSelection, QItemSelection)
{
    refreshState();
    scheduleSaleSummary();
}

void MainWindow::docItemsCurrentRowChanged(QModelIndex, QModelIndex)
{
}

void MainWindow::on_m_filter_triggered(QAction *)
{
}

void MainWindow::on_m_docStatus_currentIndexChanged(int)
{
}

// --- headers and context menus ---------------------------------------------

void MainWindow::sectionHandleDoubleClicked(int logicalIndex)
{
    auto *header = qobject_cast<QHeaderView *>(sender());
    auto *table = header ? qobject_cast<QTableView *>(header->parent()) : nullptr;
    if (!table || table->horizontalHeader() != header)
        return;
    table->resizeColumnToContents(logicalIndex);
    emit sectionHandleWasDoubleClicked(header, logicalIndex);
}

QVector<int> MainWindow::selectedRows(QTableView *view) const
{
    QVector<int> rows;
    if (const QItemSelectionModel *selection = view->selectionModel()) {
        for (const QModelIndex &index : selection->selectedRows(0))
            rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MainWindow::showListContextMenu(QTableView *view, const QPoint &pt, bool documents)
{
    const QModelIndex at = view->indexAt(pt);
    const QVector<int> rows = selectedRows(view);
    if (!at.isValid() && rows.isEmpty())
        return;
    struct Entry
    {
        const char *text;
        int data;
        int icon;
    };
    static const Entry documentEntries[] = {
        {"Wydruk dokumentów z pamięci chronionej", 1, 8},
        {"Eksportuj podpisy dokumentu", 3, 14},
        {"Zestawienie dokumentów z pamięci chronionej", 4, 18},
        {"Weryfikuj podpisy zaznaczonych plików", 5, 21},
        {"Zaznacz wszystkie", 2, 9},
    };
    static const Entry saleEntries[] = {
        {"Wydruk zaznaczonych linii", 3, 12},
        {"Wydruk dokumentów z zaznaczonymi liniami", 1, 8},
        {"Podsumuj dokumenty", 4, 15},
        {"Zaznacz wszystkie", 2, 9},
    };
    // A popup grabs the input like a modal menu, without a nested event loop.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(documents ? QStringLiteral("documentsContextMenu") : QStringLiteral("saleContextMenu"));
    const Entry *begin = documents ? std::begin(documentEntries) : std::begin(saleEntries);
    const Entry *end = documents ? std::end(documentEntries) : std::end(saleEntries);
    for (const Entry *entry = begin; entry != end; ++entry) {
        QAction *action = menu->addAction(m_icons.value(entry->icon), QString::fromUtf8(entry->text));
        action->setData(entry->data);
        action->setEnabled(entry->data == 2 || !rows.isEmpty());
    }
    connect(menu, &QMenu::triggered, this, [this, view, documents](QAction *chosen) {
        // The other entries run the print, export and verification actions
        // of the documents and reports work on the rows selected now.
        const int entry = chosen->data().toInt();
        if (entry == 2) {
            view->selectAll();
            refreshState();
        }
        const QModelIndexList rows = view->selectionModel() ? view->selectionModel()->selectedRows(0)
                                                            : QModelIndexList();
        if (documents && entry == 3)
            docSignExport(rows);
        if (documents && entry == 5)
            docSignVerify(rows);
        if (documents && entry == 1)
            docPrint(rows);
        if (documents && entry == 4)
            exportDocumentsCsv(rows);
        if (!documents && entry == 1)
            saleDocPrint(rows);
        if (!documents && entry == 3)
            saleLinesPrint(rows);
        if (!documents && entry == 4)
            saleLinesSum(rows);
    });
    menu->popup(view->viewport()->mapToGlobal(pt));
}

void MainWindow::showContextMenuForDocuments(const QPoint &pt)
{
    showListContextMenu(ui->m_documents, pt, true);
}

void MainWindow::showContextMenuForSale(const QPoint &pt)
{
    showListContextMenu(ui->m_sale, pt, false);
}

bool documentNeighbour(int row, QObject *window, QPair<QString, QString> *entry, int *recordIndex)
{
    auto *main = qobject_cast<MainWindow *>(window);
    if (!main)
        return false;
    auto *view = main->findChild<QTableView *>(QStringLiteral("m_documents"));
    const QAbstractItemModel *proxy = view ? view->model() : nullptr;
    const auto *identity = qobject_cast<const QAbstractProxyModel *>(proxy);
    const QAbstractItemModel *source = identity ? identity->sourceModel() : nullptr;
    if (!source || row < 0 || row >= source->rowCount())
        return false;
    view->selectRow(row);
    if (entry) {
        entry->first = source->index(row, R7ListColumns::DocDocDate).data().toString();
        entry->second = source->index(row, R7ListColumns::DocFilePath).data().toString();
    }
    if (recordIndex)
        *recordIndex = 0;
    return true;
}
