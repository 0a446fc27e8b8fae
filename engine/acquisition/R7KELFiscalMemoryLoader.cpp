/*
 * Loads a folder's fiscal memory against a private catalogue copy, then binds the model to the
 * shared catalogue before emitting it.
 */
#include "R7KELFiscalMemoryLoader.h"

#include "R7KELDiskCache.h"

#include <R7fm.h>

R7KELFiscalMemoryLoader::R7KELFiscalMemoryLoader(const QString &folder, R7DeviceDescriptionCatalog *catalog,
                                                 bool withSales)
    : m_folder(folder)
    , m_catalog(catalog ? *catalog : R7DeviceDescriptionCatalog())
    , m_shared(catalog)
    , m_withSales(withSales)
{
    // A queued ready() needs this type registered, or the model cannot cross threads.
    qRegisterMetaType<std::shared_ptr<R7fm>>();
}

void R7KELFiscalMemoryLoader::run()
{
    QString error;
    std::shared_ptr<R7fm> model(R7KELDiskCache::readFiscalMemory(m_folder, &m_catalog, m_withSales, &error));
    model->setCatalog(m_shared);
    emit ready(std::move(model), error);
}
