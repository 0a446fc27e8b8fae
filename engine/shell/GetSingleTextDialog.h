#pragma once

#include "r7kengine_export.h"

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class GetSingleTextDialog;
}

// Asks for one line of text (a device name, at most 256 characters). In mode
// 0 any text is accepted; in any other mode a blank text is refused, and so
// is a name already in use (compared trimmed, regardless of case) unless it
// is the initial name itself. GUI thread only.
class R7KENGINE_EXPORT GetSingleTextDialog : public QDialog
{
    Q_OBJECT
public:
    struct Result
    {
        QString text;
        bool confirmed = false;
    };

    // Confirmed: the text as entered (not trimmed). Cancelled: the initial
    // text, not confirmed.
    static Result getText(QWidget *parent, const QString &title, const QString &label, const QString &text, int mode,
                          QStringList *usedNames);

    explicit GetSingleTextDialog(QWidget *parent = nullptr);
    ~GetSingleTextDialog() override;

private slots:
    void on_m_ok_clicked();
    void on_m_cancel_clicked();
    void on_m_lineEdit_textChanged(const QString &text);
    void on_m_lineEdit_editingFinished();

private:
    void validate();

    struct Private;
    std::unique_ptr<Private> d;
};
