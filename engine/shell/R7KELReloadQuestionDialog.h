#pragma once

#include "r7kengine_export.h"

#include <QDialog>

#include <memory>

namespace Ui {
class R7KELReloadQuestionDialog;
}

// Confirms reading a device again and lets the user skip its fiscal memory
// ("Nie odczytuj pamięci fiskalnej"). "Anuluj" is the default button and
// has the focus. GUI thread only.
class R7KENGINE_EXPORT R7KELReloadQuestionDialog : public QDialog
{
    Q_OBJECT
public:
    // The question is rich text (the caller escapes outside text in it).
    // With forceSkip the flag is set before the dialog runs and the box is
    // shown checked and disabled. Accepted ("Wykonaj"): the box's state goes
    // to the flag and true is returned; otherwise the flag stays as it was.
    // A null flag stands for a local one.
    static bool ask(QWidget *parent, const QString &question, bool *skipFiscalMemory, bool forceSkip);

    explicit R7KELReloadQuestionDialog(QWidget *parent = nullptr);
    ~R7KELReloadQuestionDialog() override;

private slots:
    void on_m_execute_clicked();
    void on_m_cancel_clicked();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
