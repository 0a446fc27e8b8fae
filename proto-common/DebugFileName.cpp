/*
 * Builds debug file names in two independent steps: one function strips the option suffixes from a
 * configured name, the other puts a date into a name.
 */
#include "DebugFileName.h"

#include <cstdio>

namespace travek_proto {

std::string InsertDateIntoFileName(const std::string &name, int year, int month, int day)
{
    char date[32];
    std::snprintf(date, sizeof date, "-%04d-%02d-%02d", year, month, day);
    // The search for the dot starts after the last slash, so in "a.d/pos.log.1" the date goes
    // before ".log.1" and the directory's dot is ignored.
    const auto slash = name.find_last_of("/\\");
    const size_t from = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = name.find('.', from);
    std::string out = name;
    if (dot == std::string::npos)
        out += date;
    else
        out.insert(dot, date);
    return out;
}

DebugFileSpec ParseDebugFileName(const std::string &name)
{
    DebugFileSpec spec;
    spec.name = name;
    // Each check sees the name as the previous one left it: "log@+" gives "log" with both flags,
    // but "log+@" loses only the '@' and stays "log+".
    if (!spec.name.empty() && spec.name.back() == '+') {
        spec.append = true;
        spec.name.pop_back();
    }
    if (!spec.name.empty() && spec.name.back() == '@') {
        spec.noDate = true;
        spec.name.pop_back();
    }
    if (!spec.name.empty() && spec.name.back() == '^') {
        spec.append = true;
        spec.noDate = true;
        spec.name.pop_back();
    }
    return spec;
}

} // namespace travek_proto
