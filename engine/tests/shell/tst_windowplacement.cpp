// Where the main window goes from its stored placement, where a dialog goes
// on a screen too small for where it placed itself, and the splitter sizes
// restored from the settings.
#include "WindowPlacement.h"

#include <QTest>

using Screens = QVector<QRect>;
using Sizes = QList<int>;
// addColumn and QFETCH pass values through QMetaType, so a whole screen list can be one column of
// a data table.
Q_DECLARE_METATYPE(Screens)

// The main window's placement as the window does it: on the screen that
// holds the stored position, inside that screen's area.
QRect placeOnScreens(const Screens &screens, const QPoint &position, const QSize &size, const QSize &minimum,
            const QSize &decoration)
{
    // A negative index means that no screen was found, as with an empty list; it becomes a null
    // rectangle below, because at() needs a valid index.
    const int screen = WindowPlacement::screenFor(screens, position);
    return WindowPlacement::place(screen < 0 ? QRect() : screens.at(screen), position, size, minimum, decoration);
}

// Each _data method fills the table for the test of the same name, which then runs once per row.
// The expected rectangles are worked out by hand, so a change to the placement rules has to be
// matched here.
class WindowPlacementTest : public QObject
{
    Q_OBJECT
private slots:
    void place_data()
    {
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("decoration");
        QTest::addColumn<QRect>("expected");
        const Screens one {QRect(0, 0, 1920, 1080)};
        const Screens two {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        const QSize none(0, 0);
        // QSize(-1, -1) is an invalid size and stands for a first start; the 880 x 400 comes from
        // the minimum that place() passes.
        QTest::newRow("nothing stored: minimum size at 0,0")
            << one << QPoint(0, 0) << QSize(-1, -1) << none << QRect(0, 0, 880, 400);
        QTest::newRow("stored fits") << one << QPoint(100, 50) << QSize(1200, 700) << none
                                     << QRect(100, 50, 1200, 700);
        QTest::newRow("below the minimum") << one << QPoint(10, 10) << QSize(300, 200) << none
                                           << QRect(10, 10, 880, 400);
        // The minimum is for the client area and the result is the frame, so the decoration is
        // added: 880 + 8 = 888 and 400 + 30 = 430.
        QTest::newRow("minimum counts the frame")
            << one << QPoint(10, 10) << QSize(300, 200) << QSize(8, 30) << QRect(10, 10, 888, 430);
        QTest::newRow("larger than the screen") << one << QPoint(0, 0) << QSize(4000, 3000) << none
                                                << QRect(0, 0, 1920, 1080);
        // The right edge would be at 1500 + 1000 = 2500, 580 past 1920, and the bottom at 900 +
        // 500 = 1400, 320 past 1080. Hence 1500 - 580 = 920 and 900 - 320 = 580, with the size
        // kept.
        QTest::newRow("bottom-right outside: moved back by the overlap")
            << one << QPoint(1500, 900) << QSize(1000, 500) << none << QRect(920, 580, 1000, 500);
        // Moving back by the overlap would give x = 920 here. A position on no screen is dropped
        // altogether, and the window starts at the corner.
        QTest::newRow("outside every screen: to the first screen's corner")
            << one << QPoint(5000, -3000) << QSize(1000, 500) << none << QRect(0, 0, 1000, 500);
        QTest::newRow("second screen holds the position")
            << two << QPoint(2000, 100) << QSize(1000, 600) << none << QRect(2000, 100, 1000, 600);
        // The corner is that of the screen holding the position, so x becomes 1920 and not 0, and
        // 1600 x 1200 is cut to 1280 x 1024.
        QTest::newRow("second screen, too large for it")
            << two << QPoint(2000, 100) << QSize(1600, 1200) << none << QRect(1920, 0, 1280, 1024);
        // With a null area nothing bounds the window: position and size come back as stored.
        QTest::newRow("no screen at all") << Screens() << QPoint(5, 5) << QSize(900, 500) << none
                                          << QRect(5, 5, 900, 500);
    }

    void place()
    {
        QFETCH(Screens, screens);
        QFETCH(QPoint, position);
        QFETCH(QSize, size);
        QFETCH(QSize, decoration);
        QFETCH(QRect, expected);
        const QRect frame = placeOnScreens(screens, position, size, QSize(880, 400), decoration);
        QCOMPARE(frame, expected);
        // A second check that does not depend on the expected column: the whole frame must lie
        // within a single screen. Without screens there is nothing to check against.
        if (!screens.isEmpty()) {
            bool onScreen = false;
            for (const QRect &screen : screens)
                onScreen = onScreen || screen.contains(frame);
            QVERIFY(onScreen);
        }
    }

    // The available area (the screen less a desktop panel) bounds the
    // window; the screen is still chosen by its whole geometry.
    void placeInArea_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("first start: below the top panel") << QPoint(0, 0) << QSize(-1, -1) << QSize(880, 400)
                                                         << QRect(0, 27, 880, 400);
        QTest::newRow("stored larger than the area") << QPoint(40, 40) << QSize(2400, 1500) << QSize(880, 400)
                                                      << QRect(0, 27, 1366, 741);
        // The minimum fills the area exactly, so the only valid place is the area's own corner;
        // the stored y of 0 has to move to 27.
        QTest::newRow("minimum of the area's size") << QPoint(0, 0) << QSize(-1, -1) << QSize(1366, 741)
                                                    << QRect(0, 27, 1366, 741);
    }

    void placeInArea()
    {
        QFETCH(QPoint, position);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        // The panel takes the top 27 pixels: 27 + 741 = 768, the full screen height.
        const QRect area(0, 27, 1366, 741);
        // The position 0,0 lies under the panel, outside the area, yet it must still find screen
        // 0.
        QCOMPARE(WindowPlacement::screenFor({QRect(0, 0, 1366, 768)}, position), 0);
        const QRect frame = WindowPlacement::place(area, position, size, minimum, QSize(0, 0));
        QCOMPARE(frame, expected);
        QVERIFY(area.contains(frame));
    }

    void fitInto_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("inside: unchanged") << QRect(100, 100, 400, 300) << QSize(200, 100)
                                           << QRect(100, 100, 400, 300);
        // The frame goes down to the area's top at 27, not to the screen's 0, so the title bar is
        // not hidden by the panel.
        QTest::newRow("title bar above the top") << QRect(100, -80, 400, 300) << QSize(200, 100)
                                                 << QRect(100, 27, 400, 300);
        QTest::newRow("over the left edge") << QRect(-50, 100, 400, 300) << QSize(200, 100)
                                            << QRect(0, 100, 400, 300);
        // 1200 + 400 is 234 past 1366 and 700 + 300 is 232 past 768, which gives 966 and 468.
        QTest::newRow("over the bottom-right corner") << QRect(1200, 700, 400, 300) << QSize(200, 100)
                                                      << QRect(966, 468, 400, 300);
        QTest::newRow("larger than the area") << QRect(-100, -100, 3000, 2000) << QSize(200, 100)
                                              << QRect(0, 27, 1366, 741);
        // The axes are handled separately: the height is cut to 741 while x and the width, which
        // fit, stay.
        QTest::newRow("taller than the area, centred high") << QRect(300, -200, 600, 1200) << QSize(200, 100)
                                                            << QRect(300, 27, 600, 741);
        // The minimum wins over the area: 1500 x 900 shrinks to 1400 x 800 and no further. The
        // top-left corner is pinned, so the excess runs off the right and the bottom.
        QTest::newRow("minimum larger than the area: title bar stays") << QRect(-10, -10, 1500, 900)
                                                                      << QSize(1400, 800)
                                                                      << QRect(0, 27, 1400, 800);
    }

    void fitInto()
    {
        QFETCH(QRect, frame);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        const QRect area(0, 27, 1366, 741);
        QCOMPARE(WindowPlacement::fitInto(area, frame, minimum), expected);
        // For every row, a null area must hand the frame back untouched.
        QCOMPARE(WindowPlacement::fitInto(QRect(), frame, minimum), frame);
    }

    // The stored size is the frame's: with a 30-pixel title bar measured
    // only after mapping (as on X11), store, restore and store again keep it.
    void storeRestoreStoreKeepsTheSize()
    {
        const Screens screens {QRect(0, 0, 1920, 1080)};
        const QSize decoration(0, 30);
        QSize stored(1200, 700);
        // The second round starts from what the first one stored, so a size that drifts by the
        // title bar's height would show.
        for (int round = 0; round < 2; ++round) {
            // Before mapping the decoration measures 0 ...
            const QRect frame = placeOnScreens(screens, QPoint(50, 50), stored, QSize(880, 400), QSize());
            QSize client = WindowPlacement::clientSize(frame, QSize());
            // ... and the first expose applies the frame again with the real one.
            client = WindowPlacement::clientSize(frame, decoration);
            // The client height is 700 - 30 = 670, and adding the decoration gives 700 again.
            // Storing the client size alone would lose 30 pixels on each start.
            stored = client + decoration; // what closing stores: the frame
            QCOMPARE(stored, QSize(1200, 700));
        }
    }

    void splitter_data()
    {
        QTest::addColumn<Sizes>("current");
        QTest::addColumn<QVector<int>>("stored");
        QTest::addColumn<Sizes>("expected");
        QTest::newRow("same total: unchanged") << Sizes {600, 600} << QVector<int> {300, 900} << Sizes {300, 900};
        // An empty result means that the stored sizes are not usable.
        QTest::newRow("one value: ignored") << Sizes {600, 600} << QVector<int> {300} << Sizes();
        QTest::newRow("a zero: ignored") << Sizes {600, 600} << QVector<int> {0, 900} << Sizes();
        QTest::newRow("three values: ignored") << Sizes {600, 600} << QVector<int> {1, 2, 3} << Sizes();
        // The stored total is 1200 and the current one 600, so the factor is 2: 300 becomes 600
        // and 900 becomes 1800.
        QTest::newRow("scaled by stored/current") << Sizes {300, 300} << QVector<int> {300, 900}
                                                  << Sizes {600, 1800};
        // The current total is the divisor of that factor, so a total of zero has to be caught
        // first.
        QTest::newRow("empty splitter") << Sizes {0, 0} << QVector<int> {300, 900} << Sizes();
    }

    void splitter()
    {
        QFETCH(Sizes, current);
        QFETCH(QVector<int>, stored);
        QFETCH(Sizes, expected);
        QCOMPARE(WindowPlacement::splitterSizes(current, stored), expected);
    }
};

// QRect and QSize belong to QtCore, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "tst_windowplacement.moc"
