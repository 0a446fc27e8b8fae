#pragma once

#include "r7kengine_export.h"

#include "R7ArchiveStamp.h"
#include "R7KELFiscalDumpHandler.h"

#include <R7KELTravekDat.h>

#include <QMetaType>
#include <QString>

#include <memory>
#include <vector>

class R7CacheArchive;

// The open cache archive of the device the main window shows, with the medium
// descriptions found in it and the device's fiscal dump handler. A value:
// copies share the archive and copy the handler; the archive closes with its
// last copy, so one that travels through a queued signal nobody receives any
// more still frees it. reset() leaves the handler alone: the main window
// resets it itself when it unloads the device. The archive is used by one
// thread at a time (the opener's, then the GUI thread after the hand-over).
//
// Another copy of the program may write the device's archive while it is
// open here: isCurrent() tells whether the file is still the one whose
// directory the open archive holds, so that a holder opens it again rather
// than look for new documents in an old directory.
class R7KENGINE_EXPORT R7KELArchiveTracker
{
public:
    R7CacheArchive *zip() const { return m_zip.get(); }
    const std::shared_ptr<R7CacheArchive> &sharedZip() const { return m_zip; }
    // `stamp`: the archive file's, taken before it was opened; without one
    // the archive never counts as current.
    void setZip(std::shared_ptr<R7CacheArchive> zip, const R7ArchiveStamp &stamp = R7ArchiveStamp())
    {
        m_zip = std::move(zip);
        m_stamp = stamp;
    }
    const R7ArchiveStamp &stamp() const { return m_stamp; }
    bool hasZip() const { return m_zip != nullptr; }
    // An archive is held, and its file has not been written or replaced
    // since it was opened.
    bool isCurrent() const;
    // The folder that holds the archive file (the device folder); empty without one.
    QString zipPath() const;
    void addMedium(const R7KELTravekDat &medium) { m_media.push_back(medium); }
    const std::vector<R7KELTravekDat> &media() const { return m_media; }
    // The work mode of the last description found; 0 without one.
    quint16 lastWorkMode() const;
    // The fiscal memory rebuilt from the journal; freshly constructed (no
    // catalogue) until the main window copies a built one in.
    R7KELFiscalDumpHandler &handler() { return m_handler; }
    const R7KELFiscalDumpHandler &handler() const { return m_handler; }
    // Lets go of the archive (closed when no other copy holds it) and empties
    // the list.
    void reset();

private:
    std::shared_ptr<R7CacheArchive> m_zip;
    R7ArchiveStamp m_stamp;
    R7KELFiscalDumpHandler m_handler;
    std::vector<R7KELTravekDat> m_media;
};

Q_DECLARE_METATYPE(R7KELArchiveTracker)

// Registers the types the acquisition workers send through queued signals
// ("R7KELArchiveTracker", the rebuilt fiscal memory's shared pointer, the
// readout's result). Idempotent; the application and every
// worker's constructor call it.
R7KENGINE_EXPORT void registerAcquisitionMetaTypes();
