#include "R7FileVersion.h"

#include "R7ElfSection.h"
#include "R7Log.h"

#include <QFile>
#include <QMap>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kSection[] = ".r7version";
const qint64 kMaxBlockSize = 64 * 1024;

// A decimal number of 0-65535 in plain digits, else nothing.
bool parseNumber(const QByteArray &text, quint16 *number)
{
    if (text.isEmpty())
        return false;
    quint32 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + quint32(c - '0');
        if (value > 0xFFFF)
            return false;
    }
    *number = quint16(value);
    return true;
}

quint16 *field(R7FileVersion::v &version, int index)
{
    quint16 *fields[] = {&version.major, &version.minor, &version.third, &version.fourth};
    return fields[index];
}

// The fixed file version: exactly four numbers.
bool parseFixed(const QByteArray &text, R7FileVersion::v *version)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return false;
    R7FileVersion::v parsed;
    for (int i = 0; i < 4; ++i) {
        if (!parseNumber(parts.at(i), field(parsed, i)))
            return false;
    }
    *version = parsed;
    return true;
}

// The product version text: each of the first four dot-separated parts, a
// part that is not a number in range giving 0 (so "70000" cannot wrap).
R7FileVersion::v parseProduct(const QByteArray &text)
{
    R7FileVersion::v version;
    const QList<QByteArray> parts = text.split('.');
    for (int i = 0; i < parts.size() && i < 4; ++i) {
        if (!parseNumber(parts.at(i), field(version, i)))
            *field(version, i) = 0;
    }
    return version;
}

// "Key=Value" lines up to the first NUL; the first occurrence of a key counts.
QMap<QByteArray, QByteArray> parseLines(const QByteArray &text)
{
    QMap<QByteArray, QByteArray> values;
    const int end = text.indexOf('\0');
    const QByteArray block = end < 0 ? text : text.left(end);
    for (QByteArray line : block.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const int equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1));
    }
    return values;
}

} // namespace

R7FileVersion::R7FileVersion()
{
    char path[PATH_MAX];
    if (::readlink("/proc/self/exe", path, sizeof path - 1) < 0) {
        R7LOG(10) << "GetModuleFileName failed with error " << errno;
        return;
    }
    // The link itself, not the path it names: a program replaced on disk
    // after it started still reads its own block.
    readExecutable(QStringLiteral("/proc/self/exe"));
}

R7FileVersion::R7FileVersion(const QString &executable)
{
    readExecutable(executable);
}

R7FileVersion R7FileVersion::fromBlockText(const QByteArray &text)
{
    R7FileVersion version{Blank{}};
    version.readBlock(text);
    return version;
}

void R7FileVersion::readExecutable(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        R7LOG(10) << "GetFileVersionInfoSize failed with error " << errno;
        return;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        R7LOG(10) << "GetFileVersionInfoSize failed with error " << EIO;
        return;
    }
    QByteArray block;
    switch (r7elf::readSection(file, QByteArray(kSection), kMaxBlockSize, &block)) {
    case r7elf::SectionStatus::Found:
        readBlock(block);
        return;
    case r7elf::SectionStatus::NotElf:
        R7LOG(10) << "GetFileVersionInfoSize failed with error " << ENOEXEC;
        return;
    case r7elf::SectionStatus::NoSection:
        R7LOG(10) << "GetFileVersionInfoSize failed with error " << ENODATA;
        return;
    case r7elf::SectionStatus::TooLarge:
        R7LOG(10) << "GetFileVersionInfo failed with error " << EFBIG;
        return;
    case r7elf::SectionStatus::ShortRead:
        R7LOG(10) << "GetFileVersionInfo failed with error " << EIO;
        return;
    }
}

void R7FileVersion::readBlock(const QByteArray &text)
{
    const QMap<QByteArray, QByteArray> values = parseLines(text);
    const auto name = values.constFind(QByteArrayLiteral("ProductName"));
    const auto product = values.constFind(QByteArrayLiteral("ProductVersion"));
    if (name == values.constEnd() || product == values.constEnd()) {
        R7LOG(10) << "Can't obtain ProductName and ProductVersion";
        return;
    }
    // The product name is kept only after the fixed version was read: a
    // block without one gives no name at all.
    if (!parseFixed(values.value(QByteArrayLiteral("FileVersion")), &m_fileVersion)) {
        R7LOG(10) << "Error in VerQueryValue: " << EINVAL;
        return;
    }
    m_productName = QString::fromUtf8(*name);
    m_productVersion = parseProduct(*product);
}
