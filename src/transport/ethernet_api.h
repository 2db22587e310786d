/* The C interface of the transport libraries ethernetapi and ethernetv2api.
 *
 * Both libraries export exactly these ten functions under these names. On
 * 32-bit Windows they use the __stdcall convention (undecorated names come
 * from the module-definition files); elsewhere the platform's C convention.
 * The application loads the libraries at run time and resolves the functions
 * by name, so it only needs the *Proc types below.
 */
#ifndef CORVANE_TRANSPORT_ETHERNET_API_H
#define CORVANE_TRANSPORT_ETHERNET_API_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
/* With __stdcall the called function removes its arguments from the stack, so a caller compiled
   for another convention would leave the stack pointer wrong. 64-bit Windows has a single standard
   convention, hence the empty definition there. */
#define CORVANE_TRANSPORT_CALL __stdcall
#else
#define CORVANE_TRANSPORT_CALL
#endif

#if defined(_WIN32)
#define CORVANE_TRANSPORT_EXPORT __declspec(dllexport)
#else
/* Keeps the functions visible to a lookup by name even when the library is built with hidden
   visibility as the default. */
#define CORVANE_TRANSPORT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Value of _EthernetGetDLLVersion. */
#define ETHERNET_DLL_VERSION 16777216

/* Receives every chunk in the connection's own thread: the context given to
 * EthernetReceiveCallback, the bytes and their number. */
typedef void(CORVANE_TRANSPORT_CALL* EthernetReceiveProc)(int32_t context, const uint8_t* data, int32_t count);

/* Each type repeats the signature of one function declared below. A function resolved by name
   arrives without type information, so no compiler notices a difference: change both together. */
typedef int32_t(CORVANE_TRANSPORT_CALL* EthernetGetDLLVersionProc)(void);
typedef int32_t(CORVANE_TRANSPORT_CALL* EthernetOpenProc)(const char* host, int32_t port, int32_t timeoutMs,
                                                          uint8_t pumpMessages);
/* On 32-bit Windows each argument takes a 4-byte stack slot, even the uint8_t, so this call
   removes 6 * 4 = 24 bytes. A parameter added on one side only would unbalance the stack. */
typedef int32_t(CORVANE_TRANSPORT_CALL* EthernetOpenLoginProc)(const char* host, int32_t port, int32_t loginPort,
                                                               const char* password, int32_t timeoutMs,
                                                               uint8_t pumpMessages);
typedef int32_t(CORVANE_TRANSPORT_CALL* EthernetCloseProc)(int32_t handle);
/* The length is passed separately, so the data may contain zero bytes. */
typedef int32_t(CORVANE_TRANSPORT_CALL* EthernetWriteProc)(int32_t handle, const uint8_t* data, uint32_t count,
                                                           uint32_t* written, uint8_t frameByte);
typedef int32_t(CORVANE_TRANSPORT_CALL* EthernetReadProc)(int32_t handle, uint8_t* buffer, uint32_t size,
                                                          uint32_t* got);
typedef int32_t(CORVANE_TRANSPORT_CALL* EthernetFlushProc)(int32_t handle);
typedef int32_t(CORVANE_TRANSPORT_CALL* EthernetSetPortTypeProc)(int32_t handle, int32_t type);
/* A connection keeps only its latest error: after a short send, the socket's own message has
   already been replaced by "Can not send all data". */
typedef int32_t(CORVANE_TRANSPORT_CALL* EthernetLastErrorProc)(int32_t handle, char* buffer, uint32_t size,
                                                               int32_t* code);
typedef void(CORVANE_TRANSPORT_CALL* EthernetReceiveCallbackProc)(int32_t handle, EthernetReceiveProc callback,
                                                                  int32_t context);

/* The leading underscore belongs to the exported name, although the matching type has none; a
   lookup by name must include it. */
CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL _EthernetGetDLLVersion(void);
CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetOpen(const char* host, int32_t port,
                                                                     int32_t timeoutMs, uint8_t pumpMessages);
CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetOpenLogin(const char* host, int32_t port,
                                                                          int32_t loginPort, const char* password,
                                                                          int32_t timeoutMs, uint8_t pumpMessages);
CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetClose(int32_t handle);
CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetWrite(int32_t handle, const uint8_t* data,
                                                                      uint32_t count, uint32_t* written,
                                                                      uint8_t frameByte);
/* While a receive callback is set, new chunks go to it and are not queued for reading. */
CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetRead(int32_t handle, uint8_t* buffer, uint32_t size,
                                                                     uint32_t* got);
CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetFlush(int32_t handle);
/* A connection record starts with type 0, framed; 1 stands for raw. */
CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetSetPortType(int32_t handle, int32_t type);
CORVANE_TRANSPORT_EXPORT int32_t CORVANE_TRANSPORT_CALL EthernetLastError(int32_t handle, char* buffer,
                                                                          uint32_t size, int32_t* code);
/* The context is 32 bits wide, so a 64-bit program cannot pass a pointer through it and needs an
   index or key instead. The connection stores callback and context under one lock, so a chunk
   never meets a new function with an old context. */
CORVANE_TRANSPORT_EXPORT void CORVANE_TRANSPORT_CALL EthernetReceiveCallback(int32_t handle,
                                                                             EthernetReceiveProc callback,
                                                                             int32_t context);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_TRANSPORT_ETHERNET_API_H */
