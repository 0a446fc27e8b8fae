/*
 * Asks a yes/no question with a check box and turns the answer into a return value and a flag. The
 * static ask() fills the form, has the current prompts object run it, and reads the box back only
 * after acceptance; the two button slots merely end the dialog with the matching result.
 */
#include "R7KELReloadQuestionDialog.h"

#include "DialogPlacement_p.h"
#include "R7UserPrompts.h"
#include "ui_R7KELReloadQuestionDialog.h"

struct R7KELReloadQuestionDialog::Private
{
    Ui::R7KELReloadQuestionDialog ui;
};

R7KELReloadQuestionDialog::R7KELReloadQuestionDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    d->ui.setupUi(this);
    r7dialogs::centreOverParentWindow(this, parent);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

R7KELReloadQuestionDialog::~R7KELReloadQuestionDialog() = default;

bool R7KELReloadQuestionDialog::ask(QWidget *parent, const QString &question, bool *skipFiscalMemory, bool forceSkip)
{
    bool local = false;
    bool *skip = skipFiscalMemory ? skipFiscalMemory : &local;
    auto *dialog = new R7KELReloadQuestionDialog(parent);
    Ui::R7KELReloadQuestionDialog &ui = dialog->d->ui;
    // The caller's flag is written before the user answers, so with forceSkip it stays true even
    // after a cancel.
    if (forceSkip) {
        *skip = true;
        ui.m_noFm->setChecked(true);
        ui.m_noFm->setEnabled(false);
    } else {
        ui.m_noFm->setChecked(*skip);
    }
    ui.m_label->setTextFormat(Qt::RichText);
    ui.m_label->setText(question);
    ui.m_cancel->setFocus();
    const bool accepted = R7UserPrompts::current().execDialog(*dialog) == QDialog::Accepted;
    if (accepted)
        *skip = ui.m_noFm->isChecked();
    // ui refers into the dialog, so the box has to be read before this point.
    dialog->deleteLater();
    return accepted;
}

void R7KELReloadQuestionDialog::on_m_execute_clicked()
{
    accept();
}

void R7KELReloadQuestionDialog::on_m_cancel_clicked()
{
    reject();
}
