#pragma once

#include <cstdint>
#include <string>

namespace travek_cash {

// Text of a result code from the library's "travek_<language>.lng" files;
// empty when there is none.
std::string GetErrorString(uint32_t code, const std::string &language);

} // namespace travek_cash
