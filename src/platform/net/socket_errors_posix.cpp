// errno and getaddrinfo() results in the Windows socket error numbering.
#include "platform/net/socket_errors.h"

#include <netdb.h>

#include <cerrno>

namespace corvane::platform {

// Takes the errno value as an argument and leaves errno alone, so a caller can save the value
// first and map it later.
int ToWindowsSocketError(int nativeError) {
    switch (nativeError) {
        case 0: return 0;
        case EINTR: return 10004;
        case EBADF: return 10009;
        case EACCES:
        case EPERM: return 10013;
        case EFAULT: return 10014;
        case EINVAL: return 10022;
        case EMFILE:
        case ENFILE: return 10024;
#if EWOULDBLOCK != EAGAIN
        // Where both names have one value, as on Linux, a second case label for it would not
        // compile; the same holds for ENOTSUP below.
        case EWOULDBLOCK:
#endif
        case EAGAIN: return 10035;
        case EINPROGRESS: return 10036;
        case EALREADY: return 10037;
        case ENOTSOCK: return 10038;
        case EDESTADDRREQ: return 10039;
        case EMSGSIZE: return 10040;
        case EPROTOTYPE: return 10041;
        case ENOPROTOOPT: return 10042;
        case EPROTONOSUPPORT: return 10043;
        case ESOCKTNOSUPPORT: return 10044;
#if EOPNOTSUPP != ENOTSUP
        case ENOTSUP:
#endif
        case EOPNOTSUPP: return 10045;
        case EPFNOSUPPORT: return 10046;
        case EAFNOSUPPORT: return 10047;
        case EADDRINUSE: return 10048;
        case EADDRNOTAVAIL: return 10049;
        case ENETDOWN: return 10050;
        case ENETUNREACH: return 10051;
        case ENETRESET: return 10052;
        case ECONNABORTED: return 10053;
        case ECONNRESET:
        // Writing to a connection that the peer has closed gives EPIPE here; it is reported as a
        // reset, 10054.
        case EPIPE: return 10054;
        case ENOBUFS:
        // Shares 10055 with ENOBUFS, while a lookup that runs out of memory gives
        // kWsaNotEnoughMemory (8) in ToWindowsLookupError().
        case ENOMEM: return 10055;
        case EISCONN: return 10056;
        case ENOTCONN: return 10057;
        case ESHUTDOWN: return 10058;
        case ETOOMANYREFS: return 10059;
        case ETIMEDOUT: return 10060;
        case ECONNREFUSED: return 10061;
        case ELOOP: return 10062;
        case ENAMETOOLONG: return 10063;
        case EHOSTDOWN: return 10064;
        case EHOSTUNREACH: return 10065;
        case ENOTEMPTY: return 10066;
        case EUSERS: return 10068;
        case EDQUOT: return 10069;
        case ESTALE: return 10070;
        case EREMOTE: return 10071;
        // An errno without a case keeps its own number, so a failure is not turned into 0, which
        // stands for success.
        default: return nativeError;
    }
}

int ToWindowsLookupError(int getaddrinfoResult) {
    switch (getaddrinfoResult) {
        case 0: return 0;
        case EAI_AGAIN: return kWsaTryAgain;
        case EAI_FAIL: return kWsaNoRecovery;
        case EAI_MEMORY: return kWsaNotEnoughMemory;
        case EAI_FAMILY: return 10047;
        case EAI_SOCKTYPE: return 10044;
        // The reason is in errno in this case, so call this straight after getaddrinfo(), before
        // another call can change errno.
        case EAI_SYSTEM: return ToWindowsSocketError(errno);
        default: return kWsaHostNotFound;  // EAI_NONAME, EAI_NODATA and the rest
    }
}

// Reads errno as it is now: call it right after the socket call that failed, before any cleanup
// such as close().
int LastSocketError() { return ToWindowsSocketError(errno); }

}  // namespace corvane::platform
