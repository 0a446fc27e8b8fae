/*
 * Asks the user for one line of text in a modal dialog. getText() covers the whole run: it creates
 * the dialog, fills its state, runs it and reads the answer. validate() alone sets the error label
 * and the OK button, and runs again on each text change.
 */
#include "GetSingleTextDialog.h"

#include "DialogPlacement_p.h"
#include "R7UserPrompts.h"
#include "ui_GetSingleTextDialog.h"

struct GetSingleTextDialog::Private
{
    Ui::GetSingleTextDialog ui;
    QString initial;
    // 0 accepts any text; other values require one that is not blank.
    int mode = 0;
    // Borrowed from the caller, so it must live until the dialog has closed. Null skips the
    // duplicate check.
    QStringList *usedNames = nullptr;
};

GetSingleTextDialog::GetSingleTextDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    d->ui.setupUi(this);
    r7dialogs::centreOverParentWindow(this, parent);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

GetSingleTextDialog::~GetSingleTextDialog() = default;

GetSingleTextDialog::Result GetSingleTextDialog::getText(QWidget *parent, const QString &title, const QString &label,
                                                         const QString &text, int mode, QStringList *usedNames)
{
    auto *dialog = new GetSingleTextDialog(parent);
    dialog->setWindowTitle(title);
    // Set before the text, because setText() can emit textChanged and so run validate(), which
    // reads these three.
    dialog->d->initial = text;
    dialog->d->mode = mode;
    dialog->d->usedNames = usedNames;
    dialog->d->ui.m_lineEdit->setText(text);
    dialog->d->ui.m_topLabel->setText(label);
    // Needed as well, since setting a text equal to the field's own emits no signal.
    dialog->validate();
    Result result;
    if (R7UserPrompts::current().execDialog(*dialog) == QDialog::Accepted) {
        result.text = dialog->d->ui.m_lineEdit->text();
        result.confirmed = true;
    } else {
        // On cancel the caller gets its own text back.
        result.text = text;
    }
    dialog->deleteLater();
    return result;
}

void GetSingleTextDialog::validate()
{
    // Enabled first, so that each failing check below only has to disable it.
    d->ui.m_ok->setEnabled(true);
    if (d->mode == 0) {
        d->ui.m_errorLabel->clear();
        return;
    }
    const QString trimmed = d->ui.m_lineEdit->text().trimmed();
    if (trimmed.isEmpty()) {
        d->ui.m_errorLabel->setText(tr("Podanie wartości jest wymagane."));
        d->ui.m_ok->setEnabled(false);
        return;
    }
    d->ui.m_errorLabel->clear();
    // The name the dialog opened with stays acceptable even when the list holds it.
    if (!d->usedNames || trimmed == d->initial)
        return;
    for (const QString &name : qAsConst(*d->usedNames)) {
        // Outer spaces and case are ignored on both sides: "kasa " clashes with "Kasa".
        if (name.trimmed().compare(trimmed, Qt::CaseInsensitive) == 0) {
            d->ui.m_errorLabel->setText(
                tr("Taka nazwa urządzenia jest już użyta.\nPodaj inną nazwę dla nowego urządzenia."));
            d->ui.m_ok->setEnabled(false);
            return;
        }
    }
}

void GetSingleTextDialog::on_m_ok_clicked()
{
    accept();
}

void GetSingleTextDialog::on_m_cancel_clicked()
{
    reject();
}

void GetSingleTextDialog::on_m_lineEdit_textChanged(const QString &)
{
    validate();
}

void GetSingleTextDialog::on_m_lineEdit_editingFinished()
{
    validate();
}
