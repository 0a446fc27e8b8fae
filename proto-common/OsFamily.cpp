/*
 * Turns version numbers into a family code by nested comparisons: platform first, then version,
 * then build where platform 1 needs it.
 */
#include "OsFamily.h"

namespace travek_proto {

int OsFamilyCode(uint32_t platform, uint32_t major, uint32_t minor, uint32_t build)
{
    // The high half is dropped: build 0x040A07CE becomes 0x07CE, or 1998, which gives 4 for
    // platform 1, version 4.10.
    build &= 0xFFFF;
    if (platform == 1) {
        if (major != 4)
            return 0;
        if (minor < 10) {
            if (build == 950)
                return 1;
            if (build >= 951 && build <= 1080)
                return 2;
            if (build > 1080)
                return 3;
            // Only builds below 950 get here.
            return 99;
        }
        if (minor == 10) {
            if (build == 1998)
                return 4;
            if (build >= 1999 && build <= 2182)
                return 5;
            if (build > 2182)
                return 6;
            return 99;
        }
        if (minor == 90)
            return 7;
        return 99;
    }
    if (platform == 2) {
        if (major == 3 && minor == 51)
            return 101;
        if (major == 4 && minor == 0)
            return 102;
        if (major == 5 && minor == 0)
            return 103;
        if (major == 5 && minor == 1)
            return 104;
        if (major == 5 && minor == 2)
            return 105;
        if (major == 6 && minor == 0)
            return 106;
        // Catches the platform 2 versions not listed above, such as 6.1.
        return 199;
    }
    return 0;
}

int OsFamilyCode()
{
    return 0;
}

} // namespace travek_proto
