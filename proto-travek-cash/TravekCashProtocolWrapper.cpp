#include "TravekCashProtocolWrapper.h"

#include "CashErrorText.h"
#include "CashNumbers.h"

#include <exception>
#include <new>

using namespace travek_cash;

std::string TravekCashProtocolWrapper::POS_GetErrorString(uint32_t code, std::string language)
{
    try {
        return GetErrorString(code, language);
    } catch (...) {
        return std::string();
    }
}

uint32_t TravekCashProtocolWrapper::POS_GetLibraryVersion()
{
    return LIBRARY_VERSION;
}
