#include "R7UserPrompts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QUrl>
#include <QVariant>

namespace {

class QtPrompts final : public R7UserPrompts
{
public:
    QMessageBox::StandardButton message(QWidget *parent, const Message &m) override
    {
        QMessageBox box(m.icon, m.title, m.text, m.buttons, parent);
        box.setTextFormat(m.format);
        if (m.defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(m.defaultButton);
        box.setProperty(throughSeamProperty, true);
        const int answer = box.exec();
        return answer < 0 ? QMessageBox::NoButton : QMessageBox::StandardButton(answer);
    }

    QString chooseFile(QWidget *parent, FileQuestion &q) override
    {
        switch (q.kind) {
        case FileQuestion::OpenFile:
            return QFileDialog::getOpenFileName(parent, q.caption, q.dir, q.filter, &q.selectedFilter, q.options);
        case FileQuestion::SaveFile:
            return QFileDialog::getSaveFileName(parent, q.caption, q.dir, q.filter, &q.selectedFilter, q.options);
        case FileQuestion::ExistingDirectory:
            return QFileDialog::getExistingDirectory(parent, q.caption, q.dir, q.options);
        }
        return QString();
    }

    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }

    int execDialog(QDialog &dialog) override
    {
        dialog.setProperty(throughSeamProperty, true);
        return dialog.exec();
    }
};

QtPrompts &qtPrompts()
{
    static QtPrompts prompts;
    return prompts;
}

R7UserPrompts *g_installed = nullptr; // GUI thread only, like every use of the seam

QMessageBox::StandardButton showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                        const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    R7UserPrompts::Message m;
    m.icon = icon;
    m.title = title;
    m.text = text;
    m.buttons = buttons;
    m.defaultButton = defaultButton;
    return R7UserPrompts::current().message(parent, m);
}

QString chooseWith(QWidget *parent, R7UserPrompts::FileQuestion::Kind kind, const QString &caption,
                   const QString &dir, const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    R7UserPrompts::FileQuestion q;
    q.kind = kind;
    q.caption = caption;
    q.dir = dir;
    q.filter = filter;
    if (selectedFilter)
        q.selectedFilter = *selectedFilter;
    q.options = options;
    const QString chosen = R7UserPrompts::current().chooseFile(parent, q);
    if (selectedFilter)
        *selectedFilter = q.selectedFilter;
    return chosen;
}

} // namespace

R7UserPrompts::~R7UserPrompts() = default;

R7UserPrompts &R7UserPrompts::current()
{
    return g_installed ? *g_installed : qtPrompts();
}

R7UserPrompts *R7UserPrompts::install(R7UserPrompts *p)
{
    R7UserPrompts *previous = g_installed;
    g_installed = p;
    return previous;
}

QMessageBox::StandardButton R7UserPrompts::question(QWidget *parent, const QString &title, const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    return showMessage(parent, QMessageBox::Question, title, text, buttons, defaultButton);
}

void R7UserPrompts::information(QWidget *parent, const QString &title, const QString &text)
{
    showMessage(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void R7UserPrompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    showMessage(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void R7UserPrompts::critical(QWidget *parent, const QString &title, const QString &text)
{
    showMessage(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QString R7UserPrompts::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    return chooseWith(parent, FileQuestion::OpenFile, caption, dir, filter, selectedFilter, options);
}

QString R7UserPrompts::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    return chooseWith(parent, FileQuestion::SaveFile, caption, dir, filter, selectedFilter, options);
}

QString R7UserPrompts::getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir,
                                            QFileDialog::Options options)
{
    return chooseWith(parent, FileQuestion::ExistingDirectory, caption, dir, QString(), nullptr, options);
}
