// What every kvzhost test needs: a temporary work directory, a way to run
// the built program in it, and the files it leaves there.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // The command line that runs kvzhost with `arguments`.
    std::vector<std::string> Command(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), KVZHOST_PATH);
        arguments.insert(arguments.begin(), launcher_.begin(), launcher_.end());
        return arguments;
    }

    // Runs kvzhost with `arguments` in the work directory.
    ProgramResult Kvzhost(std::vector<std::string> arguments,
                          const std::optional<std::filesystem::path>& stdinFile = std::nullopt) const {
        return RunProgram(Command(std::move(arguments)), work_, capture_, stdinFile);
    }

    // From now on kvzhost runs as a user to whom file permissions apply: when
    // the tests run as root (who may read and write any file, as in CI), as
    // the unprivileged user through setpriv, the work directory then being
    // that user's. False, with the reason, where that cannot be done.
    bool RunAsUnprivilegedUser(std::string* why) {
        if (geteuid() != 0) return true;
        const std::string setpriv = FindProgram("setpriv");
        if (setpriv.empty()) {
            *why = "running as root, and no setpriv to run kvzhost as an unprivileged user";
            return false;
        }
        // Others may pass through the temporary folder; the work directory is theirs.
        if (chmod(temp_.path().c_str(), 0755) != 0 ||
            chown(work_.c_str(), kUnprivileged, kUnprivileged) != 0) {
            *why = "cannot hand the work directory to user " + std::to_string(kUnprivileged);
            return false;
        }
        const std::string id = std::to_string(kUnprivileged);
        launcher_ = {setpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
        // The program, its plug-in and the work directory must be within reach.
        const ProgramResult probe = Kvzhost({"encode", "-o", "probe.b64"});
        std::error_code ignored;
        const bool made = std::filesystem::remove(Work("probe.b64"), ignored);
        if (probe.status != 0 || !made) {
            *why = "kvzhost does not run as user " + id + " (status " + std::to_string(probe.status) + "): " + probe.err;
            launcher_.clear();
            return false;
        }
        return true;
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
    static constexpr unsigned kUnprivileged = 65534;  // nobody

    TempDir temp_;
    std::filesystem::path work_;
    std::filesystem::path capture_;
    std::vector<std::string> launcher_;  // words before the program's path
};

}  // namespace kvzhost_test
