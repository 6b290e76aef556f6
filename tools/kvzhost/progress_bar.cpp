#include "progress_bar.h"

#include <algorithm>
#include <cstdio>

#include "platform.h"

namespace kvzhost {
namespace {

constexpr int kBarWidth = 24;
// Every line is padded to this width so that a shorter line hides a longer
// one drawn before it; narrow enough for an 80-column terminal.
constexpr std::size_t kLineWidth = 78;

std::string Bytes(double bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    while (bytes >= 1024.0 && unit < 3) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

void Emit(const std::string& text) {
    // Progress is decoration: a failed write to stderr is not worth a message.
    std::string ignored;
    platform::WriteAll(platform::kStderr, text.data(), text.size(), &ignored);
}

}  // namespace

ProgressBar::ProgressBar(std::string label, long long totalBytes) : label_(std::move(label)), total_(totalBytes) {}

ProgressBar::~ProgressBar() { Clear(); }

std::string ProgressBar::Line(const std::string& label, double fraction, long long totalBytes, double seconds) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int percent = static_cast<int>(fraction * 100.0);
    const int filled = static_cast<int>(fraction * kBarWidth);
    const double done = fraction * static_cast<double>(totalBytes);
    char head[32];
    std::snprintf(head, sizeof head, "%s %3d%% [", label.c_str(), percent);
    std::string line = head;
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    line += "] " + Bytes(done) + " / " + Bytes(static_cast<double>(totalBytes));
    // The rate needs a little time behind it to mean anything.
    line += seconds >= 0.05 ? "  " + Bytes(done / seconds) + "/s" : "  -- B/s";
    if (line.size() < kLineWidth) line.append(kLineWidth - line.size(), ' ');
    return line;
}

void ProgressBar::Start() {
    started_ = Clock::now();
    fraction_ = 0.0;
    shownPercent_ = -1;
    Draw();
}

void ProgressBar::Update(double fraction) {
    fraction_ = fraction;
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    if (percent != shownPercent_ || Clock::now() - lastDraw_ >= kRefresh) Draw();
}

void ProgressBar::Tick() {
    if (shown_ && Clock::now() - lastDraw_ >= kRefresh) Draw();
}

void ProgressBar::Draw() {
    lastDraw_ = Clock::now();
    const double seconds = std::chrono::duration<double>(lastDraw_ - started_).count();
    shownPercent_ = static_cast<int>(std::clamp(fraction_, 0.0, 1.0) * 100.0);
    std::string text = "\r";
    text += Line(label_, fraction_, total_, seconds);
    Emit(text);
    shown_ = true;
}

void ProgressBar::Clear() {
    if (!shown_) return;
    Emit("\r" + std::string(kLineWidth, ' ') + "\r");
    shown_ = false;
}

}  // namespace kvzhost
