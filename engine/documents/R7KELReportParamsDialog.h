#pragma once

#include "r7kengine_export.h"

#include <QDateTime>
#include <QDialog>

#include <memory>

class R7KELReportParams;
class R7Settings;
class R7fm;

namespace Ui {
class R7KELReportParamsDialog;
}

// The range, options and output of a report computed from a device's fiscal
// memory (periodic, events, sale documents, reduced tickets): what the memory
// holds, a range by dates or by daily-report numbers, an event filter, the
// settlement report of a virtual device, the format and the output file.
// The caller runs it through R7UserPrompts and reads params() on acceptance.
// The format and folder offered first come from the settings the caller hands
// in, and the chosen ones go back there.
//
// GUI thread. The settings (may be null) and the model given to setup() are
// not owned and must outlive the dialog.
class R7KENGINE_EXPORT R7KELReportParamsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit R7KELReportParamsDialog(QWidget *parent = nullptr, R7Settings *settings = nullptr);
    ~R7KELReportParamsDialog() override;
    R7KELReportParamsDialog(const R7KELReportParamsDialog &) = delete;
    R7KELReportParamsDialog &operator=(const R7KELReportParamsDialog &) = delete;

    // Fills the dialog; the model holds at least one record.
    void setup(R7fm *model, int kind);
    R7KELReportParams params() const;

public slots:
    void on_m_okButton_clicked();
    void on_m_cancelButton_clicked();
    void on_m_byNumber_toggled(bool checked);
    void on_m_byDate_toggled(bool checked);
    void on_m_eventFilter_currentIndexChanged(int index);
    void updateRozliczeniowy();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateCriteria();

    struct Private;
    std::unique_ptr<Private> d;
};
