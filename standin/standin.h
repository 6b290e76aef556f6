// The stand-in host: loads a plug-in library, plays the host for it and lets
// a test, a tool or a fuzzer watch and steer everything that crosses the
// boundary.
//
// What it does, in the order a plug-in meets it:
//
//   Loading.      Host::Load opens the library by path, finds the export
//                 REALPluginMain and calls it with the stand-in's resolver.
//   Resolving.    The resolver is a plain C function without a context, so it
//                 answers for the one process-wide current Host. Every entry
//                 point it hands out is a static trampoline that forwards to
//                 the current Host at the time of the call. Each lookup is
//                 counted by name, so that a test can see that an entry point
//                 is looked up on first use and again while it was answered
//                 null (see FailLookups).
//   Registering.  RegisterPluginVersion, PluginRegisterClass and
//                 PluginRegisterMethod are recorded in order (Registered())
//                 and checked; whatever breaks the ABI becomes a message in
//                 Problems(). The host-owned words are written in place: the
//                 class word gets the offset of the data block within an
//                 object (kDataBlockOffset), every event word a distinct
//                 non-zero value.
//   Objects.      NewObject allocates a zero-filled data block inside a larger
//                 allocation with guard bytes around it, binds the event
//                 handlers given to it, and only then calls the constructor
//                 (which asks GetEventInstance for them). DestroyObject calls
//                 the destructor, checks the guard bytes and frees.
//   Strings.      REALBuildString and MakeString make host string records
//                 {references, length, data} where data[0] is a prefix byte
//                 and the text is data[1..length]. Strings are counted while
//                 alive, so that leaks show. With guarded strings on, each
//                 text ends exactly at a page boundary followed by an
//                 inaccessible page: reading one byte past it crashes.
//   Yielding.     REALYieldToRB counts a turn and runs the yield callback.
//   Faults.       Entry points can be answered null for their first K
//                 lookups; REALBuildString can fail for the next N calls or
//                 until reset.
//
// One Host at a time. The resolver and the trampolines reach the Host through
// a process-wide pointer, so Load fails while another Host is alive.
// Destroying the Host destroys its remaining objects, frees its remaining
// strings and closes the library. A call from the plug-in into a trampoline
// while no Host is current is ignored and answers null.
//
// Loading the same library twice. The loader hands back the image that is
// already resident when the same file is opened again (dlopen counts
// references; an image whose dlclose did not unload it stays resident too).
// The stand-in then calls REALPluginMain again on that image: the new Host
// records a complete registration of its own and writes the host-owned words
// of the same tables again (with the same values, since every Host numbers
// them the same way). Whatever the plug-in kept from the first load stays in
// its image; entry points it cached then keep working, because every
// trampoline forwards to whichever Host is current, but the new Host only sees
// the lookups the plug-in makes again. The registration checks then accept
// host-owned words that are already set. ImageWasResident() tells which case a
// Host is in. Options::privateCopy loads a private copy of the file instead,
// which always gives a fresh image with fresh static state; tests that count
// lookups use it. (The copy goes in the temporary directory and is removed
// again; every copy stays mapped until the process ends if its image cannot
// be unloaded.)
//
// Threads: the stand-in is meant for the host program's one thread, like the
// plug-in. Nothing in it is locked.
//
// A typical use:
//
//   std::string error;
//   auto host = standin::Host::Load(path, {.privateCopy = true}, &error);
//   if (!host) { report(error); return; }
//   HostString s = host->MakeString("foo");
//   HostString text = host->CallGlobalEncode(s, 76, nullptr);  // "Zm9v"
//   std::optional<std::string> bytes = host->ReadString(text);
//   host->ReleaseStrings({s, text});
//   // host->LiveStrings() == 0 and host->Problems().empty() for a clean run
//
// Objects, events and the Yield property:
//
//   extern "C" int32_t OnWorking(HostObject object, double fraction) {
//       auto* mine = static_cast<MyState*>(standin::Host::Current()->UserData(object));
//       ...
//       return 0;  // non-zero in the low byte stops the run
//   }
//   HostObject object = host->NewObject(standin::ProgressHandlers(nullptr, &OnWorking, nullptr));
//   host->SetUserData(object, &myState);
//   host->SetProperty(object, "Yield", 1);
//   host->SetYieldCallback([&] { /* the host loop's turn; may call back in */ });
//   HostString text = host->CallClassEncode(object, s, 0, nullptr);
//   host->DestroyObject(object);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "abi/host_abi.h"

namespace standin {

// ---------------------------------------------------------------------------
// The registration record: what the plug-in handed over, copied at the time
// it was registered. Texts are std::nullopt where the plug-in gave a null
// pointer. `definition` points at the plug-in's own record (it lives as long
// as the library is loaded).

struct MethodRecord {
    std::optional<std::string> declaration;
    std::string name;  // the declaration up to "(" (or the whole text), blanks trimmed
    void* function = nullptr;
    void* setter = nullptr;
    int32_t flags = 0;
    const MethodDefinition* definition = nullptr;
};

struct EventRecord {
    std::optional<std::string> declaration;
    std::string name;  // as for methods
    uintptr_t hostWord = 0;  // the value the stand-in wrote into the definition
    const EventDefinition* definition = nullptr;
};

struct PropertyRecord {
    std::optional<std::string> group;
    std::optional<std::string> name;
    std::optional<std::string> type;
    int32_t flags = 0;
    void* getter = nullptr;
    void* setter = nullptr;
    intptr_t param = 0;
    intptr_t reserved1 = 0;
    intptr_t reserved2 = 0;
    intptr_t reserved3 = 0;
    const PropertyDefinition* definition = nullptr;
};

struct ClassRecord {
    int32_t version = 0;
    std::optional<std::string> name;
    std::optional<std::string> superName;
    int32_t dataSize = 0;
    uintptr_t hostWord = 0;  // the value the stand-in wrote: the data block's offset
    ClassLifecycleFunction constructor = nullptr;
    ClassLifecycleFunction destructor = nullptr;
    int32_t propertyCount = 0;  // the counts as the plug-in gave them
    int32_t methodCount = 0;
    int32_t eventCount = 0;
    std::vector<PropertyRecord> properties;  // the entries that were read
    std::vector<MethodRecord> methods;
    std::vector<EventRecord> events;
    const ClassDefinition* definition = nullptr;
};

enum class RegistrationKind { PluginVersion, Class, GlobalMethod };

// One registration call; `index` points into the matching vector of
// Registration (pluginVersions, classes or globalMethods).
struct RegistrationStep {
    RegistrationKind kind;
    std::size_t index;
};

struct Registration {
    std::vector<int32_t> pluginVersions;  // every RegisterPluginVersion argument
    std::vector<ClassRecord> classes;
    std::vector<MethodRecord> globalMethods;
    std::vector<RegistrationStep> order;  // all of the above, in call order
};

// ---------------------------------------------------------------------------
// Options that must be in force before REALPluginMain runs.

struct Options {
    // Load a private copy of the library file, so that the image (and the
    // plug-in's static state) is fresh even if the file was loaded before.
    bool privateCopy = false;
    // Place the text of every string (made by MakeString or REALBuildString)
    // so that it ends at a page boundary followed by an inaccessible page.
    bool guardedStrings = false;
    // Keep a copy of every string's bytes, so that releasing a string the
    // plug-in wrote into is reported as a problem. Tools and benchmarks that
    // pass large strings turn it off to save the copy (the records, prefix
    // bytes and terminators are still checked).
    bool checkStringBytes = true;
    // Entry point name -> how many of its first lookups are answered null.
    std::map<std::string, int> nullLookups;
};

// Event name (the declaration up to "(") -> handler the host program bound.
using EventBindings = std::map<std::string, void*>;

// Bindings for the three events of a progress-reporting class; null handlers
// are left out (unbound).
EventBindings ProgressHandlers(StartEventHandler start, WorkingEventHandler working,
                               FinishedEventHandler finished);

// The offset of an object's data block within its allocation, written into
// every class's hostWord. Non-zero, so that a plug-in that ignores the word
// misses its data block.
inline constexpr uintptr_t kDataBlockOffset = 24;

// The value of a string's prefix byte data[0].
inline constexpr unsigned char kStringPrefixByte = 0xA7;

// FailBuildStrings(kAlways): every call fails until ResetFaults.
inline constexpr int kAlways = -1;

class Host {
public:
    struct State;  // the inner workings, shared with the trampolines

    // Loads the plug-in at `path`, calls REALPluginMain and returns the Host,
    // now current. On failure returns null and, if `error` is given, says why
    // (another Host is current, the file cannot be loaded, no export).
    static std::unique_ptr<Host> Load(const std::string& path, std::string* error);
    static std::unique_ptr<Host> Load(const std::string& path, const Options& options, std::string* error);

    // The current Host, or null.
    static Host* Current() noexcept;

    // The stand-in's resolver, as handed to REALPluginMain (for tools that
    // want to call a plug-in entry themselves).
    static HostResolver Resolver() noexcept;

    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // True when the library image was already resident before this load (see
    // the header comment).
    bool ImageWasResident() const noexcept;

    // --- Registration --------------------------------------------------------
    const Registration& Registered() const noexcept;
    const ClassRecord* FindClass(std::string_view name) const noexcept;
    const MethodRecord* FindGlobalMethod(std::string_view name) const noexcept;
    const MethodRecord* FindClassMethod(std::string_view className, std::string_view methodName) const noexcept;

    // Everything that broke the ABI or the stand-in's expectations, in order:
    // registration checks, unknown strings or objects handed back, guard bytes
    // overwritten, string records changed behind the host's back, calls of
    // methods that were never registered.
    const std::vector<std::string>& Problems() const noexcept;
    void ClearProblems() noexcept;

    // --- Lookups ---------------------------------------------------------------
    // How often `name` was asked of the resolver (answered or not).
    int LookupCount(std::string_view name) const noexcept;
    // Every lookup, in order.
    const std::vector<std::string>& Lookups() const noexcept;
    // Answer the next `count` lookups of `name` with null (replaces what was
    // left of an earlier setting for that name; 0 clears it).
    void FailLookups(const std::string& name, int count);
    // Has the resolver answer `name` with `function` too, ahead of the host's
    // own entry points: a test's own hooks, counted and failed like any other
    // lookup. A null function takes the name away again.
    void AddEntryPoint(const std::string& name, void* function);

    // --- Strings ---------------------------------------------------------------
    // A new host string holding a copy of `bytes`; std::nullopt gives nil.
    // An empty view gives a real zero-length record (unlike nil). Returns nil
    // only for nullopt or when memory runs out. Faults do not apply here.
    HostString MakeString(std::optional<std::string_view> bytes);
    // A new host string of `count` bytes whose text the caller writes at
    // `*text` before it hands the string to the plug-in (a host reading its
    // input straight into the string). Nil when memory runs out; the store
    // keeps no copy of these bytes to check them against at release.
    HostString MakeWritableString(std::size_t count, unsigned char** text);
    // The bytes of a string this Host made; std::nullopt for nil. A string the
    // Host does not know is reported as a problem and read as std::nullopt.
    std::optional<std::string> ReadString(HostString s) const;
    // Frees a string this Host made (MakeString or REALBuildString). Checks
    // that the plug-in left its record and bytes as they were; an unknown
    // string is reported as a problem and left alone. nil is ignored.
    void ReleaseString(HostString s);
    // Releases every string in `strings` (nil entries are skipped).
    void ReleaseStrings(std::initializer_list<HostString> strings);
    // Strings made and not yet released.
    std::size_t LiveStrings() const noexcept;
    bool IsLiveString(HostString s) const noexcept;
    // The encoding REALSetStringEncoding last gave `s`, if any.
    std::optional<uint32_t> StringEncoding(HostString s) const noexcept;
    // Strings made from now on are (or are not) page-guarded.
    void SetGuardedStrings(bool on) noexcept;
    bool GuardedStrings() const noexcept;

    // --- Faults ------------------------------------------------------------------
    // The next `count` REALBuildString calls fail (return nil); kAlways makes
    // every call fail until ResetFaults; 0 clears.
    void FailBuildStrings(int count) noexcept;
    // Clears all lookup and REALBuildString faults.
    void ResetFaults() noexcept;
    // REALBuildString calls so far, and how many of them were failed on purpose.
    int BuildStringCalls() const noexcept;
    int FailedBuildStrings() const noexcept;

    // --- Objects -------------------------------------------------------------------
    // Creates an object of the registered class `className` (empty: the
    // first class registered), with `bindings` bound before the constructor
    // runs. Null when there is no such class or memory runs out.
    HostObject NewObject(const EventBindings& bindings = {}, std::string_view className = {});
    // Calls the destructor, checks the guard bytes and frees. An unknown
    // object is reported as a problem and left alone. Null is ignored.
    void DestroyObject(HostObject object);
    // Replaces an object's bindings: what GetEventInstance answers from now on
    // (a plug-in that reads them in its constructor does not see the change).
    void SetHandlers(HostObject object, const EventBindings& bindings);
    // A pointer of the caller's own per object, e.g. for handlers to find
    // their test state from the object they receive. Null until set.
    void SetUserData(HostObject object, void* data) noexcept;
    void* UserData(HostObject object) const noexcept;
    // The object's data block (object + the class's hostWord), or null.
    unsigned char* DataBlock(HostObject object) const noexcept;
    std::size_t LiveObjects() const noexcept;
    // Reads or writes a property through its PropertyDefinition. Only field
    // access (getter kPropertyFieldAccess) is served: the field lies at
    // `param` within the data block; a "Boolean" is one byte (read back raw),
    // an "Integer" a 32-bit integer. On failure std::nullopt / false and a
    // reason in `error`.
    std::optional<intptr_t> GetProperty(HostObject object, std::string_view name, std::string* error = nullptr) const;
    bool SetProperty(HostObject object, std::string_view name, intptr_t value, std::string* error = nullptr);

    // --- Calls -------------------------------------------------------------------------
    // Call a registered method by name with the ABI's function types. A
    // method that was never registered is reported as a problem and gives nil.
    // The results belong to the caller: ReleaseString them.
    HostString CallGlobalEncode(HostString s, int32_t breakposition, HostString breakstring,
                                std::string_view name = "EncodeBase64KVZ");
    HostString CallGlobalDecode(HostString s, std::string_view name = "DecodeBase64KVZ");
    HostString CallClassEncode(HostObject object, HostString s, int32_t breakposition, HostString breakstring,
                               std::string_view name = "EncodeBase64");
    HostString CallClassDecode(HostObject object, HostString s, std::string_view name = "DecodeBase64");
    // False when the object or the method is unknown.
    bool CallClassClose(HostObject object, std::string_view name = "Close");

    // --- Yielding ------------------------------------------------------------------------
    // Runs on every REALYieldToRB (may call back into the plug-in).
    void SetYieldCallback(std::function<void()> callback);
    int YieldTurns() const noexcept;

private:
    explicit Host(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace standin
