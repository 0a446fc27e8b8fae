/*
 * Shows database errors in a modal box. Each static helper creates a dialog on the heap, fills its
 * text and passes it to run(), which executes it and schedules its deletion. Callers therefore
 * never hold the dialog.
 */
#include "DBErrorDialog.h"

#include "DialogPlacement_p.h"
#include "R7UserPrompts.h"
#include "ui_DBErrorDialog.h"

// Holding the generated form here keeps its header out of the public one.
struct DBErrorDialog::Private
{
    Ui::DBErrorDialog ui;
};

DBErrorDialog::DBErrorDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    d->ui.setupUi(this);
    r7dialogs::centreOverParentWindow(this, parent);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(size());
}

// Defined here because unique_ptr needs the complete Private type to delete it.
DBErrorDialog::~DBErrorDialog() = default;

void DBErrorDialog::run(DBErrorDialog *dialog)
{
    R7UserPrompts::current().execDialog(*dialog);
    // Deletion waits for the event loop, so events still being handled do not meet a destroyed
    // dialog.
    dialog->deleteLater();
}

void DBErrorDialog::showMessage(QWidget *parent, const QString &message, const QStringList &lines, bool html)
{
    auto *dialog = new DBErrorDialog(parent);
    dialog->d->ui.m_errLabel->setText(message);
    if (html)
        dialog->d->ui.m_errText->setHtml(lines.join(QStringLiteral("<br/>\n")));
    else
        dialog->d->ui.m_errText->setPlainText(lines.join(QLatin1Char('\n')));
    run(dialog);
}

void DBErrorDialog::showText(QWidget *parent, const QString &text)
{
    auto *dialog = new DBErrorDialog(parent);
    dialog->d->ui.m_errText->setPlainText(text);
    run(dialog);
}

void DBErrorDialog::showQueryError(QWidget *parent, int stage, const QString &error)
{
    QString stageText;
    switch (stage) {
    case 0:
        stageText = tr(" przygotowywania zapytania");
        break;
    case 1:
        stageText = tr(" wykonywania zapytania");
        break;
    case 2:
        stageText = tr(" wykonywania połączenia z bazą");
        break;
    default:
        stageText = tr(" innej operacji");
        break;
    }
    QString text = tr("Wystąpił błąd wewnętrzny bazy danych w trakcie ") + stageText + tr(". Operacja przerwana.");
    // An error of blanks alone counts as missing and gives the no-connection text, whatever the
    // stage.
    if (!error.trimmed().isEmpty())
        text += tr("\nKomunikat bazy danych: ") + error;
    else
        text += tr("\nBrak połączenia z bazą danych.");
    auto *dialog = new DBErrorDialog(parent);
    // Plain text keeps any markup characters in the database's message literal.
    dialog->d->ui.m_errText->setPlainText(text);
    run(dialog);
}

void DBErrorDialog::on_pushButton_clicked()
{
    accept();
}
