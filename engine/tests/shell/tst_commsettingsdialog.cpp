// The communication settings dialog: its form, the input checks as they
// change (last failure shown), default ports, the two modes, the trimmed
// address, Enter, and host look-ups through a fake resolver, including an
// answer that arrives after the user cancelled.
#include "R7GuiTest.h"
#include "R7KELCommSettingsDialog.h"
#include "R7KELDiskCacheItem.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7Settings.h"
#include "WaiterDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace {

// Seconds told to the waiting dialog through testClock. It starts at 1000, grows by 10 with each
// delivered answer and is not put back between tests, so the time never runs backwards for a later
// test.
qint64 g_now = 1000;
qint64 testClock()
{
    return g_now;
}

// Catalogue types of the built-in table by fiscal-memory layout.
constexpr qint32 kLayout0Type = 1;
// The rows of checkInput pin what sets the layouts apart: layout 0 takes the cash protocol (index
// 1) and refuses the printer one (index 2), layout 1 does the reverse, and layout 2 takes UDP
// (index 0) and refuses the cash protocol.
constexpr qint32 kLayout1Type = 102;
constexpr qint32 kLayout2Type = 200;

// The defaults are picked to be told apart from a fresh dialog's values: the address ends in 7
// where the stored last address ends in 9, and port 4321 is no protocol's default. The name is
// also in m_usedNames, so an edited device always meets its own name in that list.
R7KELDiskCacheItem editedItem(qint32 type, qint32 proto, const QString &name = QStringLiteral("Kasa 1"),
                              const QString &ip = QStringLiteral("127.0.0.7"))
{
    R7KELDiskCacheItem item;
    item.uniq = QStringLiteral("ABC1234567890");
    item.type = type;
    item.proto = proto;
    item.name = name;
    item.ip = ip;
    item.port = 4321;
    item.bezFm = 1;
    return item;
}

// A failure carries the error text "test answer", which is not a text of the program: hostLookup
// compares the whole message shown, so a dialog that passed the resolver's own words on would fail
// there.
QHostInfo answer(QHostInfo::HostInfoError error)
{
    QHostInfo info;
    info.setError(error);
    if (error == QHostInfo::NoError)
        info.setAddresses({QHostAddress(QStringLiteral("127.0.0.1"))});
    else
        info.setErrorString(QStringLiteral("test answer"));
    return info;
}

} // namespace

class CommSettingsDialogTest : public R7GuiTestCase
{
    Q_OBJECT

private:
    // Made anew by initEach and dropped by cleanupEach, so no field, result or mode passes from
    // one data row to the next.
    std::unique_ptr<R7KELCommSettingsDialog> m_dialog;
    // The dialog is given the address of this list, not a copy, so the list is a member that
    // outlives each test body; cleanupEach drops the dialog before the next initEach fills the
    // list again.
    QStringList m_usedNames;
    QStringList m_lookups; // hosts the fake resolver was asked for

    R7Settings &settings() { return r7guitest::kelApp()->settings(); }

    // Finds a control by its object name and type together. A renamed control, or one of another
    // type, ends the whole test program through qFatal, which is why callers use the result
    // without checking it for null.
    template<typename T>
    T *widget(const char *name) const
    {
        T *w = m_dialog->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QLineEdit *name() const { return widget<QLineEdit>("m_name"); }
    QLineEdit *ip() const { return widget<QLineEdit>("m_ip"); }
    QComboBox *protocol() const { return widget<QComboBox>("m_protocol"); }
    QSpinBox *port() const { return widget<QSpinBox>("m_port"); }
    QLabel *warn() const { return widget<QLabel>("m_warn"); }
    QPushButton *accept() const { return widget<QPushButton>("m_accept"); }
    // Looked up by type alone, and without the qFatal of widget(): the result is null if the
    // dialog has no such child.
    WaiterDialog *waiter() const { return m_dialog->findChild<WaiterDialog *>(); }

    // The clock is set on the class, not on one dialog, so it is in place before the first dialog
    // is built and is taken out again once the last test is done.
    void initCase() override { WaiterDialog::setSecondsClock(testClock); }
    void cleanupCase() override { WaiterDialog::setSecondsClock(nullptr); }

    void initEach() override
    {
        settings().setLastAddress(QStringLiteral("127.0.0.9"));
        m_usedNames = QStringList{QStringLiteral("Kasa 1"), QStringLiteral("Sklep")};
        m_lookups.clear();
        m_dialog = std::make_unique<R7KELCommSettingsDialog>();
        // The fake only notes the host and never answers. A look-up therefore stays open until the
        // test calls deliver(), and an empty m_lookups proves that the resolver was not asked.
        m_dialog->setHostLookup([this](R7KELCommSettingsDialog *, const QString &host) { m_lookups << host; });
    }

    void cleanupEach() override { m_dialog.reset(); }

    void showDialog()
    {
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    }

    // The fake resolver's answer, delivered queued as Qt's would be.
    void deliver(const QHostInfo &info)
    {
        g_now += 10; // the busy indicator has been up long enough to go at once
        // The dialog is also the timer's context object, so an answer still queued when the dialog
        // is destroyed is dropped instead of being run on it. The info is captured by value
        // because the caller's object may be gone when the event loop gets to the call.
        QPointer<R7KELCommSettingsDialog> dialog = m_dialog.get();
        QTimer::singleShot(0, dialog, [dialog, info] { dialog->printResults(info); });
    }

    // Replaces the field's text by keys, the field focused; false when it
    // never got the focus.
    static bool typeInto(QWidget *field, const QString &text)
    {
        field->setFocus(Qt::TabFocusReason);
        // The focus comes only to a field of an active window, so the caller must have shown and
        // activated the dialog first; a disabled field never gets it either.
        if (!QTest::qWaitFor([field] { return QApplication::focusWidget() == field; }))
            return false;
        // Ctrl+A selects the old content so that the first key replaces it. Without it the port's
        // "4000" would be mixed with the digits already there, such as 2121.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        return true;
    }

    // isVisibleTo asks whether the label would show if the dialog did. Plain isVisible would be
    // false for each dialog not yet shown, and form() and checkInput() read the warning before or
    // without showing it.
    QString shownWarning() const { return warn()->isVisibleTo(m_dialog.get()) ? warn()->text() : QString(); }

private slots:
    void form()
    {
        QCOMPARE(m_dialog->objectName(), QStringLiteral("R7KELCommSettingsDialog"));
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Ustawienia komunikacji"));
        QCOMPARE(m_dialog->size(), QSize(442, 266));
        QCOMPARE(ip()->text(), QStringLiteral("127.0.0.9"));
        QCOMPARE(ip()->maxLength(), 32);
        QCOMPARE(name()->maxLength(), 128);
        QCOMPARE(port()->value(), 2121);
        QCOMPARE(port()->minimum(), 1);
        QCOMPARE(port()->maximum(), 65535);
        QStringList items;
        for (int i = 0; i < protocol()->count(); ++i)
            items << protocol()->itemText(i);
        QCOMPARE(items, (QStringList{QStringLiteral("UDP"), QStringLiteral("TRAVEK Kasowy"),
                                     QStringLiteral("TRAVEK Drukarkowy")}));
        QCOMPARE(widget<QPushButton>("m_defPort")->toolTip(), QStringLiteral("Ustaw domyślny dla protokołu"));
        QVERIFY(!widget<QPushButton>("m_defPort")->icon().isNull());
        QVERIFY(!accept()->icon().isNull());
        QVERIFY(!widget<QPushButton>("pushButton_2")->icon().isNull());
        // A fresh dialog has an address but no name, so the missing name is the one failure and
        // the confirm button is off from the start.
        QCOMPARE(shownWarning(), QStringLiteral("Nazwa urządzenia musi być podana."));
        QVERIFY(!accept()->isEnabled());

        m_dialog->setUsedNames(&m_usedNames);
        showDialog();
        // Differs from the used "Kasa 1" only in case, so the picture shows the two-line warning
        // about a used name.
        QTest::keyClicks(name(), QStringLiteral("kasa 1"));
        saveArtefact(m_dialog.get(), QStringLiteral("used-name"));
        name()->setText(QStringLiteral("Nowa kasa"));
        QCOMPARE(shownWarning(), QString());
        // Both lines of the address label stay readable at the minimum size.
        auto *label = widget<QLabel>("label");
        // A label squeezed by the layout would be lower than its size hint and cut off its second
        // line.
        QCOMPARE(label->height(), label->sizeHint().height());
        saveArtefact(m_dialog.get(), QStringLiteral("valid"));
    }

    // Rows with two faults fix the order of the checks. An empty address gives way to a fault of
    // the name ("Sklep" with no address shows the used-name text) and to a refused protocol, so
    // the address warning appears only when nothing else is wrong. Rows with edit false never use
    // the type and pass -1 for it.
    void checkInput_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<qint32>("type");
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("protocolIndex");
        QTest::addColumn<QString>("warning"); // empty: valid, m_accept enabled

        const QString noName = QStringLiteral("Nazwa urządzenia musi być podana.");
        const QString noAddress = QStringLiteral("Adres urządzenia jest pusty.");
        const QString used = QStringLiteral("Taka nazwa urządzenia jest już użyta.\nPodaj inną nazwę dla nowego urządzenia.");
        const QString protocolRefused = QStringLiteral("Ten protokół jest niedostępny dla tego rodzaju urządzenia.");
        const QString ok;

        QTest::newRow("new: empty name and address") << false << -1 << "" << "" << 0 << noName;
        QTest::newRow("new: blank address") << false << -1 << "Kasa 2" << "   " << 0 << noAddress;
        QTest::newRow("new: blank name") << false << -1 << " \t " << "127.0.0.1" << 0 << noName;
        QTest::newRow("new: used name in other case") << false << -1 << "KASA 1" << "127.0.0.1" << 0 << used;
        QTest::newRow("new: used name padded") << false << -1 << "  sklep " << "127.0.0.1" << 0 << used;
        QTest::newRow("new: used name, empty address") << false << -1 << "Sklep" << "" << 0 << used;
        QTest::newRow("new: fresh name") << false << -1 << "Kasa 2" << "127.0.0.1" << 1 << ok;
        // As long as the name field allows; the 32-character address below is at the limit of its
        // own field in the same way. Both must still pass as valid.
        QTest::newRow("new: 128 characters") << false << -1 << QString(128, QLatin1Char('k')) << "127.0.0.1" << 2 << ok;
        // The escape \x01 ends before the "s" because that is no hex digit; a letter from a to f
        // there would be read as part of the number.
        QTest::newRow("new: control characters") << false << -1 << QStringLiteral("Ka\x01sa\x7f") << "127.0.0.1" << 0 << ok;
        QTest::newRow("new: 32-character address") << false << -1 << "Kasa 2" << QString(32, QLatin1Char('a')) << 0 << ok;
        QTest::newRow("new: IPv6 literal") << false << -1 << "Kasa 2" << "::1" << 0 << ok;
        QTest::newRow("edit: used name is its own") << true << kLayout0Type << "Kasa 1" << "127.0.0.1" << 0 << ok;
        QTest::newRow("edit: layout 0, cash protocol") << true << kLayout0Type << "Kasa 1" << "127.0.0.1" << 1 << ok;
        QTest::newRow("edit: layout 0, printer protocol")
            << true << kLayout0Type << "Kasa 1" << "127.0.0.1" << 2 << protocolRefused;
        QTest::newRow("edit: layout 1, cash protocol")
            << true << kLayout1Type << "Kasa 1" << "127.0.0.1" << 1 << protocolRefused;
        QTest::newRow("edit: layout 1, printer protocol") << true << kLayout1Type << "Kasa 1" << "127.0.0.1" << 2 << ok;
        QTest::newRow("edit: layout 2, UDP") << true << kLayout2Type << "Kasa 1" << "127.0.0.1" << 0 << ok;
        QTest::newRow("edit: layout 2, cash protocol")
            << true << kLayout2Type << "Kasa 1" << "127.0.0.1" << 1 << protocolRefused;
        QTest::newRow("edit: empty address, refused protocol")
            << true << kLayout1Type << "Kasa 1" << "" << 1 << protocolRefused;
        // A type that is not in the catalogue does not switch the protocol check off: the printer
        // protocol is refused, as it is for layout 0.
        QTest::newRow("edit: unknown type, printer protocol")
            << true << 9999 << "Kasa 1" << "127.0.0.1" << 2 << protocolRefused;
    }

    void checkInput()
    {
        QFETCH(bool, edit);
        QFETCH(qint32, type);
        QFETCH(QString, deviceName);
        QFETCH(QString, address);
        QFETCH(int, protocolIndex);
        QFETCH(QString, warning);

        // The list is set in both modes, so the edit rows named "Kasa 1" do meet a used name and
        // must pass all the same.
        m_dialog->setUsedNames(&m_usedNames);
        if (edit) {
            m_dialog->setItem(editedItem(type, protocolIndex, deviceName, address));
            QVERIFY(!name()->isEnabled());
        } else {
            name()->setText(deviceName);
            ip()->setText(address);
            protocol()->setCurrentIndex(protocolIndex);
        }
        // The dialog is never shown here. Setting the fields is enough to run the checks, and only
        // the state after the last change is compared.
        QCOMPARE(shownWarning(), warning);
        QCOMPARE(accept()->isEnabled(), warning.isEmpty());
    }

    void protocolChangeKeepsPortUntilAsked()
    {
        // Indexed by the protocol's place in the combo box: 2121 for UDP, 1000 for the cash
        // protocol, 6666 for the printer one.
        const QVector<int> expected{2121, 1000, 6666};
        // None of the three defaults, so a protocol change that touched the port would be seen.
        port()->setValue(4000);
        for (int index = 0; index < 3; ++index) {
            protocol()->setCurrentIndex(index);
            QCOMPARE(port()->value(), 4000);
        }
        // In this order each click has to change the port, from 4000 to 6666, then 2121, then
        // 1000; a click that did nothing would leave the previous number and fail.
        for (int index : {2, 0, 1}) {
            protocol()->setCurrentIndex(index);
            widget<QPushButton>("m_defPort")->click();
            QCOMPARE(port()->value(), expected.at(index));
        }
    }

    // Enter in any field confirms what was typed, as "Zatwierdź" does; the
    // port's reset button next to it is never what Enter presses.
    void enterConfirms_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("field"); // where the text is typed and Enter pressed
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QString>("address");
        QTest::newRow("new device, in the port") << false << "m_port" << "4000" << true << "Kasa 2" << "127.0.0.9";
        QTest::newRow("new device, in the name") << false << "m_name" << "Kasa 2" << true << "Kasa 2" << "127.0.0.9";
        QTest::newRow("new device, in the address")
            << false << "m_ip" << "127.0.0.3" << true << "Kasa 2" << "127.0.0.3";
        QTest::newRow("edited device, in the port") << true << "m_port" << "4000" << true << "Kasa 1" << "127.0.0.7";
        QTest::newRow("edited device, in the address")
            << true << "m_ip" << "127.0.0.3" << true << "Kasa 1" << "127.0.0.3";
        // The refused row still expects the typed values from fillItem: Enter leaves the dialog
        // open with its fields as they were.
        QTest::newRow("used name: nothing happens") << false << "m_name" << "Sklep" << false << "Sklep" << "127.0.0.9";
    }

    // Protocol 1 has 1000 as its default port and the test types 4000. Had Enter pressed the reset
    // button, the port would read 1000 at the end.
    void enterConfirms()
    {
        QFETCH(bool, edit);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, deviceName);
        QFETCH(QString, address);
        m_dialog->setUsedNames(&m_usedNames);
        if (edit)
            m_dialog->setItem(editedItem(kLayout0Type, 1));
        else
            protocol()->setCurrentIndex(1);
        showDialog();
        m_dialog->activateWindow();
        // Typing depends on keyboard focus, and that needs an active window, not merely an exposed
        // one.
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));

        // Typed as a user would: the port first, then the field of the row.
        if (field != QLatin1String("m_port"))
            QVERIFY(typeInto(port(), QStringLiteral("4000")));
        // A new device cannot be confirmed without a name, so one is typed unless the row does it
        // itself. For an edited device the name field is disabled and could not take the focus.
        if (!edit && field != QLatin1String("m_name"))
            QVERIFY(typeInto(name(), QStringLiteral("Kasa 2")));
        QVERIFY(typeInto(widget<QWidget>(qPrintable(field)), typed));
        saveArtefact(m_dialog.get(), QStringLiteral("typed"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        QCOMPARE(port()->value(), 4000);
        // The value 0 is also QDialog::Rejected, so the result alone cannot tell a dialog still
        // open from a cancelled one; the visibility on the next line does.
        QCOMPARE(m_dialog->result(), accepted ? int(QDialog::Accepted) : 0);
        QCOMPARE(m_dialog->isVisible(), !accepted);
        QVERIFY(m_lookups.isEmpty());
        R7KELDiskCacheItem item;
        // The fields can be read after the dialog has closed, which is how the accepted rows get
        // their values here.
        m_dialog->fillItem(item);
        QCOMPARE(item.port, 4000);
        QCOMPARE(item.name, deviceName);
        QCOMPARE(item.ip, address);
        QCOMPARE(item.proto, 1);
    }

    void numericAddressAcceptsAtOnce_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("lastAddress");
        QTest::newRow("new, padded IPv4") << false << " 127.0.0.1 " << "127.0.0.1";
        QTest::newRow("new, IPv6 literal") << false << "::1" << "::1";
        // The edited device's address is accepted, yet the stored last address stays at the value
        // from initEach: only a new device's address is remembered.
        QTest::newRow("edit, padded IPv4") << true << " 127.0.0.2" << "127.0.0.9";
    }

    void numericAddressAcceptsAtOnce()
    {
        QFETCH(bool, edit);
        QFETCH(QString, address);
        QFETCH(QString, lastAddress);
        if (edit)
            m_dialog->setItem(editedItem(kLayout0Type, 0));
        else
            name()->setText(QStringLiteral("Kasa 2"));
        ip()->setText(address);
        showDialog();
        accept()->click();
        // Nothing waits between the click and these checks, so a literal address must be accepted
        // within the click itself, with no look-up and no busy indicator.
        QVERIFY(m_lookups.isEmpty());
        QVERIFY(!waiter()->isVisible());
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(settings().lastAddress(), lastAddress);
        R7KELDiskCacheItem item;
        m_dialog->fillItem(item);
        QCOMPARE(item.ip, address.trimmed());
    }

    void hostLookup_data()
    {
        QTest::addColumn<bool>("edit");
        // The error travels as a plain int, which QtTest can store without a registered type, and
        // is cast back where the answer is made.
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<QString>("lastAddress");
        QTest::newRow("not found") << false << int(QHostInfo::HostNotFound) << "Host nie odnaleziony." << "127.0.0.9";
        QTest::newRow("network error") << false << int(QHostInfo::UnknownError)
                                       << "Wystąpił błąd sieciowy przy sprawdzaniu adresu." << "127.0.0.9";
        QTest::newRow("found, new device") << false << int(QHostInfo::NoError) << "" << "kasa.test";
        QTest::newRow("found, edited device") << true << int(QHostInfo::NoError) << "" << "127.0.0.9";
    }

    void hostLookup()
    {
        QFETCH(bool, edit);
        QFETCH(int, error);
        QFETCH(QString, message);
        QFETCH(QString, lastAddress);
        if (edit)
            m_dialog->setItem(editedItem(kLayout0Type, 0));
        else
            name()->setText(QStringLiteral("Kasa 2"));
        // The spaces have to be gone both in the host the resolver is asked for and in the address
        // that is remembered.
        ip()->setText(QStringLiteral(" kasa.test "));
        showDialog();
        accept()->click();
        QCOMPARE(m_lookups, QStringList{QStringLiteral("kasa.test")});
        QVERIFY(waiter()->isVisible());
        saveArtefact(m_dialog.get(), QStringLiteral("resolving"));

        // The reply to the message box must be queued before the answer is delivered, since the
        // box opens while the answer is being handled and needs its button press at that time.
        if (!message.isEmpty())
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"), message);
        deliver(answer(QHostInfo::HostInfoError(error)));
        // Waiting here runs the event loop, which is what lets the queued answer reach the dialog.
        QTRY_VERIFY(!waiter()->isVisible());
        if (message.isEmpty()) {
            QTRY_VERIFY(!m_dialog->isVisible());
            QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        } else {
            QTRY_COMPARE(prompts().records().size(), 1);
            const R7ScriptedPrompts::Record box = prompts().records().constFirst();
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.text, message);
            // After a failed look-up the dialog stays open with no result, so the user can correct
            // the address.
            QVERIFY(m_dialog->isVisible());
            QCOMPARE(m_dialog->result(), 0);
        }
        QCOMPARE(settings().lastAddress(), lastAddress);
    }

    void answerAfterCancelChangesNothing()
    {
        name()->setText(QStringLiteral("Kasa 2"));
        ip()->setText(QStringLiteral("kasa.test"));
        showDialog();
        accept()->click();
        QVERIFY(waiter()->isVisible());
        // Cancels while the look-up is still open; the fake resolver has been asked but has said
        // nothing yet.
        widget<QPushButton>("pushButton_2")->click();
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
        // A successful answer is the one that could do harm: acted upon, it would turn the result
        // into Accepted and store "kasa.test" as the last address.
        deliver(answer(QHostInfo::NoError));
        QTRY_VERIFY(!waiter()->isVisible());
        QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(settings().lastAddress(), QStringLiteral("127.0.0.9"));
    }

    void fillItem_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::newRow("new device") << false;
        QTest::newRow("edited device") << true;
    }

    // Both modes must end in the same item. The edited device gets its values through setItem, the
    // new one through its controls, with padding around the name and address that fillItem has to
    // trim.
    void fillItem()
    {
        QFETCH(bool, edit);
        // Layout 1 with the printer protocol is a pair that the input check accepts.
        R7KELDiskCacheItem item = editedItem(kLayout1Type, 2);
        item.commType = 0;
        if (edit) {
            m_dialog->setItem(item);
            QCOMPARE(widget<QCheckBox>("m_skipfm")->isChecked(), true);
            QCOMPARE(port()->value(), 4321);
            QCOMPARE(protocol()->currentIndex(), 2);
            QCOMPARE(name()->text(), QStringLiteral("Kasa 1"));
        } else {
            name()->setText(QStringLiteral("  Kasa 1 "));
            ip()->setText(QStringLiteral(" 127.0.0.7 "));
            port()->setValue(4321);
            widget<QCheckBox>("m_skipfm")->setChecked(true);
            protocol()->setCurrentIndex(2);
        }
        R7KELDiskCacheItem filled;
        // Set to 0 so that the 1 expected below can only come from fillItem.
        filled.commType = 0;
        m_dialog->fillItem(filled);
        QCOMPARE(filled.commType, 1);
        QCOMPARE(filled.ip, QStringLiteral("127.0.0.7"));
        QCOMPARE(filled.name, QStringLiteral("Kasa 1"));
        QCOMPARE(filled.port, 4321);
        // The number stands for the ticked m_skipfm box: setItem turns 1 into a tick, and fillItem
        // turns the tick back into 1.
        QCOMPARE(filled.bezFm, 1);
        QCOMPARE(filled.proto, 2);
    }
};

R7_KELAPP_TEST_MAIN(CommSettingsDialogTest)
#include "tst_commsettingsdialog.moc"
