// The list of things a plug-in did wrong, as readable messages.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace standin {

class ProblemLog {
public:
    // Never throws: a message that cannot be stored is dropped.
    void Add(std::string message) noexcept {
        try {
            messages_.push_back(std::move(message));
        } catch (...) {
        }
    }
    const std::vector<std::string>& Messages() const noexcept { return messages_; }
    void Clear() noexcept { messages_.clear(); }

private:
    std::vector<std::string> messages_;
};

}  // namespace standin
