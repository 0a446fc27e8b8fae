// Any bytes as a device descriptor file that a folder load reads: the
// fiscal-memory description ("ECR_DATA.DAT") and the medium description
// ("MEDIUM.DAT", "TRAVEK.DAT"). Each reader gives an empty number or the
// number its decoder finds, and never crashes or hangs.
#include "MainWindow.h"
#include "R7EcrData.h"

#include <R7KELTravekDat.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

const QTemporaryDir &folder()
{
    static int argc = 1;
    static char name[] = "fuzz_device_descriptors";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString path = folder().filePath(QStringLiteral("descriptor.dat"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    const QString ecr = MainWindow::getUniqFromECR(path);
    if (!ecr.isEmpty()) {
        const R7EcrData decoded = R7EcrData::decode(bytes);
        if (decoded.outcome != R7EcrData::Outcome::Ok || decoded.uniq != ecr)
            std::abort();
    }
    const QString medium = MainWindow::getUniqFromPD(path);
    if (!medium.isEmpty()) {
        const R7KELTravekDat description(bytes);
        if (!description.isValid() || description.uniq != medium)
            std::abort();
    }
    return 0;
}
