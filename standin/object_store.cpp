/*
 * Creates, finds and frees host objects, using the address of each allocation as its handle. The
 * map owns the memory, so erasing an entry frees the object. A handle is looked up before its
 * memory is touched, which lets stale or foreign ones be turned away.
 */
#include "standin/object_store.h"

#include <cstring>
#include <new>

namespace standin {

HostObject ObjectStore::Allocate(std::size_t classIndex, std::size_t dataSize, const EventBindings& bindings) noexcept {
    try {
        // A 16-byte data block takes kDataBlockOffset + 16 + 32 bytes.
        const std::size_t size = kDataBlockOffset + dataSize + kTailGuardSize;
        ObjectEntry entry;
        entry.classIndex = classIndex;
        entry.dataSize = dataSize;
        entry.bindings = bindings;
        entry.allocation.reset(new (std::nothrow) unsigned char[size]);
        if (!entry.allocation) return nullptr;
        unsigned char* base = entry.allocation.get();
        std::memset(base, kGuardByte, kDataBlockOffset);
        std::memset(base + kDataBlockOffset, 0, dataSize);
        std::memset(base + kDataBlockOffset + dataSize, kGuardByte, kTailGuardSize);
        HostObject handle = base;
        // Moving the entry hands over ownership without moving the buffer, so the handle stays
        // valid.
        objects_.emplace(handle, std::move(entry));
        return handle;
    } catch (...) {
        return nullptr;
    }
}

ObjectEntry* ObjectStore::Find(HostObject object) noexcept {
    auto found = objects_.find(object);
    return found != objects_.end() ? &found->second : nullptr;
}

const ObjectEntry* ObjectStore::Find(HostObject object) const noexcept {
    auto found = objects_.find(object);
    return found != objects_.end() ? &found->second : nullptr;
}

bool ObjectStore::Free(HostObject object) noexcept {
    auto found = objects_.find(object);
    if (found == objects_.end()) return false;
    const unsigned char* base = found->second.allocation.get();
    // Found from the stored size, which must match the one used in Allocate.
    const unsigned char* tail = base + kDataBlockOffset + found->second.dataSize;
    bool intact = true;
    for (std::size_t i = 0; i < kDataBlockOffset; ++i) intact = intact && base[i] == kGuardByte;
    for (std::size_t i = 0; i < kTailGuardSize; ++i) intact = intact && tail[i] == kGuardByte;
    // Damage is only logged; the object is freed regardless.
    if (!intact) problems_.Add("object: guard bytes around the data block overwritten");
    objects_.erase(found);
    return true;
}

// A snapshot, so callers can free objects while walking it.
std::vector<HostObject> ObjectStore::All() const {
    std::vector<HostObject> all;
    all.reserve(objects_.size());
    for (const auto& [handle, entry] : objects_) all.push_back(handle);
    return all;
}

}  // namespace standin
