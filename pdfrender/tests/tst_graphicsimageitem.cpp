// The image item of printed documents and the debug colouring effect: bounding
// rectangle and shape, geometry changes, the two transformation modes and the
// blue debug frame, looked at in rendered pictures.
#include "QGraphicsImageItem.h"
#include "R7DebugColorizerEffect.h"

#include "Files.h"
#include "RendererJobs.h"
#include "ReportFonts.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The top left pixel is white and the colour changes with every step right or down. Only pure
// black and white occur, so any grey in a rendered picture comes from blending.
QImage checkerboard(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, ((x + y) & 1) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    return image;
}

// Fits the whole scene rectangle into the target. The callers pass exactly twice the scene's size,
// so a scene point (x, y) lands at pixel (2x, 2y) with no margin.
QImage renderScene(QGraphicsScene &scene, const QSize &size)
{
    QImage target(size, QImage::Format_ARGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), scene.sceneRect());
    painter.end();
    return target;
}

void saveArtefact(const QImage &image, const QString &name)
{
    image.save(reportArtefactPath(name));
}

// Clear blue only: white and the item's fill of (255, 230, 200) fail on red, and so does a
// half-covered edge pixel of about (127, 127, 255).
bool isBlue(QRgb pixel)
{
    return qBlue(pixel) > 150 && qRed(pixel) < 120 && qGreen(pixel) < 120;
}

} // namespace

class GraphicsImageItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { R7_REQUIRE_ENVIRONMENT("R7_ARTEFACT_DIR"); }

    void nullImage()
    {
        QGraphicsImageItem item;
        QVERIFY(item.image().isNull());
        QVERIFY(item.boundingRect().isEmpty());
        QVERIFY(item.shape().isEmpty());
        QVERIFY(item.opaqueArea().isEmpty());
        QCOMPARE(item.type(), 65536);
        QCOMPARE(int(QGraphicsImageItem::Type), int(QGraphicsItem::UserType));
        QCOMPARE(item.offset(), QPointF(0, 0));
        QCOMPARE(item.transformationMode(), Qt::FastTransformation);
    }

    void geometry_data()
    {
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<QRectF>("bounds");
        // A selectable item's bounds grow by half a unit on each side, so 5 to 15 becomes 4.5 to
        // 15.5 across and 5 to 25 becomes 4.5 to 25.5 down.
        QTest::newRow("selectable") << true << QRectF(QPointF(4.5, 4.5), QPointF(15.5, 25.5));
        QTest::newRow("plain") << false << QRectF(5, 5, 10, 20);
    }
    void geometry()
    {
        QFETCH(bool, selectable);
        QFETCH(QRectF, bounds);
        QGraphicsImageItem item(checkerboard(10, 20));
        item.setOffset(5, 5);
        item.setFlag(QGraphicsItem::ItemIsSelectable, selectable);
        QCOMPARE(item.boundingRect(), bounds);
        // The half unit belongs to the bounds only. Shape and opaque area keep to the image
        // itself, whether the item is selectable or not.
        QCOMPARE(item.shape().boundingRect(), QRectF(5, 5, 10, 20));
        QCOMPARE(item.opaqueArea().boundingRect(), QRectF(5, 5, 10, 20));
        QVERIFY(item.contains(QPointF(6, 6)));
        QVERIFY(!item.contains(QPointF(4, 4)));
        // The cached shape follows a new image.
        item.setImage(checkerboard(4, 4));
        QCOMPARE(item.shape().boundingRect(), QRectF(5, 5, 4, 4));
    }

    // Only a real change of the offset announces a geometry change.
    void sameOffsetChangesNothing()
    {
        QGraphicsScene scene(0, 0, 100, 100);
        auto *item = new QGraphicsImageItem(checkerboard(10, 10));
        scene.addItem(item);
        item->setOffset(3, 4);
        // The scene reports changes from the event loop, not at once. Those from adding and moving
        // the item must be delivered before the spy is attached, or it would count them.
        QCoreApplication::processEvents();
        QSignalSpy changed(&scene, &QGraphicsScene::changed);
        item->setOffset(QPointF(3, 4));
        item->setTransformationMode(Qt::FastTransformation);
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
        item->setOffset(7, 4);
        // Waits for the queued signal and so needs no call to processEvents.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(item->shape().boundingRect(), QRectF(7, 4, 10, 10));
    }

    // Drawn at twice its size, the smooth mode blends the checkerboard and the
    // fast mode does not.
    void transformationModes()
    {
        // Indexed by the mode itself: Qt::FastTransformation is 0 and Qt::SmoothTransformation is
        // 1.
        QImage rendered[2];
        for (const Qt::TransformationMode mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
            QGraphicsScene scene(0, 0, 20, 20);
            auto *item = new QGraphicsImageItem(checkerboard(20, 20));
            item->setTransformationMode(mode);
            scene.addItem(item);
            rendered[mode] = renderScene(scene, QSize(40, 40));
        }
        QVERIFY(rendered[0] != rendered[1]);
        int grey = 0;
        // Looks at one row of 40 pixels and counts the middle greys. More than 10 are enough, as
        // not every pixel has to be a blend.
        for (int x = 0; x < 40; ++x)
            grey += qGray(rendered[1].pixel(x, 20)) > 40 && qGray(rendered[1].pixel(x, 20)) < 215;
        QVERIFY2(grey > 10, "the smooth mode blends neighbours");
        for (int x = 0; x < 40; ++x) {
            const int gray = qGray(rendered[0].pixel(x, 20));
            QVERIFY2(gray < 10 || gray > 245, "the fast mode copies pixels");
        }
        saveArtefact(rendered[0], QStringLiteral("image-item-fast.png"));
        saveArtefact(rendered[1], QStringLiteral("image-item-smooth.png"));
    }

    void debugFrame()
    {
        R7_REQUIRE_REPORT_FONTS();
        QGraphicsScene scene(0, 0, 200, 120);
        QImage plain(100, 50, QImage::Format_RGB32);
        plain.fill(qRgb(255, 230, 200));
        auto *item = new QGraphicsImageItem(plain);
        item->setPos(40, 30);
        scene.addItem(item);
        // Taken before the effect is installed, as the picture to compare with.
        const QImage without = renderScene(scene, QSize(400, 240));

        auto *effect = new R7DebugColorizerEffect;
        effect->setItem(item);
        // The item takes ownership of the effect, and the scene owns the item, so neither is
        // deleted here.
        item->setGraphicsEffect(effect);
        QCOMPARE(effect->item(), item);
        const QImage with = renderScene(scene, QSize(400, 240));
        saveArtefact(with, QStringLiteral("debug-frame.png"));

        int blueWithout = 0;
        int blueOnFrame = 0;
        int blueText = 0;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                blueWithout += isBlue(without.pixel(x, y));
                if (!isBlue(with.pixel(x, y)))
                    continue;
                // The frame runs along the item's edges (x 80..280, y 60..160 at scale 2).
                const bool onVertical = (qAbs(x - 80) <= 2 || qAbs(x - 280) <= 2) && y >= 58 && y <= 162;
                // Two pixels of tolerance on either side allow for the pen's width and
                // antialiasing.
                const bool onHorizontal = (qAbs(y - 60) <= 2 || qAbs(y - 160) <= 2) && x >= 78 && x <= 282;
                if (onVertical || onHorizontal)
                    ++blueOnFrame;
                else if (x > 280 || y > 160)
                    ++blueText;
            }
        }
        QCOMPARE(blueWithout, 0);
        // The outline is about 2 * (200 + 100) = 600 pixels long, so 400 demands most of the frame
        // but allows for pale edge pixels.
        QVERIFY2(blueOnFrame > 400, qPrintable(QString::number(blueOnFrame)));
        QVERIFY2(blueText > 0, "the scale and size are written beside the item");
        // The item itself is drawn unchanged inside the frame.
        QCOMPARE(with.pixel(180, 110), without.pixel(180, 110));
    }
};

QTEST_MAIN(GraphicsImageItemTest)
#include "tst_graphicsimageitem.moc"
