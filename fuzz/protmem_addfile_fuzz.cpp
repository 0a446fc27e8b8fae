// Journal files and their paths come from devices and from archives made by
// others: importing any bytes, twice under one path, with dating and clearing
// now and then, must never crash or read outside the input.
#include "R7DeviceDescription.h"
#include "R7ProtMem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

struct Session
{
    Session()
        : app(argc, argv)
    {
        index.SetPath(dir.path());
        if (!dir.isValid() || !index.OpenDB())
            std::abort();
        index.startTransaction();
    }

    int argc = 1;
    char name[8] = "fuzzer";
    char *argv[2] = {name, nullptr};
    QCoreApplication app;
    QTemporaryDir dir;
    R7ProtMem index;
    quint64 inputs = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Session session;
    if (size == 0)
        return 0;
    // Byte 0: journal layout (bits 0-1) and the device flags that change
    // payment names (bits 2-4).
    const quint8 selector = data[0];
    R7DeviceDescription device;
    device.setEclayout(selector & 3);
    quint64 flags = 0;
    if (selector & 0x04)
        flags |= 0x400000;
    if (selector & 0x08)
        flags |= 0x1000000;
    if (selector & 0x10)
        flags |= 0x200000;
    device.setFlags(flags);

    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const QString path = QStringLiteral("1/EJ0/DOC/0/00/00/%1.BIN").arg(session.inputs % 50);
    const QDateTime filedate = QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC).addSecs(qint64(session.inputs));
    session.index.AddFile(bytes, path, 1, filedate, device);
    session.index.AddFile(bytes, path, 1, filedate, device);

    ++session.inputs;
    if (session.inputs % 256 == 0)
        session.index.fixTime(device);
    if (session.inputs % 1000 == 0)
        session.index.clearAll();
    return 0;
}
