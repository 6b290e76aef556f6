// kvzhost encode / decode: input -> plug-in -> output, with progress and
// Ctrl-C.

#include <cstdio>
#include <memory>
#include <optional>

#include "atomic_output.h"
#include "codec_run.h"
#include "commands.h"
#include "expected_interface.h"
#include "host_limits.h"
#include "platform.h"
#include "progress_bar.h"

namespace kvzhost {
namespace {

// Inputs above this get a progress bar by default when stderr is a terminal.
constexpr long long kAutoProgressBytes = 4LL << 20;

// `fraction`: where the plug-in stopped the run, when it was stopped inside
// one (the interrupt may also come before or after the plug-in's work).
int Interrupted(std::optional<double> fraction = std::nullopt) {
    std::string where;
    if (fraction) where = " at " + std::to_string(static_cast<int>(*fraction * 100.0)) + "%";
    std::fprintf(stderr, "kvzhost: stopped by Ctrl-C%s; nothing written\n", where.c_str());
    std::fflush(stderr);
    return kExitInterrupted;
}

// The observer of an observed run: the progress bar (if shown) and the
// Ctrl-C flag, which makes Working answer true.
class ProgressObserver final : public RunObserver {
public:
    ProgressObserver(const char* label, long long totalBytes, bool showBar) {
        if (showBar) bar_.emplace(label, totalBytes);
    }

    void Started() override {
        if (bar_) bar_->Start();
    }
    bool Working(double fraction) override {
        lastFraction_ = fraction;
        if (bar_) bar_->Update(fraction);
        return stopAsked_ || platform::Interrupted();
    }
    void Finished(bool) override {
        if (bar_) bar_->Clear();
    }
    // The host's loop turn is where a host program would see a cancel
    // button; here it picks up Ctrl-C and keeps the rate fresh.
    void Yielded() override {
        if (platform::Interrupted()) stopAsked_ = true;
        if (bar_) bar_->Tick();
    }

    double LastFraction() const noexcept { return lastFraction_; }

private:
    std::optional<ProgressBar> bar_;
    double lastFraction_ = 0.0;
    bool stopAsked_ = false;
};

// The break string the plug-in gets: none when lines are not broken, so
// that it does not count towards the working buffer either.
std::string EffectiveBreak(const CommandLine& line) { return line.wrap > 0 ? line.breakBytes : std::string(); }

std::string SizeLimitMessage(const CommandLine& line, const InputRead& read, long long maxBytes) {
    const std::string name = line.input.Name();
    const std::string limit =
        "the 2 GiB limit of a host string (at most " + std::to_string(kHostStringLimit) + " bytes)";
    if (read.sizeExact && read.sizeSeen > kHostStringLimit) {
        return name + " is " + std::to_string(read.sizeSeen) + " bytes, over " + limit;
    }
    if (read.sizeExact && line.command == Command::Decode) {
        return "cannot decode " + name + ": its " + std::to_string(read.sizeSeen) +
               " bytes need a working buffer of " + std::to_string(read.sizeSeen + kDecodeSlack) +
               " bytes in the plug-in, over " + limit;
    }
    if (read.sizeExact) {
        const long long n = read.sizeSeen;
        const long long b = static_cast<long long>(EffectiveBreak(line).size());
        const long long text = EncodedSize(n, line.wrap, b);
        if (text > kHostStringLimit) {
            return "cannot encode " + name + ": its " + std::to_string(n) + " bytes give " + std::to_string(text) +
                   " characters of Base64, over " + limit;
        }
        return "cannot encode " + name + ": its " + std::to_string(n) + " bytes need a working buffer of " +
               std::to_string(EncodeWorkingBuffer(n, b)) + " bytes in the plug-in, over " + limit;
    }
    if (maxBytes < kHostStringLimit) {
        return "cannot " + std::string(line.command == Command::Encode ? "encode " : "decode ") + name +
               ": more than " + std::to_string(maxBytes) + " bytes, whose " +
               (line.command == Command::Encode ? "Base64 text or " : "") + "working buffer would be over " + limit;
    }
    return name + " holds more than " + std::to_string(maxBytes) + " bytes, over " + limit;
}

}  // namespace

int RunEncodeOrDecode(const CommandLine& line) {
    platform::CatchInterrupts();
    const bool encode = line.command == Command::Encode;

    const std::filesystem::path path = PluginPath(line);
    const auto host = LoadPlugin(path);
    if (!host) return kExitError;
    if (!host->Problems().empty()) {
        return Fail("plug-in '" + path.string() + "' failed the host's checks: " + host->Problems().front());
    }
    if (const auto differences = InterfaceDifferences(host->Registered()); !differences.empty()) {
        std::string more;
        if (differences.size() > 1) more = " (and " + std::to_string(differences.size() - 1) + " more)";
        return Fail("plug-in '" + path.string() + "' registers something unexpected: " + differences.front() + more);
    }

    const std::string breakBytes = EffectiveBreak(line);
    const long long maxBytes =
        encode ? MaxEncodableInput(line.wrap, static_cast<long long>(breakBytes.size())) : kMaxDecodableInput;
    InputRead read = ReadInput(line.input, maxBytes);
    switch (read.outcome) {
        case ReadOutcome::Ok: break;
        case ReadOutcome::Interrupted: return Interrupted();
        case ReadOutcome::TooLarge: return Fail(SizeLimitMessage(line, read, maxBytes));
        case ReadOutcome::Failed: return Fail("cannot read " + line.input.Name() + ": " + read.error);
    }
    if (platform::Interrupted()) return Interrupted();

    const long long size = static_cast<long long>(read.bytes.size());
    const bool showBar = line.progress == ProgressMode::On ||
                         (line.progress == ProgressMode::Auto && size > kAutoProgressBytes &&
                          platform::StderrIsTerminal());
    ProgressObserver observer(encode ? "encode" : "decode", size, showBar);

    CodecJob job;
    job.direction = encode ? Direction::Encode : Direction::Decode;
    job.breakPosition = line.wrap;
    job.breakBytes = breakBytes;
    job.observer = showBar || line.yield ? &observer : nullptr;
    job.yield = line.yield;
    const CodecResult result = RunCodec(*host, job, std::move(read.bytes));

    if (result.Outcome() == RunOutcome::Canceled) return Interrupted(observer.LastFraction());
    if (platform::Interrupted()) return Interrupted();
    if (result.Outcome() == RunOutcome::Failed) {
        return Fail("cannot " + std::string(encode ? "encode " : "decode ") + line.input.Name() + ": " +
                    result.Error());
    }

    AtomicOutput output(line.output);
    std::string error;
    if (!output.WriteAndCommit(result.Bytes(), &error)) {
        return output.Interrupted() ? Interrupted() : Fail(error);
    }
    return kExitDone;
}

}  // namespace kvzhost
