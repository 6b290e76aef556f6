// The plug-in library exports REALPluginMain and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Lists the library's dynamic symbols by running nm, keeps the type letter and name from each
// output line, and requires the list to be REALPluginMain alone.
struct DynamicSymbol {
    char type;
    std::string name;
};

// The defined symbols of the dynamic symbol table, as nm lists them.
std::vector<DynamicSymbol> DefinedDynamicSymbols(const std::string& path, bool* ran) {
    std::vector<DynamicSymbol> symbols;
    // Error output is dropped, so a failure of nm shows only in its exit status, read by pclose
    // below.
    const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    // Closes the pipe on an early exit; release() further down hands it to the explicit pclose, so
    // it is closed once.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    *ran = pipe != nullptr;
    if (!pipe) return symbols;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) symbols.push_back({type[0], name});
    }
    *ran = pclose(pipe.release()) == 0;
    return symbols;
}

TEST(Exports, OnlyREALPluginMainIsDefined) {
#ifdef _WIN32
    GTEST_SKIP() << "reads an ELF symbol table; tests/packaging checks the DLL's export table";
#endif
    bool ran = false;
    const auto symbols = DefinedDynamicSymbols(KVZ_PLUGIN_PATH, &ran);
    ASSERT_TRUE(ran) << "nm -D failed on " << KVZ_PLUGIN_PATH;
    // The first list holds code symbols (T global, W weak, i indirect function); the second adds
    // data, so an exported variable fails too.
    std::vector<std::string> functions, all;
    for (const DynamicSymbol& symbol : symbols) {
        all.push_back(symbol.name);
        if (symbol.type == 'T' || symbol.type == 'W' || symbol.type == 'i') functions.push_back(symbol.name);
    }
    EXPECT_EQ(functions, std::vector<std::string>{"REALPluginMain"});
    EXPECT_EQ(all, std::vector<std::string>{"REALPluginMain"});
}

}  // namespace
