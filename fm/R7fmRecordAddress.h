#pragma once

#include "R7fmRecordBase.h"

#include <QString>

class QIODevice;
class QTextStream;

// The address of the point of sale; post is the post-office town.
class R7FM_EXPORT R7fmRecordAddress : public R7fmRecordBase
{
public:
    R7fmRecordAddress();

    QString postalCode() const;
    QString city() const;
    QString street() const;
    QString number() const;
    QString room() const;
    QString post() const;
    void setPostalCode(const QString &value);
    void setCity(const QString &value);
    void setStreet(const QString &value);
    void setNumber(const QString &value);
    void setRoom(const QString &value);
    void setPost(const QString &value);

    QJsonObject toJson() const override;
    bool fromJson(const QJsonObject &obj) override;

private:
    QString m_postalCode;
    QString m_city;
    QString m_street;
    QString m_number;
    QString m_room;
    QString m_post;
};

// Stored: postal code 6, city 70, post 70, street 70, number 15, room 15 bytes.
R7FM_EXPORT QIODevice &operator>>(QIODevice &device, R7fmRecordAddress &record);
R7FM_EXPORT QTextStream &operator<<(QTextStream &stream, const R7fmRecordAddress &record);
