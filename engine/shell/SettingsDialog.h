#pragma once

#include "r7kengine_export.h"

#include <QDialog>

#include <memory>

class QShowEvent;

// "Konfiguracja": the settings the user edits by hand (the report place, the
// device answer time-out, the alternative font, tracing and its level), and
// the log folder (open it, delete the collected logs). Reads and writes the
// application object's settings (an R7KelApp must exist); "Zapisz" saves the
// file at once and re-applies logging. Run it through
// R7UserPrompts::current().execDialog after loadFromSettings().
//
// The log-folder buttons work on R7KelApp::logDirectory(), where the logs
// really are, also when the data folder was moved with "-d"; clearing never
// deletes the file the log sink is writing, which Linux would let go.
//
// GUI thread.
class R7KENGINE_EXPORT SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget *parent);
    ~SettingsDialog() override;

    // Fills the controls from the settings and fixes the dialog's size; true.
    bool loadFromSettings();

    // The item of the level list ("m_traceLevel") for a stored level: the
    // first whose level (0, 4, 10) is at least the stored one, else the last.
    static int levelItemFor(int storedLevel);
    // The level an item stands for; an index outside the list gives the last
    // item's level.
    static int levelOfItem(int item);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_m_accept_clicked();
    void on_m_cancel_clicked();
    void on_m_showDir_clicked();
    void on_m_clear_clicked();
    void sizeTimer();
    void on_m_useAlt_stateChanged(int state);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
