// A host whose own class record has more fields than ours reads on past
// the end of the record the plug-in registers; the plug-in keeps 16 zeroed
// words there, in the same static object, so that every such field reads as
// zero or none. Checked on the loaded library, with the word size of the
// build (4 bytes in the Win32 DLL).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "abi/host_abi.h"
#include "standin/standin.h"

namespace {

constexpr std::size_t kZeroedWordsAfterRecord = 16;

TEST(ClassRecord, IsFollowedBySixteenZeroedWords) {
    std::string error;
    auto host = standin::Host::Load(KVZ_PLUGIN_PATH, &error);
    ASSERT_NE(host, nullptr) << error;
    const standin::ClassRecord* record = host->FindClass("Base64KVZ");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->definition, nullptr);

    const auto* end = reinterpret_cast<const unsigned char*>(record->definition) + sizeof(ClassDefinition);
    for (std::size_t index = 0; index < kZeroedWordsAfterRecord; ++index) {
        uintptr_t word = 1;
        std::memcpy(&word, end + index * sizeof word, sizeof word);
        EXPECT_EQ(word, 0u) << "word " << index << " after the class record";
    }
    // The record itself is what was registered, so the words above are ours.
    EXPECT_EQ(record->eventCount, 3);
    EXPECT_EQ(record->definition->eventCount, 3);
}

}  // namespace
