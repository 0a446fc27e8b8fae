/*
 * Answers for the archive a tracker holds, with an empty path, false or 0 when there is nothing to
 * tell, and registers the types that queued signals carry.
 */
#include "R7KELArchiveTracker.h"

#include "R7CacheArchive.h"
#include "R7KELReadoutResult.h"
#include "R7KELSideloader.h"

#include <QFileInfo>
#include <QStringList>

QString R7KELArchiveTracker::zipPath() const
{
    return m_zip ? QFileInfo(m_zip->path()).absolutePath() : QString();
}

bool R7KELArchiveTracker::isCurrent() const
{
    // The file is stamped afresh on each call, so the answer holds only for that moment.
    return m_zip && m_stamp == R7ArchiveStamp::of(m_zip->path());
}

quint16 R7KELArchiveTracker::lastWorkMode() const
{
    return m_media.empty() ? 0 : m_media.back().workmode;
}

void R7KELArchiveTracker::reset()
{
    m_zip.reset();
    m_stamp = R7ArchiveStamp();
    m_media.clear();
}

void registerAcquisitionMetaTypes()
{
    qRegisterMetaType<R7KELArchiveTracker>("R7KELArchiveTracker");
    qRegisterMetaType<std::shared_ptr<R7KELFiscalDumpHandler>>();
    qRegisterMetaType<R7KELReadoutResult>("R7KELReadoutResult");
}
