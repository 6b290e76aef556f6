// What every kvzhost test needs: a temporary work directory, a way to run
// the built program in it, and the files it leaves there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "program_run.h"

namespace kvzhost_test {

class KvzhostTest : public ::testing::Test {
protected:
    KvzhostTest() : work_(temp_.path() / "work"), capture_(temp_.path() / "capture") {
        std::filesystem::create_directory(work_);
        std::filesystem::create_directory(capture_);
    }

    // Runs kvzhost with `arguments` in the work directory.
    ProgramResult Kvzhost(std::vector<std::string> arguments,
                          const std::optional<std::filesystem::path>& stdinFile = std::nullopt) const {
        arguments.insert(arguments.begin(), KVZHOST_PATH);
        return RunProgram(arguments, work_, capture_, stdinFile);
    }

    // Runs the Python reference (reference_base64.py) with `arguments`.
    void Python(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {PYTHON3_PATH, REFERENCE_SCRIPT});
        const ProgramResult result = RunProgram(arguments, work_, capture_);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    std::filesystem::path Work(const std::string& name) const { return work_ / name; }

    // The names of the files in the work directory.
    std::set<std::string> WorkFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(work_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    static std::string RandomBytes(std::size_t size, unsigned seed) {
        std::mt19937 generator(seed);
        std::string bytes(size, '\0');
        for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
        return bytes;
    }

private:
    TempDir temp_;
    std::filesystem::path work_;
    std::filesystem::path capture_;
};

}  // namespace kvzhost_test
