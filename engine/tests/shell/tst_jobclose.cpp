// Closing the main window while one of its background jobs runs: the window
// goes within the runner's bound, without a crash or a sanitizer report, no
// half-written export or report is left under its final name, and the device
// cache is either as it was or complete.
#include "DeviceActionsRig.h"
#include "DeviceBuilder.h"
#include "MainReportsRig.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "Process.h"
#include "R7KELDiskCache.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
#include "WaiterDialog.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTableView>
#include <QThread>

#include <memory>

namespace {

// Every file under the folder with its content's hash.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        files.insert(QDir(folder).relativeFilePath(path), hash.result());
    }
    return files;
}

QString sqlite(const QString &folder, const QString &sql)
{
    const testkit::ProcessResult r
        = testkit::runProcess(QStringLiteral("sqlite3"), {QDir(folder).filePath(QStringLiteral("documents.db")), sql});
    return QString::fromUtf8(r.out + r.err).trimmed();
}

// A device of the cache that a finished job left: its description, its
// archive and, where it has one, a sound index.
QString incompleteness(const R7KELDiskCacheItem &item)
{
    const QDir folder(item.path);
    if (!folder.exists(QStringLiteral("device.json")) || !folder.exists(QStringLiteral("cache")))
        return QStringLiteral("%1 lacks its description or archive").arg(item.path);
    if (folder.exists(QStringLiteral("documents.db"))) {
        const QString check = sqlite(item.path, QStringLiteral("PRAGMA integrity_check;"));
        if (check != QLatin1String("ok"))
            return QStringLiteral("%1: %2").arg(item.path, check);
    }
    const testkit::ProcessResult test
        = testkit::runProcess(QStringLiteral("unzip"), {QStringLiteral("-tq"), folder.filePath(QStringLiteral("cache"))});
    if (test.exitCode != 0)
        return QStringLiteral("%1: unzip -t: %2").arg(item.path, QString::fromUtf8(test.out));
    return QString();
}

} // namespace

class JobCloseTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    void initEach() override
    {
        devtest::clearCache();
        devtest::app()->settings().setLoadFolder(QString());
        devtest::app()->settings().setExportFolder(QString());
    }

    QString fresh(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

private slots:
    void closeWhileRunning_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("runMs"); // how long the job runs before the window closes
        // "fiscal memory": the report's reading of the fiscal memory, before
        // its parameters are asked; "report": the report's own run.
        for (const char *kind : {"export", "verification", "import", "folder load", "regeneration", "fiscal memory",
                                 "report", "document open"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, at once").arg(QLatin1String(kind)))) << kind << 0;
            QTest::newRow(qPrintable(QStringLiteral("%1, under way").arg(QLatin1String(kind)))) << kind << 150;
        }
    }

    void closeWhileRunning()
    {
        QFETCH(QString, kind);
        QFETCH(int, runMs);
        const testkit::DeviceBuilder device(devtest::twoVolumeDevice("JOB12345678901", 200));
        const QString source = fresh(QStringLiteral("source"));
        const QString exports = fresh(QStringLiteral("export"));
        const bool report = kind == QLatin1String("report") || kind == QLatin1String("fiscal memory");
        // What the job writes under its final name: an archive or a PDF.
        const QString output = report ? QStringLiteral("out.pdf") : QStringLiteral("out.zip");
        const QString target = QDir(exports).filePath(output);
        if (report) {
            // Years of fiscal memory: a PDF run long enough to be under way.
            reportrig::FmDevice fm;
            fm.years = 3;
            QVERIFY(!reportrig::writeFmDevice(fm).isEmpty());
        } else if (kind != QLatin1String("import") && kind != QLatin1String("folder load")) {
            const bool indexed = kind == QLatin1String("verification") || kind == QLatin1String("document open");
            QVERIFY(!devtest::writeBuiltDevice(device, indexed).isEmpty());
        }
        const QMap<QString, QByteArray> before = snapshot(devtest::cacheRoot());

        auto window = std::make_unique<MainWindow>();
        window->setupViews();
        if (kind == QLatin1String("export")) {
            prompts().answerFile(target);
            window->exportDevice(0);
        } else if (kind == QLatin1String("verification")) {
            devtest::choose(*window, 0);
            prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"), QStringLiteral("JOB12345678901"));
            window->findChild<QAction *>(QStringLiteral("actionWeryfikuj_podpisy_plik_w"))->trigger();
        } else if (kind == QLatin1String("import")) {
            const QString zip = QDir(source).filePath(QStringLiteral("import.zip"));
            QVERIFY(device.writeExportZip(zip));
            prompts().answerFile(zip);
            window->findChild<QAction *>(QStringLiteral("actionImportuj_dane_z_achiwum"))->trigger();
        } else if (kind == QLatin1String("folder load")) {
            QVERIFY(device.writeTree(source, testkit::DeviceFiles));
            prompts().answerMessage(QMessageBox::Ok, QStringLiteral("Ostrzeżenie"), QString());
            prompts().answerFile(source);
            window->findChild<QAction *>(QStringLiteral("actionZa_aduj_pami_fiskaln_z_plik_w"))->trigger();
        } else if (kind == QLatin1String("regeneration")) {
            devtest::choose(*window, 0);
            prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"), QStringLiteral("JOB12345678901"));
            window->findChild<QAction *>(QStringLiteral("actionRegeneruj_baz_danych_dokument_w_z_archiwum"))->trigger();
        } else if (report) {
            devtest::choose(*window, 0);
            // The parameters are asked once the fiscal memory is read; then
            // the report's worker runs. Closing while it is read asks nothing.
            const bool reading = kind == QLatin1String("fiscal memory");
            if (!reading) {
                prompts().answerDialog(reportrig::acceptWith(QStringLiteral("m_pdfexport")));
                prompts().answerFile(target);
            }
            window->findChild<QAction *>(QStringLiteral("actionRaport_okresowy_z_pami_ci_fiskalnej"))->trigger();
            if (!reading)
                QTRY_COMPARE_WITH_TIMEOUT(window->lastReportParams.outputPath, target, 60000);
        } else {
            // The document view's archive opening.
            devtest::choose(*window, 0);
            window->changeDevice();
            QVERIFY(mwtest::waitForDocuments(*window) && devtest::waitForWorker(*window));
            auto *documents = window->findChild<QTableView *>(QStringLiteral("m_documents"));
            QVERIFY(documents->model()->rowCount() > 0);
            window->on_m_documents_activated(documents->model()->index(0, 0));
        }
        QVERIFY(window->m_waiter->isVisible());
        // The job runs on; the window's completion, queued, is never seen.
        QThread::msleep(static_cast<unsigned long>(runMs));
        QElapsedTimer closing;
        closing.start();
        window.reset();
        QVERIFY2(closing.elapsed() < 30000, qPrintable(QString::number(closing.elapsed())));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Only a whole file under the output's name, and nothing beside it.
        const QStringList left = QDir(exports).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty() || left == QStringList {output}, qPrintable(left.join(' ')));
        if (!left.isEmpty()) {
            const testkit::ProcessResult test
                = report ? testkit::runProcess(QStringLiteral("pdfinfo"), {target})
                         : testkit::runProcess(QStringLiteral("unzip"), {QStringLiteral("-tq"), target});
            QVERIFY2(test.exitCode == 0, (test.out + test.err).constData());
        }
        // The cache as it was, or every device in it complete.
        if (snapshot(devtest::cacheRoot()) != before) {
            for (const R7KELDiskCacheItem &item : devtest::cache()->query()) {
                const QString fault = incompleteness(item);
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
            }
        }
    }
};

R7_KELAPP_TEST_MAIN(JobCloseTest)
#include "tst_jobclose.moc"
