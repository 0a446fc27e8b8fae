// The main window on real screens of the common sizes and scales, on the
// first start, with a stored placement larger than the screen and, where a
// window manager manages the display, stored maximised: its frame lies
// inside the screen's available area (also once un-maximised), every field
// of both filter panels can be scrolled into view, and where the screen is
// 1366 logical pixels wide or wider every caption shows whole.
//
// Each row runs this program again on an X server of its own with a screen
// of the row's size and scale (r7xvfb::run), some of them with openbox
// managing it as a user's desktop is: Qt's own handling of a window on such
// a screen, and the window manager's frame around it, is what is tested; the
// offscreen platform's screen has a fixed size. The rows draw with a font
// the program carries, never with the machine's fonts: fontconfig is given
// none of them.
#include "CaptionCheck.h"
#include "MainWindow.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ScriptedPrompts.h"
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

// What the row stores before the window is made.
enum class Stored { Nothing, Larger, Maximised };

// Each edge of the frame at most this many pixels inside the area's: the
// decoration is whole pixels on the screen, a fraction of one in Qt's
// logical pixels at a scale above 1.
bool covers(const QRect &frame, const QRect &area, int slack)
{
    return area.contains(frame) && frame.left() - area.left() <= slack && frame.top() - area.top() <= slack
        && area.right() - frame.right() <= slack && area.bottom() - frame.bottom() <= slack;
}

} // namespace

Q_DECLARE_METATYPE(Stored)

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

    void cleanupEach() override
    {
        const QStringList unexpected = r7xvfb::withoutUnmanageRaces(messages().takeUnexpected());
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
    }

    // Runs the row in a child on its own screen; its output says why it failed.
    void runChild(const QSize &pixels, double scale, bool windowManager)
    {
        QString output;
        const int code = r7xvfb::runSelf(pixels, scale, { QStringLiteral("fitsScreen:") + QTest::currentDataTag() },
            { { QStringLiteral("FONTCONFIG_FILE"), m_folder.filePath(QStringLiteral("fonts.conf")) } }, kRowSeconds,
            windowManager ? r7xvfb::Desktop::WindowManager : r7xvfb::Desktop::Bare, &output);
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

    // As a user leaves it maximised: the window maximised, closed with Yes
    // to the question, so that the settings hold what the next start finds.
    void storeMaximised()
    {
        MainWindow window;
        window.show();
        window.setupViews();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(window.isMaximized(), 10000);
        QVERIFY(r7xvfb::waitForMaximised(&window, true));
        QVERIFY(r7xvfb::waitForPlaced(&window));
        prompts().answerMessage(QMessageBox::Yes, QStringLiteral("Pytanie"));
        QVERIFY(window.close());
        QVERIFY(r7guitest::kelApp()->settings().mainWindowMaximized());
    }

    // A window that opened maximised: maximised over the whole area, and
    // once the user un-maximises it (the window manager restores the frame
    // it kept) inside the area.
    void unmaximise(MainWindow &window, const QRect &area)
    {
        QTRY_VERIFY_WITH_TIMEOUT(window.isMaximized(), 10000);
        QVERIFY(r7xvfb::waitForMaximised(&window, true));
        QVERIFY(r7xvfb::waitForPlaced(&window));
        QVERIFY2(covers(r7xvfb::frameInPixels(&window), area, 0), qPrintable(rectText(r7xvfb::frameInPixels(&window))));
        window.showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(!window.isMaximized(), 10000);
        QVERIFY(r7xvfb::waitForMaximised(&window, false));
        QVERIFY(r7xvfb::waitForPlaced(&window));
        qInfo("%s: un-maximised to %s", QTest::currentDataTag(), qPrintable(rectText(r7xvfb::frameInPixels(&window))));
    }

private slots:
    void fitsScreen_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<double>("scale");
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<bool>("windowManager");
        const struct
        {
            QSize pixels;
            double scale;
            bool windowManager; // also rows with a window manager
        } screens[] = { { { 1024, 768 }, 1.0, true }, { { 1280, 800 }, 1.0, false }, { { 1366, 768 }, 1.0, false },
            { { 1366, 768 }, 1.25, true }, { { 1920, 1080 }, 1.5, false }, { { 1600, 1000 }, 1.0, false } };
        for (const auto &screen : screens) {
            const QByteArray name = QByteArray::number(screen.pixels.width()) + 'x'
                + QByteArray::number(screen.pixels.height())
                + (screen.scale == 1.0 ? QByteArray() : '@' + QByteArray::number(screen.scale));
            QTest::addRow("%s-first-start", name.constData())
                << screen.pixels << screen.scale << Stored::Nothing << false;
            QTest::addRow("%s-stored-larger", name.constData())
                << screen.pixels << screen.scale << Stored::Larger << false;
            if (!screen.windowManager)
                continue;
            QTest::addRow("%s-first-start-wm", name.constData())
                << screen.pixels << screen.scale << Stored::Nothing << true;
            QTest::addRow("%s-stored-larger-wm", name.constData())
                << screen.pixels << screen.scale << Stored::Larger << true;
            QTest::addRow("%s-stored-maximised-wm", name.constData())
                << screen.pixels << screen.scale << Stored::Maximised << true;
        }
    }

    void fitsScreen()
    {
        QFETCH(QSize, pixels);
        QFETCH(double, scale);
        QFETCH(Stored, stored);
        QFETCH(bool, windowManager);
        if (!r7xvfb::isChild()) {
            runChild(pixels, scale, windowManager);
            return;
        }
        // The screen the row asked for, in Qt's logical pixels.
        const QScreen *screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), scale);
        QCOMPARE(screen->geometry().size(), pixels / scale);
        QCOMPARE(r7xvfb::hasWindowManager(), windowManager);

        R7Settings &settings = r7guitest::kelApp()->settings();
        settings.setMainWindowMaximized(false);
        settings.setMainWindowPosition(stored == Stored::Larger ? QPoint(60, 40) : QPoint());
        settings.setMainWindowSize(stored == Stored::Larger ? QSize(2600, 1700) : QSize(-1, -1));
        settings.setSplitterSizes({});
        if (stored == Stored::Maximised)
            storeMaximised();
        if (QTest::currentTestFailed())
            return;

        // As the application object does it.
        MainWindow window;
        window.show();
        window.setupViews();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        captioncheck::settle();

        const QRect area = screen->availableGeometry();
        const QRect pixelArea = r7xvfb::areaInPixels(screen);
        const QString tag = QLatin1String(QTest::currentDataTag());
        if (stored == Stored::Maximised)
            unmaximise(window, pixelArea);
        else if (windowManager)
            QVERIFY(r7xvfb::waitForPlaced(&window));
        if (QTest::currentTestFailed())
            return;
        const QSize minimum = window.minimumSize();
        qInfo("%s: area %s, window %s, minimum %dx%d", qPrintable(tag), qPrintable(rectText(area)),
            qPrintable(rectText(r7xvfb::frameInPixels(&window))), minimum.width(), minimum.height());
        // The form's minimum wherever the screen holds it.
        QVERIFY(minimum.width() >= qMin(880, area.width()) && minimum.height() >= qMin(400, area.height()));
        // Stored larger than the screen (or maximised there): as large as the
        // area, at its corner; nothing stored: at the area's corner in the
        // minimum size.
        if (!windowManager) {
            QCOMPARE(window.frameGeometry(), stored == Stored::Larger ? area : QRect(area.topLeft(), minimum));
        } else if (stored == Stored::Nothing) {
            const QRect frame = r7xvfb::frameInPixels(&window);
            QVERIFY2(frame.topLeft() == pixelArea.topLeft() && window.size() == minimum, qPrintable(rectText(frame)));
        } else {
            QVERIFY2(covers(r7xvfb::frameInPixels(&window), pixelArea, 2),
                qPrintable(rectText(r7xvfb::frameInPixels(&window))));
        }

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
                qPrintable(rectText(r7xvfb::frameInPixels(&window))),
                panel->horizontalScrollBar()->maximum() > 0
                    ? qPrintable(QStringLiteral("scrolls by %1").arg(panel->horizontalScrollBar()->maximum()))
                    : "shows whole");
            QVERIFY2(pixelArea.contains(r7xvfb::frameInPixels(&window)),
                qPrintable(rectText(r7xvfb::frameInPixels(&window))));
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
