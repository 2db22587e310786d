// The exported functions of a transport library. The same source makes both
// libraries: CORVANE_TRANSPORT_GENERATION is 1 for ethernetapi (raw or
// scrambled framed packets, text login on a separate connection) and 2 for
// ethernetv2api (AES-128-CBC cipher frames, byte-coded login, daily trace file).
#include "transport/ethernet_api.h"
#include "transport/ethernet_library.h"

namespace {

// The library's one instance, made when the library is loaded and destroyed
// when it is unloaded.
corvane::transport::EthernetLibrary& Library() {
#if CORVANE_TRANSPORT_GENERATION == 1
    static corvane::transport::EthernetLibrary library(corvane::transport::EthernetLibrary::FirstGeneration());
#else
    static corvane::transport::EthernetLibrary library(corvane::transport::EthernetLibrary::SecondGeneration());
#endif
    return library;
}

// Made at load rather than on first use.
[[maybe_unused]] const bool kLoaded = (Library(), true);

}  // namespace

extern "C" {

CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL _EthernetGetDLLVersion(void) { return ETHERNET_DLL_VERSION; }

CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetOpen(const char* host, int32_t port,
                                                                     int32_t timeoutMs, uint8_t pumpMessages) {
    return Library().Open(host, port, timeoutMs, pumpMessages != 0);
}

CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetOpenLogin(const char* host, int32_t port,
                                                                          int32_t loginPort, const char* password,
                                                                          int32_t timeoutMs, uint8_t pumpMessages) {
    return Library().OpenLogin(host, port, loginPort, password, timeoutMs, pumpMessages != 0);
}

CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetClose(int32_t handle) {
    return Library().Close(handle);
}

CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetWrite(int32_t handle, const uint8_t* data,
                                                                      uint32_t count, uint32_t* written,
                                                                      uint8_t frameByte) {
    return Library().Write(handle, data, count, written, frameByte);
}

CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetRead(int32_t handle, uint8_t* buffer, uint32_t size,
                                                                     uint32_t* got) {
    return Library().Read(handle, buffer, size, got);
}

CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetFlush(int32_t handle) {
    return Library().Flush(handle);
}

CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetSetPortType(int32_t handle, int32_t type) {
    return Library().SetPortType(handle, type);
}

CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetLastError(int32_t handle, char* buffer,
                                                                          uint32_t size, int32_t* code) {
    return Library().LastError(handle, buffer, size, code);
}

CORVANE_TRANSPORT_EXPORT void CORVANE_TRANSPORT_CALL EthernetReceiveCallback(int32_t handle,
                                                                             EthernetReceiveProc callback,
                                                                             int32_t context) {
    Library().ReceiveCallback(handle, callback, context);
}

}  // extern "C"
