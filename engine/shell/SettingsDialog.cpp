#include "SettingsDialog.h"

#include "CGlobalDebugFileHandler.h"
#include "DialogPlacement_p.h"
#include "R7KelApp.h"
#include "R7Log.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "ui_SettingsDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QShowEvent>
#include <QUrl>

#include <array>

namespace {

// The levels the items of "m_traceLevel" stand for, in item order.
constexpr std::array<int, 3> kLevels{0, 4, 10};

R7Settings &settings()
{
    return static_cast<R7KelApp *>(QCoreApplication::instance())->settings();
}

// The file the log sink writes now, by canonical path; empty with no file.
QString currentLogFile()
{
    const CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    const QString name = sink ? sink->logFileName() : QString();
    return name.isEmpty() ? QString() : QFileInfo(name).canonicalFilePath();
}

// Deletes the collected logs and crash dumps of the folder; what cannot be
// deleted stays, silently (the user asked for a clean-up, not a report).
void removeCollectedLogs(const QString &folder)
{
    const QString current = currentLogFile();
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.log"), QStringLiteral("*.dmp")},
                                                           QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : files) {
        // Linux deletes an open file: every later line would go to a file
        // nobody can read.
        if (!current.isEmpty() && file.canonicalFilePath() == current)
            continue;
        if (!QFile::remove(file.absoluteFilePath()))
            R7LOG(10) << "Log file not removed: " << file.absoluteFilePath();
    }
}

} // namespace

struct SettingsDialog::Private
{
    Ui::SettingsDialog ui;
};

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    d->ui.setupUi(this);
    r7dialogs::centreOverParentWindow(this, parent);
}

SettingsDialog::~SettingsDialog() = default;

int SettingsDialog::levelItemFor(int storedLevel)
{
    for (int item = 0; item < int(kLevels.size()); ++item) {
        if (kLevels[item] >= storedLevel)
            return item;
    }
    return int(kLevels.size()) - 1;
}

int SettingsDialog::levelOfItem(int item)
{
    return kLevels[qBound(0, item, int(kLevels.size()) - 1)];
}

bool SettingsDialog::loadFromSettings()
{
    Ui::SettingsDialog &ui = d->ui;
    const R7Settings &s = settings();
    ui.m_tabs->setCurrentWidget(ui.tab_3);
    ui.m_isOn->setChecked(s.tracingEnabled());
    ui.m_debugComm->setChecked(s.commTracing());
    ui.m_city->setText(s.reportPlace());
    ui.m_traceLevel->setCurrentIndex(levelItemFor(s.traceLevel()));

    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(size());
    ui.m_warn->hide();

    ui.m_timeout->setValue(s.readTimeout());
    const int font = ui.m_font->findText(s.fontName(true), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (font >= 0) {
        ui.m_font->setCurrentIndex(font);
        ui.m_useAlt->setChecked(s.useAlternativeFont());
    } else {
        ui.m_useAlt->setChecked(false);
    }
    ui.m_font->setEnabled(ui.m_useAlt->isChecked());
    return true;
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QMetaObject::invokeMethod(this, "sizeTimer", Qt::QueuedConnection);
}

void SettingsDialog::sizeTimer()
{
    // The size is fixed (loadFromSettings), so a plain resize would be held to
    // it: a larger font or a longer text would be cut off. Grow the fixed size.
    const QSize hint = minimumSizeHint();
    if (width() < hint.width() || height() < hint.height()) {
        setFixedSize(size().expandedTo(hint));
        layout()->activate();
    }
    // The tab widget does not pass on the height its wrapped texts need at
    // the width they got; ask each page.
    const QWidget *shown = d->ui.m_tabs->currentWidget();
    int missing = 0;
    for (int i = 0; i < d->ui.m_tabs->count(); ++i) {
        const QLayout *page = d->ui.m_tabs->widget(i)->layout();
        if (page && page->hasHeightForWidth())
            missing = qMax(missing, page->totalHeightForWidth(shown->width()) - shown->height());
    }
    if (missing > 0)
        setFixedSize(width(), height() + missing);
}

void SettingsDialog::on_m_useAlt_stateChanged(int)
{
    d->ui.m_font->setEnabled(d->ui.m_useAlt->isChecked());
}

void SettingsDialog::on_m_accept_clicked()
{
    Ui::SettingsDialog &ui = d->ui;
    if (ui.m_city->text().trimmed().isEmpty()) {
        R7UserPrompts::information(this, tr("Błąd"), tr("Pole miejsca wykonania raportu musi być wypełnione."));
        return;
    }
    R7Settings &s = settings();
    s.setTraceLevel(levelOfItem(ui.m_traceLevel->currentIndex()));
    s.setTracingEnabled(ui.m_isOn->isChecked());
    // As typed: the check above trims, the stored place does not.
    s.setReportPlace(ui.m_city->text());
    s.setReadTimeout(ui.m_timeout->value());
    s.setUseAlternativeFont(ui.m_useAlt->isChecked());
    s.setAlternativeFont(ui.m_font->currentText());
    s.setCommTracing(ui.m_debugComm->isChecked());
    s.save(); // logs a failure itself; the values stay in effect for this run
    static_cast<R7KelApp *>(QCoreApplication::instance())->loggingEnable();
    accept();
}

void SettingsDialog::on_m_cancel_clicked()
{
    reject();
}

void SettingsDialog::on_m_showDir_clicked()
{
    const QString folder = R7KelApp::logDirectory();
    R7UserPrompts::openLocalPath(this, folder,
                                 tr("Nie można otworzyć katalogu dziennika:\n%1").arg(QDir::toNativeSeparators(folder)));
}

void SettingsDialog::on_m_clear_clicked()
{
    // Deleting cannot be undone: Enter keeps the logs.
    if (R7UserPrompts::question(this, tr("Pytanie"), tr("Czy na pewno usunąć wszystkie zgromadzone pliki dziennika?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    removeCollectedLogs(R7KelApp::logDirectory());
}
