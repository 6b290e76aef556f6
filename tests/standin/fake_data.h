// The data block of the fake plug-in's class FakeKVZ: the fake plug-in lays
// it out, the stand-in's tests read it. C, as the fake plug-in is written.
#pragma once

#include <stdint.h>

typedef struct FakeData {
    void* startEvent;
    void* workingEvent;
    void* finishedEvent;
    unsigned char flag;
    int32_t count;
} FakeData;
