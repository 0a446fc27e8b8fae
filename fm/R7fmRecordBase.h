#pragma once

#include "r7fm_export.h"

#include "R7fm.h"

#include <QJsonObject>

// Common base of the decoded fiscal-memory records. Records are handed around as
// shared pointers; consumers find the concrete class with a dynamic cast.
class R7FM_EXPORT R7fmRecordBase
{
public:
    R7fmRecordBase();
    explicit R7fmRecordBase(R7fm::recTypes type);
    R7fmRecordBase(const R7fmRecordBase &) = default;
    R7fmRecordBase &operator=(const R7fmRecordBase &) = default;
    virtual ~R7fmRecordBase();

    virtual R7fm::recTypes type() const;
    // {"type": n}; subclasses add "class" and their own keys.
    virtual QJsonObject toJson() const;
    // False without "type"; a "type" that is not a number reads 255.
    virtual bool fromJson(const QJsonObject &obj);

protected:
    R7fm::recTypes m_type;
};
