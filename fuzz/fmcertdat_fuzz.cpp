// CERT.DAT: every stored certificate lies wholly inside the file, right after its
// 5-byte header; lookups of stored and empty offsets answer.

#include "R7fmCertificatesDatabase.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    R7fmCertificatesDatabase db;
    db.parseCertificates(file);
    const auto &map = db.getCertificates();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qint64 end = qint64(it.key()) + 5 + it->second.size();
        if (end > qint64(size) || file.mid(int(it.key()) + 5, it->second.size()) != it->second)
            std::abort();
        if (db.getCertAtOffset(it.key()) != it->second || db.getCertTypeAtOffset(it.key()) != it->first)
            std::abort();
    }
    for (quint32 offset : { 1u, 6u, quint32(size), 0xFFFFFFFFu }) {
        if (!map.contains(offset) && (!db.getCertAtOffset(offset).isEmpty() || db.getCertTypeAtOffset(offset) != 255))
            std::abort();
    }
    return 0;
}
