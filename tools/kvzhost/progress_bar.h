// A one-line progress display on stderr: label, percent, a bar, bytes done
// of the total and the rate, redrawn in place with \r and wiped at the end.
#pragma once

#include <chrono>
#include <string>

namespace kvzhost {

class ProgressBar {
public:
    ProgressBar(std::string label, long long totalBytes);
    ~ProgressBar();  // wipes a line that is still shown

    void Start();
    // A report of the fraction done (0.0 up to below 1.0). Redraws when the
    // whole percent changes, or at least every kRefresh for the rate.
    void Update(double fraction);
    // The same redraw-if-due at the last fraction, for turns of the event
    // loop between reports.
    void Tick();
    // Wipes the line so that later messages start on a clean one.
    void Clear();

    // The text of one redraw, without the leading \r (for tests of the format).
    static std::string Line(const std::string& label, double fraction, long long totalBytes, double seconds);

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRefresh{200};

    void Draw();

    std::string label_;
    long long total_;
    double fraction_ = 0.0;
    int shownPercent_ = -1;
    bool shown_ = false;
    Clock::time_point started_{};
    Clock::time_point lastDraw_{};
};

}  // namespace kvzhost
