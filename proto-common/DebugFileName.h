#pragma once

#include <string>

namespace travek_proto {

// Inserts "-YYYY-MM-DD" before the first '.' after the last '/' or '\' of the
// name, or at its end when the file part has no '.'.
std::string InsertDateIntoFileName(const std::string &name, int year, int month, int day);

// A debug file name with its suffixes taken off: a trailing '+' (append), then
// '@' (no date), then '^' (append, no date), in that order only.
struct DebugFileSpec
{
    std::string name;
    bool append = false;
    bool noDate = false;
};
DebugFileSpec ParseDebugFileName(const std::string &name);

} // namespace travek_proto
