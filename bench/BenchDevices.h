#pragma once
// The device the acquisition benchmarks sign at scale: the standard physical
// device's spec over volumes 1 to 3. sideload_bench, verifier_bench and
// import_table_bench keep its signed archive under one name, so that one
// signing serves them all.
#include "DeviceBuilder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace bench {

inline testkit::DeviceSpec threeVolumeDevice()
{
    testkit::DeviceSpec spec = testkit::DeviceBuilder::standardPhysical();
    spec.volumes.clear();
    for (int v = 1; v <= 3; ++v) {
        testkit::VolumeSpec volume;
        volume.number = v;
        spec.volumes << volume;
    }
    return spec;
}

// The signed archive `kept`, written once. Benchmarks that share it may run
// at once (their smoke runs do): each writes a part of its own, and the first
// rename wins; a later writer takes the archive already there. Empty when it
// could not be written.
inline QString keptArchive(const QString &kept, const testkit::DeviceSpec &spec, qint64 documents, int threads,
                           int bodyPool)
{
    if (QFileInfo::exists(kept))
        return kept;
    const QString part = kept + QStringLiteral(".part-%1").arg(QCoreApplication::applicationPid());
    const bool written = testkit::DeviceBuilder::writeLarge(spec, documents, part, threads, bodyPool);
    if (written && QFile::rename(part, kept))
        return kept;
    QFile::remove(part);
    return written && QFileInfo::exists(kept) ? kept : QString();
}

} // namespace bench
