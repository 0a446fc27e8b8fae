/*
 * Converts socket failures in two steps: errno and resolver codes become Windows sockets numbers,
 * which TranslateSocketError turns into library codes. Codes without an entry become 10000 plus
 * their value in the first step.
 */
#include "SocketErrors.h"

#include <cerrno>
#include <netdb.h>

namespace travek_proto {

uint32_t SocketErrorFromErrno(int err)
{
    switch (err) {
    case EINTR: return 10004;
    case EACCES:
    case EPERM: return 10013;
    case EINPROGRESS:
    case EALREADY: return 10036;
    case EDESTADDRREQ: return 10039;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default:
        // Linux gives both names the same value, and duplicate case labels would not compile,
        // hence the test outside the labels.
        if (err == EAGAIN || err == EWOULDBLOCK)
            return WSA_WOULDBLOCK;
        return 10000 + static_cast<uint32_t>(err);
    }
}

uint32_t SocketErrorFromResolver(int eaiCode)
{
    switch (eaiCode) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return 11001;
    case EAI_AGAIN:
        return 11002;
    default:
        // glibc's resolver codes are negative, so the sign is dropped before adding: -8 gives
        // 10008.
        return 10000 + static_cast<uint32_t>(eaiCode < 0 ? -eaiCode : eaiCode);
    }
}

uint32_t TranslateSocketError(uint32_t e)
{
    switch (e) {
    case 10004: return 48;
    case 10013: return 49;
    case 10036: return 50;
    case 10039: return 51;
    case 10048: return 52;
    case 10049: return 53;
    case 10050: return 54;
    case 10051: return 55;
    case 10052: return 56;
    case 10053: return 57;
    case 10054: return 58;
    case 10060: return 59;
    case 10061: return 60;
    case 10064: return 61;
    case 10065: return 62;
    case 11001: return 63;
    case 11002: return 64;
    // WSA_WOULDBLOCK has no entry above, so it also ends up as 5.
    default: return 5;
    }
}

} // namespace travek_proto
