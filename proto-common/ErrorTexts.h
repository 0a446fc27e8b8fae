#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace travek_proto {

// Text of a result code from "<base><prefix><language>.lng". The base is the
// value of TRAVEK_LIB_SHARE_DIR, else the program's path, cut after its last
// '/' or '\' (so a share directory must end with '/'). Files are read once
// per prefix and language into one process-wide table; a file that does not
// open is tried again at the next lookup. Language names outside
// [A-Za-z0-9_-]{1,16} give none and open no file.
std::optional<std::string> LookupErrorText(const std::string &prefix, uint32_t code, const std::string &language);

// True for a language name that may become part of a file name.
bool IsSafeLanguageName(const std::string &language);

} // namespace travek_proto
