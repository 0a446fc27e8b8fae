// Any document bytes through the document renderer. The first six bytes
// choose the journal layout, the device flags (a preset and single bits the
// record handlers test), no-graphics, the work mode, the scale and a record
// index drawn highlighted; the rest is the document, parsed and drawn. A small
// archive with one graphics and one header document and the device's
// "FMEM/CERT.DAT" answers the look-ups. Checks: the plain lines stay below the
// output bound, and no picture is larger than 4096 pixels a side.
#include "DeviceBuilder.h"
#include "DocumentFuzzSupport.h"
#include "JournalDocumentWriter.h"
#include "JournalSummaryRecords.h"
#include "QGraphicsImageItem.h"
#include "R7CacheArchive.h"
#include "R7KELDocumentRenderer.h"
#include "R7KELReportParams.h"

#include <QGraphicsItem>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QByteArray oneRecord(quint16 code, const QByteArray &payload)
{
    testkit::JournalDocumentWriter writer;
    writer.record(code, payload);
    return writer.bytes();
}

R7CacheArchive *lookupArchive()
{
    static QTemporaryDir *dir = new QTemporaryDir;
    static R7CacheArchive *archive = [] {
        auto *opened = new R7CacheArchive;
        const QString path = dir->filePath(QStringLiteral("cache"));
        testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
        testkit::ZipOptions options;
        options.extraEntries = {
            {testkit::documentEntryName(1, 5),
             oneRecord('I', testkit::summary::image(0, 24, 8, 0, QByteArray(24, '\x5A')))},
            {testkit::documentEntryName(1, 7),
             oneRecord('H', testkit::summary::freeText(QStringLiteral("&1Firma&1\r\nul. Długa 1\n\n&bNIP&b")))},
        };
        if (!device.writeCacheZip(path, options) || !opened->open(path))
            std::abort();
        return opened;
    }();
    return archive;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    documentfuzz::ensureApplication();
    lookupArchive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    documentfuzz::ensureApplication();
    if (size < 6)
        return 0;
    static const quint64 kFlags[] = {0,
                                     0x1000 | 0x4000 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x400000 | 0x800000
                                         | 0x1000000 | 0x2000000 | 0x8000000 | 0x10000000,
                                     0xFFFFFFFF00000000ull, ~0ull};
    static const double kScales[] = {1.0, 0.625, 2.0, 0.1};
    R7KELReportParams params;
    params.deviceDescription.setEclayout(data[0] % 3);
    // Bits the record handlers test, one choice bit each.
    static const quint64 kHandlerBits[] = {0x4000,   0x20000,   0x40000,   0x80000,   0x100000,  0x400000,
                                           0x800000, 0x1000000, 0x2000000, 0x8000000, 0x10000000};
    quint64 flags = kFlags[(data[0] >> 2) & 3];
    const uint choice = uint(data[3]) | uint(data[4]) << 8;
    for (size_t bit = 0; bit < sizeof kHandlerBits / sizeof kHandlerBits[0]; ++bit) {
        if (choice & (1u << bit))
            flags |= kHandlerBits[bit];
    }
    params.deviceDescription.setFlags(flags);
    params.deviceDescription.setIsVirtual(data[0] % 3 == 2);
    params.mediumWorkMode = (data[1] >> 1) & 3;
    params.archive = lookupArchive();
    params.setFontName((data[1] & 0x80) ? QStringLiteral("Monoid") : QStringLiteral("Liberation Mono"));
    const bool noGraphics = data[1] & 1;
    const uint number = data[2] % 10;
    const QString path = QStringLiteral("1/EJ0/%1").arg(R7KELDocumentRenderer::documentPath(number));
    if (data[5] != 0xFF)
        params.highlightedRecords.insert(path, {int(data[5])});

    R7KELDocumentRenderer renderer;
    renderer.setScale(kScales[(data[1] >> 3) & 3]);
    renderer.setParams(params);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 6), int(size - 6));
    if (!renderer.loadDocumentData(bytes, path, QStringLiteral("2024-01-01 00:00:00")))
        return 0;
    QList<QGraphicsItem *> items;
    QStringList lines;
    const bool rendered = renderer.renderSingle(items, lines, noGraphics, 8.0, 1);
    // The header block adds a few lines to the document's own.
    if (lines.size() > R7KELDocumentRenderer::kMaxOutputLines + 16 || (!rendered && (!items.isEmpty() || !lines.isEmpty())))
        std::abort();
    for (const QGraphicsItem *item : items) {
        if (item->type() == QGraphicsImageItem::Type) {
            const QImage image = static_cast<const QGraphicsImageItem *>(item)->image();
            if (image.width() > 4096 || image.height() > 4096)
                std::abort();
        }
    }
    qDeleteAll(items);
    return 0;
}
