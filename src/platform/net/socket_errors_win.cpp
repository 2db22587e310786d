// Winsock already numbers its errors the Windows way.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/net/socket_errors.h"

namespace corvane::platform {

int ToWindowsSocketError(int nativeError) { return nativeError; }

int ToWindowsLookupError(int getaddrinfoResult) { return getaddrinfoResult; }

int LastSocketError() { return WSAGetLastError(); }

}  // namespace corvane::platform
