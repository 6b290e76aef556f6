// Runs every file of the folders named on the command line once through the
// fuzzer's entry point, in name order, and says how many it ran. A finding
// aborts inside the entry point; a folder with no inputs is an error, so
// that a corpus that went missing cannot pass.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER...\n", argv[0]);
        return 2;
    }
    for (int index = 1; index < argc; ++index) {
        std::error_code failed;
        std::vector<std::filesystem::path> inputs;
        for (const auto& entry : std::filesystem::directory_iterator(argv[index], failed))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        if (failed || inputs.empty()) {
            std::fprintf(stderr, "%s: no inputs (%s)\n", argv[index], failed ? failed.message().c_str() : "empty");
            return 1;
        }
        std::sort(inputs.begin(), inputs.end());
        for (const auto& input : inputs) {
            std::ifstream file(input, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            if (!file.good() && !file.eof()) {
                std::fprintf(stderr, "%s: cannot read\n", input.string().c_str());
                return 1;
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
        std::printf("%s: %zu inputs passed\n", argv[index], inputs.size());
    }
    return 0;
}
