#pragma once

#include "r7kengine_export.h"

#include <R7DeviceDescriptionCatalog.h>

#include <QObject>
#include <QString>

#include <memory>

class R7fm;

// Reads a device's fiscal memory from its cache folder on a worker thread
// (R7KELDiskCache::readFiscalMemory): opening the archive of a device with
// millions of documents takes seconds, which the window must not stand still
// for before a report. Everything it needs is given before the start; it
// looks the device up in its own copy of the catalogue and binds the model to
// the shared one, which the receiver keeps it with (only the GUI thread
// changes that one, and the model only reads it there).
class R7KENGINE_EXPORT R7KELFiscalMemoryLoader : public QObject
{
    Q_OBJECT
public:
    // folder: the device folder (empty gives an empty, invalid model);
    // catalog: the disk cache's catalogue, copied now.
    R7KELFiscalMemoryLoader(const QString &folder, R7DeviceDescriptionCatalog *catalog, bool withSales);

public slots:
    void run();

signals:
    // The model, never null; error: what the disk cache's lastError() would
    // say (empty when every file was there: the model's own errors are in it).
    void ready(std::shared_ptr<R7fm> model, QString error);

private:
    QString m_folder;
    R7DeviceDescriptionCatalog m_catalog;
    R7DeviceDescriptionCatalog *m_shared;
    bool m_withSales;
};

Q_DECLARE_METATYPE(std::shared_ptr<R7fm>)
