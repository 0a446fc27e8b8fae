#pragma once

#include "BarcodeImageChecks.h"
#include "ZXingDecode.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QVector>

#include <utility>

// Shared rig of the barcode tests: images are kept as PNG files in the build
// folder (artefacts a person can look at) and read back by ZXingReader.
namespace barcodetest {

// Adds `margin` white pixels on every side.
inline QImage padded(const QImage &image, int margin)
{
    QImage out(image.width() + 2 * margin, image.height() + 2 * margin, QImage::Format_ARGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(margin, margin, image);
    return out;
}

// Nearest-neighbour enlargement.
inline QImage enlarged(const QImage &image, int factor)
{
    return image.scaled(image.width() * factor, image.height() * factor, Qt::IgnoreAspectRatio,
                        Qt::FastTransformation);
}

// The folder of one test's images, below the test's working folder (the
// build folder), emptied first so an old run's files never answer for this one.
inline QDir artefactDir(const QString &test)
{
    QDir dir(QDir::current().filePath(QStringLiteral("artefacts/") + test));
    dir.removeRecursively();
    QDir::current().mkpath(dir.path());
    return dir;
}

// Images saved under their names, then decoded in one ZXingReader run.
class DecodeBatch
{
public:
    explicit DecodeBatch(const QString &test) : m_dir(artefactDir(test)) {}

    // Returns false when the file could not be written.
    bool add(const QString &name, const QImage &image)
    {
        const QString path = m_dir.filePath(name + QStringLiteral(".png"));
        m_files.append(path);
        return image.save(path);
    }

    QVector<testkit::ZXingResult> decode(const QString &format) const
    {
        return testkit::zxingDecode(m_files, format);
    }

private:
    QDir m_dir;
    QStringList m_files;
};

// Empty when every file was read with exactly its expected bytes, else what
// went wrong with the first one that was not.
inline QString firstMismatch(const QVector<testkit::ZXingResult> &results, const QList<QByteArray> &expected)
{
    if (results.size() != expected.size())
        return QStringLiteral("%1 results for %2 files").arg(results.size()).arg(expected.size());
    for (int k = 0; k < results.size(); ++k) {
        if (!results[k].found || results[k].bytes != expected[k]) {
            return results[k].describe() + QStringLiteral("\n  read:     ") + QString::fromLatin1(results[k].bytes.toHex(' '))
                + QStringLiteral("\n  expected: ") + QString::fromLatin1(expected[k].toHex(' '));
        }
    }
    return QString();
}

inline bool isBlack(const QImage &image, int x, int y)
{
    return image.pixel(x, y) == 0xff000000u;
}

} // namespace barcodetest
