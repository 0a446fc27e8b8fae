#pragma once
// Shared by the two configuration reports: the listed journal documents read
// from the device's cache archive one at a time, so a long list never holds
// more than one parsed document.

#include "R7CacheArchive.h"
#include "R7KELDocumentRenderer.h"
#include "R7KELReportParams.h"
#include "R7ProtMemFile.h"

#include <QDir>
#include <QStringList>

#include <functional>

namespace r7configreports {

class ListedDocuments
{
public:
    // False with the report's text when the archive does not open.
    bool open(const R7KELReportParams &params, QString &errorText)
    {
        m_params = &params;
        const QString path = QDir(params.deviceFolder).absoluteFilePath(QStringLiteral("cache"));
        if (!m_archive.open(path)) {
            errorText = QStringLiteral("Nie można otworzyć pliku archiwum danych: %1").arg(path);
            return false;
        }
        return true;
    }

    // Calls visit with each listed document that reads and parses, in list
    // order, with the list's date text; the others go to skipped().
    void forEach(const std::function<void(const QString &listDate, const R7ProtMemFile &document)> &visit)
    {
        for (const auto &entry : m_params->documents) {
            const std::optional<QByteArray> bytes = m_archive.read(entry.second);
            R7ProtMemFile document;
            if (!bytes || !document.parse(*bytes, m_params->deviceDescription)) {
                m_skipped << entry.second;
                continue;
            }
            visit(entry.first, document);
        }
    }

    const QStringList &skipped() const { return m_skipped; }

private:
    const R7KELReportParams *m_params = nullptr;
    R7CacheArchive m_archive;
    QStringList m_skipped;
};


// The seven taxpayer-header fields of the document's 'H' record, missing
// ones empty.
inline QStringList headerFields(const R7ProtMemFile &document)
{
    const QVector<QString> fields = R7KELDocumentRenderer::extractFields(document.getH(document.idxOf('H')));
    QStringList seven;
    for (int i = 0; i < 7; ++i)
        seven << fields.value(i);
    return seven;
}

} // namespace r7configreports
