// The peers benchmark: our codec against simdutf, aklomp/base64 and
// Turbo-Base64 in one process on one core. For each row of instruction sets
// every party is forced onto that set (parties.h); for each workload and size
// every party's output is first checked byte for byte against ours (the
// program stops at the first difference), then the parties run in turn,
// round after round, memcpy of the same number of raw bytes last in each
// round. A party's figure in a round is memcpy's time ÷ its own, so that the
// machine's state in that round divides out; the tables give the median of
// the rounds with their lowest and highest, as markdown on standard output.
// bench/README.md says how to build and run it.
#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/peers/parties.h"
#include "bench/peers/passes.h"
#include "bench/round_timer.h"
#include "bench/workloads.h"
#include "codec/base64.h"
#include "codec/sizes.h"

namespace kvz::bench::peers {
namespace {

constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;
// Raw byte counts, used when --sizes is not given; the largest equals the cap that ParseSize puts
// on a size.
const std::vector<size_t> kAllSizes = {64,        128,        256,       512,       kKiB,      2 * kKiB,
                                       4 * kKiB,  8 * kKiB,   16 * kKiB, 48 * kKiB, 64 * kKiB, 256 * kKiB,
                                       kMiB,      4 * kMiB,   16 * kMiB, 64 * kMiB};
// The per-call costs: ns per call of E1 and D1 at these sizes.
const std::vector<size_t> kCallSizes = {0, 16, 64, 256};

// What ParseOptions hands to main. Rows start empty, which ParseOptions turns into all rows once
// the arguments are read; the other fields start at their defaults. The rounds leave out the
// warm-up round, and roundSeconds is in seconds although --round-ms takes milliseconds.
struct Options {
    std::vector<const Row*> rows;
    std::vector<size_t> sizes = kAllSizes;
    std::vector<Workload> workloads = {std::begin(kWorkloads), std::end(kWorkloads)};
    int rounds = 9;
    double roundSeconds = 0.02;
    bool callTable = true;
};

volatile size_t gSink;  // every call's result, so that no call is optimised away

// Ends the process with status 1, where a usage error gives 2. Being noreturn, it lets callers use
// a value right after the test that guards it, as ParseOptions does with the row it looked up.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "kvz_peers_bench: %s\n", message.c_str());
    std::exit(1);
}

// The input of a workload at n raw bytes (workloads.h).
const Buffer& Input(Workload w, size_t n) {
    // Zero bytes have no text shape to build, so every workload gets the empty raw buffer; the
    // per-call table needs this for D1 at size 0.
    if (n == 0 || Encoding(w)) return RandomBytes(n);
    return Text(n, w == Workload::D1 ? TextShape::Clean : w == Workload::D2 ? TextShape::Lines76 : TextShape::Garbage10);
}

// Output room for every workload at n raw bytes.
unsigned char* Output(size_t n) {
    // Sized by the text broken into lines of 76 with two bytes per break, which is longer than the
    // n bytes a decode or Memcpy gives back. The slack on top covers what a party may write past
    // its count, and Check fills the same slack before each call.
    return OutputBuffer(static_cast<size_t>(EncodedLength(static_cast<int64_t>(n), kLineChars, 2)) + kOutputSlack);
}

std::string CellName(const Row& row, Workload w, size_t n) {
    return std::string(row.set) + " " + WorkloadName(w) + "/" + SizeName(n);
}

// Every party's output, ours first, against what it must be: for decoding
// the raw bytes, for encoding ours.
void Check(const Row& row, const std::vector<Party>& parties, Workload w, size_t n) {
    const Buffer& in = Input(w, n);
    unsigned char* out = Output(n);
    std::vector<unsigned char> expected;
    if (Encoding(w)) {
        // All parties share one output buffer, so our result is copied out before the loop below
        // overwrites it.
        const size_t count = parties[0].call(in.data(), in.size, out);
        expected.assign(out, out + count);
    } else {
        // This relies on Text(n, ...) being an encoding of the very bytes that RandomBytes(n)
        // returns.
        const Buffer& raw = RandomBytes(n);
        expected.assign(raw.data(), raw.data() + n);
    }
    for (const Party& party : parties) {
        // Wipes the previous party's output. Without this, a party that returned the right count
        // but wrote too few bytes would pass on the correct bytes left by the one before it.
        std::memset(out, 0xA5, expected.size() + kOutputSlack);
        const size_t count = party.call(in.data(), in.size, out);
        // Tested before the length, since kFailed is SIZE_MAX and would otherwise be reported as
        // an absurd byte count.
        if (count == kFailed) Fail(CellName(row, w, n) + ": " + party.name + " rejects its input");
        if (count != expected.size()) {
            Fail(CellName(row, w, n) + ": " + party.name + " writes " + std::to_string(count) + " bytes, not " +
                 std::to_string(expected.size()));
        }
        // The counts are equal by now, so reading expected.size() bytes of out stays within what
        // the party wrote. Bytes past the count are not compared, because parties may write there.
        const auto differs = std::mismatch(expected.begin(), expected.end(), out).first;
        if (differs != expected.end()) {
            Fail(CellName(row, w, n) + ": " + party.name + "'s output differs from ours at byte " +
                 std::to_string(differs - expected.begin()));
        }
    }
}

// The added passes against plain loops, on every byte value at several
// offsets and lengths (so that each tail is taken), before they are used.
void CheckPasses(const Passes& passes) {
    std::vector<unsigned char> in(3 * 256), out(3 * 256 + kStripSlack + 256);
    // As 7 is odd, k * 7 runs through all 256 byte values in each block of 256; k / 256 then
    // shifts the next block by one, so that a value does not recur at the same place. Index 0
    // holds 0 and index 256 holds 1.
    for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<unsigned char>(k * 7 + k / 256);
    static const std::string kAlphabet = std::string(Base64Alphabet) + "=";
    for (size_t start = 0; start < 70; start += 23) {
        // Steps of 37 share no factor with the 32- and 64-byte blocks of the passes, so the tails
        // vary: lengths 37, 74 and 111 leave 37, 10 and 47 bytes after whole blocks of 64. Length
        // 0 is included.
        for (size_t n = 0; n + start <= in.size(); n += 37) {
            std::vector<unsigned char> noBreaks, alphabet;
            for (size_t k = start; k < start + n; ++k) {
                if (in[k] != '\r' && in[k] != '\n') noBreaks.push_back(in[k]);
                // Looks the byte up in the alphabet itself rather than in the nibble tables of
                // passes.h, so a wrong bit in those tables shows up here.
                if (kAlphabet.find(static_cast<char>(in[k])) != std::string::npos) alphabet.push_back(in[k]);
            }
            size_t count = passes.stripLineBreaks(in.data() + start, n, out.data());
            // With both ends given, std::equal compares the lengths as well as the bytes.
            if (!std::equal(noBreaks.begin(), noBreaks.end(), out.begin(), out.begin() + static_cast<long>(count)) ||
                count != noBreaks.size()) {
                Fail(std::string("the line-break strip in ") + passes.name + " is wrong");
            }
            count = passes.stripGarbage(in.data() + start, n, out.data());
            if (!std::equal(alphabet.begin(), alphabet.end(), out.begin(), out.begin() + static_cast<long>(count)) ||
                count != alphabet.size()) {
                Fail(std::string("the garbage strip in ") + passes.name + " is wrong");
            }
            std::vector<unsigned char> lines;
            for (size_t k = 0; k < n; ++k) {
                lines.push_back(in[start + k]);
                // A break follows each full line and none follows a partial one: 740 bytes are 9
                // full lines and 56 bytes over, so 758 bytes come out.
                if ((k + 1) % kLineChars == 0) lines.insert(lines.end(), {'\r', '\n'});
            }
            count = passes.breakLines(in.data() + start, n, out.data());
            // The count is tested first because this form of std::equal reads lines.size() bytes
            // of out without knowing how many were written.
            if (count != lines.size() || !std::equal(lines.begin(), lines.end(), out.begin())) {
                Fail(std::string("the line pass in ") + passes.name + " is wrong");
            }
        }
    }
}

struct Spread {
    double median, low, high;
};

// Takes a copy, so sorting leaves the caller's values in round order, which Ratio needs to pair
// them. The vector must not be empty; ParseOptions sees to that by refusing fewer than one round.
// Nine values give the fifth as median, and an even count gives the upper of the middle two.
Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// Seconds per call of every party, round by round; memcpy's last.
struct Cell {
    // Ours is at index 0. The list seconds has one entry more than this one, for memcpy, so an
    // index into parties is also valid in seconds.
    std::vector<Party> parties;
    std::vector<std::vector<double>> seconds;
    size_t n = 0;

    const std::vector<double>& memcpy() const { return seconds.back(); }
    // Party k's speed as a ratio to memcpy's, per round.
    Spread Ratio(size_t k) const {
        std::vector<double> r;
        // Divides within each round and takes the median afterwards. If memcpy needs 2 µs and the
        // party 10 µs the ratio is 0.20, and it stays 0.20 in a round where both take twice as
        // long; a ratio of two separate medians would lose that pairing.
        for (size_t round = 0; round < seconds[k].size(); ++round) r.push_back(memcpy()[round] / seconds[k][round]);
        return SpreadOf(r);
    }
    Spread Nanoseconds(size_t k) const {
        std::vector<double> ns;
        for (double s : seconds[k]) ns.push_back(s * 1e9);
        return SpreadOf(ns);
    }
    // A megabyte is 1e6 bytes here: 65536 bytes in a median of 4 µs give 16384 MB/s.
    double MemcpyMBs() const { return static_cast<double>(n) / 1e6 / SpreadOf(memcpy()).median; }
};

// One round of `call`, timed with the stack `shift` bytes deeper. Where a
// call's stack sits within a page changed the figures of ours and the peers
// alike, by up to a third at 4 KiB (loads that wait on stores whose
// addresses look alike in their low 12 bits), and the stack's place changes
// from process to process; so each round puts it elsewhere within a page,
// the same for every party of the round, and the spread of the rounds shows
// what it does.
__attribute__((noinline)) double TimeRound(Call call, const unsigned char* in, size_t n, unsigned char* out,
                                           double seconds, volatile unsigned char* below) {
    // A volatile write into the caller's block, so that the compiler cannot drop the block as
    // unused and the shift with it.
    below[0] = 0;
    return RoundSeconds(
        [&] {
            gSink = call(in, n, out);
            return true;
        },
        seconds);
}

// The shift is made here and the timing done in TimeRound, which must stay a separate, non-inlined
// function so that its frame and those of the calls it times lie below the block. The block is
// released on return, so shifts do not add up from one party to the next.
double TimeRoundShifted(Call call, const unsigned char* in, size_t n, unsigned char* out, double seconds,
                        size_t shift) {
    // The extra 64 bytes keep the block non-empty at shift 0, where TimeRound still writes its
    // first byte.
    auto* below = static_cast<volatile unsigned char*>(__builtin_alloca(shift + 64));
    return TimeRound(call, in, n, out, seconds, below);
}

// Measures one workload at one size for every party of the row. Check comes first, so no time is
// taken for a party whose output is wrong; it stops the program instead.
Cell Measure(const Row& row, Workload w, size_t n, const Options& options) {
    Cell cell;
    cell.n = n;
    cell.parties = row.parties(w);
    Check(row, cell.parties, w, n);
    // Progress goes to standard error, which keeps standard output pure markdown.
    std::fprintf(stderr, "%s\n", CellName(row, w, n).c_str());
    const Buffer& in = Input(w, n);
    const Buffer& raw = RandomBytes(n);
    unsigned char* out = Output(n);
    std::vector<std::pair<Call, const Buffer*>> calls;
    for (const Party& party : cell.parties) calls.push_back({party.call, &in});
    // Memcpy copies the n raw bytes even in a decoding workload, whose input is longer, so that
    // all ratios refer to the same amount of raw data. It must be pushed last, as Cell::memcpy
    // reads the last entry.
    calls.push_back({Memcpy, &raw});
    cell.seconds.resize(calls.size());
    // One round of warming up first, not counted.
    for (int round = -1; round < options.rounds; ++round) {
        // Spreads the rounds evenly over a 4096-byte page, rounded down to a multiple of 64. With
        // 9 rounds, round 4 gives 4 * 4096 / 9 = 1820, then 1792; round 8 gives 3584. The warm-up
        // is handled apart because its round number, -1, would turn into a huge size_t.
        const size_t shift = round < 0 ? 0 : static_cast<size_t>(round) * 4096 / static_cast<size_t>(options.rounds) / 64 * 64;
        for (size_t k = 0; k < calls.size(); ++k) {
            const Call call = calls[k].first;
            const unsigned char* bytes = calls[k].second->data();
            const size_t size = calls[k].second->size;
            const double s = TimeRoundShifted(call, bytes, size, out, options.roundSeconds, shift);
            if (round >= 0) cell.seconds[k].push_back(s);
        }
    }
    return cell;
}

std::string Figure(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", x);
    return text;
}

// The format must hold exactly one conversion for a double, since it is repeated three times:
// "%.1f" becomes "%.1f (%.1f-%.1f)".
std::string FigureWithSpread(const Spread& s, const char* format = "%.2f") {
    char text[96];
    std::string f = std::string(format) + " (" + format + "-" + format + ")";
    std::snprintf(text, sizeof text, f.c_str(), s.median, s.low, s.high);
    return text;
}

std::string Thousands(double x) {
    // Adding 0.5 before the cast rounds to the nearest whole number, for the non-negative figures
    // passed here.
    const std::string digits = std::to_string(static_cast<long long>(x + 0.5));
    std::string grouped;
    for (size_t k = 0; k < digits.size(); ++k) {
        // A comma goes in where the digits still to come are a multiple of three: 16384 gets one
        // before its third digit, as 16,384. The test on k keeps a six-digit number from starting
        // with a comma.
        if (k > 0 && (digits.size() - k) % 3 == 0) grouped += ',';
        grouped += digits[k];
    }
    return grouped;
}

void PrintRow(const Row& row, const Options& options) {
    // Everything for the main tables is measured before the first line is printed, so a failed
    // check there leaves no half-written table for this row. A size listed twice is measured
    // twice, but emplace keeps the first result.
    std::map<std::pair<Workload, size_t>, Cell> cells;
    for (size_t n : options.sizes) {
        for (Workload w : options.workloads) cells.emplace(std::make_pair(w, n), Measure(row, w, n, options));
    }

    std::printf("## %s set\n\n", row.title);
    // The simdutf name is asked for at run time, so it shows what is really active after UseRow.
    // It is a string_view, which need not end in a null byte, hence the explicit length.
    std::printf("Ours `--set %s` (forced, through Base64EncodeBytes and Base64DecodeText); simdutf `%.*s`; "
                "aklomp/base64 `%s`; Turbo-Base64 `%s`; the added passes (`*`) in %s. "
                "%d rounds of %.0f ms per party, parties alternating within each round.\n\n",
                row.set, static_cast<int>(SimdutfActiveName().size()), SimdutfActiveName().data(), row.aklomp,
                row.turbo, row.passes->name, options.rounds, options.roundSeconds * 1e3);

    std::printf("### Ours ÷ the best peer\n\nOur speed ÷ the fastest peer's, each as a ratio to memcpy of the same "
                "size in the same round (medians of the rounds); the peer in brackets.\n\n| size |");
    for (Workload w : options.workloads) std::printf(" %s |", WorkloadTitle(w));
    std::printf("\n|---|");
    for (size_t k = 0; k < options.workloads.size(); ++k) std::printf("---:|");
    std::printf("\n");
    for (size_t n : options.sizes) {
        std::printf("| %s |", SizeName(n).c_str());
        for (Workload w : options.workloads) {
            const Cell& cell = cells.at({w, n});
            // Index 0 is ours, so the search for the best peer starts at 1 and needs a row with at
            // least one peer. On a tie the earlier peer stays.
            size_t best = 1;
            for (size_t k = 2; k < cell.parties.size(); ++k) {
                if (cell.Ratio(k).median > cell.Ratio(best).median) best = k;
            }
            // A quotient of two medians: with ours at 0.60 of memcpy and the best peer at 0.50 it
            // prints 1.20, so a figure above 1 means ours is faster.
            std::printf(" %s (%s) |", Figure(cell.Ratio(0).median / cell.Ratio(best).median).c_str(),
                        cell.parties[best].name);
        }
        std::printf("\n");
    }

    std::printf("\n### Every party as a ratio to memcpy\n\nSpeed ÷ memcpy's of the same number of raw bytes in the "
                "same round: median (lowest-highest) of the rounds; memcpy's MB/s (raw bytes) beside them.\n");
    for (Workload w : options.workloads) {
        const std::vector<Party> parties = row.parties(w);
        std::printf("\n#### %s\n\n| size | memcpy MB/s |", WorkloadTitle(w));
        for (const Party& party : parties) std::printf(" %s |", party.name);
        std::printf("\n|---|---:|");
        for (size_t k = 0; k < parties.size(); ++k) std::printf("---:|");
        std::printf("\n");
        for (size_t n : options.sizes) {
            const Cell& cell = cells.at({w, n});
            std::printf("| %s | %s |", SizeName(n).c_str(), Thousands(cell.MemcpyMBs()).c_str());
            for (size_t k = 0; k < parties.size(); ++k) std::printf(" %s |", FigureWithSpread(cell.Ratio(k)).c_str());
            std::printf("\n");
        }
    }

    if (options.callTable) {
        std::vector<Workload> callWorkloads;
        for (Workload w : options.workloads) {
            // Of the selected workloads just these two are kept, so a run with --workloads E2
            // prints no per-call table.
            if (w == Workload::E1 || w == Workload::D1) callWorkloads.push_back(w);
        }
        if (!callWorkloads.empty()) {
            std::printf("\n### ns per call\n\nMedian (lowest-highest) of the rounds; sizes in raw bytes.\n\n"
                        "| size | workload |");
            // One header serves the rows of E1 and D1 alike, so both workloads must list the same
            // parties in the same order.
            for (const Party& party : row.parties(Workload::E1)) std::printf(" %s |", party.name);
            std::printf(" memcpy |\n|---|---|");
            // Runs one past the parties to give the memcpy column its rule.
            for (size_t k = 0; k <= row.parties(Workload::E1).size(); ++k) std::printf("---:|");
            std::printf("\n");
            for (Workload w : callWorkloads) {
                for (size_t n : kCallSizes) {
                    // Measured afresh rather than looked up in cells, because these sizes are
                    // fixed and need not be among the chosen ones; size 0 cannot even be chosen.
                    const Cell cell = Measure(row, w, n, options);
                    std::printf("| %s | %s |", SizeName(n).c_str(), WorkloadName(w));
                    for (size_t k = 0; k < cell.seconds.size(); ++k) {
                        std::printf(" %s |", FigureWithSpread(cell.Nanoseconds(k), "%.1f").c_str());
                    }
                    std::printf("\n");
                }
            }
        }
    }
    std::printf("\n");
    // Hands over a finished row's tables before the next row's long measurements begin, even when
    // the output goes to a file or pipe.
    std::fflush(stdout);
}

// "64", "64B", "1K", "1KiB", "64M", "64MiB".
bool ParseSize(const std::string& text, size_t* size) {
    char* end = nullptr;
    const unsigned long long count = std::strtoull(text.c_str(), &end, 10);
    const std::string unit = end;
    // No digits were read if the end pointer has not moved, as with "K".
    if (end == text.c_str()) return false;
    if (unit.empty() || unit == "B") {
        *size = count;
    } else if (unit == "K" || unit == "KiB") {
        *size = count * kKiB;
    } else if (unit == "M" || unit == "MiB") {
        *size = count * kMiB;
    } else {
        return false;
    }
    // Zero and sizes above 64 MiB are refused. The result may already have been written by then,
    // so callers should use it only when this returns true.
    return *size > 0 && *size <= 64 * kMiB;
}

std::vector<std::string> Split(const char* list) {
    std::vector<std::string> items;
    std::string item;
    for (const char* c = list;; ++c) {
        // The terminating null is handled like a comma, so the last item is stored by the same
        // branch. Empty items are dropped: "64,,1K," gives two items and "," gives none.
        if (*c == ',' || *c == '\0') {
            if (!item.empty()) items.push_back(item);
            item.clear();
            if (*c == '\0') break;
        } else {
            item += *c;
        }
    }
    return items;
}

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: kvz_peers_bench [--set avx512,avx2] [--sizes 64,1K,48K,64M] [--workloads E1,E2,D1,D2,D3]\n"
                 "                       [--rounds N] [--round-ms MS] [--no-call-table]\n"
                 "Prints markdown tables: ours against simdutf, aklomp/base64 and Turbo-Base64, each as a\n"
                 "ratio to memcpy in the same round. Every set by default; sizes 64 B to 64 MiB.\n");
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    // Each long option maps to a letter for the switch below; the letters are not options
    // themselves, as getopt_long is given an empty short-option string.
    static const option kLong[] = {{"set", required_argument, nullptr, 's'},
                                   {"sizes", required_argument, nullptr, 'z'},
                                   {"workloads", required_argument, nullptr, 'w'},
                                   {"rounds", required_argument, nullptr, 'r'},
                                   {"round-ms", required_argument, nullptr, 'm'},
                                   {"no-call-table", no_argument, nullptr, 'n'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "", kLong, nullptr)) != -1;) {
        switch (c) {
            case 's':
                for (const std::string& set : Split(optarg)) {
                    const Row* row = FindRow(set);
                    if (row == nullptr) Fail("no row of sets named " + set + " (avx512, avx2)");
                    // Rows add up when --set is repeated, whereas --sizes and --workloads clear
                    // their list first, so that their last use counts.
                    options.rows.push_back(row);
                }
                break;
            case 'z':
                options.sizes.clear();
                for (const std::string& item : Split(optarg)) {
                    size_t size = 0;
                    if (!ParseSize(item, &size)) Fail("a size is 1 B to 64 MiB, such as 64, 4K or 64M: " + item);
                    options.sizes.push_back(size);
                }
                break;
            case 'w':
                options.workloads.clear();
                for (const std::string& item : Split(optarg)) {
                    const auto* w = std::find_if(std::begin(kWorkloads), std::end(kWorkloads),
                                                 [&](Workload x) { return item == WorkloadName(x); });
                    if (w == std::end(kWorkloads)) Fail("no workload " + item + " (E1, E2, D1, D2, D3)");
                    options.workloads.push_back(*w);
                }
                break;
            case 'r':
                // Text that is not a number makes atoi return 0, which the test below refuses as
                // well. The same holds for atof under --round-ms.
                options.rounds = std::atoi(optarg);
                if (options.rounds < 1) Fail("--rounds takes a count of 1 or more");
                break;
            case 'm':
                options.roundSeconds = std::atof(optarg) / 1e3;
                if (options.roundSeconds <= 0) Fail("--round-ms takes a positive number of milliseconds");
                break;
            case 'n':
                options.callTable = false;
                break;
            case 'h':
                Usage(stdout);
                std::exit(0);
            // An unknown option or a missing argument arrives here as '?', after getopt_long has
            // printed its own message.
            default:
                Usage(stderr);
                std::exit(2);
        }
    }
    if (optind < argc) {
        Usage(stderr);
        std::exit(2);
    }
    // Done after the loop, when it is known that no --set named a row.
    if (options.rows.empty()) options.rows = AllRows();
    // A list made of commas alone, such as --sizes ",", ends here.
    if (options.sizes.empty() || options.workloads.empty()) Fail("nothing to measure");
    return options;
}

}  // namespace
}  // namespace kvz::bench::peers

int main(int argc, char** argv) {
    using namespace kvz::bench::peers;
    const Options options = ParseOptions(argc, argv);
    const auto start = std::chrono::steady_clock::now();
    for (const Row* row : options.rows) {
        const char* why = nullptr;
        // Must come before CheckPasses, which executes the row's instructions and could crash on a
        // processor without them. A row that cannot run ends the whole program, also when it was
        // picked by default; tables of earlier rows have been printed by then.
        if (!UseRow(*row, &why)) Fail(std::string("cannot run the ") + row->title + " row: " + why);
        CheckPasses(*row->passes);
        PrintRow(*row, options);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "kvz_peers_bench: %.0f s\n", seconds);
    return 0;
}
