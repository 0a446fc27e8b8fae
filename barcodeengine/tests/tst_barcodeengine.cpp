// The public engine: dispatch by kind, image sizes and steps, the bounds on
// every image side, EAN-13's rules on the caller's description, the one log
// line, and the engine's PDF417, QR Code and Data Matrix images read back by
// ZXingReader.
#include "BarcodeImage.h"
#include "BarcodeTestSupport.h"
#include "LogCapture.h"
#include "AztecEncoder.h"
#include "Pdf417Encoder.h"
#include "R7BarcodeEngine.h"

#include <QtTest>

// Makes the description usable as a QTest data column, so geometryBounds can fetch a whole request
// from one cell. The macro has to stand at global scope, before the first addColumn or QFETCH that
// names the type.
Q_DECLARE_METATYPE(R7BarcodeEngineDescription)

namespace {

using Kind = R7BarcodeEngineDescription::barcodeTypes;

using barcodetest::sentinel;

// Sets only the kind and the data; other fields keep the description's defaults. The kind is a
// plain int, so that values outside the enumeration, such as -1, can be asked for.
R7BarcodeEngineDescription request(int kind, const QByteArray &data)
{
    R7BarcodeEngineDescription d;
    d.kind = kind;
    d.data = data;
    return d;
}

// The error level is fixed at 2, so for given data the symbol depends on the column count alone;
// row height, turn and scale act on the image.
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

// The common form for Aztec, QR Code and Data Matrix. Leaving out eccLevel asks for level 0, the
// default that the capacity rows in geometryBounds_data rely on.
R7BarcodeEngineDescription scaled(int kind, const QByteArray &data, int scale, int eccLevel = 0)
{
    R7BarcodeEngineDescription d = request(kind, data);
    d.scale = scale;
    d.eccLevel = eccLevel;
    return d;
}

// The symbol's size straight from the encoder, as the engine asks for it.
r7barcode::Pdf417Params encoded(const R7BarcodeEngineDescription &d)
{
    // Row height, turn and scale are not passed, because they change the image and not the symbol.
    // The result therefore gives the size before any of the engine's steps.
    return r7barcode::pdf417Encoded(d.data.constData(), d.data.size(), r7barcode::kPdf417EngineOptions, d.columns,
                                    d.eccLevel);
}

} // namespace

// QTest runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class BarcodeEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void refusedKindsLeaveTheImage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("-1") << -1;
        QTest::newRow("7") << 7;
    }

    void refusedKindsLeaveTheImage()
    {
        QFETCH(int, kind);
        // The data is not empty, so a refusal must come from the kind and not from missing data.
        R7BarcodeEngineDescription d = request(kind, "12345");
        QImage image = sentinel();
        QVERIFY(!R7BarcodeEngine().GetBarcodeImage(d, image, 72));
        // A fresh sentinel equals the one passed in only if the refused call left the caller's
        // image untouched.
        QCOMPARE(image, sentinel());
    }

    // Kind bcCode128 ignores the size argument, so 10 and 500 must give equal images, while
    // bcCode128Sized follows it. The width of 57 is start C, 12, 34 and the check symbol at 11
    // modules each, plus 13 for the stop, at one pixel per module.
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
        // The format is pinned as well as the size, because callers receive the image as it is.
        QCOMPARE(sized.format(), QImage::Format_ARGB32);
        QVERIFY(barcodetest::blackAndWhiteArgb32(sized));
        // Start C "211232": two dark pixels, one light, one dark, two light...
        QVERIFY(barcodetest::isBlack(sized, 0, 0) && barcodetest::isBlack(sized, 1, 35));
        // The first bar covers columns 0 and 1 and the first space column 2, so the next bar, one
        // module wide, is column 3.
        QVERIFY(!barcodetest::isBlack(sized, 2, 0) && barcodetest::isBlack(sized, 3, 0));
        // No quiet zone: the stop pattern's final bar is the last column.
        QVERIFY(barcodetest::isBlack(sized, 56, 17));
    }

    // Requests refused or clamped before anything is drawn.
    void geometryBounds_data()
    {
        // The size column matters to bcCode128Sized; other kinds get 72 as a filler. The drawn
        // column is both the expected return value and the switch between the two sets of checks
        // in geometryBounds.
        QTest::addColumn<R7BarcodeEngineDescription>("description");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("code 128 empty") << request(Kind::bcCode128, "") << 72 << false;
        // This row and the next sit on both sides of the limit: 100 characters are accepted and
        // 101 refused.
        QTest::newRow("code 128 101 characters") << request(Kind::bcCode128, QByteArray(101, 'A')) << 72 << false;
        QTest::newRow("code 128 100 characters") << request(Kind::bcCode128, QByteArray(100, 'A')) << 72 << true;
        QTest::newRow("code 128 size 0") << request(Kind::bcCode128Sized, "1234") << 0 << false;
        QTest::newRow("code 128 size -5") << request(Kind::bcCode128Sized, "1234") << -5 << false;
        // Large sizes must be refused before an image is made, and INT_MAX must not wrap round
        // into a small size that would be drawn.
        QTest::newRow("code 128 size 10^6") << request(Kind::bcCode128Sized, "1234") << 1000000 << false;
        QTest::newRow("code 128 size INT_MAX") << request(Kind::bcCode128Sized, "1234") << INT_MAX << false;
        // Five columns give an image 255 pixels wide after widening (see pdf417Steps_data), so
        // scale 255 would need 255 x 255 = 65025 pixels.
        QTest::newRow("pdf417 scale 255") << pdf417("scale", 5, 3, 0, 255) << 72 << false;
        // Here the height is the larger side. One row is already 255 x 20 = 5100 pixels before
        // widening stretches it, and a PDF417 symbol has at least three rows.
        QTest::newRow("pdf417 row height 255, scale 20") << pdf417("rows", 5, 255, 0, 20) << 72 << false;
        // Row heights of 0 and below are clamped and drawn, unlike a Code 128 size of 0 or below,
        // which is refused.
        QTest::newRow("pdf417 row height 0") << pdf417("rows", 5, 0, 0, 1) << 72 << true;
        QTest::newRow("pdf417 row height -7") << pdf417("rows", 5, -7, 0, 1) << 72 << true;
        QTest::newRow("pdf417 empty") << pdf417("", 5, 3, 0, 1) << 72 << false;
        // The smallest Aztec (15 modules) and Data Matrix symbols still fit at
        // scale 255; a receipt's worth of data does not.
        QTest::newRow("aztec scale 255") << scaled(Kind::bcAztec, "Paragon fiskalny 0001/2024", 255) << 72 << false;
        QTest::newRow("qr scale 255") << scaled(Kind::bcQRCode, "Paragon fiskalny 0001/2024", 255) << 72 << false;
        QTest::newRow("data matrix scale 255")
            << scaled(Kind::bcDataMatrix, "Paragon fiskalny 0001/2024", 255) << 72 << false;
        // 15 modules at 255 pixels make a side of 3825, which still has to fit. Lowering the limit
        // below that turns this row into a refusal.
        QTest::newRow("aztec 15 modules, scale 255") << scaled(Kind::bcAztec, "abc", 255) << 72 << true;
        // From here to the 7089 digits the scale is 1, which keeps the image small, so the outcome
        // rests on how much data the symbology can hold.
        QTest::newRow("aztec 3000 bytes") << scaled(Kind::bcAztec, QByteArray(3000, 'a'), 1) << 72 << false;
        QTest::newRow("data matrix 3117 digits") << scaled(Kind::bcDataMatrix, QByteArray(3117, '7'), 1) << 72 << false;
        // Bytes of 0 force byte mode, where 2953 is the most a QR Code can hold, and only at its
        // lowest correction level. The pairs of rows thus also show that eccLevel 0 picks that
        // level; the digit rows do the same for numeric mode at 7089.
        QTest::newRow("qr 2954 bytes") << scaled(Kind::bcQRCode, QByteArray(2954, '\0'), 1) << 72 << false;
        QTest::newRow("qr 2953 bytes") << scaled(Kind::bcQRCode, QByteArray(2953, '\0'), 1) << 72 << true;
        QTest::newRow("qr 7090 digits") << scaled(Kind::bcQRCode, QByteArray(7090, '7'), 1) << 72 << false;
        QTest::newRow("qr 7089 digits") << scaled(Kind::bcQRCode, QByteArray(7089, '7'), 1) << 72 << true;
        QTest::newRow("aztec empty") << scaled(Kind::bcAztec, "", 1) << 72 << false;
        QTest::newRow("qr empty") << scaled(Kind::bcQRCode, "", 1) << 72 << false;
        QTest::newRow("data matrix empty") << scaled(Kind::bcDataMatrix, "", 1) << 72 << false;
    }

    void geometryBounds()
    {
        QFETCH(R7BarcodeEngineDescription, description);
        QFETCH(int, size);
        QFETCH(bool, drawn);
        QImage image = sentinel();
        QCOMPARE(R7BarcodeEngine().GetBarcodeImage(description, image, size), drawn);
        // A refused request must leave the sentinel as it was. The early return keeps the checks
        // below from being applied to the sentinel itself.
        if (!drawn) {
            QCOMPARE(image, sentinel());
            return;
        }
        // Asks the library's own limit instead of repeating a number, so the check follows a
        // change of the limit. The refused rows above may then need other values.
        QVERIFY(r7barcode::imageSideFits(image.width(), image.height()));
        QVERIFY(barcodetest::blackAndWhiteArgb32(image));
    }

    // geometryBounds shows only that row height 0 is drawn. This compares the result pixel for
    // pixel with row height 1, all other settings being equal.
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
        // The width after widening but before the turn and the scale, which pdf417Steps applies
        // itself.
        QTest::addColumn<int>("widened");
        // A symbol is 17 modules per column plus 69 for the start, stop and row indicators: 5 x 17
        // + 69 = 154.
        QTest::newRow("5 columns") << 5 << 0 << 1 << 255;
        QTest::newRow("5 columns turned") << 5 << 1 << 1 << 255;
        // Any rotate value other than 0 counts as the same quarter turn, so 7 must act like 1.
        QTest::newRow("5 columns turned, scale 3") << 5 << 7 << 3 << 255;
        QTest::newRow("7 columns") << 7 << 0 << 2 << 312;
        // The symbol's own width decides, not the result: 8 columns are 205 modules, below 320,
        // and are widened although they end at 340. Fifteen columns are 324 and stay.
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
        // Taking the row count from the encoder keeps the expected height right whatever number of
        // rows the text needs.
        const r7barcode::Pdf417Params symbol = encoded(d);
        const int width = symbol.bitColumns;
        // The 4 is the row height passed to pdf417() above; the two must be changed together.
        const int height = symbol.rows * 4;
        // The height grows in the same proportion as the width and is then rounded. A height of 40
        // at 154 modules would become 40 x 255 / 154 = 66.2, so 66.
        const int widenedHeight = width < 320 ? qRound(height * double(widened) / width) : height;
        QSize expected(widened, widenedHeight);
        if (rotate)
            expected.transpose();
        // Scales of 0 and below leave the size alone, which is how the last two rows come to
        // expect the plain 255.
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
        // The engine writes to the caller's description, so each row also states what the data
        // must look like after the call.
        QTest::addColumn<QByteArray>("dataAfter");
        QTest::newRow("12 digits") << QByteArray("590123412345") << true << QByteArray("590123412345");
        // The thirteenth digit is not used for drawing, yet it stays in the caller's data.
        QTest::newRow("13 digits, last ignored") << QByteArray("5901234123457") << true << QByteArray("5901234123457");
        QTest::newRow("trailing 0 byte dropped")
            << QByteArray("590123412345", 13) << true << QByteArray("590123412345");
        // Eleven digits and two 0 bytes lose one byte. The twelve that remain still end in a 0
        // byte, which is not a digit, so the length is right but the request is refused.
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
        // An odd value on purpose: the engine must replace it with 3, for rejected digits as well
        // as accepted ones.
        d.scale = 17;
        QImage image = sentinel();
        QCOMPARE(R7BarcodeEngine().GetBarcodeImage(d, image, 72), accepted);
        QCOMPARE(d.scale, 3);
        QCOMPARE(d.data, dataAfter);
        // Rejected digits still give the white image of the full size.
        QCOMPARE(image.size(), QSize(339, 60));
        QVERIFY(barcodetest::blackAndWhiteArgb32(image));
        // Row 30 is the middle of the 60-pixel image. One bar found there proves a drawn symbol,
        // and none proves the blank image that rejected digits leave.
        bool anyBlack = false;
        for (int x = 0; x < image.width(); ++x)
            anyBlack = anyBlack || barcodetest::isBlack(image, x, 30);
        QCOMPARE(anyBlack, accepted);
    }

    // Empty data differs from rejected digits: the image is not replaced by a white one, but the
    // scale is still set to 3.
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
        // The capture has to exist before the engine is called, or the message would be missed.
        testkit::LogCapture log(10);
        // 5421 letters are far beyond what one PDF417 symbol holds, so the encoder has to fail.
        R7BarcodeEngineDescription d = pdf417(QByteArray(5421, 'A'), 5, 3, 0, 1);
        QImage image = sentinel();
        QVERIFY(!R7BarcodeEngine().GetBarcodeImage(d, image, 72));
        QCOMPARE(image, sentinel());
        // The filter drops unrelated messages. Comparing with a list of one checks the wording and
        // also that the error is logged exactly once.
        QCOMPARE(log.messages().filter(QStringLiteral("PDF417")), QStringList{QStringLiteral("PDF417 Error: 1")});
    }

    // A 10 x 10 Data Matrix at scale 29 stays within the limit: 10 x 29 modules
    // and the library's 10-pixel margins.
    void dataMatrixAtScale29()
    {
        // Six digits pack into three codewords, which is what the 10 x 10 symbol holds. The side
        // is 10 x 29 + 2 x 10 = 310.
        R7BarcodeEngineDescription d = scaled(Kind::bcDataMatrix, "123456", 29);
        QImage image;
        QVERIFY(R7BarcodeEngine().GetBarcodeImage(d, image, 72));
        QCOMPARE(image.size(), QSize(310, 310));
        QVERIFY(barcodetest::blackAndWhiteArgb32(image));
    }

    // eccLevel 0 (and any level but 1 to 3) asks for 10 % error correction:
    // the symbol is the one the planning function gives at 10 %, not at 23 %.
    void aztecLevelZeroIsTenPercent()
    {
        r7barcode::AztecParams at10;
        at10.flags = r7barcode::AztecUseSizeSelector | r7barcode::AztecUsePercentage;
        at10.percentage = 10;
        // Copied after the flags are set, so the two plans differ in the percentage alone.
        r7barcode::AztecParams at23 = at10;
        at23.percentage = 23;
        QByteArray data;
        int side10 = 0;
        // Looks for the shortest data for which 10 % and 23 % choose different symbol rows. With
        // data that gives the same row for both, the image could not show which percentage the
        // engine used.
        for (int length = 1; length < 200 && side10 == 0; ++length) {
            data = QByteArray(length, 'z');
            const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
            const int row10 = r7barcode::aztecPlan(bytes, size_t(length), &at10).row;
            if (row10 != r7barcode::aztecPlan(bytes, size_t(length), &at23).row)
                side10 = r7barcode::aztecRow(row10).side;
        }
        // If no length below 200 separates the two, side10 is still 0 and the test fails here with
        // a clear cause.
        QVERIFY(side10 > 0);
        // One level for the documented default and one on each side of the range 1 to 3.
        for (int level : {0, 7, -1}) {
            R7BarcodeEngineDescription d = scaled(Kind::bcAztec, data, 1, level);
            QImage image;
            QVERIFY(R7BarcodeEngine().GetBarcodeImage(d, image, 72));
            // At scale 1 a module is one pixel and the image has no margin, so its width is the
            // side in modules.
            QCOMPARE(image.width(), side10);
        }
    }

    // QR Code and Data Matrix: the exact bytes, and upright (their readers
    // report a mirrored symbol, which catches a transposed pixel loop).
    void matrixDecodesWithZXing_data()
    {
        QTest::addColumn<int>("kind");
        // The name serves three uses: the batch name, the image names and the format ZXingReader
        // is asked to look for.
        QTest::addColumn<QString>("format");
        QTest::newRow("QR Code") << int(Kind::bcQRCode) << QStringLiteral("QRCode");
        QTest::newRow("Data Matrix") << int(Kind::bcDataMatrix) << QStringLiteral("DataMatrix");
    }

    void matrixDecodesWithZXing()
    {
        QFETCH(int, kind);
        QFETCH(QString, format);
        // All 256 values, including 0 and sequences that are not valid UTF-8, so any text
        // conversion on the way would show.
        QByteArray everyByte;
        for (int b = 0; b < 256; ++b)
            everyByte.append(char(b));
        // A hex escape swallows every hex digit after it, so the character following one must not
        // be 0 to 9 or a to f when this text is edited.
        const QByteArray polish("Zaż\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85 ja\xc5\xba\xc5\x84");
        QVector<R7BarcodeEngineDescription> requests;
        if (kind == Kind::bcQRCode) {
            // The explicit length 4 keeps the final 0 byte. The other inputs suit the numeric,
            // alphanumeric and byte modes.
            requests << scaled(kind, QByteArray("ABC\0", 4), 3) << scaled(kind, "0123456789", 3)
                     << scaled(kind, "HELLO WORLD", 3) << scaled(kind, polish, 3) << scaled(kind, everyByte, 3);
            // Level 7 lies outside the range and must still give a readable symbol.
            for (int level : {0, 1, 2, 3, 7})
                requests << scaled(kind, "Paragon 0001/2024", 2, level);
            for (int scale : {0, 1, 3, 8})
                requests << scaled(kind, "skala", scale);
        } else {
            requests << scaled(kind, "Paragon fiskalny", 3) << scaled(kind, "0123456789012345", 3)
                     << scaled(kind, everyByte, 3) << scaled(kind, QByteArray(1000, 'q'), 2);
            // Scales 12 and 28 are those where the library's 10-pixel margin is narrower than a
            // module, so reading them depends on the padding below.
            for (int scale : {0, 1, 3, 12, 28})
                requests << scaled(kind, "skala", scale);
        }
        // Quiet zones: 4 modules for QR Code; for Data Matrix 2 on top of the
        // library's 10-pixel margin, which is under one module at large scales.
        barcodetest::DecodeBatch batch(QStringLiteral("barcodeengine-") + format);
        QList<QByteArray> expected;
        for (int k = 0; k < requests.size(); ++k) {
            // A copy, because GetBarcodeImage may change the description it is given.
            R7BarcodeEngineDescription d = requests[k];
            QImage image;
            QVERIFY2(R7BarcodeEngine().GetBarcodeImage(d, image, 72), qPrintable(QString::number(k)));
            QVERIFY(barcodetest::blackAndWhiteArgb32(image));
            // Scale 0 is drawn with one-pixel modules, so the padding must count it as 1 or there
            // would be no quiet zone.
            const int module = std::max(1, d.scale);
            // ZXingReader finds no Data Matrix of 1-pixel modules: such images
            // are enlarged (nearest neighbour, the modules unchanged) to read them.
            const QImage quiet = barcodetest::padded(image, (kind == Kind::bcQRCode ? 4 : 2) * module);
            QVERIFY(batch.add(QStringLiteral("%1-%2").arg(format).arg(k),
                              module < 2 ? barcodetest::enlarged(quiet, 3) : quiet));
            // Added in the same order as the images, since results and expected bytes are paired
            // by position.
            expected.append(d.data);
        }
        const auto results = batch.decode(format);
        const QString mismatch = barcodetest::firstMismatch(results, expected);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // Checked after the contents, because a mirrored symbol can decode to the right bytes and
        // would otherwise pass.
        for (const auto &r : results)
            QVERIFY2(!r.mirrored, qPrintable(r.describe()));
    }

    // Engine images after widening, turning and scaling still read back.
    // Rows need three module widths of height for a reader.
    void pdf417DecodesWithZXing()
    {
        // One text each for letters, bytes and a long run of digits. The second needs its length
        // of 11 given, since it begins with a 0 byte.
        const QByteArray texts[] = {QByteArray("Paragon 0001/2024 suma 12,34"), QByteArray("\x00\x01\xfe\xff binary", 11),
                                    QByteArray("1234567890123456789012345678901234567890")};
        barcodetest::DecodeBatch batch(QStringLiteral("barcodeengine-pdf417"));
        QList<QByteArray> expected;
        int n = 0;
        for (const QByteArray &text : texts) {
            for (int rotate = 0; rotate <= 1; ++rotate) {
                for (int scale = 1; scale <= 3; ++scale) {
                    // Both counts are below the widening limit: 3 columns are 120 modules and 12
                    // are 273.
                    for (int columns : {3, 12}) {
                        R7BarcodeEngineDescription d = pdf417(text, columns, 6, rotate, scale);
                        QImage image;
                        QVERIFY(R7BarcodeEngine().GetBarcodeImage(d, image, 72));
                        // The padding grows with the scale, so the quiet zone keeps its width in
                        // modules. The running number keeps the 36 image names apart.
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

// QImage needs no window system, so the test runs with a core application and without a display.
QTEST_GUILESS_MAIN(BarcodeEngineTest)
#include "tst_barcodeengine.moc"
