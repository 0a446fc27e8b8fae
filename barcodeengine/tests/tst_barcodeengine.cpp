// The public engine: dispatch by kind, image sizes and steps, the bounds on
// every image side, EAN-13's rules on the caller's description, the one log
// line, and the engine's PDF417 images read back by ZXingReader.
#include "BarcodeImage.h"
#include "BarcodeTestSupport.h"
#include "LogCapture.h"
#include "Pdf417Encoder.h"
#include "R7BarcodeEngine.h"

#include <QtTest>

Q_DECLARE_METATYPE(R7BarcodeEngineDescription)

namespace {

using Kind = R7BarcodeEngineDescription::barcodeTypes;

using barcodetest::sentinel;

R7BarcodeEngineDescription request(int kind, const QByteArray &data)
{
    R7BarcodeEngineDescription d;
    d.kind = kind;
    d.data = data;
    return d;
}

R7BarcodeEngineDescription pdf417(const QByteArray &data, int columns, int rowHeight, int rotate, int scale)
{
    R7BarcodeEngineDescription d = request(Kind::bcPDF417, data);
    d.columns = columns;
    d.rowHeight = rowHeight;
    d.rotate = rotate;
    d.scale = scale;
    d.eccLevel = 2;
    return d;
}

// The symbol's size straight from the encoder, as the engine asks for it.
r7barcode::Pdf417Params encoded(const R7BarcodeEngineDescription &d)
{
    return r7barcode::pdf417Encoded(d.data.constData(), d.data.size(), r7barcode::kPdf417EngineOptions, d.columns,
                                    d.eccLevel);
}

} // namespace

class BarcodeEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void refusedKindsLeaveTheImage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("-1") << -1;
        QTest::newRow("7") << 7;
        QTest::newRow("Aztec, not drawn yet") << int(Kind::bcAztec);
        QTest::newRow("QR Code, not drawn yet") << int(Kind::bcQRCode);
        QTest::newRow("Data Matrix, not drawn yet") << int(Kind::bcDataMatrix);
    }

    void refusedKindsLeaveTheImage()
    {
        QFETCH(int, kind);
        R7BarcodeEngineDescription d = request(kind, "12345");
        QImage image = sentinel();
        QVERIFY(!R7BarcodeEngine().GetBarcodeImage(d, image, 72));
        QCOMPARE(image, sentinel());
    }

    void code128Sizes()
    {
        R7BarcodeEngine engine;
        QImage small;
        QImage large;
        R7BarcodeEngineDescription d = request(Kind::bcCode128, "1234");
        QVERIFY(engine.GetBarcodeImage(d, small, 10));
        QVERIFY(engine.GetBarcodeImage(d, large, 500));
        QCOMPARE(small, large);
        QCOMPARE(small.size(), QSize(57, 48));

        QImage sized;
        d.kind = Kind::bcCode128Sized;
        QVERIFY(engine.GetBarcodeImage(d, sized, 72));
        QCOMPARE(sized.size(), QSize(57, 36));
        QCOMPARE(sized.format(), QImage::Format_ARGB32);
        QVERIFY(barcodetest::blackAndWhiteArgb32(sized));
        // Start C "211232": two dark pixels, one light, one dark, two light...
        QVERIFY(barcodetest::isBlack(sized, 0, 0) && barcodetest::isBlack(sized, 1, 35));
        QVERIFY(!barcodetest::isBlack(sized, 2, 0) && barcodetest::isBlack(sized, 3, 0));
        // No quiet zone: the stop pattern's final bar is the last column.
        QVERIFY(barcodetest::isBlack(sized, 56, 17));
    }

    // Requests refused or clamped before anything is drawn.
    void geometryBounds_data()
    {
        QTest::addColumn<R7BarcodeEngineDescription>("description");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("code 128 empty") << request(Kind::bcCode128, "") << 72 << false;
        QTest::newRow("code 128 101 characters") << request(Kind::bcCode128, QByteArray(101, 'A')) << 72 << false;
        QTest::newRow("code 128 100 characters") << request(Kind::bcCode128, QByteArray(100, 'A')) << 72 << true;
        QTest::newRow("code 128 size 0") << request(Kind::bcCode128Sized, "1234") << 0 << false;
        QTest::newRow("code 128 size -5") << request(Kind::bcCode128Sized, "1234") << -5 << false;
        QTest::newRow("code 128 size 10^6") << request(Kind::bcCode128Sized, "1234") << 1000000 << false;
        QTest::newRow("code 128 size INT_MAX") << request(Kind::bcCode128Sized, "1234") << INT_MAX << false;
        QTest::newRow("pdf417 scale 255") << pdf417("scale", 5, 3, 0, 255) << 72 << false;
        QTest::newRow("pdf417 row height 255, scale 20") << pdf417("rows", 5, 255, 0, 20) << 72 << false;
        QTest::newRow("pdf417 row height 0") << pdf417("rows", 5, 0, 0, 1) << 72 << true;
        QTest::newRow("pdf417 row height -7") << pdf417("rows", 5, -7, 0, 1) << 72 << true;
        QTest::newRow("pdf417 empty") << pdf417("", 5, 3, 0, 1) << 72 << false;
    }

    void geometryBounds()
    {
        QFETCH(R7BarcodeEngineDescription, description);
        QFETCH(int, size);
        QFETCH(bool, drawn);
        QImage image = sentinel();
        QCOMPARE(R7BarcodeEngine().GetBarcodeImage(description, image, size), drawn);
        if (!drawn) {
            QCOMPARE(image, sentinel());
            return;
        }
        QVERIFY(r7barcode::imageSideFits(image.width(), image.height()));
        QVERIFY(barcodetest::blackAndWhiteArgb32(image));
    }

    void pdf417RowHeightZeroCountsAsOne()
    {
        R7BarcodeEngineDescription zero = pdf417("rows", 5, 0, 0, 1);
        R7BarcodeEngineDescription one = pdf417("rows", 5, 1, 0, 1);
        QImage a;
        QImage b;
        QVERIFY(R7BarcodeEngine().GetBarcodeImage(zero, a, 72));
        QVERIFY(R7BarcodeEngine().GetBarcodeImage(one, b, 72));
        QCOMPARE(a, b);
    }

    // Widening below 320 pixels (154 modules become 255 pixels), then the
    // quarter turn, then the scale, each on the previous step's size.
    void pdf417Steps_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("widened");
        QTest::newRow("5 columns") << 5 << 0 << 1 << 255;
        QTest::newRow("5 columns turned") << 5 << 1 << 1 << 255;
        QTest::newRow("5 columns turned, scale 3") << 5 << 7 << 3 << 255;
        QTest::newRow("7 columns") << 7 << 0 << 2 << 312;
        QTest::newRow("8 columns") << 8 << 0 << 1 << 340;
        QTest::newRow("15 columns stay") << 15 << 0 << 1 << 324;
        QTest::newRow("scale 0 is 1") << 5 << 0 << 0 << 255;
        QTest::newRow("scale -4 is 1") << 5 << 0 << -4 << 255;
    }

    void pdf417Steps()
    {
        QFETCH(int, columns);
        QFETCH(int, rotate);
        QFETCH(int, scale);
        QFETCH(int, widened);
        R7BarcodeEngineDescription d = pdf417(QByteArray("Steps of the engine"), columns, 4, rotate, scale);
        const r7barcode::Pdf417Params symbol = encoded(d);
        const int width = symbol.bitColumns;
        const int height = symbol.rows * 4;
        const int widenedHeight = width < 320 ? qRound(height * double(widened) / width) : height;
        QSize expected(widened, widenedHeight);
        if (rotate)
            expected.transpose();
        if (scale > 1)
            expected *= scale;

        QImage image;
        QVERIFY(R7BarcodeEngine().GetBarcodeImage(d, image, 72));
        QCOMPARE(image.size(), expected);
        QVERIFY(barcodetest::blackAndWhiteArgb32(image));
    }

    void ean13_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("dataAfter");
        QTest::newRow("12 digits") << QByteArray("590123412345") << true << QByteArray("590123412345");
        QTest::newRow("13 digits, last ignored") << QByteArray("5901234123457") << true << QByteArray("5901234123457");
        QTest::newRow("trailing 0 byte dropped")
            << QByteArray("590123412345", 13) << true << QByteArray("590123412345");
        QTest::newRow("only one 0 byte dropped")
            << QByteArray("59012341234\0\0", 13) << false << QByteArray("59012341234\0", 12);
        QTest::newRow("11 digits") << QByteArray("59012341234") << false << QByteArray("59012341234");
        QTest::newRow("letter") << QByteArray("59012341234X") << false << QByteArray("59012341234X");
    }

    void ean13()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, dataAfter);
        R7BarcodeEngineDescription d = request(Kind::bcEAN13, data);
        d.scale = 17;
        QImage image = sentinel();
        QCOMPARE(R7BarcodeEngine().GetBarcodeImage(d, image, 72), accepted);
        QCOMPARE(d.scale, 3);
        QCOMPARE(d.data, dataAfter);
        // Rejected digits still give the white image of the full size.
        QCOMPARE(image.size(), QSize(339, 60));
        QVERIFY(barcodetest::blackAndWhiteArgb32(image));
        bool anyBlack = false;
        for (int x = 0; x < image.width(); ++x)
            anyBlack = anyBlack || barcodetest::isBlack(image, x, 30);
        QCOMPARE(anyBlack, accepted);
    }

    void ean13EmptyLeavesTheImage()
    {
        R7BarcodeEngineDescription d = request(Kind::bcEAN13, QByteArray());
        QImage image = sentinel();
        QVERIFY(!R7BarcodeEngine().GetBarcodeImage(d, image, 72));
        QCOMPARE(d.scale, 3);
        QCOMPARE(image, sentinel());
    }

    void pdf417ErrorIsLogged()
    {
        testkit::LogCapture log(10);
        R7BarcodeEngineDescription d = pdf417(QByteArray(5421, 'A'), 5, 3, 0, 1);
        QImage image = sentinel();
        QVERIFY(!R7BarcodeEngine().GetBarcodeImage(d, image, 72));
        QCOMPARE(image, sentinel());
        QCOMPARE(log.messages().filter(QStringLiteral("PDF417")), QStringList{QStringLiteral("PDF417 Error: 1")});
    }

    // Engine images after widening, turning and scaling still read back.
    // Rows need three module widths of height for a reader.
    void pdf417DecodesWithZXing()
    {
        const QByteArray texts[] = {QByteArray("Paragon 0001/2024 suma 12,34"), QByteArray("\x00\x01\xfe\xff binary", 11),
                                    QByteArray("1234567890123456789012345678901234567890")};
        barcodetest::DecodeBatch batch(QStringLiteral("barcodeengine-pdf417"));
        QList<QByteArray> expected;
        int n = 0;
        for (const QByteArray &text : texts) {
            for (int rotate = 0; rotate <= 1; ++rotate) {
                for (int scale = 1; scale <= 3; ++scale) {
                    for (int columns : {3, 12}) {
                        R7BarcodeEngineDescription d = pdf417(text, columns, 6, rotate, scale);
                        QImage image;
                        QVERIFY(R7BarcodeEngine().GetBarcodeImage(d, image, 72));
                        QVERIFY(batch.add(QStringLiteral("pdf417-%1").arg(n++), barcodetest::padded(image, 8 * scale)));
                        expected.append(text);
                    }
                }
            }
        }
        const QString mismatch = barcodetest::firstMismatch(batch.decode(QStringLiteral("PDF417")), expected);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
};

QTEST_GUILESS_MAIN(BarcodeEngineTest)
#include "tst_barcodeengine.moc"
