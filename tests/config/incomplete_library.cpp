// A library with eight of the nine entry points: EthernetReceiveCallback is missing.
#include <cstdint>

// C linkage keeps the plain names, so a lookup by name can find them, and default visibility
// exports them even in a build that hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

// The bodies do no work: the binding test expects a refusal before any connection is made.
EXPORT int32_t EthernetFlush(int32_t) { return 1; }
EXPORT int32_t EthernetOpen(const char*, int32_t, int32_t, uint8_t) { return 1; }
EXPORT int32_t EthernetOpenLogin(const char*, int32_t, int32_t, const char*, int32_t, uint8_t) { return 1; }
EXPORT int32_t EthernetClose(int32_t) { return 1; }
EXPORT int32_t EthernetWrite(int32_t, const uint8_t*, uint32_t, uint32_t*, uint8_t) { return 1; }
EXPORT int32_t EthernetRead(int32_t, uint8_t*, uint32_t, uint32_t*) { return 1; }
EXPORT int32_t EthernetLastError(int32_t, char*, uint32_t, int32_t*) { return 0; }
EXPORT int32_t EthernetSetPortType(int32_t, int32_t) { return 1; }
