// The main window on real screens of the common sizes and scales, on the
// first start and with a stored placement larger than the screen: its frame
// lies inside the screen's available area, every field of both filter
// panels can be scrolled into view, and where the screen is 1366 logical
// pixels wide or wider every caption shows whole.
//
// Each row runs this program again on an X server of its own with a screen
// of the row's size and scale (r7xvfb::run): Qt's own handling of a window
// on such a screen is what is tested, and the offscreen platform's screen
// has a fixed size. The rows draw with a font the program carries, never
// with the machine's fonts: fontconfig is given none of them.
#include "CaptionCheck.h"
#include "MainWindow.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7Settings.h"
#include "R7Xvfb.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Only the fonts the program registers itself.
const char kFontsConf[] = "<?xml version=\"1.0\"?>\n"
                          "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                          "<fontconfig>\n"
                          "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n"
                          "</fontconfig>\n";

const int kRowSeconds = 240;

bool isFilterField(const QWidget *widget)
{
    if (widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")))
        return false;
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QLineEdit *>(widget);
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class MainWindowScreensTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    QTemporaryDir m_folder;

    void initCase() override
    {
        if (!r7xvfb::isChild()) {
            QVERIFY(m_folder.isValid());
            QFile conf(m_folder.filePath(QStringLiteral("fonts.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly) && conf.write(kFontsConf) > 0);
            return;
        }
        // The size of the 9-point interface font of the desktops this
        // program is used on, in a face it carries.
        QApplication::setFont(QFont(QStringLiteral("Open Sans"), 9));
    }

    // Runs the row in a child on its own screen; its output says why it failed.
    void runChild(const QSize &pixels, double scale)
    {
        const QString tag = QLatin1String(QTest::currentDataTag());
        const QString log = m_folder.filePath(tag + QStringLiteral(".log"));
        const int code
            = r7xvfb::run(pixels, QCoreApplication::applicationFilePath(), { QStringLiteral("fitsScreen:") + tag },
                { { QStringLiteral("R7_TEST_SCALE_FACTOR"), QString::number(scale) },
                    { QStringLiteral("FONTCONFIG_FILE"), m_folder.filePath(QStringLiteral("fonts.conf")) } },
                log, kRowSeconds);
        QFile file(log);
        const QString output = file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
        for (const QString &line : output.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("QINFO")))
                qInfo("%s", qPrintable(line.mid(line.indexOf(QLatin1String(") ")) + 2)));
        }
        QVERIFY2(code == 0, qPrintable(QStringLiteral("the row's run ended with %1:\n%2").arg(code).arg(output)));
    }

    // The fields of the panel that cannot be scrolled wholly into its view or
    // would then lie outside the screen's area.
    static QStringList unreachableFields(QScrollArea *panel, const QRect &area)
    {
        QStringList unreachable;
        for (QWidget *field : panel->widget()->findChildren<QWidget *>()) {
            if (!isFilterField(field) || !field->isVisibleTo(panel))
                continue;
            // As a user brings it into view with the scroll bar (Qt's
            // ensureWidgetVisible shows only a line edit's cursor).
            const QPoint centre = field->mapTo(panel->widget(), field->rect().center());
            panel->ensureVisible(centre.x(), centre.y(), field->width() / 2 + 1, field->height() / 2 + 1);
            captioncheck::settle();
            const QRect inView(field->mapTo(panel->viewport(), QPoint(0, 0)), field->size());
            const QRect onScreen(field->mapToGlobal(QPoint(0, 0)), field->size());
            if (!panel->viewport()->rect().contains(inView) || !area.contains(onScreen))
                unreachable << QStringLiteral("%1: %2 in the view, %3 on the screen")
                                   .arg(field->objectName(), rectText(inView), rectText(onScreen));
        }
        return unreachable;
    }

private slots:
    void fitsScreen_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("storedLarger");
        const struct
        {
            QSize pixels;
            double scale;
        } screens[] = { { { 1024, 768 }, 1.0 }, { { 1280, 800 }, 1.0 }, { { 1366, 768 }, 1.0 }, { { 1366, 768 }, 1.25 },
            { { 1920, 1080 }, 1.5 }, { { 1600, 1000 }, 1.0 } };
        for (const auto &screen : screens) {
            const QByteArray name = QByteArray::number(screen.pixels.width()) + 'x'
                + QByteArray::number(screen.pixels.height())
                + (screen.scale == 1.0 ? QByteArray() : '@' + QByteArray::number(screen.scale));
            QTest::addRow("%s-first-start", name.constData()) << screen.pixels << screen.scale << false;
            QTest::addRow("%s-stored-larger", name.constData()) << screen.pixels << screen.scale << true;
        }
    }

    void fitsScreen()
    {
        QFETCH(QSize, pixels);
        QFETCH(double, scale);
        QFETCH(bool, storedLarger);
        if (!r7xvfb::isChild()) {
            runChild(pixels, scale);
            return;
        }
        // The screen the row asked for, in Qt's logical pixels.
        const QScreen *screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), scale);
        QCOMPARE(screen->geometry().size(), pixels / scale);

        R7Settings &settings = r7guitest::kelApp()->settings();
        settings.setMainWindowMaximized(false);
        settings.setMainWindowPosition(storedLarger ? QPoint(60, 40) : QPoint());
        settings.setMainWindowSize(storedLarger ? QSize(2600, 1700) : QSize(-1, -1));
        settings.setSplitterSizes({});

        // As the application object does it.
        MainWindow window;
        window.show();
        window.setupViews();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        captioncheck::settle();

        const QRect area = screen->availableGeometry();
        const QSize minimum = window.minimumSize();
        const QString tag = QLatin1String(QTest::currentDataTag());
        qInfo("%s: area %s, window %s, minimum %dx%d", qPrintable(tag), qPrintable(rectText(area)),
            qPrintable(rectText(window.frameGeometry())), minimum.width(), minimum.height());
        // The form's minimum wherever the screen holds it.
        QVERIFY(minimum.width() >= qMin(880, area.width()) && minimum.height() >= qMin(400, area.height()));
        // Stored larger than the screen: as large as the area, at its corner;
        // nothing stored: at the area's corner in the minimum size.
        const QRect expected = storedLarger ? area : QRect(area.topLeft(), minimum);
        QCOMPARE(window.frameGeometry(), expected);

        auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("m_stack"));
        QVERIFY(stack);
        const struct
        {
            int index;
            const char *name;
            const char *panel;
        } pages[] = { { 0, "documents", "m_filterScroll" }, { 1, "sale", "m_saleFilterScroll" } };
        for (const auto &page : pages) {
            stack->setCurrentIndex(page.index);
            captioncheck::settle();
            auto *panel = window.findChild<QScrollArea *>(QLatin1String(page.panel));
            QVERIFY(panel);
            saveArtefact(&window, tag + QLatin1Char('-') + QLatin1String(page.name));
            qInfo("%s, %s page: window %s, the panel %s", qPrintable(tag), page.name,
                qPrintable(rectText(window.frameGeometry())),
                panel->horizontalScrollBar()->maximum() > 0
                    ? qPrintable(QStringLiteral("scrolls by %1").arg(panel->horizontalScrollBar()->maximum()))
                    : "shows whole");
            QVERIFY2(area.contains(window.frameGeometry()), qPrintable(rectText(window.frameGeometry())));
            if (area.width() >= 1366) {
                const QStringList clipped = captioncheck::clippedCaptions(&window);
                QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
            }
            const QStringList unreachable = unreachableFields(panel, area);
            QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(QLatin1Char('\n'))));
        }
    }
};

R7_KELAPP_TEST_MAIN(MainWindowScreensTest)
#include "tst_mainwindowscreens.moc"
