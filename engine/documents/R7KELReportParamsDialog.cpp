/*
 * Lets the user choose what a fiscal-memory report covers and where it goes, then hands the choice
 * over as one value object. setup() must run first: it reads the memory's first, last and last
 * daily records, derives the limits of the range widgets from them and adapts the form to the
 * report kind. The slots keep dependent widgets in step, and the OK slot checks the range, asks
 * for a file name if needed and stores the format and folder. params() then reads the live
 * widgets, so the dialog must still exist when it is called.
 */
#include "R7KELReportParamsDialog.h"

#include "R7KELReportParams.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "R7fm.h"
#include "ui_R7KELReportParamsDialog.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Events never offered to a device of the trivial type.
bool excludedEvent(int trivialType, int id)
{
    // Applies on top of the validity mask in setup(): for type 4 these two ids are dropped even
    // when their mask allows them.
    return trivialType == 4 && (id == 21 || id == 24);
}

// The file name with the filter's suffix when it has none: the Linux save
// dialog does not add it.
QString withSuffix(const QString &name, const QString &suffix)
{
    // "raport" becomes "raport.pdf", while "raport.csv" stays as typed, whatever the chosen
    // filter.
    return QFileInfo(name).suffix().isEmpty() ? name + QLatin1Char('.') + suffix : name;
}

} // namespace

struct R7KELReportParamsDialog::Private
{
    Ui::R7KELReportParamsDialog ui;
    R7Settings *settings = nullptr;
    R7fm *fiscalMemory = nullptr;
    // Decides in params() which fields are filled: 1 the event fields, any other kind the general
    // range fields.
    int reportKind = 0;
    // True only for a virtual device, kind 0 and an existing read-only record; without it params()
    // ignores the settlement checkbox.
    bool settlementAvailable = false;
    QDateTime firstRecordTime;
    QDateTime lastRecordTime;
    // Empty when the report is to be viewed and not saved.
    QString fileName;
};

R7KELReportParamsDialog::R7KELReportParamsDialog(QWidget *parent, R7Settings *settings)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    d->settings = settings;
    d->ui.setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Connected by hand because the slot's name does not follow the on_<object>_<signal> pattern
    // by which setupUi() connects the others.
    connect(d->ui.m_rozliczeniowy, &QCheckBox::stateChanged, this, &R7KELReportParamsDialog::updateRozliczeniowy);
}

R7KELReportParamsDialog::~R7KELReportParamsDialog() = default;

void R7KELReportParamsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Frozen at show time and not in the constructor, because setup() still hides and shows parts
    // of the form.
    setFixedSize(size());
}

void R7KELReportParamsDialog::setup(R7fm *model, int kind)
{
    Ui::R7KELReportParamsDialog &ui = d->ui;
    d->fiscalMemory = model;
    d->reportKind = kind;
    const R7DeviceDescription device = model->getThisDevice();

    // The first item added moves the index to 0, which runs on_m_eventFilter_currentIndexChanged()
    // and enables m_short. The switch on the kind must therefore come later, as it may disable
    // m_short again.
    ui.m_eventFilter->clear();
    ui.m_eventFilter->addItem(QStringLiteral("--- Wszystkie ---"), -1);
    std::vector<R7fm::R7FMEventTypes> events = R7fm::getEventTypes();
    // Events with equal names keep the order of getEventTypes().
    std::stable_sort(events.begin(), events.end(),
                     [](const R7fm::R7FMEventTypes &a, const R7fm::R7FMEventTypes &b) { return a.name < b.name; });
    const int trivialType = device.getTrivialTypeAsInt();
    for (const R7fm::R7FMEventTypes &event : events) {
        // The validity is a bit mask over device types: a validity of 6 offers the event to type 4
        // (6 & 4 = 4) but not to type 1 (6 & 1 = 0).
        if ((R7fm::getEventValidity(event.id) & trivialType) != 0 && !excludedEvent(trivialType, event.id))
            ui.m_eventFilter->addItem(event.name, event.id);
    }

    ui.m_rozliczeniowyFrame->hide();
    d->settlementAvailable = false;
    if (device.isVirtual()) {
        ui.m_title->setText(QStringLiteral("Dostępne zapisy w bazie danych"));
        if (kind == 0) {
            ui.m_rozliczeniowyFrame->show();
            const int position = model->lastOfType(R7fm::recReadOnly);
            // With no read-only record the frame stays visible but its checkbox is disabled.
            d->settlementAvailable = model->recordAtPos(position) != nullptr;
            ui.m_rozliczeniowy->setEnabled(d->settlementAvailable);
        }
    }

    const R7fm::R7fmIdx *first = model->recordAtPos(0);
    const R7fm::R7fmIdx *last = model->recordAtPos(model->fmRecordsCount() - 1);
    if (first) {
        ui.m_existsFrom->setText(first->date.FormatISOLocalDateTimeNoSec());
        ui.m_fromType->setText(R7fm::recTypeToString(first->type));
    }
    if (last) {
        ui.m_existsTo->setText(last->date.FormatISOLocalDateTimeNoSec());
        ui.m_toType->setText(R7fm::recTypeToString(last->type));
    }

    const R7fm::R7fmIdx *daily = model->recordAtPos(model->lastOfType(R7fm::recDaily));
    if (daily) {
        ui.m_dailyDate->setText(daily->date.FormatISOLocalDate());
        ui.m_dailyNum->setText(QString::number(daily->number));
        // The ranges come before the values, since a spin box cuts a value to its current limits.
        // With a last daily report of 57 both boxes accept 1 to 57 and start as the full range.
        ui.m_numFrom->setRange(1, daily->number);
        ui.m_numTo->setRange(1, daily->number);
        ui.m_numFrom->setValue(1);
        ui.m_numTo->setValue(daily->number);
    } else {
        ui.m_dailyDate->setText(QStringLiteral("Brak"));
        ui.m_dailyNum->setText(QStringLiteral("Brak"));
        // Without a daily report there are no numbers to choose from, so the date criterion is
        // forced.
        ui.m_byNumber->setEnabled(false);
        ui.m_byDate->setChecked(true);
    }

    // Midnight of the first and last record's local day.
    if (first)
        d->firstRecordTime = QDateTime::fromString(first->date.FormatISOLocalDate(), Qt::ISODate);
    if (last)
        d->lastRecordTime = QDateTime::fromString(last->date.FormatISOLocalDate(), Qt::ISODate);
    ui.m_dateFrom->setMinimumDate(d->firstRecordTime.date());
    ui.m_dateFrom->setMaximumDate(d->lastRecordTime.date());
    ui.m_dateTo->setMinimumDate(d->firstRecordTime.date());
    ui.m_dateTo->setMaximumDate(d->lastRecordTime.date());
    ui.m_dateFrom->setDate(d->firstRecordTime.date());
    ui.m_dateTo->setDate(d->lastRecordTime.date());
    ui.m_byNumber->setFocus();

    // Used for each kind but 1, the only one for which params() reads the filter.
    const auto hideFilter = [&ui]() {
        ui.m_eventFilter->setEnabled(false);
        ui.m_eventFilter->hide();
        ui.m_evFilter_label->setEnabled(false);
        ui.m_evFilter_label->hide();
    };
    switch (kind) {
    case 0:
        setWindowTitle(QStringLiteral("Parametry raportu okresowego"));
        hideFilter();
        break;
    case 1:
        setWindowTitle(QStringLiteral("Parametry raportu zdarzeń"));
        ui.m_eventFilter->setEnabled(true);
        break;
    default:
        setWindowTitle(kind == 4    ? QStringLiteral("Parametry raportu dokumentów sprzedaży")
                       : kind == 10 ? QStringLiteral("Parametry raportu ulg biletowych")
                                    : QStringLiteral("Parametry raportu"));
        hideFilter();
        ui.m_short->setEnabled(false);
        ui.m_short->hide();
        break;
    }

    const R7Settings *settings = d->settings;
    // The codes are those the OK slot stores: 0 a PDF file, 2 a text file, 3 the viewer. Missing
    // settings and unknown codes select the viewer.
    switch (settings ? settings->reportFormat() : 3) {
    case 0:
        ui.m_pdfexport->setChecked(true);
        break;
    case 2:
        ui.m_txtExport->setChecked(true);
        break;
    default:
        ui.m_pdfview->setChecked(true);
        break;
    }
    // Needed because toggled() fires only on a change: a radio button already in its final state
    // would leave the range widgets unsynchronised.
    updateCriteria();
}

void R7KELReportParamsDialog::updateCriteria()
{
    const bool byDate = d->ui.m_byDate->isChecked();
    d->ui.m_dateFrom->setEnabled(byDate);
    d->ui.m_dateTo->setEnabled(byDate);
    d->ui.m_numFrom->setEnabled(!byDate);
    d->ui.m_numTo->setEnabled(!byDate);
}

void R7KELReportParamsDialog::updateRozliczeniowy()
{
    // Locked because a settlement report takes the whole memory and params() then skips the chosen
    // range.
    d->ui.m_paramsFrame->setEnabled(!d->ui.m_rozliczeniowy->isChecked());
}

void R7KELReportParamsDialog::on_m_byNumber_toggled(bool)
{
    updateCriteria();
}

void R7KELReportParamsDialog::on_m_byDate_toggled(bool)
{
    updateCriteria();
}

void R7KELReportParamsDialog::on_m_eventFilter_currentIndexChanged(int index)
{
    // Index 0 is the "all events" entry and -1 an empty list. A single event rules out the
    // summary-only option, which is unchecked as well as disabled because params() reads its
    // checked state.
    if (index <= 0) {
        d->ui.m_short->setEnabled(true);
        return;
    }
    d->ui.m_short->setChecked(false);
    d->ui.m_short->setEnabled(false);
}

void R7KELReportParamsDialog::on_m_cancelButton_clicked()
{
    reject();
}

void R7KELReportParamsDialog::on_m_okButton_clicked()
{
    const Ui::R7KELReportParamsDialog &ui = d->ui;
    // Equal bounds pass, so a range of one day or one number is valid. Each early return leaves
    // the dialog open with the input kept.
    if (ui.m_byDate->isChecked() && ui.m_dateFrom->date() > ui.m_dateTo->date()) {
        R7UserPrompts::warning(this, QStringLiteral("Błąd"),
                               QStringLiteral("Data końca zakresu raportu jest wcześniejsza niż data początku."));
        return;
    }
    if (ui.m_byNumber->isChecked() && ui.m_numFrom->value() > ui.m_numTo->value()) {
        R7UserPrompts::warning(this, QStringLiteral("Błąd"),
                               QStringLiteral("Numer końcowy raportu jest niższy niż początkowy."));
        return;
    }
    R7Settings *settings = d->settings;
    if (!ui.m_pdfview->isChecked()) {
        const bool text = ui.m_txtExport->isChecked();
        const QString chosen = R7UserPrompts::getSaveFileName(
            this, QStringLiteral("Nazwa pliku do zapisania raportu"), settings ? settings->reportFolder() : QString(),
            text ? QStringLiteral("Pliki Tekstowe (*.txt)") : QStringLiteral("Pliki PDF (*.pdf)"));
        // An empty name means the save dialog was cancelled; no setting has been changed by then.
        if (chosen.isEmpty())
            return;
        d->fileName = withSuffix(chosen, text ? QStringLiteral("txt") : QStringLiteral("pdf"));
        if (settings)
            settings->setReportFolder(QFileInfo(d->fileName).absolutePath());
    } else {
        // Drops a name that an earlier acceptance of the same dialog may have left.
        d->fileName.clear();
    }
    if (settings)
        settings->setReportFormat(ui.m_pdfview->isChecked() ? 3 : ui.m_txtExport->isChecked() ? 2 : 0);
    accept();
}

R7KELReportParams R7KELReportParamsDialog::params() const
{
    const Ui::R7KELReportParamsDialog &ui = d->ui;
    R7KELReportParams p;
    if (d->reportKind == 1) {
        p.eventsByDate = ui.m_byDate->isChecked();
        p.eventsNumberFrom = quint32(ui.m_numFrom->value());
        p.eventsNumberTo = quint32(ui.m_numTo->value());
        p.eventsDateFrom = ui.m_dateFrom->dateTime();
        p.eventsDateTo = ui.m_dateTo->dateTime();
        p.eventsSummaryOnly = ui.m_short->isChecked();
        p.eventFilter = ui.m_eventFilter->currentIndex() <= 0 ? -1 : ui.m_eventFilter->currentData().toInt();
    } else {
        const bool settlement = d->settlementAvailable && ui.m_rozliczeniowy->isChecked();
        if (settlement) {
            // The dates span the first to the last record, and the numbers are filled from the
            // limits of the boxes, not from their current values.
            p.byDate = true;
            p.numberFrom = quint32(ui.m_numFrom->minimum());
            p.numberTo = quint32(ui.m_numTo->maximum());
            p.dateFrom = d->firstRecordTime;
            p.dateTo = d->lastRecordTime;
        } else {
            p.byDate = ui.m_byDate->isChecked();
            p.numberFrom = quint32(ui.m_numFrom->value());
            p.numberTo = quint32(ui.m_numTo->value());
            p.dateFrom = ui.m_dateFrom->dateTime();
            p.dateTo = ui.m_dateTo->dateTime();
        }
        p.summaryOnly = ui.m_short->isChecked();
        p.setRozliczeniowy(settlement);
    }
    p.outputMode = ui.m_pdfview->isChecked() ? 3 : ui.m_txtExport->isChecked() ? 2 : 0;
    p.outputPath = d->fileName;
    p.reportType = d->reportKind;
    return p;
}
