#pragma once

#include "r7kengine_export.h"

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class DBErrorDialog;
}

// The modal report of a database error (and of other error lists): a red
// heading, the text below it, a close button. The static helpers build one,
// run it through the prompt seam and delete it later. GUI thread only.
class R7KENGINE_EXPORT DBErrorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DBErrorDialog(QWidget *parent = nullptr);
    ~DBErrorDialog() override;

    // The heading, then the lines joined: as rich text with html (the
    // caller escapes outside text in it), else as plain text.
    static void showMessage(QWidget *parent, const QString &message, const QStringList &lines, bool html);
    // The text, as plain text, under the default heading.
    static void showText(QWidget *parent, const QString &text);
    // A query error at a stage (0 preparing, 1 executing, 2 connecting, any
    // other "another operation"), with the database's text when it has one.
    static void showQueryError(QWidget *parent, int stage, const QString &error);

private slots:
    void on_pushButton_clicked();

private:
    static void run(DBErrorDialog *dialog);

    struct Private;
    std::unique_ptr<Private> d;
};
