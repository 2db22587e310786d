// Socket error texts with the Windows numbering, and the mapping of POSIX
// errors onto it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <netdb.h>
#endif

#include <cerrno>
#include <set>

#include "platform/net/socket_errors.h"

namespace corvane::platform {
namespace {

// Checks the texts given for Windows socket error codes and, on other systems, the mapping of
// native errors to those codes. A message is a fixed start with the number, followed by the title;
// a code without a title, such as 12345, ends after the colon and blank.
TEST(SocketErrors, MessagesCarryTheWindowsTitle) {
    EXPECT_EQ(WinsockErrorMessage(10061), "WinSock error 10061: Connection refused.");
    EXPECT_EQ(WinsockErrorMessage(10060), "WinSock error 10060: Connection timed out.");
    EXPECT_EQ(WinsockErrorMessage(10065), "WinSock error 10065: No route to host.");
    EXPECT_EQ(WinsockErrorMessage(11001), "WinSock error 11001: Host not found.");
    EXPECT_EQ(WinsockErrorMessage(10038), "WinSock error 10038: Socket operation on nonsocket.");
    EXPECT_EQ(WinsockErrorMessage(6), "WinSock error 6: Specified event object handle is invalid.");
    EXPECT_EQ(WinsockErrorMessage(12345), "WinSock error 12345: ");
    EXPECT_EQ(WinsockErrorMessage(0), "WinSock error 0: ");
}

TEST(SocketErrors, ExactlyTheListedCodesHaveTitles) {
    std::set<int> listed{6, 8, 87, 995, 996, 997, 10004, 10009, 10013, 10014, 10022, 10024, 10091, 10092, 11001};
    // The run adds 37 codes to the 15 above. The loop below checks both directions, so a title
    // missing from a listed code fails just as an extra one does.
    for (int code = 10035; code <= 10071; ++code) listed.insert(code);
    for (int code = 0; code <= 12000; ++code) {
        EXPECT_EQ(!WinsockErrorTitle(code).empty(), listed.count(code) == 1) << code;
    }
}

#ifndef _WIN32
TEST(SocketErrors, PosixErrorsMapToWindowsCodes) {
    struct Case {
        int native;
        int windows;
    };
    // ECONNRESET and EPIPE share 10054, so the mapping cannot be reversed.
    for (const Case& c : {Case{ECONNREFUSED, 10061}, Case{ETIMEDOUT, 10060}, Case{EHOSTUNREACH, 10065},
                          Case{ENETUNREACH, 10051}, Case{ECONNRESET, 10054}, Case{EPIPE, 10054},
                          Case{ENOTSOCK, 10038}, Case{EWOULDBLOCK, 10035}, Case{EINPROGRESS, 10036},
                          Case{ENOTCONN, 10057}, Case{EADDRINUSE, 10048}}) {
        EXPECT_EQ(ToWindowsSocketError(c.native), c.windows) << c.native;
    }
    // Lookup errors come from getaddrinfo, whose EAI_ codes are numbered apart from errno and so
    // need their own function.
    EXPECT_EQ(ToWindowsLookupError(EAI_NONAME), 11001);
    EXPECT_EQ(ToWindowsLookupError(EAI_AGAIN), 11002);
}
#endif

}  // namespace
}  // namespace corvane::platform
