// Socket error codes in the Windows numbering, and their texts.
//
// The transport libraries report socket errors the way Winsock numbers them
// ("WinSock error 10061: Connection refused."), on every platform. The POSIX
// side maps each errno (and each name-lookup failure) to the Windows code it
// stands for; the Windows side takes the codes as Winsock gives them.
#pragma once

#include <string>
#include <string_view>

namespace corvane::platform {

// Windows codes used by the code that builds on this header.
inline constexpr int kWsaInvalidHandle = 6;
inline constexpr int kWsaNotEnoughMemory = 8;
inline constexpr int kWsaInvalidParameter = 87;
inline constexpr int kErrorNoAccess = 998;
inline constexpr int kWsaEwouldblock = 10035;
inline constexpr int kWsaEinprogress = 10036;
inline constexpr int kWsaEaddrnotavail = 10049;
inline constexpr int kWsaEnotconn = 10057;
inline constexpr int kWsaEtimedout = 10060;
inline constexpr int kWsaEconnrefused = 10061;
inline constexpr int kWsaEhostunreach = 10065;
inline constexpr int kWsaHostNotFound = 11001;
inline constexpr int kWsaTryAgain = 11002;
inline constexpr int kWsaNoRecovery = 11003;

// The short title that Microsoft's Windows Sockets error-code list gives
// `code` ("Connection refused." for 10061); empty for a code without one.
std::string_view WinsockErrorTitle(int code);

// "WinSock error " + code + ": " + title.
std::string WinsockErrorMessage(int code);

// The Windows code of the calling thread's last socket error (errno on POSIX,
// WSAGetLastError on Windows).
int LastSocketError();

// The Windows code that a native socket error value stands for: an errno value
// on POSIX (ECONNREFUSED gives 10061), the value itself on Windows.
int ToWindowsSocketError(int nativeError);

// The Windows code for a failed getaddrinfo() result (EAI_NONAME gives 11001).
int ToWindowsLookupError(int getaddrinfoResult);

}  // namespace corvane::platform
