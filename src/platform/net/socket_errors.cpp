/*
 * Gives Windows socket error codes their English titles and builds the message shown for them. The
 * titles sit in a table fixed at compile time, which WinsockErrorTitle() searches by halves and
 * WinsockErrorMessage() wraps in a sentence. The search depends on the table's order, so a new
 * entry belongs at its place by code, not at the end.
 */
#include "platform/net/socket_errors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvane::platform {
namespace {

// `title` views a string literal, which lives as long as the program, so the view handed out by
// WinsockErrorTitle() does not dangle.
struct ErrorTitle {
    int code;
    std::string_view title;
};

// The titles of Microsoft's "Windows Sockets Error Codes" list, sorted by code.
constexpr std::array kTitles{
    ErrorTitle{6, "Specified event object handle is invalid."},
    ErrorTitle{8, "Insufficient memory available."},
    ErrorTitle{87, "One or more parameters are invalid."},
    ErrorTitle{995, "Overlapped operation aborted."},
    ErrorTitle{996, "Overlapped I/O event object not in signaled state."},
    ErrorTitle{997, "Overlapped operations will complete later."},
    ErrorTitle{10004, "Interrupted function call."},
    ErrorTitle{10009, "File handle is not valid."},
    ErrorTitle{10013, "Permission denied."},
    ErrorTitle{10014, "Bad address."},
    ErrorTitle{10022, "Invalid argument."},
    ErrorTitle{10024, "Too many open files."},
    ErrorTitle{10035, "Resource temporarily unavailable."},
    ErrorTitle{10036, "Operation now in progress."},
    ErrorTitle{10037, "Operation already in progress."},
    ErrorTitle{10038, "Socket operation on nonsocket."},
    ErrorTitle{10039, "Destination address required."},
    ErrorTitle{10040, "Message too long."},
    ErrorTitle{10041, "Protocol wrong type for socket."},
    ErrorTitle{10042, "Bad protocol option."},
    ErrorTitle{10043, "Protocol not supported."},
    ErrorTitle{10044, "Socket type not supported."},
    ErrorTitle{10045, "Operation not supported."},
    ErrorTitle{10046, "Protocol family not supported."},
    ErrorTitle{10047, "Address family not supported by protocol family."},
    ErrorTitle{10048, "Address already in use."},
    ErrorTitle{10049, "Cannot assign requested address."},
    ErrorTitle{10050, "Network is down."},
    ErrorTitle{10051, "Network is unreachable."},
    ErrorTitle{10052, "Network dropped connection on reset."},
    ErrorTitle{10053, "Software caused connection abort."},
    ErrorTitle{10054, "Connection reset by peer."},
    ErrorTitle{10055, "No buffer space available."},
    ErrorTitle{10056, "Socket is already connected."},
    ErrorTitle{10057, "Socket is not connected."},
    ErrorTitle{10058, "Cannot send after socket shutdown."},
    ErrorTitle{10059, "Too many references."},
    ErrorTitle{10060, "Connection timed out."},
    ErrorTitle{10061, "Connection refused."},
    ErrorTitle{10062, "Cannot translate name."},
    ErrorTitle{10063, "Name too long."},
    ErrorTitle{10064, "Host is down."},
    ErrorTitle{10065, "No route to host."},
    ErrorTitle{10066, "Directory not empty."},
    ErrorTitle{10067, "Too many processes."},
    ErrorTitle{10068, "User quota exceeded."},
    ErrorTitle{10069, "Disk quota exceeded."},
    ErrorTitle{10070, "Stale file handle reference."},
    ErrorTitle{10071, "Item is remote."},
    ErrorTitle{10091, "Network subsystem is unavailable."},
    ErrorTitle{10092, "Winsock.dll version out of range."},
    ErrorTitle{11001, "Host not found."},
};

// Stops the build when an entry is out of order, since lower_bound() could then miss codes that
// are in the table. Two entries with the same code would pass this check, and the search would
// find the first.
static_assert(std::is_sorted(kTitles.begin(), kTitles.end(),
                             [](const ErrorTitle& a, const ErrorTitle& b) { return a.code < b.code; }));

}  // namespace

std::string_view WinsockErrorTitle(int code) {
    const auto it = std::lower_bound(kTitles.begin(), kTitles.end(), code,
                                     [](const ErrorTitle& entry, int c) { return entry.code < c; });
    // lower_bound() gives the first entry not below `code`: 10005 lands on 10009 and gets no
    // title. A code above 11001, such as 11002, lands on end(), which must be tested before `it`
    // is read.
    if (it == kTitles.end() || it->code != code) return {};
    return it->title;
}

// A code without a title still gives a message, ending after the colon and space: 998 gives
// "WinSock error 998: ".
std::string WinsockErrorMessage(int code) {
    std::string message = "WinSock error ";
    message += std::to_string(code);
    message += ": ";
    message += WinsockErrorTitle(code);
    return message;
}

}  // namespace corvane::platform
