#pragma once

#include "r7kengine_export.h"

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
class R7KENGINE_EXPORT R7KELArchiveTracker
{
public:
    R7CacheArchive *zip() const { return m_zip.get(); }
    const std::shared_ptr<R7CacheArchive> &sharedZip() const { return m_zip; }
    void setZip(std::shared_ptr<R7CacheArchive> zip) { m_zip = std::move(zip); }
    bool hasZip() const { return m_zip != nullptr; }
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
    R7KELFiscalDumpHandler m_handler;
    std::vector<R7KELTravekDat> m_media;
};

Q_DECLARE_METATYPE(R7KELArchiveTracker)

// Registers the types the acquisition workers send through queued signals
// ("R7KELArchiveTracker", the rebuilt fiscal memory's shared pointer, the
// readout's result). Idempotent; the application and every
// worker's constructor call it.
R7KENGINE_EXPORT void registerAcquisitionMetaTypes();
