// A device whose folder a cut-off write left unsettled, met from the main
// window. Opening it and asking for its rebuild say what happened and name
// what settles it, and offer no rebuild that would only be refused; nothing
// starts and no file changes. Where nothing opens (the index damaged, the
// archive cut short, no backup), a re-read is one of the ways out: it goes
// on through the readout dialog and leaves the folder whole. So it is where
// only the archive was cut short, with no write cut off and no backup.
#include "DeviceActionsRig.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7FolderRecovery.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
#include "ReadoutRig.h"
#include "SideloadTestRig.h"
#include "WriterRig.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

namespace {

enum class Left {
    NothingOpens, // the index damaged, the archive cut short, no backup
    MarkUnreadable, // the mark is no file
    ArchiveCut, // no mark, the archive cut short, no backup
};

R7FolderRecovery::Outcome outcomeOf(Left left)
{
    switch (left) {
    case Left::NothingOpens:
        return R7FolderRecovery::Outcome::NothingOpens;
    case Left::MarkUnreadable:
        return R7FolderRecovery::Outcome::MarkUnreadable;
    case Left::ArchiveCut:
        break;
    }
    return R7FolderRecovery::Outcome::ArchiveDoesNotOpen;
}

// A re-read of the folder cut off and left as `left` says (or only its
// archive cut short); its start leaves it unsettled. Empty on success, else
// what went wrong.
QString leaveUnsettled(const QString &folder, Left left)
{
    const QDir dir(folder);
    if (left == Left::ArchiveCut) {
        if (!QFile::resize(dir.filePath("cache"), QFileInfo(dir.filePath("cache")).size() / 2))
            return QStringLiteral("the archive was not cut");
    } else if (left == Left::MarkUnreadable) {
        if (!dir.mkdir(QStringLiteral("writing")) || !QFile::copy(dir.filePath("cache"), dir.filePath("cache.bak")))
            return QStringLiteral("no mark made");
    } else if (!sideloadtest::writeFile(dir.filePath("writing"), "readout\n")
        || !QFile::resize(dir.filePath("cache"), QFileInfo(dir.filePath("cache")).size() / 2)
        || !sideloadtest::writeFile(dir.filePath("documents.db"), QByteArray(4096, 'x'))) {
        return QStringLiteral("the folder was not damaged");
    }
    devtest::cache()->query();
    QString message;
    const R7FolderRecovery::Outcome outcome = R7FolderRecovery::settleMarked(folder, &message);
    return outcome == outcomeOf(left) ? QString() : QStringLiteral("left otherwise: ") + message;
}

QAction *windowAction(MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// The prompts shown, one per entry.
QString shown(const QList<R7ScriptedPrompts::Record> &records)
{
    QStringList texts;
    for (const R7ScriptedPrompts::Record &r : records)
        texts << (r.kind == R7ScriptedPrompts::Record::Dialog ? r.dialogClass : r.title + ": " + r.text.simplified());
    return texts.join(QStringLiteral(" | "));
}

} // namespace

class UnsettledDeviceTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    void initEach() override
    {
        devtest::clearCache();
        setModalWatchdog(240);
    }

private slots:
    void openingOrRebuildingNamesTheWayOut_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("action");
        for (const char *action : { "open", "rebuild" }) {
            QTest::addRow("nothing opens, %s", action) << int(Left::NothingOpens) << QString::fromLatin1(action);
            QTest::addRow("the mark cannot be read, %s", action)
                << int(Left::MarkUnreadable) << QString::fromLatin1(action);
            QTest::addRow("the archive cut short, no mark, %s", action)
                << int(Left::ArchiveCut) << QString::fromLatin1(action);
        }
    }

    void openingOrRebuildingNamesTheWayOut()
    {
        QFETCH(int, left);
        QFETCH(QString, action);
        const testkit::DeviceBuilder device(devtest::twoVolumeDevice("NOP12345678901", 6));
        const QString folder = devtest::writeBuiltDevice(device, true);
        QVERIFY(!folder.isEmpty());
        const QString unsettled = leaveUnsettled(folder, Left(left));
        QVERIFY2(unsettled.isEmpty(), qPrintable(unsettled));
        const QString before = sideloadtest::everyFileDigest(folder);

        MainWindow window;
        window.setupViews();
        const int row = devtest::rowOf(window, device.uniq());
        QVERIFY(row >= 0);
        devtest::choose(window, row);
        // Should a question come, it is taken, as by a user who believes it.
        prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Błąd"));
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"));
        if (action == QLatin1String("open")) {
            QTableWidget *devices = devtest::devices(window);
            emit devices->itemActivated(devices->item(row, 3));
        } else {
            windowAction(window, "actionRegeneruj_baz_danych_dokument_w_z_archiwum")->trigger();
        }
        QVERIFY(devtest::waitForWorker(window));
        QCoreApplication::sendPostedEvents();
        const QList<R7ScriptedPrompts::Record> seen = prompts().records();
        qInfo("%s: %s", QTest::currentDataTag(), qPrintable(shown(seen)));

        const R7FolderRecovery::Outcome outcome = outcomeOf(Left(left));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().kind, R7ScriptedPrompts::Record::Message);
        QCOMPARE(seen.first().title, QStringLiteral("Błąd"));
        QCOMPARE(seen.first().icon, QMessageBox::Warning);
        QCOMPARE(seen.first().text, R7FolderRecovery::unsettledMessage(outcome, folder));
        if (R7FolderRecovery::replaceable(outcome)) {
            QVERIFY(seen.first().text.contains(QStringLiteral("Zaimportuj dane urządzenia z eksportu")));
            QVERIFY(seen.first().text.contains(QStringLiteral("„Odczytaj ponownie”")));
        }
        QCOMPARE(window.m_devicePath, QString());
        QCOMPARE(sideloadtest::everyFileDigest(folder), before);
        // The answer queued for a question that must not come stays unused.
        QStringList failures;
        for (const QString &failure : prompts().takeFailures()) {
            if (!failure.startsWith(QStringLiteral("scripted answer not used"))
                || !failure.contains(QStringLiteral("\"Pytanie\"")))
                failures << failure;
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // "Odczytaj ponownie" of a device where nothing opens, or whose archive
    // does not open: the readout replaces what does not open.
    void rereadReplacesAFolderWhereNothingOpens_data()
    {
        QTest::addColumn<int>("left");
        QTest::newRow("nothing opens") << int(Left::NothingOpens);
        QTest::newRow("the archive cut short, no mark") << int(Left::ArchiveCut);
    }

    void rereadReplacesAFolderWhereNothingOpens()
    {
        QFETCH(int, left);
        readouttest::SimDevice sim;
        QVERIFY(sim.start(readouttest::Front::Udp));
        const QStringList parts = sim.sim->address(readouttest::Front::Udp).split(QLatin1Char(':'));
        const QString folder = devtest::writeBuiltDevice(*sim.builder, true, [&](R7KELDiskCacheItem &item) {
            item.ip = QStringLiteral("127.0.0.1");
            item.port = parts.last().toInt();
            item.proto = 0;
            item.commType = 1;
            item.name = QStringLiteral("Nic się nie otwiera");
        });
        QVERIFY(!folder.isEmpty());
        const QString unsettled = leaveUnsettled(folder, Left(left));
        QVERIFY2(unsettled.isEmpty(), qPrintable(unsettled));

        MainWindow window;
        window.setupViews();
        const int row = devtest::rowOf(window, sim.builder->uniq());
        QVERIFY(row >= 0);
        devtest::choose(window, row);
        prompts().answerDialog([](QDialog &d) { d.findChild<QPushButton *>(QStringLiteral("m_execute"))->click(); });
        QString result;
        prompts().answerDialog([&result](QDialog &d) {
            auto *cancel = d.findChild<QPushButton *>(QStringLiteral("m_cancel"));
            QTRY_VERIFY_WITH_TIMEOUT(cancel->text() == QStringLiteral("Zamknij"), 240000);
            result = d.findChild<QLabel *>(QStringLiteral("m_msg2"))->text();
            cancel->click();
        });
        windowAction(window, "actionOdczytaj_ponownie")->trigger();
        const QList<R7ScriptedPrompts::Record> seen = prompts().records();
        const QString whole = readouttest::checkFolder(folder, sim, true);
        qInfo("prompts: %s; the readout: %s; the folder holds %s", qPrintable(shown(seen)), qPrintable(result),
            qPrintable(writertest::listed(writertest::filesIn(folder))));

        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(0).dialogClass, QStringLiteral("R7KELReloadQuestionDialog"));
        QCOMPARE(result, QStringLiteral("Odczyt danych zakończony poprawnie."));
        QCOMPARE(writertest::filesIn(folder), QStringList({ "cache", "device.json", "documents.db" }));
        QCOMPARE(writertest::archiveProblem(folder), QString());
        QCOMPARE(writertest::indexedDocuments(folder), writertest::archiveDocuments(folder));
        QCOMPARE(whole, QString());
        QCOMPARE(devtest::column(window, 0), QStringList { sim.builder->uniq() });
    }
};

R7_KELAPP_TEST_MAIN(UnsettledDeviceTest)
#include "tst_unsettleddevice.moc"
