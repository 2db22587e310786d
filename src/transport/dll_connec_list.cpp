/*
 * Keeps the open connections' records in a vector that one mutex guards, from handing out a handle
 * to stopping the connection threads. A caller takes a number from NewHandle, then Adds its
 * record; Find shares a record, while Extract and Clear take it off the list.
 */
#include "transport/dll_connec_list.h"

#include <algorithm>
#include <limits>

namespace corvane::transport {

TDllConnecList::~TDllConnecList() { Clear(); }

std::int32_t TDllConnecList::NewHandle() {
    std::lock_guard lock(mutex_);
    for (;;) {
        // The limit is tested before adding, since signed overflow is undefined: 2147483647 is
        // followed by 1. The number is not reserved until Add, but the counter has already moved
        // past it.
        lastHandle_ = lastHandle_ == std::numeric_limits<std::int32_t>::max() ? 1 : lastHandle_ + 1;
        const bool used = std::any_of(items_.begin(), items_.end(),
                                      [&](const auto& item) { return item->handle == lastHandle_; });
        if (!used) return lastHandle_;
    }
}

void TDllConnecList::Add(std::shared_ptr<TDllConnecItem> item) {
    std::lock_guard lock(mutex_);
    if (std::find(items_.begin(), items_.end(), item) == items_.end()) items_.push_back(std::move(item));
}

std::shared_ptr<TDllConnecItem> TDllConnecList::Find(std::int32_t handle) const {
    std::lock_guard lock(mutex_);
    for (const auto& item : items_) {
        if (item->handle == handle) return item;
    }
    return nullptr;
}

std::shared_ptr<TDllConnecItem> TDllConnecList::Extract(std::int32_t handle) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item->handle == handle; });
    if (it == items_.end()) return nullptr;
    std::shared_ptr<TDllConnecItem> item = std::move(*it);
    items_.erase(it);
    return item;
}

std::size_t TDllConnecList::Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void TDllConnecList::Clear() {
    std::vector<std::shared_ptr<TDllConnecItem>> items;
    {
        std::lock_guard lock(mutex_);
        // Stop joins a connection's thread, so it runs after the mutex is released; a receive
        // callback waiting for this list there would otherwise never return.
        items.swap(items_);
    }
    for (const auto& item : items) {
        if (item->thread) item->thread->Stop();
    }
}

}  // namespace corvane::transport
