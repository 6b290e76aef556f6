// Records and checks what a plug-in registers, and writes the host-owned
// words of its tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "abi/host_abi.h"
#include "standin/problem_log.h"
#include "standin/standin.h"

namespace standin {

class Registry {
public:
    explicit Registry(ProblemLog& problems) : problems_(problems) {}

    // A resident image registers tables whose host-owned words an earlier
    // load already wrote; only fresh tables are checked for 0 there.
    void ExpectFreshTables(bool fresh) noexcept { freshTables_ = fresh; }

    void OnPluginVersion(int32_t version) noexcept;
    void OnClass(ClassDefinition* definition) noexcept;
    void OnGlobalMethod(MethodDefinition* definition) noexcept;

    const Registration& Record() const noexcept { return record_; }
    // Index into Record().classes, or -1.
    std::ptrdiff_t FindClass(std::string_view name) const noexcept;
    const MethodRecord* FindGlobalMethod(std::string_view name) const noexcept;
    static const MethodRecord* FindMethod(const ClassRecord& cls, std::string_view name) noexcept;
    static const EventRecord* FindEvent(const ClassRecord& cls, uintptr_t hostWord) noexcept;
    static const PropertyRecord* FindProperty(const ClassRecord& cls, std::string_view name) noexcept;

    // Upper bounds of what the stand-in reads from a plug-in's tables, so
    // that a garbage count or an unterminated text cannot run it off.
    static constexpr int32_t kMaxTableEntries = 4096;
    static constexpr int32_t kMaxDataSize = 1 << 20;
    static constexpr std::size_t kMaxTextLength = 4096;

private:
    std::optional<std::string> Text(const char* text, const std::string& what);
    MethodRecord ReadMethod(const MethodDefinition& definition, const std::string& what);
    bool CountUsable(int32_t count, const void* table, const std::string& what);
    void ReadClass(ClassDefinition& definition);
    // Runs one registration call's reading of its definition: a null
    // definition, or memory running out while it is recorded, is a problem
    // of that call, never an exception out of the host's entry point.
    template <typename Definition, typename Read>
    void Guarded(const char* call, Definition* definition, Read read) noexcept;

    ProblemLog& problems_;
    Registration record_;
    bool freshTables_ = true;
    uintptr_t nextEventWord_ = kFirstEventWord;
    // Event words are spaced out and start well away from 0, 1, 2, ... so
    // that a plug-in passing an event's index instead of its word is caught.
    static constexpr uintptr_t kFirstEventWord = 0x5100;
    static constexpr uintptr_t kEventWordStep = 0x10;
};

// The name of a declaration: the text up to "(" (or the whole text), with
// blanks around it trimmed.
std::string DeclaredName(std::string_view declaration);

}  // namespace standin
