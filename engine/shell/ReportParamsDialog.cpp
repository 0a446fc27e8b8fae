/*
 * Lets the user pick the format of a report and remembers the answer in the application's
 * settings. setOptions comes first: it restores the stored choices and fits the buttons to what
 * the report allows. From then on the checked buttons are the state, and format() turns them into
 * a code for both the execute slot and params(). The output path exists only after the execute
 * slot has run, so params() is complete only on acceptance.
 */
#include "ReportParamsDialog.h"

#include "R7KELReportParams.h"
#include "R7KelApp.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "ui_ReportParamsDialog.h"

#include <QFileInfo>

namespace {

// Null when the application object is missing or of another class; callers then use defaults and
// store nothing.
R7Settings *appSettings()
{
    auto *app = qobject_cast<R7KelApp *>(QCoreApplication::instance());
    return app ? &app->settings() : nullptr;
}

} // namespace

struct ReportParamsDialog::Private
{
    Ui::ReportParamsDialog ui;
    // Empty for a preview; otherwise the path chosen in the save dialog.
    QString fileName;
    bool noGraphicsOption = false;
};

ReportParamsDialog::ReportParamsDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    // setupUi also connects the on_..._clicked slots by object name, so renaming a button or its
    // slot loses the connection.
    d->ui.setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    d->ui.m_formatTXT->hide();
}

ReportParamsDialog::~ReportParamsDialog() = default;

void ReportParamsDialog::setOptions(bool noGraphicsOption, bool csvAllowed)
{
    Ui::ReportParamsDialog &ui = d->ui;
    ui.m_formatPreview->setChecked(true);
    ui.m_formatCSV->setVisible(csvAllowed);
    ui.m_formatCSV->setEnabled(csvAllowed);
    const R7Settings *settings = appSettings();
    // Without settings the format counts as 3, the preview.
    switch (settings ? settings->reportFormat() : 3) {
    case 0:
        ui.m_formatPDF->setChecked(true);
        break;
    case 2:
        // The hidden text button: no visible button is checked.
        ui.m_formatTXT->setChecked(true);
        break;
    // A stored CSV choice falls back to preview when this report does not allow CSV. The test is
    // isEnabled because isVisible stays false until the dialog is shown.
    case 4:
        (ui.m_formatCSV->isEnabled() ? ui.m_formatCSV : ui.m_formatPreview)->setChecked(true);
        break;
    default:
        ui.m_formatPreview->setChecked(true);
        break;
    }
    // Read even when the box is hidden: the stored choice still applies.
    ui.m_noGraphics->setChecked(settings && settings->reportWithoutGraphics());
    // Stored before updateNoGraphics runs, since that method returns at once while the flag is
    // false.
    d->noGraphicsOption = noGraphicsOption;
    ui.m_noGraphics->setEnabled(noGraphicsOption);
    ui.m_noGraphics->setVisible(noGraphicsOption);
    if (noGraphicsOption)
        updateNoGraphics();
}

int ReportParamsDialog::format() const
{
    const Ui::ReportParamsDialog &ui = d->ui;
    if (ui.m_formatPDF->isChecked())
        return 0;
    if (ui.m_formatTXT->isChecked())
        return 2;
    if (ui.m_formatCSV->isChecked())
        return 4;
    // Preview is also the answer when no button is checked.
    return 3;
}

R7KELReportParams ReportParamsDialog::params() const
{
    R7KELReportParams p;
    p.outputPath = d->fileName;
    p.outputMode = format();
    p.noGraphics = d->ui.m_noGraphics->isChecked();
    return p;
}

void ReportParamsDialog::updateNoGraphics()
{
    if (!d->noGraphicsOption)
        return;
    const int chosen = format();
    // Only PDF and preview can carry graphics choices here. Disabling the box keeps its check
    // mark, so going from PDF to CSV and back restores the choice.
    d->ui.m_noGraphics->setEnabled(chosen == 0 || chosen == 3);
}

void ReportParamsDialog::on_m_rodzaj_clicked()
{
    updateNoGraphics();
}

void ReportParamsDialog::on_m_formatPDF_clicked()
{
    updateNoGraphics();
}

void ReportParamsDialog::on_m_formatTXT_clicked()
{
    updateNoGraphics();
}

void ReportParamsDialog::on_m_formatCSV_clicked()
{
    updateNoGraphics();
}

void ReportParamsDialog::on_m_formatPreview_clicked()
{
    updateNoGraphics();
}

void ReportParamsDialog::on_m_cancel_clicked()
{
    reject();
}

void ReportParamsDialog::on_m_execute_clicked()
{
    const int chosen = format();
    R7Settings *settings = appSettings();
    if (chosen != 3) {
        struct Filter
        {
            const char *text;
            const char *suffix;
        };
        // Indexed by format code, so the order matters: 4 picks the CSV entry, and the empty entry
        // keeps place 3 for the preview, which never gets here.
        static const Filter filters[] = {{"Pliki PDF (*.pdf)", "pdf"},
                                         {"Pliki Arkusza Kalkulacyjnego (*.xlsx)", "xlsx"},
                                         {"Pliki Tekstowe (*.txt)", "txt"},
                                         {"", ""},
                                         {"Pliki CSV (*.csv)", "csv"}};
        const Filter &filter = filters[chosen];
        QString name = R7UserPrompts::getSaveFileName(this, QStringLiteral("Nazwa pliku do zapisania raportu"),
                                                      settings ? settings->reportFolder() : QString(),
                                                      QString::fromUtf8(filter.text));
        // Cancelling the save dialog leaves this dialog open with nothing stored.
        if (name.isEmpty())
            return;
        // The Linux save dialog does not add the filter's suffix.
        if (QFileInfo(name).suffix().isEmpty())
            name += QLatin1Char('.') + QLatin1String(filter.suffix);
        d->fileName = name;
        if (settings)
            settings->setReportFolder(QFileInfo(name).absolutePath());
    } else {
        // A dialog used again after a file report would otherwise still hand out the old path.
        d->fileName.clear();
    }
    if (settings) {
        settings->setReportFormat(chosen);
        settings->setReportWithoutGraphics(d->ui.m_noGraphics->isChecked());
    }
    accept();
}
