#pragma once

#include "proto_travek_cash_export.h"

#include <cstdint>
#include <string>

// The cash-register library's whole interface: static functions on untyped
// handles. The class has no state.
class PROTO_TRAVEK_CASH_EXPORT TravekCashProtocolWrapper
{
public:
    TravekCashProtocolWrapper() {}
    TravekCashProtocolWrapper(const TravekCashProtocolWrapper &) {}
    TravekCashProtocolWrapper &operator=(const TravekCashProtocolWrapper &) { return *this; }
    TravekCashProtocolWrapper &operator=(TravekCashProtocolWrapper &&) { return *this; }

    static std::string POS_GetErrorString(uint32_t code, std::string language);
    static uint32_t POS_GetLibraryVersion();
};
