/*
 * Edits a device's connection data and lets the user accept only input that passes checkInput.
 * Edits of the address, name and protocol lead to checkInput, which sets the warning and the
 * accept button afresh. Accepting a numeric address closes the dialog at once; anything else goes
 * to the look-up function, and printResults closes the dialog or reports the error when the answer
 * comes. Callers use setItem before showing an existing device and fillItem to take the values
 * out.
 */
#include "R7KELCommSettingsDialog.h"

#include "R7KELDiskCache.h"
#include "R7KELDiskCacheItem.h"
#include "R7KelApp.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "WaiterDialog.h"
#include "ui_R7KELCommSettingsDialog.h"

#include <R7Log.h>

#include <QHostAddress>
#include <QTimer>

namespace {

constexpr int kUdpPort = 2121;
constexpr int kCashPort = 1000;
constexpr int kPrinterPort = 6666;

// The dialog is the receiver, so Qt drops the answer if the dialog is destroyed before it arrives.
void lookUpWithQt(R7KELCommSettingsDialog *dialog, const QString &host)
{
    QHostInfo::lookupHost(host, dialog, SLOT(printResults(QHostInfo)));
}

} // namespace

struct R7KELCommSettingsDialog::Private
{
    WaiterDialog *waiter = nullptr;
    bool newDevice = true;
    QStringList *usedNames = nullptr;
    // Below 0 no device type is known, and checkInput leaves the protocol unchecked; setItem
    // supplies the type.
    qint64 deviceType = -1;
    Ui::R7KELCommSettingsDialog ui;
    HostLookup lookup = lookUpWithQt;
};

R7KELCommSettingsDialog::R7KELCommSettingsDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    d->ui.setupUi(this);
    // The form layout squeezes its two-line label to one line when the
    // dialog shrinks to its minimum; a fixed minimum keeps both lines.
    d->ui.label->setMinimumHeight(d->ui.label->sizeHint().height());
    if (R7KelApp *app = R7KelApp::current())
        d->ui.m_ip->setText(app->settings().lastAddress());
    d->waiter = new WaiterDialog(this);
    // setText above checks only when the text changed.
    checkInput();
    // Runs once control is back in the event loop, when the layout can tell its real minimum size.
    QTimer::singleShot(0, this, &R7KELCommSettingsDialog::resizeTimer);
}

R7KELCommSettingsDialog::~R7KELCommSettingsDialog() = default;

void R7KELCommSettingsDialog::setUsedNames(QStringList *names)
{
    d->usedNames = names;
    checkInput();
}

// The mode is switched before the fields are filled, because setting a text already triggers
// checkInput. The closing call is needed too: disabling the name field changes the rules without
// changing a text.
void R7KELCommSettingsDialog::setItem(const R7KELDiskCacheItem &item)
{
    d->newDevice = false;
    d->deviceType = item.type;
    d->ui.m_ip->setText(item.ip);
    d->ui.m_name->setText(item.name);
    d->ui.m_port->setValue(item.port);
    d->ui.m_skipfm->setChecked(item.bezFm != 0);
    d->ui.m_protocol->setCurrentIndex(item.proto);
    d->ui.m_name->setEnabled(false);
    d->ui.m_ip->setFocus();
    checkInput();
}

// Writes only what this dialog edits; the other fields of the item, such as its type, keep the
// caller's values.
void R7KELCommSettingsDialog::fillItem(R7KELDiskCacheItem &item) const
{
    item.commType = 1;
    item.ip = d->ui.m_ip->text().trimmed();
    item.name = d->ui.m_name->text().trimmed();
    item.port = d->ui.m_port->value();
    item.bezFm = d->ui.m_skipfm->isChecked() ? 1 : 0;
    item.proto = d->ui.m_protocol->currentIndex();
}

void R7KELCommSettingsDialog::setHostLookup(HostLookup lookup)
{
    // An empty function would throw when called, so the default look-up takes its place.
    d->lookup = lookup ? std::move(lookup) : HostLookup(lookUpWithQt);
}

// Starts from the accepted state and runs all the checks without stopping at a failure. A later
// message replaces an earlier one: with both address and name empty, the name's message is the one
// shown.
void R7KELCommSettingsDialog::checkInput()
{
    d->ui.m_accept->setEnabled(true);
    d->ui.m_warn->hide();
    const auto fail = [this](const QString &message) {
        d->ui.m_warn->setText(message);
        d->ui.m_warn->show();
        d->ui.m_accept->setEnabled(false);
    };

    if (d->ui.m_ip->text().trimmed().isEmpty())
        fail(tr("Adres urządzenia jest pusty."));
    const QString name = d->ui.m_name->text().trimmed();
    const bool nameEditable = d->ui.m_name->isEnabled();
    if (nameEditable && name.isEmpty())
        fail(tr("Nazwa urządzenia musi być podana."));
    // The comparison ignores case, so "Kasa" is refused when "KASA" is in use. In edit mode the
    // device's own name would be in the list, hence the test for a new device.
    if (nameEditable && d->newDevice && d->usedNames
        && d->usedNames->contains(name, Qt::CaseInsensitive))
        fail(tr("Taka nazwa urządzenia jest już użyta.\nPodaj inną nazwę dla nowego urządzenia."));
    R7KelApp *app = R7KelApp::current();
    if (d->deviceType >= 0 && app && app->diskCache()) {
        // A copy: looking up in the cache's own catalogue could insert.
        const R7DeviceDescriptionCatalog catalog = app->diskCache()->catalog();
        const quint32 layout =
            catalog.value(quint64(d->deviceType) + R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE).fmlayout();
        const int protocol = d->ui.m_protocol->currentIndex();
        // Protocol index 1 needs layout 0 and index 2 needs layout 1; other indexes go with any
        // layout. Index 2 with layout 0 therefore fails.
        if ((protocol == 1 && layout != 0) || (protocol == 2 && layout != 1))
            fail(tr("Ten protokół jest niedostępny dla tego rodzaju urządzenia."));
    }
}

void R7KELCommSettingsDialog::storeLastAddress(const QString &address)
{
    if (!d->newDevice)
        return;
    if (R7KelApp *app = R7KelApp::current())
        app->settings().setLastAddress(address);
}

void R7KELCommSettingsDialog::on_m_accept_clicked()
{
    // Blanks around a pasted address must not turn it into a host name.
    const QString address = d->ui.m_ip->text().trimmed();
    QHostAddress numeric;
    // A literal IP address needs no resolving and skips the network. For a host name the dialog
    // stays open behind the waiter until printResults runs.
    if (!numeric.setAddress(address)) {
        d->waiter->show();
        d->lookup(this, address);
        return;
    }
    storeLastAddress(address);
    accept();
}

void R7KELCommSettingsDialog::on_pushButton_2_clicked()
{
    reject();
}

void R7KELCommSettingsDialog::onIpValidator()
{
    checkInput();
}

void R7KELCommSettingsDialog::on_m_name_textChanged(const QString &)
{
    checkInput();
}

void R7KELCommSettingsDialog::on_m_ip_textChanged(const QString &)
{
    checkInput();
}

void R7KELCommSettingsDialog::printResults(const QHostInfo &info)
{
    // Hidden before the visibility test, so the waiter goes away even when the dialog was already
    // left.
    d->waiter->hide();
    // An answer for a dialog the user has already left changes nothing.
    if (!isVisible())
        return;
    switch (info.error()) {
    case QHostInfo::HostNotFound:
        R7LOG(1) << "Host look-up failed:" << info.errorString();
        R7UserPrompts::warning(this, tr("Błąd"), tr("Host nie odnaleziony."));
        return;
    case QHostInfo::UnknownError:
        R7LOG(1) << "Host look-up failed:" << info.errorString();
        R7UserPrompts::warning(this, tr("Błąd"), tr("Wystąpił błąd sieciowy przy sprawdzaniu adresu."));
        return;
    case QHostInfo::NoError:
        break;
    }
    // Reached only without an error. The name as typed is remembered, not the address it resolved
    // to.
    storeLastAddress(d->ui.m_ip->text().trimmed());
    accept();
}

void R7KELCommSettingsDialog::resizeTimer()
{
    const QSize hint = minimumSizeHint();
    // Only enlarges the dialog, and never below the size it already has in either direction unless
    // one of them is too small.
    if (width() < hint.width() || height() < hint.height())
        resize(hint);
    QCoreApplication::processEvents();
}

void R7KELCommSettingsDialog::on_m_defPort_clicked()
{
    switch (d->ui.m_protocol->currentIndex()) {
    case 0:
        d->ui.m_port->setValue(kUdpPort);
        break;
    case 1:
        d->ui.m_port->setValue(kCashPort);
        break;
    // Every index other than 0 and 1 gets the printer port, including -1 when nothing is selected.
    default:
        d->ui.m_port->setValue(kPrinterPort);
        break;
    }
}

void R7KELCommSettingsDialog::on_m_protocol_currentIndexChanged(int)
{
    checkInput();
}
