// Any bytes as a virtual device's journal: up to eight documents, each with a
// volume and a file name taken from the input, and a key file with what is
// left. Everything is pushed, sorted, verified, copied and turned into a plain
// model; nothing may crash, hang or read outside the bytes.
//
// Input: repeated [volume u8][name length u8][name][document length u16 BE][document],
// then the key file.
#include "R7KELFiscalDumpHandler.h"

#include <R7DeviceDescriptionCatalog.h>

#include <QDateTime>

#include <cstdint>
#include <memory>
#include <set>

namespace {

class Reader
{
public:
    Reader(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool take(size_t count, QByteArray *out)
    {
        if (m_size - m_pos < count)
            return false;
        *out = QByteArray(reinterpret_cast<const char *>(m_data + m_pos), int(count));
        m_pos += count;
        return true;
    }
    QByteArray rest() const { return QByteArray(reinterpret_cast<const char *>(m_data + m_pos), int(m_size - m_pos)); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static R7DeviceDescriptionCatalog catalog;
    R7KELFiscalDumpHandler handler(&catalog);
    handler.setUniq(QStringLiteral("ABC 1234567890"));
    handler.setDevice(catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200));

    Reader in(data, size);
    std::set<int> volumes;
    for (int i = 0; i < 8; ++i) {
        QByteArray head, name, length, document;
        if (!in.take(2, &head) || !in.take(quint8(head[1]), &name) || !in.take(2, &length))
            break;
        const size_t count = (size_t(quint8(length[0])) << 8) | quint8(length[1]);
        if (!in.take(count, &document))
            break;
        const int volume = quint8(head[0]);
        handler.pushPMFile(document, volume, QDateTime(), QString::fromLatin1(name));
        volumes.insert(volume);
    }
    const QByteArray key = in.rest();
    handler.pushKeyFile(key, 1, true);
    handler.pushKeyFile(key.left(64), 1, false);
    handler.pushMediumFile(key);
    handler.setVolumes(volumes);
    handler.sortIndex();
    handler.verify();
    handler.header();
    std::unique_ptr<R7fm> model(handler.toFiscalMemory());
    R7KELFiscalDumpHandler copy(handler);
    copy = handler;
    copy.reset();
    return 0;
}
