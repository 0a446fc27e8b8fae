/*
 * Sorts command and error numbers by fixed lists for the queue engine; a number in no list gives
 * false.
 */
#include "CashCommands.h"

namespace travek_cash {

bool IsLongCommand(uint16_t c)
{
    return c == 16 || c == 19 || c == 21 || c == 31 || (c >= 1101 && c <= 1108) || (c >= 1110 && c <= 1122)
           || c == 1151 || c == 1153 || (c >= 1160 && c <= 1172);
}

bool IsImmediateCommand(uint16_t c)
{
    return c >= 8 && c <= 10;
}

bool IsPriorityCommand(uint16_t c)
{
    // Unlike 8 to 10, 332 and 333 still obey the frames-in-flight limit.
    return (c >= 8 && c <= 10) || c == 332 || c == 333;
}

bool IsRetriedTransmissionError(uint16_t e)
{
    switch (e) {
    case 3002: case 3003: case 3005: case 3006: case 3008: case 3009: case 3011: case 3014: case 3017:
        return true;
    default:
        return false;
    }
}

} // namespace travek_cash
