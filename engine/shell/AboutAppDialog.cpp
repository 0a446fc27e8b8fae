/*
 * Fills the about box once, in its constructor, from the application object and the compiled-in
 * edition data. The organization name selects one of two editions, which supplies the title, the
 * firm line and, where it has one, a logo. Nothing is refreshed later, so the organization name
 * and version details must be set before the dialog is built. A click on the firm's link goes out
 * through the prompt seam.
 */
#include "AboutAppDialog.h"

#include "R7FileVersion.h"
#include "R7KelApp.h"
#include "R7ProtMem.h"
#include "R7UserPrompts.h"
#include "ui_AboutAppDialog.h"

#include <QDate>
#include <QUrl>

namespace {

const int kFirstYear = 2018;

// The firm line of each edition. The addresses are reserved example names:
// the program names no real site.
struct Edition
{
    const char *logo; // null: the form's own picture
    const char *title;
    const char *firm;
    const char *site;
};
const Edition kMakerEdition{nullptr, "TRAVEK KEL", "TRAVEK", "https://www.travek.example/"};
const Edition kBrandedEdition{":/images/logobrenz.png", "BRENZ KEL", "BRENZ", "https://www.brenz.example/"};

QString firmLine(const Edition &edition, const QString &years)
{
    const QString site = QString::fromLatin1(edition.site);
    // Only the visible text loses the scheme; the href keeps the full address, which QUrl needs to
    // open it.
    const QString shown = QString(site).remove(QStringLiteral("https://"));
    return QStringLiteral("© %1 %2&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"%3\">%4</a>")
        .arg(years, QLatin1String(edition.firm), site.toHtmlEscaped(), shown.toHtmlEscaped());
}

} // namespace

AboutAppDialog::AboutAppDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::AboutAppDialog)
{
    ui->setupUi(this);
    if (parent) {
        const QWidget *window = parent->window();
        // The centre of the parent's window is taken in global coordinates; subtracting the
        // dialog's own half size turns it into the top left corner that move() expects.
        move(window->mapToGlobal(window->rect().center()) - rect().center());
    }

    // The cast is unchecked, so the running application object has to be an R7KelApp.
    auto *app = static_cast<R7KelApp *>(QCoreApplication::instance());
    const QString build = tr("Wersja kompilacji aplikacji:: %2 (%1-bit)")
                              .arg(app->architectureBits(), app->buildText(true).replace(QLatin1Char('\n'),
                                                                                         QLatin1Char(' ')))
        + QLatin1Char('\n') + tr("Wersja bazy danych: %1").arg(R7ProtMem::dbVersion());

    const bool branded = QCoreApplication::organizationName().contains(QLatin1String("BRENZ"));
    const Edition &edition = branded ? kBrandedEdition : kMakerEdition;
    if (edition.logo)
        ui->m_logo->setPixmap(QPixmap(QLatin1String(edition.logo)));
    ui->m_title->setText(QLatin1String(edition.title));
    ui->m_copyright->setText(firmLine(edition, yearText(QDate::currentDate().year())));
    // QLabel emits linkActivated only while its openExternalLinks property is off, so the form
    // must leave it off for this handler to run.
    connect(ui->m_copyright, &QLabel::linkActivated, this,
            [](const QString &link) { R7UserPrompts::current().openUrl(QUrl(link), nullptr, {}); });

    // Every device this program serves has a protected memory
    // (R7KelApp::protectedMemoryOnly), so the description says so.
    ui->m_progtitle->setText(tr("Program do obsługi urządzeń\nfiskalnych on-line."));
    const R7FileVersion::v &version = app->versionInfo()->productVersion();
    ui->m_wersja->setText(tr("Wersja : %1.%2%3").arg(version.major).arg(version.minor).arg(version.third));
    ui->m_version->setText(build);

    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(size());
}

AboutAppDialog::~AboutAppDialog()
{
    // This frees only the struct of widget pointers; the widgets are children of the dialog and go
    // with it.
    delete ui;
}

QString AboutAppDialog::yearText(int year)
{
    // Only equality is tested: 2018 gives "2018" and 2025 gives "2018-2025".
    if (year == kFirstYear)
        return QString::number(kFirstYear);
    return QStringLiteral("%1-%2").arg(kFirstYear).arg(year);
}

// setupUi connects this slot by its name, so renaming the m_exit button or the slot breaks the
// link without a compile error.
void AboutAppDialog::on_m_exit_clicked()
{
    reject();
}
