// The host's strings: records laid out as the ABI gives them, each one
// remembered (with a copy of its bytes, unless told otherwise) so that a
// plug-in that writes into a borrowed string, or a string released twice, is
// caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "abi/host_abi.h"
#include "standin/platform.h"
#include "standin/problem_log.h"

namespace standin {

class StringStore {
public:
    explicit StringStore(ProblemLog& problems) : problems_(problems) {}
    ~StringStore();
    StringStore(const StringStore&) = delete;
    StringStore& operator=(const StringStore&) = delete;

    // A new record with a copy of `count` bytes: references 1, data[0] the
    // prefix byte, the text at data[1..count]. Unguarded texts are followed by
    // a NUL; guarded ones end at an inaccessible page instead. Null when
    // memory runs out or count does not fit the 32-bit length.
    HostString Make(const unsigned char* bytes, std::size_t count, bool guarded) noexcept;
    // The same record with its text left for the caller to fill in at
    // `*text` (count bytes) before the string goes to a plug-in: the bytes
    // need not be copied twice. No copy is kept for it.
    HostString MakeWritable(std::size_t count, bool guarded, unsigned char** text) noexcept;
    // Checks the record against what was made and frees it. False (and a
    // problem) for a string this store does not know.
    bool Release(HostString s) noexcept;
    std::optional<std::string> Read(HostString s) const;
    bool Knows(HostString s) const noexcept { return entries_.count(s) != 0; }
    // False (and a problem) for an unknown string.
    bool SetEncoding(HostString s, uint32_t encoding) noexcept;
    std::optional<uint32_t> Encoding(HostString s) const noexcept;
    std::size_t Live() const noexcept { return entries_.size(); }
    // Whether strings made from now on keep a copy of their bytes, against
    // which Release checks the text (on by default).
    void SetKeepCopies(bool on) noexcept { keepCopies_ = on; }

private:
    struct Entry {
        std::unique_ptr<HostStringRecord> record;
        std::unique_ptr<unsigned char[]> heapData;  // unguarded text
        platform::GuardedSpan span;                 // guarded text
        unsigned char* data = nullptr;
        std::size_t count = 0;
        std::optional<std::string> original;  // the bytes as made, when copies are kept
        std::optional<uint32_t> encoding;
    };
    // A new record of `count` bytes: a copy of `bytes`, or, with `text`, the
    // place to write them handed out there.
    HostString Record(const unsigned char* bytes, std::size_t count, bool guarded, unsigned char** text) noexcept;
    void CheckUntouched(const Entry& entry) noexcept;
    static void Free(Entry& entry) noexcept;

    ProblemLog& problems_;
    bool keepCopies_ = true;
    std::unordered_map<HostString, Entry> entries_;
};

}  // namespace standin
