/*
 * Shows a help page in a modal dialog, where followLink decides for each clicked link whether the
 * page changes in place or the link is opened outside.
 */
#include "R7KELHelpDialog.h"

#include "DialogPlacement_p.h"
#include "R7UserPrompts.h"
#include "ui_R7KELHelpDialog.h"

#include <QUrl>

struct R7KELHelpDialog::Private
{
    Ui::R7KELHelpDialog ui;
};

R7KELHelpDialog::R7KELHelpDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    d->ui.setupUi(this);
    r7dialogs::centreOverParentWindow(this, parent);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The browser would try to load a web address as a document of its own.
    d->ui.m_help->setOpenLinks(false);
    connect(d->ui.m_help, &QTextBrowser::anchorClicked, this, &R7KELHelpDialog::followLink);
}

R7KELHelpDialog::~R7KELHelpDialog() = default;

void R7KELHelpDialog::showPage(const QString &url)
{
    d->ui.m_help->setSource(QUrl(url));
    // The title is known only after setSource has loaded the page.
    setWindowTitle(d->ui.m_help->documentTitle());
    R7UserPrompts::current().execDialog(*this);
}

void R7KELHelpDialog::followLink(const QUrl &url)
{
    // Relative links are resolved against the current page first: "b.html" on qrc:/help/a.html
    // becomes qrc:/help/b.html and so stays in the dialog.
    const QUrl target = d->ui.m_help->source().resolved(url);
    if (target.scheme() == QLatin1String("qrc"))
        d->ui.m_help->setSource(target);
    else
        R7UserPrompts::current().openUrl(target, nullptr, {});
}

void R7KELHelpDialog::on_m_close_clicked()
{
    reject();
}
