// The host's objects: one allocation each, with the plug-in's zero-filled
// data block at kDataBlockOffset and guard bytes before and after it, so that
// a plug-in writing outside its block is caught when the object goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "abi/host_abi.h"
#include "standin/problem_log.h"
#include "standin/standin.h"

namespace standin {

struct ObjectEntry {
    std::size_t classIndex = 0;  // into Registration::classes
    std::unique_ptr<unsigned char[]> allocation;
    std::size_t dataSize = 0;
    EventBindings bindings;
    void* userData = nullptr;
};

class ObjectStore {
public:
    explicit ObjectStore(ProblemLog& problems) : problems_(problems) {}

    // Allocates and lists the object; the caller runs the constructor.
    HostObject Allocate(std::size_t classIndex, std::size_t dataSize, const EventBindings& bindings) noexcept;
    ObjectEntry* Find(HostObject object) noexcept;
    const ObjectEntry* Find(HostObject object) const noexcept;
    // Checks the guard bytes and frees; false for an unknown object.
    bool Free(HostObject object) noexcept;
    std::vector<HostObject> All() const;
    std::size_t Live() const noexcept { return objects_.size(); }

    static constexpr std::size_t kTailGuardSize = 32;
    static constexpr unsigned char kGuardByte = 0xA5;

private:
    ProblemLog& problems_;
    std::unordered_map<HostObject, ObjectEntry> objects_;
};

}  // namespace standin
