// A whole fiscal memory from untrusted files. The input starts with nine
// big-endian 16-bit lengths that cut the rest into RECIDX.DAT, RECDATA.DAT,
// CERT.DAT, ECR_DATA.DAT, SALE.DAT and the four ticket files (the last blob
// takes what is left). The model is built with the built-in catalogue, walked,
// listed, and written to JSON and back: the two index arrays must be equal.

#include "R7DeviceDescriptionCatalog.h"
#include "R7fm.h"
#include "R7fmRecordFiscalize.h"

#include <QJsonArray>
#include <QString>
#include <QTextStream>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<QByteArray> split(const uint8_t *data, size_t size)
{
    constexpr int parts = 9;
    std::vector<QByteArray> blobs;
    size_t header = std::min<size_t>(size, parts * 2);
    size_t pos = header;
    for (int i = 0; i < parts; ++i) {
        size_t length = size - pos;
        if (i < parts - 1) {
            const size_t wanted = (2 * i + 1 < int(header)) ? (size_t(data[2 * i]) << 8 | data[2 * i + 1]) : 0;
            length = std::min(length, wanted);
        }
        blobs.emplace_back(reinterpret_cast<const char *>(data) + pos, int(length));
        pos += length;
    }
    return blobs;
}

void walk(const R7fm &fm, QSet<R7fm::recTypes> types)
{
    for (R7fm::const_iterator it = fm.cbegin(); fm.searchNextOfType(it, types);) {
    }
    for (R7fm::const_iterator it = fm.cend(); fm.searchPrevOfType(it, types);) {
    }
    R7fm::const_iterator first = fm.cbegin();
    fm.searchLastOfType(first, types);
    R7fm::const_iterator last = fm.cend();
    fm.searchLastOfType(last, types);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static R7DeviceDescriptionCatalog catalog;
    const std::vector<QByteArray> blobs = split(data, size);
    R7fm fm(blobs[0], blobs[1], blobs[2], blobs[3], &catalog);
    fm.addSale(blobs[4]);
    fm.addTickets({ blobs[5], blobs[6], blobs[7], blobs[8] });

    walk(fm, { R7fm::recDaily });
    walk(fm, { R7fm::recFiscalize, R7fm::recReadOnly });
    walk(fm, {});
    for (int p = -1; p <= fm.fmRecordsCount(); ++p) {
        fm.nextOfType(R7fm::recDaily, p);
        fm.recordAtPos(p);
    }
    fm.lastOfType(R7fm::recDaily);
    fm.hasRd();
    fm.isEnd();
    if (auto fiscal = fm.fiscalized())
        fiscal->vatTab();
    fm.getWorkmode();
    fm.errorsDetected();
    QString text;
    QTextStream out(&text);
    out << fm;

    const QJsonObject json = fm.toJson();
    R7fm fresh(&catalog);
    if (!fresh.fromJson(json))
        std::abort();
    if (fresh.toJson().value(QStringLiteral("records")) != json.value(QStringLiteral("records")))
        std::abort();
    if (fresh.getSaleToRD() != fm.getSaleToRD())
        std::abort();
    return 0;
}
