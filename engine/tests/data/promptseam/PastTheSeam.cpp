// Samples for the prompt seam check: every marked line must be caught, no
// other line may be. Never compiled.
#include <QMessageBox>
#include <QFileDialog>
class QInputDialog;

void samples(QWidget *w, QSqlQuery &query, QApplication &app, Dialog &dialog)
{
    QMessageBox::warning(w, "t", "x"); // seam: expected
    QMessageBox::StandardButton b = QMessageBox::Yes;
    QMessageBox box; // seam: expected
    auto *p = new QMessageBox(w); // seam: expected
    QFileDialog::getOpenFileName(w); // seam: expected
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    QFileDialog chooser(w); // seam: expected
    QInputDialog::getText(w, "a", "b"); // seam: expected
    QDesktopServices::openUrl(QUrl("https://example.invalid")); // seam: expected
    label->setOpenExternalLinks(true); // seam: expected
    dialog.exec(); // seam: expected
    dialog->exec(); // seam: expected
    query.exec();
    app.exec();
    QApplication::exec();
    R7UserPrompts::current().execDialog(dialog);
    menu.exec(QCursor::pos());
    // QMessageBox::warning in a comment, and dialog.exec() too.
    const char *text = "QMessageBox::critical(w) and dialog.exec()";
    /* QInputDialog
       QFileDialog::getSaveFileName(w) */
}
