#pragma once

#include "r7kengine_export.h"

#include <R7ProtMem.h>

#include <QString>

// The index ("documents.db") of one run that writes a device folder. Every
// exit before the commit rolls the open transaction back, so the rows never
// outlive the archive they describe.
class R7KENGINE_EXPORT R7IndexTransaction
{
public:
    explicit R7IndexTransaction(const QString &folder);
    ~R7IndexTransaction();
    R7IndexTransaction(const R7IndexTransaction &) = delete;
    R7IndexTransaction &operator=(const R7IndexTransaction &) = delete;

    R7ProtMem &index() { return m_index; }
    void start();
    // False when the commit was refused; the transaction is rolled back then.
    bool commit();

private:
    R7ProtMem m_index;
    bool m_open = false;
};
