// The open connections of one loaded library (module Dllconneclist).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "transport/ethernet_api.h"
#include "transport/ethernet_client_thread.h"

namespace corvane::transport {

// One open connection.
struct TDllConnecItem {
    std::int32_t handle = 0;
    std::int32_t timeoutMs = 0;  // given to the open; the login reuses it as reply wait
    std::atomic<std::int32_t> callbackContext{0};
    std::atomic<EthernetReceiveProc> callback{nullptr};
    std::atomic<std::int32_t> portType{0};  // 0 framed, 1 raw
    std::shared_ptr<TEthernetClientThread> thread;
};

// The records in the order the connections were opened. It owns them; a
// record that a caller still holds stays alive until that caller lets go, but
// is no longer found. Safe to use from several threads.
class TDllConnecList {
public:
    TDllConnecList() = default;
    ~TDllConnecList();
    TDllConnecList(const TDllConnecList&) = delete;
    TDllConnecList& operator=(const TDllConnecList&) = delete;

    // A handle that no open connection has: positive, never -1. Handles count
    // up from 1 and wrap to 1 after the largest 32-bit value.
    std::int32_t NewHandle();

    // Appends `item` unless that same record is listed already.
    void Add(std::shared_ptr<TDllConnecItem> item);

    // The first record with `handle`, or null.
    std::shared_ptr<TDllConnecItem> Find(std::int32_t handle) const;

    // Removes the record with `handle` and gives it to the caller, who is the
    // only one to get it; null when there is none.
    std::shared_ptr<TDllConnecItem> Extract(std::int32_t handle);

    std::size_t Count() const;

    // Stops every connection still listed and releases the records.
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<TDllConnecItem>> items_;
    std::int32_t lastHandle_ = 0;
};

}  // namespace corvane::transport
