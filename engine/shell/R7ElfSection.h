#pragma once

#include "r7kengine_export.h"

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// A bounds-checked reader of one section of a little-endian ELF64 file,
// exported for tests and fuzzing. Every offset and size in the file is
// checked against the device's size before it is used, so any bytes give a
// status, never a crash or a read past maxSize.
namespace r7elf {

enum class SectionStatus {
    Found,     // content holds the section
    NotElf,    // not a little-endian ELF64 file, or headers or offsets outside it
    NoSection, // no section of that name, or an empty one
    TooLarge,  // the section is larger than maxSize
    ShortRead, // the device gave fewer bytes than its size promised
};

// Reads the first section named `name` from a random-access device open for
// reading. `content` is cleared first and filled only on Found.
R7KENGINE_EXPORT SectionStatus readSection(QIODevice &device, const QByteArray &name, qint64 maxSize,
                                           QByteArray *content);

} // namespace r7elf
