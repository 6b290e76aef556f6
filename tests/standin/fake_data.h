// The data block of the fake plug-in's class FakeKVZ: the fake plug-in lays
// it out, the stand-in's tests read it.
#pragma once

#include <cstdint>

struct FakeData {
    void* startEvent;
    void* workingEvent;
    void* finishedEvent;
    unsigned char flag;
    int32_t count;
};
