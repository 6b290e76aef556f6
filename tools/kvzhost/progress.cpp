#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform.h"

namespace kvzhost {
namespace {

// How often the line is redrawn on a terminal, and printed elsewhere.
constexpr std::chrono::milliseconds kTerminalRefresh{200};
constexpr std::chrono::milliseconds kPlainRefresh{1000};
// Columns assumed when the terminal does not say.
constexpr int kDefaultColumns = 80;

std::string Bytes(double bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024.0 && unit < 4) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

std::string Duration(double seconds) {
    const long long whole = static_cast<long long>(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

// COLUMNS when the user set it (as ls and pv read it), but no wider than
// the terminal when that says its width (a wider line would wrap and leave
// a trail of lines); else what the terminal says; 0 when neither tells.
int TerminalColumns() {
    const int terminal = platform::StderrColumns();
    if (const char* set = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long columns = std::strtol(set, &end, 10);
        if (end != set && *end == '\0' && columns > 0 && columns <= 10000) {
            return terminal > 0 && terminal < columns ? terminal : static_cast<int>(columns);
        }
    }
    return terminal;
}

void Emit(const std::string& text) {
    // Progress is decoration: a failed write to stderr is not worth a message.
    std::size_t written = 0;
    (void)platform::WriteAll(platform::kStderr, text.data(), text.size(), &written);
}

}  // namespace

ProgressBar::ProgressBar(std::string label, long long total, bool terminal)
    : label_(std::move(label)), total_(total), terminal_(terminal), started_(Clock::now()) {
    if (terminal_) {
        const int columns = TerminalColumns();
        // One column less than the terminal has: a line that fills the last
        // column makes some terminals wrap.
        columns_ = static_cast<std::size_t>(std::max(columns > 0 ? columns : kDefaultColumns, 2) - 1);
    }
}

ProgressBar::~ProgressBar() { Clear(); }

double ProgressBar::Seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

std::string ProgressBar::Line(const std::string& label, uint64_t done, long long total, double seconds,
                              std::size_t columns) {
    const bool known = total >= 0;
    const double fraction =
        known ? (total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total))) : 0.0;
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    // The fields, most wanted first; the bar takes what room is left.
    std::string percent;
    if (known) {
        char text[8];
        std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(fraction * 100.0));
        percent = text;
    }
    const std::string amount = known ? Bytes(static_cast<double>(done)) + " / " + Bytes(static_cast<double>(total))
                                     : Bytes(static_cast<double>(done));
    const std::string speed = rate > 0 ? Bytes(rate) + "/s" : "-- B/s";
    const std::string elapsed = Duration(seconds);
    std::string eta;
    if (known && done >= static_cast<uint64_t>(total)) {
        eta = "ETA " + Duration(0);
    } else if (known && rate > 0) {
        eta = "ETA " + Duration(static_cast<double>(static_cast<uint64_t>(total) - std::min<uint64_t>(done, total)) / rate);
    } else if (known) {
        eta = "ETA --:--:--";
    }
    std::vector<std::string> fields = {label, percent, amount, speed, elapsed, eta};
    std::erase(fields, std::string());
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const auto& part : parts) text += (text.empty() ? "" : " ") + part;
        return text;
    };
    // Drop fields from the least wanted until the line fits.
    static constexpr std::size_t kMinBar = 10;
    std::string text = joined(fields);
    while (columns != 0 && text.size() > columns && fields.size() > 1) {
        fields.pop_back();
        text = joined(fields);
    }
    if (columns != 0 && text.size() > columns) text.resize(columns);
    if (known && (columns == 0 || text.size() + 3 + kMinBar <= columns)) {
        const std::size_t inner = columns == 0 ? 24 : std::min<std::size_t>(columns - text.size() - 3, 60);
        const std::size_t filled = static_cast<std::size_t>(fraction * static_cast<double>(inner));
        std::string bar = "[" + std::string(filled, '=') + std::string(inner - filled, ' ') + "]";
        if (filled > 0 && filled < inner) bar[filled] = '>';
        // The bar after the label and percent, as pv puts it.
        const std::size_t head = label.size() + (percent.empty() || fields.size() < 2 ? 0 : 1 + percent.size());
        text.insert(std::min(head, text.size()), " " + bar);
    }
    return text;
}

std::string ProgressBar::Summary(const std::string& label, uint64_t in, uint64_t out, double seconds) {
    char text[160];
    const double rate = seconds > 0 ? static_cast<double>(in) / seconds : 0.0;
    std::snprintf(text, sizeof text, "%s: %llu bytes in, %llu bytes out, %.2f s, %s/s", label.c_str(),
                  static_cast<unsigned long long>(in), static_cast<unsigned long long>(out), seconds,
                  Bytes(rate).c_str());
    return text;
}

void ProgressBar::Draw(uint64_t done) {
    lastDraw_ = Clock::now();
    const std::string line = Line(label_, done, total_, Seconds(), columns_);
    if (!terminal_) {
        Emit(line + "\n");
        return;
    }
    std::string text = "\r" + line;
    // Spaces over what a longer line before left.
    if (line.size() < shownWidth_) text.append(shownWidth_ - line.size(), ' ');
    shownWidth_ = std::max(shownWidth_, line.size());
    Emit(text);
    shown_ = true;
}

void ProgressBar::Update(uint64_t in) {
    const auto refresh = terminal_ ? kTerminalRefresh : kPlainRefresh;
    if (lastDraw_ == Clock::time_point{} ? Clock::now() - started_ >= refresh / 2
                                         : Clock::now() - lastDraw_ >= refresh) {
        Draw(in);
    }
}

void ProgressBar::Finish(uint64_t in, uint64_t out) {
    const double seconds = Seconds();
    // The whole is known now, also for a pipe.
    total_ = static_cast<long long>(std::max<uint64_t>(in, total_ >= 0 ? static_cast<uint64_t>(total_) : 0));
    Draw(in);
    if (terminal_) Emit("\n");
    shown_ = false;
    Emit(Summary(label_, in, out, seconds) + "\n");
}

void ProgressBar::Clear() {
    if (!shown_) return;
    // Wider than the line by two, for a ^C the terminal echoed after it.
    std::string wipe(std::min(shownWidth_ + 2, std::max<std::size_t>(columns_, 1)) + 2, ' ');
    wipe.front() = '\r';
    wipe.back() = '\r';
    Emit(wipe);
    shown_ = false;
}

}  // namespace kvzhost
