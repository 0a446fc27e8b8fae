/*
 * Builds small fixed-size payloads of 4, 5 and 165 bytes through JournalPayload, which stops the
 * test if the text does not fit.
 */
#include "JournalReferenceRecords.h"

#include "JournalPayload.h"

namespace testkit {
namespace summary {

QByteArray headerReference(quint32 number)
{
    return JournalPayload().u32(number);
}

QByteArray pictureReference(quint8 flag, quint32 number)
{
    return JournalPayload().u8(flag).u32(number);
}

QByteArray lotteryCode(const QString &text)
{
    return JournalPayload().text1250(text, 165);
}

} // namespace summary
} // namespace testkit
