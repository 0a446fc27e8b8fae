#pragma once

#include "r7kengine_export.h"

#include <QDialog>

#include <memory>

class R7KELReportParams;

namespace Ui {
class ReportParamsDialog;
}

// How a report without a range is delivered: PDF, CSV or PDF preview (and a
// text file when that was the last format chosen anywhere), whether pictures
// and barcodes are left out, and the output file. The caller runs it through
// R7UserPrompts and reads params() on acceptance; the choices are stored as
// the next report's defaults.
//
// Format codes are the parameters' output modes: 0 PDF, 2 text, 3 preview,
// 4 CSV (1, spreadsheet, is never offered). GUI thread.
class R7KENGINE_EXPORT ReportParamsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReportParamsDialog(QWidget *parent = nullptr);
    ~ReportParamsDialog() override;
    ReportParamsDialog(const ReportParamsDialog &) = delete;
    ReportParamsDialog &operator=(const ReportParamsDialog &) = delete;

    void setOptions(bool noGraphicsOption, bool csvAllowed);
    int format() const;
    R7KELReportParams params() const;

public slots:
    void on_m_execute_clicked();
    void on_m_cancel_clicked();
    void on_m_rodzaj_clicked();
    void on_m_formatPDF_clicked();
    void on_m_formatTXT_clicked();
    void on_m_formatCSV_clicked();
    void on_m_formatPreview_clicked();

private:
    void updateNoGraphics();

    struct Private;
    std::unique_ptr<Private> d;
};
