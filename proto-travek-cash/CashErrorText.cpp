/*
 * Wraps the shared text lookup, fixing the file prefix and turning no match into empty text.
 */
#include "CashErrorText.h"

#include "ErrorTexts.h"

namespace travek_cash {

std::string GetErrorString(uint32_t code, const std::string &language)
{
    return travek_proto::LookupErrorText("travek_", code, language).value_or(std::string());
}

} // namespace travek_cash
