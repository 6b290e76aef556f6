// Progress of a whole stream on stderr, as pv shows it: percent, a bar,
// bytes done of the total, rate, elapsed time and ETA, fitted to the
// terminal's width and redrawn in place; at the end the line at 100% and one
// summary line. When stderr is not a terminal, plain lines instead, at most
// one a second. Without a known total (a pipe) the percent, bar and ETA are
// left out. The width is the terminal's, or COLUMNS where that is set.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kvzhost {

class ProgressBar {
public:
    // `total`: the input's size, or -1 when it is not known. `terminal`:
    // redraw one line in place (else print plain lines).
    ProgressBar(std::string label, long long total, bool terminal);
    ~ProgressBar();  // wipes a line that is still shown

    // Bytes of input done (read, coded and written). Redraws when due.
    void Update(uint64_t in);
    // The line at 100% and the summary line.
    void Finish(uint64_t in, uint64_t out);
    // Wipes the line (also what the terminal echoed on it, such as ^C), so
    // that a message can follow on a clean line.
    void Clear();

    // The text of one line fitted to `columns` (0: no limit), without \r.
    static std::string Line(const std::string& label, uint64_t done, long long total, double seconds,
                            std::size_t columns);
    static std::string Summary(const std::string& label, uint64_t in, uint64_t out, double seconds);

private:
    using Clock = std::chrono::steady_clock;

    void Draw(uint64_t done);
    double Seconds() const;

    std::string label_;
    long long total_;
    bool terminal_;
    std::size_t columns_ = 0;
    std::size_t shownWidth_ = 0;
    bool shown_ = false;
    Clock::time_point started_;
    Clock::time_point lastDraw_{};
};

}  // namespace kvzhost
