// The Host's public face: loading, the registration record, strings,
// objects, calls and faults.
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "standin/host_state.h"

namespace standin {
namespace {

// Callers may pass a null error when they don't want the reason; the message is then dropped.
void SetError(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
}

// A copy of the library file under a name of its own, so the loader maps a
// fresh image. The copy is removed once loaded (on POSIX the mapping stays).
std::string PrivateCopy(const std::string& path, std::string* error) {
    // The counter gives each copy made by this process a new number, and the random tag, drawn
    // once, keeps processes that share the temporary directory apart.
    static int copies = 0;
    static const unsigned tag = std::random_device{}();
    namespace fs = std::filesystem;
    std::error_code failure;
    fs::path directory = fs::temp_directory_path(failure);
    // Without a usable temporary directory the copy goes beside the library itself.
    if (failure) directory = fs::path(path).parent_path();
    const fs::path extension = fs::path(path).extension();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path target = directory / ("standin-" + std::to_string(tag) + "-" +
                                       std::to_string(++copies) + extension.string());
        // With copy_options::none an existing target is reported as file_exists instead of being
        // overwritten. That error alone leads to another try under the next number, for example
        // from "-1" to "-2"; any other error ends the loop at once.
        if (fs::copy_file(path, target, fs::copy_options::none, failure)) return target.string();
        if (failure != std::errc::file_exists) break;
    }
    // The empty path returned below is the failure signal that Load tests for.
    SetError(error, "cannot copy " + path + ": " + failure.message());
    return {};
}

}  // namespace

// A null handler gets no entry at all, so GetEventInstance later finds no binding for that event
// and answers null.
EventBindings ProgressHandlers(StartEventHandler start, WorkingEventHandler working, FinishedEventHandler finished) {
    EventBindings bindings;
    if (start != nullptr) bindings["Start"] = reinterpret_cast<void*>(start);
    if (working != nullptr) bindings["Working"] = reinterpret_cast<void*>(working);
    if (finished != nullptr) bindings["Finished"] = reinterpret_cast<void*>(finished);
    return bindings;
}

Host::Host(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Host> Host::Load(const std::string& path, std::string* error) {
    return Load(path, Options{}, error);
}

std::unique_ptr<Host> Host::Load(const std::string& path, const Options& options, std::string* error) {
    // The trampolines reach their Host through one process-wide pointer, so a second Host would
    // take over the calls meant for the first.
    if (CurrentState() != nullptr) {
        SetError(error, "another stand-in host is current; destroy it first");
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->guardedStrings = options.guardedStrings;
    state->strings.SetKeepCopies(options.checkStringBytes);
    // The faults must be in place before REALPluginMain runs, since the plug-in can already look
    // up entry points there.
    for (const auto& [name, count] : options.nullLookups) state->nullLookupsLeft[name] = count;

    std::string file = path;
    if (options.privateCopy) {
        file = PrivateCopy(path, error);
        if (file.empty()) return nullptr;
    }
    std::string loadError;
    state->library = platform::OpenLibrary(file, &state->imageWasResident, &loadError);
    if (options.privateCopy) {
        // POSIX keeps the mapping of a removed file; where the loader holds
        // the file open, the destructor removes it after closing.
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing; the path is remembered so
        // that the removal can be tried again after closing.
        std::filesystem::remove(file, ignored);
        state->privateCopyPath = file;
    }
    // Tested only after the removal above, so that a failed load also tries to clear away its
    // copy.
    if (state->library == nullptr) {
        SetError(error, loadError);
        return nullptr;
    }
    auto main = reinterpret_cast<REALPluginMainFunction>(platform::FindExport(state->library, "REALPluginMain"));
    if (main == nullptr) {
        // Close first, then remove, for loaders that hold the file open. No Host exists yet, so
        // its destructor can't do this cleanup.
        platform::CloseLibrary(state->library);
        std::error_code ignored;
        std::filesystem::remove(state->privateCopyPath, ignored);
        SetError(error, path + " does not export REALPluginMain");
        return nullptr;
    }
    // An image that was already in the process keeps the static data of its earlier use, so fresh
    // tables are expected only from a newly loaded one.
    state->registry.ExpectFreshTables(!state->imageWasResident);

    std::unique_ptr<Host> host(new Host(std::move(state)));
    // The Host has to be current before the plug-in's main function runs: the registrations made
    // there arrive through the trampolines, which drop them when no state is set.
    SetCurrent(host.get(), host->state_.get());
    main(&StandinResolve);
    return host;
}

Host::~Host() {
    // Objects go first, while the Host is still current and the library still mapped, because
    // their destructors are plug-in code that may call back into the host. All returns a separate
    // list, so erasing objects during the loop doesn't disturb it.
    for (HostObject object : state_->objects.All()) DestroyObject(object);
    SetCurrent(nullptr, nullptr);
    platform::CloseLibrary(state_->library);
    std::error_code ignored;
    // A second try for a copy that couldn't be removed while the library was open; if it is
    // already gone, nothing happens.
    if (!state_->privateCopyPath.empty()) std::filesystem::remove(state_->privateCopyPath, ignored);
    // The remaining strings go with the string store.
}

Host* Host::Current() noexcept { return CurrentHost(); }
HostResolver Host::Resolver() noexcept { return &StandinResolve; }
bool Host::ImageWasResident() const noexcept { return state_->imageWasResident; }

// --- Registration ---------------------------------------------------------------

const Registration& Host::Registered() const noexcept { return state_->registry.Record(); }

// The result points into the registration record, so it must not outlive the Host.
const ClassRecord* Host::FindClass(std::string_view name) const noexcept {
    const std::ptrdiff_t index = state_->registry.FindClass(name);
    return index >= 0 ? &Registered().classes[static_cast<std::size_t>(index)] : nullptr;
}

const MethodRecord* Host::FindGlobalMethod(std::string_view name) const noexcept {
    return state_->registry.FindGlobalMethod(name);
}

const MethodRecord* Host::FindClassMethod(std::string_view className, std::string_view methodName) const noexcept {
    const ClassRecord* cls = FindClass(className);
    return cls != nullptr ? Registry::FindMethod(*cls, methodName) : nullptr;
}

const std::vector<std::string>& Host::Problems() const noexcept { return state_->problems.Messages(); }
void Host::ClearProblems() noexcept { state_->problems.Clear(); }

// --- Lookups --------------------------------------------------------------------

int Host::LookupCount(std::string_view name) const noexcept {
    // Uses find rather than the index operator, so asking about a name that was not looked up
    // gives 0 without adding an entry.
    auto found = state_->lookupCounts.find(name);
    return found != state_->lookupCounts.end() ? found->second : 0;
}

const std::vector<std::string>& Host::Lookups() const noexcept { return state_->lookups; }

// Sets the number of coming lookups that return null, replacing what was left rather than adding
// to it; zero or a negative count turns the fault off.
void Host::FailLookups(const std::string& name, int count) { state_->nullLookupsLeft[name] = count; }

// An added function takes precedence over a built-in entry point of the same name; passing null
// withdraws it, and the built-in one is served again.
void Host::AddEntryPoint(const std::string& name, void* function) {
    if (function == nullptr) {
        state_->addedEntryPoints.erase(name);
    } else {
        state_->addedEntryPoints[name] = function;
    }
}

// --- Strings --------------------------------------------------------------------

HostString Host::MakeString(std::optional<std::string_view> bytes) {
    // No value and an empty value differ: nullopt gives a null handle, while an empty view still
    // goes to the string store.
    if (!bytes) return nullptr;
    return state_->strings.Make(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                                state_->guardedStrings);
}

HostString Host::MakeWritableString(std::size_t count, unsigned char** text) {
    return state_->strings.MakeWritable(count, state_->guardedStrings, text);
}

std::optional<std::string> Host::ReadString(HostString s) const { return state_->strings.Read(s); }

void Host::ReleaseString(HostString s) {
    if (s != nullptr) state_->strings.Release(s);
}

// Null handles in the list are skipped, but a handle listed twice is released twice.
void Host::ReleaseStrings(std::initializer_list<HostString> strings) {
    for (HostString s : strings) ReleaseString(s);
}

std::size_t Host::LiveStrings() const noexcept { return state_->strings.Live(); }
bool Host::IsLiveString(HostString s) const noexcept { return state_->strings.Knows(s); }
std::optional<uint32_t> Host::StringEncoding(HostString s) const noexcept { return state_->strings.Encoding(s); }
// The flag is read each time a string is made, so a change affects later strings and leaves
// existing ones as they are.
void Host::SetGuardedStrings(bool on) noexcept { state_->guardedStrings = on; }
bool Host::GuardedStrings() const noexcept { return state_->guardedStrings; }

// --- Faults ---------------------------------------------------------------------

void Host::FailBuildStrings(int count) noexcept { state_->buildFailuresLeft = count < 0 ? kAlways : count; }

// Clears only the pending faults; the call counters, the lookup log and the added entry points
// keep their contents.
void Host::ResetFaults() noexcept {
    state_->buildFailuresLeft = 0;
    state_->nullLookupsLeft.clear();
}

// Includes the calls that were made to fail, which are also counted separately.
int Host::BuildStringCalls() const noexcept { return state_->buildStringCalls; }
int Host::FailedBuildStrings() const noexcept { return state_->failedBuildStrings; }

// --- Objects --------------------------------------------------------------------

HostObject Host::NewObject(const EventBindings& bindings, std::string_view className) {
    const auto& classes = Registered().classes;
    // An empty class name selects the first registered class, index 0, or -1 when none is
    // registered; a given name is searched for in the registry.
    std::ptrdiff_t index = className.empty() ? (classes.empty() ? -1 : 0) : state_->registry.FindClass(className);
    if (index < 0) {
        state_->problems.Add("NewObject: no class " + std::string(className));
        return nullptr;
    }
    const ClassRecord& cls = classes[static_cast<std::size_t>(index)];
    // Must come before the casts to size_t below, where a negative size would turn into a huge
    // one.
    if (cls.dataSize < 0 || cls.dataSize > Registry::kMaxDataSize) return nullptr;
    // Compares the word in the plug-in's own definition with the recorded one. A difference is
    // logged, yet the object is still made.
    if (cls.definition->hostWord != cls.hostWord)
        state_->problems.Add("class " + cls.name.value_or("(null)") + ": hostWord changed behind the host's back");
    HostObject object =
        state_->objects.Allocate(static_cast<std::size_t>(index), static_cast<std::size_t>(cls.dataSize), bindings);
    // The constructor runs once the object is listed, so host calls it makes with this handle,
    // such as GetEventInstance, can find the object.
    if (object != nullptr && cls.constructor != nullptr) cls.constructor(object);
    return object;
}

// Null is ignored, whereas a handle that is not listed, such as one already destroyed, is logged
// as a problem.
void Host::DestroyObject(HostObject object) {
    if (object == nullptr) return;
    const ClassRecord* cls = state_->ClassOf(object);
    if (cls == nullptr) {
        state_->problems.Add("DestroyObject: not a live object of this host");
        return;
    }
    // The plug-in's destructor may still use the data block, so it must finish before Free checks
    // the guard bytes and releases the memory.
    if (cls->destructor != nullptr) cls->destructor(object);
    state_->objects.Free(object);
}

void Host::SetHandlers(HostObject object, const EventBindings& bindings) {
    if (ObjectEntry* entry = state_->objects.Find(object)) {
        // Replaces the whole map: an event absent from the new bindings is unbound, not left with
        // its old handler.
        entry->bindings = bindings;
    } else {
        state_->problems.Add("SetHandlers: not a live object of this host");
    }
}

void Host::SetUserData(HostObject object, void* data) noexcept {
    // An unknown object is passed over without a log entry, unlike in SetHandlers.
    if (ObjectEntry* entry = state_->objects.Find(object)) entry->userData = data;
}

void* Host::UserData(HostObject object) const noexcept {
    const ObjectEntry* entry = state_->objects.Find(object);
    return entry != nullptr ? entry->userData : nullptr;
}

unsigned char* Host::DataBlock(HostObject object) const noexcept {
    // The handle is the address of the allocation itself, so it must be known to be live before an
    // address is derived from it.
    if (state_->objects.Find(object) == nullptr) return nullptr;
    return static_cast<unsigned char*>(object) + kDataBlockOffset;
}

std::size_t Host::LiveObjects() const noexcept { return state_->objects.Live(); }

namespace {

// Where a field-access property lives and how wide it is, or an error.
struct FieldPlace {
    // Counted from the start of the data block, not from the object handle.
    std::size_t offset = 0;
    std::size_t width = 0;
};

// Shared by GetProperty and SetProperty, so both accept exactly the same fields. On success the
// whole field lies inside the object's data block, and the callers access memory without further
// checks.
std::optional<FieldPlace> PlaceField(const Host::State& state, HostObject object, std::string_view name,
                                     std::string* error) {
    const ClassRecord* cls = state.ClassOf(object);
    if (cls == nullptr) {
        SetError(error, "not a live object of this host");
        return std::nullopt;
    }
    const PropertyRecord* property = Registry::FindProperty(*cls, name);
    if (property == nullptr) {
        SetError(error, "no property " + std::string(name));
        return std::nullopt;
    }
    // Only with this getter value is param used as an offset into the data block; properties with
    // another getter are refused, not called.
    if (property->getter != kPropertyFieldAccess) {
        SetError(error, "property " + std::string(name) + " has no field access (getter is not all bits set)");
        return std::nullopt;
    }
    FieldPlace place;
    // A property recorded without a type becomes an empty string here and ends in the "not served"
    // branch.
    const std::string type = property->type.value_or("");
    if (type == "Boolean") {
        place.width = 1;
    } else if (type == "Integer") {
        place.width = sizeof(int32_t);
    } else {
        SetError(error, "property type " + type + " is not served");
        return std::nullopt;
    }
    // The sign is tested before the cast. In an 8-byte block an Integer at 4 fits, as 4 + 4 = 8,
    // while one at 5 would end at 9 and is refused.
    if (property->param < 0 || static_cast<std::size_t>(property->param) + place.width >
                                   static_cast<std::size_t>(cls->dataSize)) {
        SetError(error, "property field outside the data block");
        return std::nullopt;
    }
    place.offset = static_cast<std::size_t>(property->param);
    return place;
}

}  // namespace

std::optional<intptr_t> Host::GetProperty(HostObject object, std::string_view name, std::string* error) const {
    const auto place = PlaceField(*state_, object, name, error);
    if (!place) return std::nullopt;
    const unsigned char* field = DataBlock(object) + place->offset;
    // The byte is returned as stored, so a Boolean field holding 2 reads as 2, not 1.
    if (place->width == 1) return static_cast<intptr_t>(*field);
    int32_t value = 0;
    // Copied bytewise because the offset comes from the plug-in and need not be aligned for an
    // int32_t.
    std::memcpy(&value, field, sizeof value);
    return value;
}

bool Host::SetProperty(HostObject object, std::string_view name, intptr_t value, std::string* error) {
    const auto place = PlaceField(*state_, object, name, error);
    if (!place) return false;
    unsigned char* field = DataBlock(object) + place->offset;
    if (place->width == 1) {
        *field = static_cast<unsigned char>(value);
    } else {
        // An Integer field takes 32 bits even where intptr_t has 64. A Boolean field above keeps
        // only the low byte, so 256 is stored as 0.
        const int32_t narrow = static_cast<int32_t>(value);
        std::memcpy(field, &narrow, sizeof narrow);
    }
    return true;
}

// --- Calls ------------------------------------------------------------------------

namespace {

// Finds the function by name alone; the cast checks nothing, so the caller must choose a Function
// type that matches the plug-in's real signature.
template <typename Function>
Function GlobalEntry(Host::State& state, std::string_view name) {
    const MethodRecord* method = state.registry.FindGlobalMethod(name);
    if (method == nullptr || method->function == nullptr) {
        state.problems.Add("no global method " + std::string(name));
        return nullptr;
    }
    return reinterpret_cast<Function>(method->function);
}

// Looks only in the class of the given object, so the same name can lead to different functions
// for different objects. A method recorded with a null function counts as missing.
template <typename Function>
Function ClassEntry(Host::State& state, HostObject object, std::string_view name) {
    const ClassRecord* cls = state.ClassOf(object);
    if (cls == nullptr) {
        state.problems.Add("call of " + std::string(name) + ": not a live object of this host");
        return nullptr;
    }
    const MethodRecord* method = Registry::FindMethod(*cls, name);
    if (method == nullptr || method->function == nullptr) {
        state.problems.Add("no method " + std::string(name) + " in class " + cls->name.value_or("(null)"));
        return nullptr;
    }
    return reinterpret_cast<Function>(method->function);
}

}  // namespace

// Null can mean that the method is missing or that the plug-in returned null; only the first adds
// a problem to the log.
HostString Host::CallGlobalEncode(HostString s, int32_t breakposition, HostString breakstring, std::string_view name) {
    auto function = GlobalEntry<GlobalEncodeFunction>(*state_, name);
    return function != nullptr ? function(s, breakposition, breakstring) : nullptr;
}

HostString Host::CallGlobalDecode(HostString s, std::string_view name) {
    auto function = GlobalEntry<GlobalDecodeFunction>(*state_, name);
    return function != nullptr ? function(s) : nullptr;
}

HostString Host::CallClassEncode(HostObject object, HostString s, int32_t breakposition, HostString breakstring,
                                 std::string_view name) {
    auto function = ClassEntry<ClassEncodeFunction>(*state_, object, name);
    // A class method receives its object as the first argument, ahead of the declared parameters.
    return function != nullptr ? function(object, s, breakposition, breakstring) : nullptr;
}

HostString Host::CallClassDecode(HostObject object, HostString s, std::string_view name) {
    auto function = ClassEntry<ClassDecodeFunction>(*state_, object, name);
    return function != nullptr ? function(object, s) : nullptr;
}

// The result tells whether a method was found and called, not how the call went.
bool Host::CallClassClose(HostObject object, std::string_view name) {
    auto function = ClassEntry<ClassLifecycleFunction>(*state_, object, name);
    if (function == nullptr) return false;
    function(object);
    return true;
}

// --- Yielding ---------------------------------------------------------------------

void Host::SetYieldCallback(std::function<void()> callback) { state_->yieldCallback = std::move(callback); }
int Host::YieldTurns() const noexcept { return state_->yieldTurns; }

}  // namespace standin
