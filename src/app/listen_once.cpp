/*
 * Takes one TCP socket through bind, listen and close. Once created, the socket is closed whether
 * or not the bind succeeded.
 */
#include "app/listen_once.h"

#include "platform/net/sockets.h"

namespace corvane::app {

void ListenOnce(platform::SocketApi& sockets) {
    if (!sockets.LocalIpv4Addresses()) return;
    const platform::SocketHandle handle = sockets.CreateTcp();
    if (handle == platform::kInvalidSocket) return;
    if (sockets.Bind(handle, platform::Ipv4Endpoint{platform::kIpv4Any, kListenOncePort})) {
        sockets.Listen(handle, kListenOnceBacklog);
    }
    sockets.Close(handle);
}

}  // namespace corvane::app
