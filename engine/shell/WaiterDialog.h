#pragma once

#include "r7kengine_export.h"

#include <QDialog>

#include <memory>

namespace Ui {
class WaiterDialog;
}

// The window-modal busy indicator shown while a background job runs: an
// animation, a message and, when the job allows it, an abort button. It never
// flashes: a hide or accept within the first seconds after show is carried
// out 500 ms later. A show cancels such a late hide or accept of the job
// before, so it can never hide the next job's dialog. While shown it refuses
// to be closed (no title-bar buttons, Escape ignored, close events ignored);
// hide, accept and destruction still end it. One object serves job after job.
// GUI thread only.
class R7KENGINE_EXPORT WaiterDialog : public QDialog
{
    Q_OBJECT
public:
    explicit WaiterDialog(QWidget *parent = nullptr);
    ~WaiterDialog() override;

    // For tests: the clock of whole seconds the deferrals compare; nullptr
    // restores QDateTime::currentSecsSinceEpoch.
    static void setSecondsClock(qint64 (*clock)());

public slots:
    void show();
    void enableAbort(bool enable);
    void hide();
    void accept() override;
    void progress(QString msg);

signals:
    void abortSignalled();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_m_abort_clicked();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
