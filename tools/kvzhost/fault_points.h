// Places where a test build of kvzhost fails on purpose, to show that a
// failure there is handled: built with KVZHOST_FAULT_POINTS, FaultPoint(name)
// throws std::bad_alloc (or, for "start", the error of a thread that cannot
// be started) when the environment variable KVZHOST_FAIL_AT is `name`. In
// the program as shipped it is nothing.
#pragma once

#ifdef KVZHOST_FAULT_POINTS
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#endif

namespace kvzhost {

#ifdef KVZHOST_FAULT_POINTS
inline void FaultPoint(const char* name) {
    const char* at = std::getenv("KVZHOST_FAIL_AT");
    if (at == nullptr || std::strcmp(at, name) != 0) return;
    if (std::strcmp(name, "start") == 0) throw std::system_error(EAGAIN, std::generic_category());
    throw std::bad_alloc();
}
#else
inline void FaultPoint(const char*) noexcept {}
#endif

}  // namespace kvzhost
