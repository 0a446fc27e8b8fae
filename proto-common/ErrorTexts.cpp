/*
 * Finds the text for a result code in per-language files that are loaded on demand. A lookup first
 * vets the language name, then searches the shared table under one mutex, and reads the file only
 * when its prefix and language are not there yet. Loaded entries stay for the life of the process,
 * so a file changed later is not read again.
 */
#include "ErrorTexts.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace travek_proto {

namespace {

constexpr size_t kMaxLineLength = 4096;

struct Language
{
    std::vector<std::pair<uint32_t, std::string>> entries;
};

// The mutex and the table are function-local statics, so they are built at first use and do not
// depend on the initialisation order of other files.
std::mutex &tableMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::pair<std::string, std::string>, Language> &table()
{
    static std::map<std::pair<std::string, std::string>, Language> t;
    return t;
}

// Keeps the slash, so a file name can be appended directly: "/opt/share/" stays whole, while
// "/opt/share" becomes "/opt/". Without a slash the result is empty and the file name is relative
// to the working directory.
std::string cutAfterLastSlash(const std::string &path)
{
    const auto pos = path.find_last_of("/\\");
    if (pos == std::string::npos)
        return std::string();
    return path.substr(0, pos + 1);
}

std::string baseDirectory()
{
    if (const char *share = std::getenv("TRAVEK_LIB_SHARE_DIR"))
        return cutAfterLastSlash(share);
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    return cutAfterLastSlash(std::string(buf, static_cast<size_t>(n)));
}

bool loadLanguage(const std::string &fileName, Language &lang)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so a CRLF line still carries its '\r' here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxLineLength)
            continue;
        const auto sep = line.find_first_of("\t ");
        if (sep == std::string::npos)
            continue;
        // atoi stops at the separator: "17 Paper out" gives code 17 and text "Paper out". Only the
        // first tab or space is dropped; further ones stay in the text.
        const uint32_t code = static_cast<uint32_t>(std::atoi(line.c_str()));
        lang.entries.emplace_back(code, line.substr(sep + 1));
    }
    return true;
}

} // namespace

// The permitted characters leave out '.' and both slashes, so the name cannot lead to another
// directory.
bool IsSafeLanguageName(const std::string &language)
{
    if (language.empty() || language.size() > 16)
        return false;
    for (const char c : language) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
                        || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<std::string> LookupErrorText(const std::string &prefix, uint32_t code, const std::string &language)
{
    if (!IsSafeLanguageName(language))
        return std::nullopt;
    // Held during the file read too, so two threads cannot load the same language at once.
    std::lock_guard<std::mutex> lock(tableMutex());
    auto &t = table();
    const auto key = std::make_pair(prefix, language);
    auto it = t.find(key);
    if (it == t.end()) {
        Language lang;
        if (!loadLanguage(baseDirectory() + prefix + language + ".lng", lang))
            return std::nullopt;
        it = t.emplace(key, std::move(lang)).first;
    }
    // Linear search in file order: with duplicate codes, the first line wins.
    for (const auto &entry : it->second.entries) {
        if (entry.first == code)
            return entry.second;
    }
    return std::nullopt;
}

} // namespace travek_proto
