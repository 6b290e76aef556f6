// The AVX2 kernel set: thirty-two characters per step. vpshufb works within
// each 128-bit lane, so every step is two SSSE3 steps side by side; lines
// and tails shorter than a step go to the SSSE3-width code or the scalar.
#include "codec/kernels/x86.h"

#if KVZ_X86_KERNELS

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codec/kernels/checkpoint_cursor.h"
#include "codec/kernels/portable.h"
#include "codec/kernels/simd_tables.h"
#include "codec/tables.h"

namespace kvz::kernels {
namespace {

KVZ_TARGET_AVX2 inline __m256i Broadcast16(const uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// The streaming variants (encoding without breaks, decoding clean text and
// lines) and the encoder of 76-column lines ask for their input this far
// ahead of their loads: the hardware prefetchers stop at every 4 KiB page,
// and the loops would wait at each (measured at 64 MiB: encoding 10 to 15%
// faster, decoding clean text 8 to 15%, lines 10 to 15%, encoding lines
// about 3%; short lines gain nothing, their output being twice the input).
// In the caches the line encoder's one prefetch a line costs nothing
// measurable; the line decoder's would cost 2%, so only its streaming
// variant makes them. A prefetch is a hint, never an access: one past the
// end of the input reads nothing.
constexpr size_t kPrefetchAhead = 2048;

KVZ_TARGET_AVX2 inline void PrefetchAhead(const unsigned char* p) {
    __builtin_prefetch(p + kPrefetchAhead, 0, 3);
}

// Bytes b0 b1 b2 of each group as b1 b0 b2 b1 in a 32-bit lane, taking the
// groups from bytes first..first+11 of each 128-bit lane.
KVZ_TARGET_AVX2 inline __m256i GroupShuffle(int first) {
    return _mm256_add_epi8(_mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10),
                           _mm256_set1_epi8(static_cast<char>(first)));
}

// As GroupShuffle, for 32 bytes loaded from four before the groups: the
// low lane's groups are its bytes 4..15, the high lane's its bytes 0..11.
KVZ_TARGET_AVX2 inline __m256i GroupShuffleFromBefore() {
    return _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14,  //
                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
}

KVZ_TARGET_AVX2 inline __m256i EncodeLanes(__m256i in) {
    const __m256i ac =
        _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i bd =
        _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(ac, bd);
    __m256i run = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    run = _mm256_sub_epi8(run, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    const __m256i offsets = _mm256_setr_epi8(
        'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '+' - 62, '/' - 63, 0, 0,  //
        'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '+' - 62, '/' - 63, 0, 0);
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, run));
}

// Two loads, at `low` and `high`, one per 128-bit lane.
KVZ_TARGET_AVX2 inline __m256i LoadLanes(const unsigned char* low, const unsigned char* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Encodes eight groups whose bytes start at `in`; the loads reach 28 bytes.
KVZ_TARGET_AVX2 inline __m256i EncodeEight(const unsigned char* in, __m256i shuffle) {
    return EncodeLanes(_mm256_shuffle_epi8(LoadLanes(in, in + 12), shuffle));
}

KVZ_TARGET_AVX2 KVZ_ALIGN_STACK void Avx2EncodeGroups(const unsigned char* source, size_t groups,
                                                      unsigned char* destination) noexcept {
    const size_t bytes = groups * 3;
    if (bytes < 28) {
        kSsse3Kernels.encodeGroups(source, groups, destination);
        return;
    }
    // The first step loads its lanes one by one; every later one loads 32
    // bytes from four before its groups, so that each lane's twelve bytes
    // are in place without moving data between lanes.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination),
                        EncodeLanes(_mm256_shuffle_epi8(LoadLanes(source, source + 12), GroupShuffle(0))));
    const __m256i shuffle = GroupShuffleFromBefore();
    size_t i = 24;
    size_t o = 32;
    for (; bytes - i >= 52; i += 48, o += 64) {
        // The output a few lines ahead is asked for now, so that the
        // stores do not wait for their lines to be read in: 3% faster in
        // the second-level cache (48 KiB). Decoding writes less per step
        // and gained nothing from it.
        __builtin_prefetch(destination + o + 512, 1);
        const __m256i in0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i - 4));
        const __m256i in1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i + 20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + o), EncodeLanes(_mm256_shuffle_epi8(in0, shuffle)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + o + 32),
                            EncodeLanes(_mm256_shuffle_epi8(in1, shuffle)));
    }
    if (bytes - i >= 28) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i - 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + o), EncodeLanes(_mm256_shuffle_epi8(in, shuffle)));
        i += 24;
        o += 32;
    }
    if (i == bytes) return;
    // Up to nine groups are left: one on its own, then the last eight (again,
    // in part) from loads that end with the span.
    if (bytes - i > 24) PortableEncodeGroups(source + i, 1, destination + o);
    const __m256i in = LoadLanes(source + bytes - 28, source + bytes - 16);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + groups * 4 - 32),
                        EncodeLanes(_mm256_shuffle_epi8(in, GroupShuffle(4))));
}

// As Avx2EncodeGroups, with the bulk written by streaming stores to
// 32-byte aligned addresses; head and tail as usual.
KVZ_TARGET_AVX2 KVZ_ALIGN_STACK void Avx2EncodeGroupsStreaming(const unsigned char* source, size_t groups,
                                                               unsigned char* destination) noexcept {
    const auto address = reinterpret_cast<uintptr_t>(destination);
    if (groups < 64 || (address & 3) != 0) {
        Avx2EncodeGroups(source, groups, destination);
        return;
    }
    const size_t head = ((32 - (address & 31)) & 31) / 4;
    PortableEncodeGroups(source, head, destination);
    const size_t bytes = groups * 3;
    const __m256i shuffle = GroupShuffle(0);
    size_t i = head * 3;
    size_t o = head * 4;
    for (; bytes - i >= 28; i += 24, o += 32) {
        PrefetchAhead(source + i);
        const __m256i in = LoadLanes(source + i, source + i + 12);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(destination + o), EncodeLanes(_mm256_shuffle_epi8(in, shuffle)));
    }
    // Exactly eight groups left (as at the end of every checkpoint span):
    // stream them too, from loads that end with the span, so that no
    // ordinary store lands in a line the streaming stores have half written.
    if (bytes - i == 24) {
        const __m256i in = LoadLanes(source + i - 4, source + i + 8);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(destination + o), EncodeLanes(_mm256_shuffle_epi8(in, GroupShuffle(4))));
        i += 24;
        o += 32;
    }
    Avx2EncodeGroups(source + i, (bytes - i) / 3, destination + o);
}

// One group per line with a short break (break position 4 or less): each
// 128-bit lane of eight encoded groups is spread over its lines by pshufb,
// the break bytes OR-ed in. The layouts depend on the break's length alone
// and are made at compile time; only the break bytes are placed per call.
constexpr size_t kShortBreakMax = 12;

struct ShortLineLayout {
    // Per 16-byte store: where each output byte comes from among the four
    // groups' characters, or among the break bytes (0x80: neither).
    std::array<std::array<std::array<uint8_t, 16>, 4>, kShortBreakMax + 1> chars{};
    std::array<std::array<std::array<uint8_t, 16>, 4>, kShortBreakMax + 1> breaks{};
};

inline constexpr ShortLineLayout kShortLineLayout = [] {
    ShortLineLayout t;
    for (size_t b = 0; b <= kShortBreakMax; ++b) {
        const size_t period = 4 + b;
        for (size_t j = 0; j < 64; ++j) {
            const size_t group = j / period;
            const size_t r = j % period;
            const bool inside = j < 4 * period;
            t.chars[b][j / 16][j % 16] = inside && r < 4 ? static_cast<uint8_t>(4 * group + r) : 0x80;
            t.breaks[b][j / 16][j % 16] = inside && r >= 4 ? static_cast<uint8_t>(r - 4) : 0x80;
        }
    }
    return t;
}();

struct ShortLinePattern {
    __m128i shuffle[4];
    __m128i breaks[4];
    size_t stores;  // 16-byte stores per four groups
    size_t period;  // output bytes per group
};

KVZ_TARGET_AVX2 inline ShortLinePattern MakeShortLinePattern(const unsigned char* breakBytes, size_t b) {
    ShortLinePattern p;
    p.period = 4 + b;
    p.stores = (4 * p.period + 15) / 16;
    alignas(16) unsigned char block[16] = {};
    std::memcpy(block, breakBytes, b);
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    for (size_t s = 0; s < 4; ++s) {
        p.shuffle[s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShortLineLayout.chars[b][s].data()));
        p.breaks[s] = _mm_shuffle_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShortLineLayout.breaks[b][s].data())));
    }
    return p;
}

// kStores is p.stores, fixed at compile time so that the stores unroll.
template <size_t kStores>
KVZ_TARGET_AVX2 inline void SpreadShortLines(__m128i chars, const ShortLinePattern& p, unsigned char* out) {
    for (size_t s = 0; s < kStores; ++s) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * s), _mm_or_si128(_mm_shuffle_epi8(chars, p.shuffle[s]), p.breaks[s]));
    }
}

// Steps of eight short lines while `todo` allows, the source holds the 28
// bytes a step loads and the output the bytes its stores touch. Moves
// source and out past them and takes them off todo.
template <size_t kStores>
KVZ_TARGET_AVX2 inline void ShortLineSteps(const unsigned char*& source, const unsigned char* sourceEnd, unsigned char*& out,
                                           const unsigned char* outEnd, size_t& todo, const ShortLinePattern& p) {
    const __m256i shuffle = GroupShuffle(0);
    const size_t reach = 4 * p.period + 16 * kStores;
    const size_t steps = [&] {
        size_t n = todo / 8;
        if (sourceEnd - source < 28) return size_t{0};
        if (const size_t bySource = static_cast<size_t>(sourceEnd - source - 28) / 24 + 1; bySource < n) n = bySource;
        if (static_cast<size_t>(outEnd - out) < reach) return size_t{0};
        if (const size_t byOut = (static_cast<size_t>(outEnd - out) - reach) / (8 * p.period) + 1; byOut < n) n = byOut;
        return n;
    }();
    const size_t step = 8 * p.period;
    for (size_t k = 0; k < steps; ++k) {
        const __m256i chars = EncodeEight(source, shuffle);
        SpreadShortLines<kStores>(_mm256_castsi256_si128(chars), p, out);
        SpreadShortLines<kStores>(_mm256_extracti128_si256(chars, 1), p, out + 4 * p.period);
        source += 24;
        out += step;
    }
    todo -= 8 * steps;
}

// Eight groups at `in` from one load that starts four bytes before them
// (they must be readable) and reaches 28 bytes past `in`.
KVZ_TARGET_AVX2 inline __m256i EncodeEightFromBefore(const unsigned char* in, __m256i shuffleFromBefore) {
    return EncodeLanes(_mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in - 4)), shuffleFromBefore));
}

// How many of `lines` lines the next run of a line loop may encode: all of
// them in a plain step; in an observed one, those that reach the next
// checkpoint, in whole steps of `perStep` lines.
template <typename Checkpoints>
inline size_t LinesBefore(const Checkpoints& checkpoints, size_t done, size_t lineGroups, size_t perStep, size_t lines) {
    if constexpr (std::is_same_v<Checkpoints, NoCheckpoints>) {
        return lines;
    } else {
        const size_t next = checkpoints.Next();
        const size_t need = next > done ? (next - done + lineGroups - 1) / lineGroups : 1;
        const size_t steps = (need + perStep - 1) / perStep * perStep;
        return steps < lines ? steps : lines;
    }
}

// After a run of a line loop that was given `budget` lines and left `todo`:
// reports the checkpoints passed, and says whether the loop is done (it
// stopped short of its budget, made no progress, or was told to stop).
template <typename Checkpoints>
inline bool PassedOrStopped(Checkpoints& checkpoints, size_t done, size_t budget, size_t todo, size_t perStep,
                            bool* halted) {
    if constexpr (std::is_same_v<Checkpoints, NoCheckpoints>) {
        return true;
    } else {
        if (checkpoints.PassTo(done)) {
            *halted = true;
            return true;
        }
        return budget == todo || todo >= perStep;
    }
}

// The line encoder behind both entry points. An observed step reports the
// checkpoints it has passed after each line (or step of short lines); the
// order of stores and reports cannot be seen, only the reports' order.
template <typename Checkpoints>
KVZ_TARGET_AVX2 inline size_t EncodeLines(const unsigned char* source, size_t groups, unsigned char* destination,
                                          size_t lineGroups, size_t* column, const unsigned char* breakBytes, size_t b,
                                          Checkpoints& checkpoints, bool* halted) {
    constexpr bool kObserved = !std::is_same_v<Checkpoints, NoCheckpoints>;
    const bool shortLines = lineGroups == 1 && b <= kShortBreakMax;
    const bool longLines = lineGroups >= 10 && b <= 32;
    if (!shortLines && !longLines) {
        if constexpr (!kObserved) {
            return EncodeLinesWith(Avx2EncodeGroups, source, groups, destination, lineGroups, column, breakBytes, b);
        } else {
            // Other shapes: the general code, a checkpoint's worth at a time.
            size_t written = 0;
            for (size_t done = 0; done < groups;) {
                const size_t take = groups - done < kCheckpointSpan ? groups - done : kCheckpointSpan;
                written += EncodeLinesWith(Avx2EncodeGroups, source + done * 3, take, destination + written,
                                           lineGroups, column, breakBytes, b);
                done += take;
                if (checkpoints.PassTo(done)) {
                    *halted = true;
                    return 0;
                }
            }
            return written;
        }
    }
    const size_t allGroups = groups;
    unsigned char* out = destination;
    size_t col = *column;
    FinishOpenLine(Avx2EncodeGroups, source, groups, out, lineGroups, col, breakBytes, b);
    size_t done = allGroups - groups;  // groups encoded, for the checkpoints
    if (checkpoints.PassTo(done)) {
        *halted = true;
        return 0;
    }
    const unsigned char* const sourceEnd = source + groups * 3;
    const size_t lineIn = lineGroups * 3;
    const size_t lineChars = lineGroups * 4;
    const size_t lineOut = lineChars + b;
    size_t lines = groups / lineGroups;
    unsigned char* const outEnd = out + lines * lineOut + (groups % lineGroups) * 4;
    const __m256i shuffle = GroupShuffle(0);
    const __m256i shuffleFromBefore = GroupShuffleFromBefore();

    if (shortLines) {
        const ShortLinePattern p = MakeShortLinePattern(breakBytes, b);
        for (;;) {
            const size_t budget = LinesBefore(checkpoints, done, 1, 8, lines);
            size_t todo = budget;
            switch (p.stores) {
                case 1: ShortLineSteps<1>(source, sourceEnd, out, outEnd, todo, p); break;
                case 2: ShortLineSteps<2>(source, sourceEnd, out, outEnd, todo, p); break;
                case 3: ShortLineSteps<3>(source, sourceEnd, out, outEnd, todo, p); break;
                default: ShortLineSteps<4>(source, sourceEnd, out, outEnd, todo, p); break;
            }
            lines -= budget - todo;
            done += budget - todo;
            if (PassedOrStopped(checkpoints, done, budget, todo, 8, halted)) break;
        }
        if (kObserved && *halted) return 0;
    } else {
        alignas(32) unsigned char breakBlock[32] = {};
        std::memcpy(breakBlock, breakBytes, b);
        const __m256i breakVector = _mm256_load_si256(reinterpret_cast<const __m256i*>(breakBlock));
        // Every line but (perhaps) the last reads within the span however
        // far its loads reach; the last is left to the general code.
        if (lineGroups > 16 && lineGroups <= 24) {
            // Lines of 68 to 96 characters (76 is the usual one): three
            // blocks of eight groups, the last ending with the line.
            for (;;) {
                const size_t budget = LinesBefore(checkpoints, done, lineGroups, 1, lines - (lines > 0 ? 1 : 0));
                size_t todo = budget;
                while (todo > 0 && static_cast<size_t>(sourceEnd - source) >= lineIn + 4) {
                    PrefetchAhead(source);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), EncodeEight(source, shuffle));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), EncodeEightFromBefore(source + 24, shuffleFromBefore));
                    // The line's last eight groups, from a load that reaches four
                    // bytes past the line (the loop's condition leaves them).
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + lineChars - 32),
                                        EncodeEightFromBefore(source + lineIn - 24, shuffleFromBefore));
                    // Another line follows, so the whole break block lies
                    // within the output (the next line overwrites its spare bytes).
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + lineChars), breakVector);
                    source += lineIn;
                    out += lineOut;
                    --todo;
                }
                lines -= budget - todo;
                done += (budget - todo) * lineGroups;
                if (PassedOrStopped(checkpoints, done, budget, todo, 1, halted)) break;
            }
            if (kObserved && *halted) return 0;
        }
        for (;;) {
            const size_t budget = LinesBefore(checkpoints, done, lineGroups, 1, lines);
            size_t todo = budget;
            while (todo > 0 && static_cast<size_t>(sourceEnd - source) >= lineIn + 4) {
                // A line holds at least ten groups: the first eight from loads
                // within the line, the rest from loads that begin before them.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), EncodeEight(source, shuffle));
                size_t j = 24;
                unsigned char* o = out + 32;
                for (; lineIn - j >= 24; j += 24, o += 32) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), EncodeEightFromBefore(source + j, shuffleFromBefore));
                }
                if (j < lineIn) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + lineChars - 32),
                                        EncodeEightFromBefore(source + lineIn - 24, shuffleFromBefore));
                }
                if (outEnd - (out + lineChars) >= 32) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + lineChars), breakVector);
                } else {
                    std::memcpy(out + lineChars, breakBytes, b);
                }
                source += lineIn;
                out += lineOut;
                --todo;
            }
            lines -= budget - todo;
            done += (budget - todo) * lineGroups;
            if (PassedOrStopped(checkpoints, done, budget, todo, 1, halted)) break;
        }
        if (kObserved && *halted) return 0;
    }
    const size_t left = static_cast<size_t>(sourceEnd - source) / 3;
    out += EncodeLinesWith(Avx2EncodeGroups, source, left, out, lineGroups, &col, breakBytes, b);
    if (checkpoints.PassTo(allGroups)) {
        *halted = true;
        return 0;
    }
    *column = col;
    return static_cast<size_t>(out - destination);
}

KVZ_TARGET_AVX2 KVZ_ALIGN_STACK size_t Avx2EncodeLines(const unsigned char* source, size_t groups,
                                                       unsigned char* destination, size_t lineGroups, size_t* column,
                                                       const unsigned char* breakBytes, size_t b) noexcept {
    NoCheckpoints none;
    bool halted = false;
    return EncodeLines(source, groups, destination, lineGroups, column, breakBytes, b, none, &halted);
}

KVZ_TARGET_AVX2 KVZ_ALIGN_STACK size_t Avx2EncodeLinesObserved(const unsigned char* source, size_t groups,
                                                               unsigned char* destination, size_t lineGroups,
                                                               size_t* column, const unsigned char* breakBytes,
                                                               size_t b, const StepCheckpoints& checkpoints,
                                                               bool* halted) noexcept {
    GroupCheckpoints cursor(checkpoints, groups);
    return EncodeLines(source, groups, destination, lineGroups, column, breakBytes, b, cursor, halted);
}

// Non-zero bytes where a character is outside the alphabet.
KVZ_TARGET_AVX2 inline __m256i OutsideAlphabet(__m256i chars) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(chars, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(chars, 4), nibble);
    return _mm256_and_si256(_mm256_shuffle_epi8(Broadcast16(simd::kNibbles.low.data()), low),
                            _mm256_shuffle_epi8(Broadcast16(simd::kNibbles.high.data()), high));
}

// A bit per character of the alphabet, from the classes OutsideAlphabet gave.
KVZ_TARGET_AVX2 inline uint32_t AlphabetOfClasses(__m256i classes) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256())));
}

// A bit per character of the alphabet.
KVZ_TARGET_AVX2 inline uint32_t AlphabetMask(__m256i chars) { return AlphabetOfClasses(OutsideAlphabet(chars)); }

// Thirty-two alphabet characters to their twenty-four bytes, written to
// destination[0, 24); the two stores reach destination + 28. Each 128-bit
// lane is stored on its own: moving the bytes across lanes in a register
// costs more than the second store.
KVZ_TARGET_AVX2 inline __m256i DecodedLanes(__m256i chars);

KVZ_TARGET_AVX2 inline void StoreDecoded(unsigned char* destination, __m256i chars) {
    const __m256i lanes = DecodedLanes(chars);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm256_castsi256_si128(lanes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 12), _mm256_extracti128_si256(lanes, 1));
}

// The twenty-four bytes of thirty-two alphabet characters, twelve at the
// start of each 128-bit lane.
KVZ_TARGET_AVX2 inline __m256i DecodedLanes(__m256i chars) {
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(chars, 4), _mm256_set1_epi8(0x0F));
    const __m256i slash = _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('/'));
    const __m256i values = _mm256_add_epi8(
        chars, _mm256_shuffle_epi8(Broadcast16(simd::kDecodeOffsets.offset.data()), _mm256_add_epi8(high, slash)));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    return _mm256_shuffle_epi8(words, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                                       2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

inline void DecodeScalarGroup(const unsigned char* chars, unsigned char* destination) noexcept {
    const auto& t = tables::kDecodeShifted;
    const uint32_t v = t[0][chars[0]] | t[1][chars[1]] | t[2][chars[2]] | t[3][chars[3]];
    destination[0] = static_cast<unsigned char>(v >> 16);
    destination[1] = static_cast<unsigned char>(v >> 8);
    destination[2] = static_cast<unsigned char>(v);
}

// The shuffle that left-packs each half of a 16-byte lane by its mask.
KVZ_TARGET_AVX2 inline __m128i PackShuffle(unsigned lowMask, unsigned highMask) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(simd::kPackShuffle[lowMask].data())),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(simd::kPackShuffleUpper[highMask].data())));
}

// Packed characters are decoded once this many are pending: 2 KiB stays in
// the first-level cache, and each flush's own work is spread over some
// seventy blocks.
constexpr size_t kPackedFlush = 2048;
constexpr size_t kBlock = 32;

// Appends the characters of `chars` marked in `keep` to packed + pending.
KVZ_TARGET_AVX2 inline size_t PackAlphabet(__m256i chars, uint32_t keep, unsigned char* packed, size_t pending) {
    const unsigned m0 = keep & 0xFF;
    const unsigned m1 = (keep >> 8) & 0xFF;
    const unsigned m2 = (keep >> 16) & 0xFF;
    const unsigned m3 = keep >> 24;
    const __m256i shuffle = _mm256_inserti128_si256(_mm256_castsi128_si256(PackShuffle(m0, m1)), PackShuffle(m2, m3), 1);
    const __m256i kept = _mm256_shuffle_epi8(chars, shuffle);
    const __m128i keptLow = _mm256_castsi256_si128(kept);
    const __m128i keptHigh = _mm256_extracti128_si256(kept, 1);
    const size_t c0 = simd::kPackCount[m0];
    const size_t c1 = c0 + simd::kPackCount[m1];
    const size_t c2 = c1 + simd::kPackCount[m2];
    // The high halves are stored straight from their registers (movhps).
    _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + pending), keptLow);
    _mm_storeh_pi(reinterpret_cast<__m64*>(packed + pending + c0), _mm_castsi128_ps(keptLow));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + pending + c1), keptHigh);
    _mm_storeh_pi(reinterpret_cast<__m64*>(packed + pending + c2), _mm_castsi128_ps(keptHigh));
    return pending + c2 + simd::kPackCount[m3];
}

// Text in lines: a body of alphabet characters that is a whole number of
// groups (and at least a block long), then a short gap of others (a line
// break), again and again. Once the shape is known from the first lines,
// each line is decoded in place and checked afterwards: its blocks, the
// last 32 characters of its body (overlapping) and the gap, with one
// branch per line that always goes the same way while the shape holds. A
// line that does not fit leaves its stores behind (inside the room given;
// later output overwrites them) and goes to the general code.
constexpr size_t kMaxGap = 16;

// The first character at or after `from` that is outside the alphabet
// (wanted = false) or in it (wanted = true); `length` when there is none.
KVZ_TARGET_AVX2 inline size_t NextOfKind(const unsigned char* text, size_t from, size_t length, bool wanted) {
    for (; length - from >= kBlock; from += kBlock) {
        uint32_t mask = AlphabetMask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + from)));
        if (!wanted) mask = ~mask;
        if (mask != 0) return from + static_cast<size_t>(__builtin_ctz(mask));
    }
    for (; from < length; ++from) {
        if ((tables::kDecodeValue[text[from]] != tables::kOutside) == wanted) return from;
    }
    return length;
}

// Decodes whole groups of the alphabet run text[start, end) in place; at
// least one full block.
KVZ_TARGET_AVX2 inline void DecodeBody(const unsigned char* text, size_t start, size_t end, unsigned char* destination) {
    unsigned char* o = destination;
    size_t j = start;
    for (; end - j >= kBlock; j += kBlock, o += 24) {
        StoreDecoded(o, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + j)));
    }
    if (j < end) {
        StoreDecoded(destination + (end - start) / 4 * 3 - 24, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + end - kBlock)));
    }
}

// Decodes the line body text[s, s + body) into destination; true when all
// of it was in the alphabet.
KVZ_TARGET_AVX2 inline bool DecodeLineBody(const unsigned char* text, size_t s, size_t body, unsigned char* destination) {
    __m256i outside = _mm256_setzero_si256();
    size_t j = s;
    unsigned char* w = destination;
    for (; s + body - j >= kBlock; j += kBlock, w += 24) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + j));
        outside = _mm256_or_si256(outside, OutsideAlphabet(chars));
        StoreDecoded(w, chars);
    }
    if (j < s + body) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + s + body - kBlock));
        outside = _mm256_or_si256(outside, OutsideAlphabet(chars));
        StoreDecoded(destination + body / 4 * 3 - 24, chars);
    }
    return _mm256_testz_si256(outside, outside);
}

// As DecodeLineBody, and the gap (the bits `gap` of the block at `gapBlock`)
// outside the alphabet and free of "=".
KVZ_TARGET_AVX2 inline bool DecodeLine(const unsigned char* text, size_t s, size_t body, size_t gapBlock, uint32_t gap,
                                       unsigned char* destination) {
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + gapBlock));
    const uint32_t gapAlphabet = AlphabetMask(after) & gap;
    const uint32_t gapPads = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(after, _mm256_set1_epi8('=')))) & gap;
    return DecodeLineBody(text, s, body, destination) && (gapAlphabet | gapPads) == 0;
}

// The gap of the first line, checked once: a later gap with the same bytes
// needs no check of its own.
struct KnownGap {
    __m128i bytes;
    __m128i mask;
};

// The gap is at most 16 bytes and a line body of at least a block follows
// it, so the 16 bytes at `gap` are all within the text.
KVZ_TARGET_AVX2 inline KnownGap MakeKnownGap(const unsigned char* gap, size_t length) {
    static constexpr uint8_t kLeadingOnes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLeadingOnes + 16 - length));
    return {_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gap)), mask), mask};
}

// Whether the 16 bytes at `at` begin with the known gap.
KVZ_TARGET_AVX2 inline bool IsKnownGap(const unsigned char* at, const KnownGap& gap) {
    const __m128i differ = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), gap.bytes);
    return _mm_testz_si128(differ, gap.mask);
}

// Up to `lines` lines of the known shape from `line` (the text holds a
// block past them and there is room); stops at a line without the shape.
// Returns the lines decoded.
// kBody and kGap, when not 0, fix the shape at compile time (for the usual
// 76-column lines with a two-byte break): the loops then unroll and keep
// fewer values in registers, which makes the 32-bit build some 7% faster
// on them.
template <bool kLarge, size_t kBody = 0, size_t kGap = 0>
KVZ_TARGET_AVX2 __attribute__((always_inline)) inline size_t DecodeKnownLines(const unsigned char* line, size_t lines,
                                                                              size_t bodyGiven, size_t gapGiven,
                                                                              const KnownGap& knownGap,
                                                                              unsigned char* w) {
    const size_t body = kBody != 0 ? kBody : bodyGiven;
    const size_t gap = kBody != 0 ? kGap : gapGiven;
    const size_t bodyBytes = body / 4 * 3;
    const size_t period = body + gap;
    const size_t wanted = lines;
    // Bodies that end a little past a whole block (the usual 76 characters
    // end 12 past two): two lines at a time, the last 16 characters of both
    // decoded in one vector, a lane each, rather than a block each.
    const size_t fullBlocks = body / kBlock;
    if (const size_t rest = body % kBlock; rest > 0 && rest <= 16) {
        for (; lines >= 2; lines -= 2) {
            const unsigned char* second = line + period;
            // Three lines of cache: two lines of the usual 78 bytes. The
            // 32-bit build measured slower with them (5.7 against 6.5 GB/s
            // at 64 MiB), so it leaves them out.
            if constexpr (kLarge && sizeof(void*) == 8) {
                PrefetchAhead(line);
                PrefetchAhead(line + 64);
                PrefetchAhead(line + 128);
            }
            const bool sameGaps = IsKnownGap(line + body, knownGap) && IsKnownGap(second + body, knownGap);
            __m256i outside = _mm256_setzero_si256();
            for (size_t k = 0; k < fullBlocks; ++k) {
                const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + k * kBlock));
                outside = _mm256_or_si256(outside, OutsideAlphabet(chars));
                StoreDecoded(w + k * 24, chars);
            }
            const __m256i ends = LoadLanes(line + body - 16, second + body - 16);
            outside = _mm256_or_si256(outside, OutsideAlphabet(ends));
            const __m256i endBytes = DecodedLanes(ends);
            // The first line's last twelve bytes go before the second line's
            // stores, which overwrite the four spare ones.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + bodyBytes - 12), _mm256_castsi256_si128(endBytes));
            for (size_t k = 0; k < fullBlocks; ++k) {
                const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + k * kBlock));
                outside = _mm256_or_si256(outside, OutsideAlphabet(chars));
                StoreDecoded(w + bodyBytes + k * 24, chars);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 2 * bodyBytes - 12), _mm256_extracti128_si256(endBytes, 1));
            // Either line without the shape: the single lines below take
            // the first one again and stop where the shape ends.
            if (!_mm256_testz_si256(outside, outside) || !sameGaps) break;
            w += 2 * bodyBytes;
            line += 2 * period;
        }
    }
    for (; lines > 0; --lines) {
        const bool sameGap = IsKnownGap(line + body, knownGap);
        if (!DecodeLineBody(line, 0, body, w) || !sameGap) break;
        w += bodyBytes;
        line += period;
    }
    return wanted - lines;
}

// Lines of the known shape from s while the text holds a block past them
// and there is room; stops at a line without the shape. Moves s and o past
// the lines decoded. An observed step decodes them in runs that end with
// the line that reaches the next checkpoint, which is then passed; sets
// *halted when that stopped the run.
template <bool kLarge, typename Checkpoints>
KVZ_TARGET_AVX2 inline void DecodeLineRun(const unsigned char* text, size_t length, size_t& s, size_t body, size_t gap,
                                          const KnownGap& knownGap, unsigned char* destination, size_t capacity,
                                          size_t& o, Checkpoints& checkpoints, bool* halted) {
    const size_t bodyBytes = body / 4 * 3;
    const size_t period = body + gap;
    // The most lines the text and the room allow, worked out first so that
    // the loop keeps few values (the 32-bit build has few registers).
    if (length - s < body + kBlock || capacity - o < bodyBytes + kBlock) return;
    size_t lines = (length - s - body - kBlock) / period + 1;
    if (const size_t byRoom = (capacity - o - bodyBytes - kBlock) / bodyBytes + 1; byRoom < lines) lines = byRoom;
    for (;;) {
        size_t run = lines;
        if constexpr (!std::is_same_v<Checkpoints, NoCheckpoints>) {
            // The lines that begin before the next checkpoint.
            const size_t byBound = (checkpoints.NextAfter(s) - s - 1) / period + 1;
            if (byBound < run) run = byBound;
        }
        const size_t done = body == 76 && gap == 2
                                ? DecodeKnownLines<kLarge, 76, 2>(text + s, run, body, gap, knownGap, destination + o)
                                : DecodeKnownLines<kLarge>(text + s, run, body, gap, knownGap, destination + o);
        s += done * period;
        o += done * bodyBytes;
        lines -= done;
        if constexpr (std::is_same_v<Checkpoints, NoCheckpoints>) {
            return;
        } else {
            if (done > 0 && checkpoints.PassGroups(s - gap - body, s - gap)) {
                *halted = true;
                return;
            }
            if (done < run || lines == 0) return;
        }
    }
}

// At i (a group boundary, nothing packed), where clean text has just ended
// (text[cleanFrom, i) is all alphabet and decoded, cleanFrom a group
// boundary): finds the line shape and decodes lines while it holds. Returns
// the new position (a group boundary, or just after a gap) and adds to *out.
// Sets *halted when a checkpoint stopped the run.
template <bool kLarge, typename Checkpoints>
KVZ_TARGET_AVX2 inline size_t DecodeLines(const unsigned char* text, size_t cleanFrom, size_t i, size_t length,
                                          unsigned char* destination, size_t capacity, size_t* out,
                                          Checkpoints& checkpoints, bool* halted) {
    const size_t gapStart = NextOfKind(text, i, length, false);
    if (((gapStart - i) & 3) != 0 || gapStart == length) return i;
    const size_t bodyStart = NextOfKind(text, gapStart, length, true);
    const size_t gap = bodyStart - gapStart;
    if (gap > kMaxGap || bodyStart == length) return i;
    for (size_t k = gapStart; k < bodyStart; ++k) {
        if (text[k] == '=') return i;
    }
    const size_t body = NextOfKind(text, bodyStart, length, false) - bodyStart;
    if ((body & 3) != 0 || body < kBlock || bodyStart + body == length) return i;
    const size_t bodyBytes = body / 4 * 3;

    // The end of the line clean text ran into.
    size_t o = *out;
    if (capacity - o < (gapStart - i) + kBlock) return i;
    if (gapStart - i >= kBlock) {
        DecodeBody(text, i, gapStart, destination + o);
    } else if (gapStart - cleanFrom >= kBlock) {
        // The last 32 characters before the gap, some decoded already.
        StoreDecoded(destination + o + (gapStart - i) / 4 * 3 - 24, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + gapStart - kBlock)));
    } else {
        for (size_t j = i; j < gapStart; j += 4, o += 3) DecodeScalarGroup(text + j, destination + o);
        o = *out;
    }
    o += (gapStart - i) / 4 * 3;
    if (checkpoints.Due(gapStart) && checkpoints.PassGroups(i, gapStart)) {
        *halted = true;
        return i;
    }
    size_t s = bodyStart;
    const uint32_t gapBits = (1u << gap) - 1;
    // Lines whose gap repeats the first one's bytes; any other gap ends the
    // loop and is judged by the rules (the general code).
    const KnownGap knownGap = MakeKnownGap(text + gapStart, gap);
    DecodeLineRun<kLarge>(text, length, s, body, gap, knownGap, destination, capacity, o, checkpoints, halted);
    if (*halted) return s;
    // The last line of the span: its gap checked in a block that ends with
    // the span.
    if (length - s >= body + gap && length - s < body + kBlock && capacity - o >= bodyBytes + kBlock) {
        const size_t load = length - kBlock;
        if (DecodeLine(text, s, body, load, gapBits << (s + body - load), destination + o)) {
            if (checkpoints.PassGroups(s, s + body)) {
                *halted = true;
                return s;
            }
            o += bodyBytes;
            s += body + gap;
        }
    }
    // The span ends inside a line's body (as observed runs cut it): the
    // whole groups of that piece, when it is all alphabet, so that only the
    // group crossing the end is left.
    if (const size_t piece = (length - s) / 4 * 4; piece >= kBlock && length - s < body &&
                                                   capacity - o >= piece / 4 * 3 + kBlock) {
        __m256i outside = OutsideAlphabet(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + s + piece - kBlock)));
        for (size_t j = s; s + piece - j >= kBlock; j += kBlock) {
            outside = _mm256_or_si256(outside, OutsideAlphabet(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + j))));
        }
        if (_mm256_testz_si256(outside, outside)) {
            DecodeBody(text, s, s + piece, destination + o);
            if (checkpoints.PassGroups(s, s + piece)) {
                *halted = true;
                return s;
            }
            o += piece / 4 * 3;
            s += piece;
        }
    }
    *out = o;
    return s;
}

// The alphabet characters of text[from, to).
KVZ_TARGET_AVX2 inline size_t CountAlphabet(const unsigned char* text, size_t from, size_t to) {
    size_t count = 0;
    for (; to - from >= kBlock; from += kBlock) {
        count += static_cast<size_t>(__builtin_popcount(AlphabetMask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + from)))));
    }
    for (; from < to; ++from) count += tables::kDecodeValue[text[from]] != tables::kOutside ? 1 : 0;
    return count;
}

// How many of `steps` steps of `stride` characters from `at` an observed
// run may take before it passes the next checkpoint: those that begin
// before it. A plain run takes them all.
template <typename Checkpoints>
inline size_t StepsBefore(Checkpoints& checkpoints, size_t at, size_t stride, size_t steps) {
    if constexpr (std::is_same_v<Checkpoints, NoCheckpoints>) {
        return steps;
    } else {
        const size_t byBound = (checkpoints.NextAfter(at) - at - 1) / stride + 1;
        return byBound < steps ? byBound : steps;
    }
}

// Clean text from i up to `end`: two blocks per step and one test for
// both; the first store's spare bytes are overwritten by the second. False
// when it stopped at a pair of blocks with a character outside the
// alphabet. The number of steps is worked out first, so that the loop
// keeps few values. An observed step runs to each checkpoint in turn and
// passes it there (*halted: that stopped the run).
template <typename Checkpoints>
KVZ_TARGET_AVX2 inline bool DecodeClean(const unsigned char* text, size_t end, size_t& i, unsigned char* destination,
                                        size_t capacity, size_t& out, Checkpoints& checkpoints, bool* halted) {
    constexpr size_t kStep = 2 * kBlock;
    constexpr size_t kRoom = 24 + kBlock;  // what the stores of one step reach
    if (end - i < kStep || capacity - out < kRoom) return true;
    size_t steps = (end - i) / kStep;
    if (const size_t byRoom = (capacity - out - kRoom) / 48 + 1; byRoom < steps) steps = byRoom;
    const unsigned char* t = text + i;
    unsigned char* o = destination + out;
    bool clean = true;
    for (;;) {
        const unsigned char* const from = t;
        const size_t run = StepsBefore(checkpoints, static_cast<size_t>(t - text), kStep, steps);
        size_t left = run;
        for (; left > 0; --left, t += kStep, o += 48) {
            const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
            const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + kBlock));
            const __m256i outside = _mm256_or_si256(OutsideAlphabet(c0), OutsideAlphabet(c1));
            if (!_mm256_testz_si256(outside, outside)) {
                clean = false;
                break;
            }
            StoreDecoded(o, c0);
            StoreDecoded(o + 24, c1);
        }
        steps -= run - left;
        if constexpr (!std::is_same_v<Checkpoints, NoCheckpoints>) {
            if (checkpoints.PassGroups(static_cast<size_t>(from - text), static_cast<size_t>(t - text))) {
                *halted = true;
                break;
            }
            if (clean && steps > 0) continue;
        }
        break;
    }
    i = static_cast<size_t>(t - text);
    out = static_cast<size_t>(o - destination);
    return clean;
}

// As DecodeClean, for output far larger than the caches: four blocks per
// step, their 96 bytes gathered into three 32-byte streaming stores to
// aligned addresses, so that the output is never read in. Single blocks
// with ordinary stores until the output is aligned, and for the rest.
template <typename Checkpoints>
KVZ_TARGET_AVX2 inline bool DecodeCleanStreaming(const unsigned char* text, size_t end, size_t& i,
                                                 unsigned char* destination, size_t capacity, size_t& out,
                                                 Checkpoints& checkpoints, bool* halted) {
    // Each block moves the output by 24 bytes, so four reach any multiple
    // of eight; other placements keep to ordinary stores.
    const size_t headFrom = i;
    bool headClean = true;
    for (int k = 0; k < 4 && (reinterpret_cast<uintptr_t>(destination + out) & 31) != 0; ++k) {
        if (end - i < kBlock || capacity - out < kBlock) break;
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i outside = OutsideAlphabet(chars);
        if (!_mm256_testz_si256(outside, outside)) {
            headClean = false;
            break;
        }
        StoreDecoded(destination + out, chars);
        i += kBlock;
        out += 24;
    }
    if (checkpoints.PassGroups(headFrom, i)) {
        *halted = true;
        return true;
    }
    if (!headClean) return false;
    if ((reinterpret_cast<uintptr_t>(destination + out) & 31) == 0 && end - i >= 4 * kBlock && capacity - out >= 96) {
        // Dwords of the four blocks' lanes (three of each lane) in output
        // order, spread over the three stores.
        const __m256i first = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 1);
        const __m256i second = _mm256_setr_epi32(2, 4, 5, 6, 0, 1, 2, 4);
        const __m256i third = _mm256_setr_epi32(5, 6, 0, 1, 2, 4, 5, 6);
        size_t steps = (end - i) / (4 * kBlock);
        if (const size_t byRoom = (capacity - out) / 96; byRoom < steps) steps = byRoom;
        for (;;) {
            const size_t from = i;
            const size_t run = StepsBefore(checkpoints, i, 4 * kBlock, steps);
            size_t left = run;
            for (; left > 0; --left, i += 4 * kBlock, out += 96) {
                PrefetchAhead(text + i);
                PrefetchAhead(text + i + 64);
                const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
                const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + kBlock));
                const __m256i c2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 2 * kBlock));
                const __m256i c3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 3 * kBlock));
                const __m256i outside = _mm256_or_si256(_mm256_or_si256(OutsideAlphabet(c0), OutsideAlphabet(c1)),
                                                        _mm256_or_si256(OutsideAlphabet(c2), OutsideAlphabet(c3)));
                if (!_mm256_testz_si256(outside, outside)) break;
                const __m256i l0 = DecodedLanes(c0);
                const __m256i l1 = DecodedLanes(c1);
                const __m256i l2 = DecodedLanes(c2);
                const __m256i l3 = DecodedLanes(c3);
                auto* o = reinterpret_cast<__m256i*>(destination + out);
                _mm256_stream_si256(o, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(l0, first),
                                                          _mm256_permutevar8x32_epi32(l1, first), 0xC0));
                _mm256_stream_si256(o + 1, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(l1, second),
                                                              _mm256_permutevar8x32_epi32(l2, second), 0xF0));
                _mm256_stream_si256(o + 2, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(l2, third),
                                                              _mm256_permutevar8x32_epi32(l3, third), 0xFC));
            }
            steps -= run - left;
            if (checkpoints.PassGroups(from, i)) {
                *halted = true;
                return true;
            }
            // A step with a character outside the alphabet, or no steps left:
            // the ordinary loop finds out which.
            if (left > 0 || steps == 0) break;
        }
    }
    return DecodeClean(text, end, i, destination, capacity, out, checkpoints, halted);
}

template <bool kStreaming, typename Checkpoints>
KVZ_TARGET_AVX2 inline bool DecodeCleanRun(const unsigned char* text, size_t end, size_t& i, unsigned char* destination,
                                           size_t capacity, size_t& out, Checkpoints& checkpoints, bool* halted) {
    if constexpr (kStreaming) {
        return DecodeCleanStreaming(text, end, i, destination, capacity, out, checkpoints, halted);
    } else {
        return DecodeClean(text, end, i, destination, capacity, out, checkpoints, halted);
    }
}

// Observed steps pass the checkpoints among the blocks scanned one by one
// only now and then (before clean text, once the block loop has gone past
// one, at the end), so that the block loop itself is the plain one.
template <typename Checkpoints>
KVZ_TARGET_AVX2 inline bool PassScannedBlocks(Checkpoints& checkpoints, const unsigned char* text, size_t at, size_t open) {
    return checkpoints.PassScanned(
        at, open, [text](size_t from, size_t to) { return CountAlphabet(text, from, to); },
        [text](size_t index) { return tables::kDecodeValue[text[index]] != tables::kOutside; });
}

enum class ScanEnd {
    kOpen,           // nothing is pending (clean text may follow), or less than a block is left
    kStopped,        // at a "=" or for want of room: the tail decides
    kCheckpointDue,  // the last step went past a place where a checkpoint may fall
};

// Decodes the packed characters a block at a time while there is room, and
// moves the rest to the front. False when a block or more is left.
KVZ_TARGET_AVX2 inline bool FlushPacked(unsigned char* packed, size_t& pending, unsigned char* destination,
                                        size_t capacity, size_t& out) {
    // The blocks are counted first: a block takes 32 bytes of room and
    // leaves 24 written, so room for the k-th block is room - 24k >= 32.
    const size_t room = capacity - out;
    size_t blocks = pending / kBlock;
    if (room < kBlock) {
        blocks = 0;
    } else if (const size_t fit = (room - kBlock) / 24 + 1; fit < blocks) {
        blocks = fit;
    }
    unsigned char* o = destination + out;
    for (size_t k = 0; k < blocks; ++k, o += 24) {
        StoreDecoded(o, _mm256_load_si256(reinterpret_cast<const __m256i*>(packed + k * kBlock)));
    }
    const size_t done = blocks * kBlock;
    out += blocks * 24;
    // As a rule fewer than a block's characters are left, and one block
    // moves them (the buffer holds a block past any count).
    if (pending - done <= kBlock) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(packed),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + done)));
    } else {
        std::memmove(packed, packed + done, pending - done);
    }
    pending -= done;
    return pending < kBlock;
}

// Blocks from i, at least one: alphabet characters appended to packed +
// pending (and decoded a buffer at a time) or, while nothing is pending, a
// block of the alphabet decoded at once. Goes on while something is pending
// and a block is left. Kept out of line so that its registers
// are its own: the clean and line loops around it need others.
template <typename Checkpoints>
KVZ_TARGET_AVX2 __attribute__((noinline)) ScanEnd ScanBlocks(const unsigned char* text, size_t length, size_t& at,
                                                            unsigned char* packed, size_t& pendingCount,
                                                            unsigned char* destination, size_t capacity,
                                                            size_t& written, Checkpoints& checkpoints) {
    constexpr bool kObserved = !std::is_same_v<Checkpoints, NoCheckpoints>;
    size_t i = at;
    size_t pending = pendingCount;
    size_t out = written;
    // With nothing pending (only on entry: the loop below goes on while
    // something is), a block of the alphabet is decoded at once. Kept out of
    // the loop, so that the loop's registers are not spent on its constants.
    if (pending == 0) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        if (AlphabetMask(chars) == 0xFFFFFFFFu) {
            if (capacity - out < kBlock) return ScanEnd::kStopped;
            StoreDecoded(destination + out, chars);
            at = i + kBlock;
            written = out + 24;
            return ScanEnd::kOpen;
        }
    }
    // The loop keeps a pointer and its bound rather than text, i and
    // length: the 32-bit build has few registers to spare.
    const unsigned char* p = text + i;
    const unsigned char* const last = text + (length - kBlock);  // the last place a block may begin
    // An observed step also ends the loop once a step has gone past the
    // next place where a checkpoint may fall, which costs the loop no test
    // of its own: the caller passes it, counting the characters of that
    // step alone to find the group count there.
    size_t stopIndex = length - kBlock;
    if constexpr (kObserved) {
        if (const size_t due = checkpoints.Next(); due - 1 < stopIndex) stopIndex = due - 1;
    }
    const unsigned char* const stop = text + stopIndex;
    ScanEnd end = ScanEnd::kOpen;
    // A block all of the alphabet is packed like any other (the tables keep
    // all eight bytes of a full mask): in text with garbage at random places
    // such blocks are rare, and a branch for them would be mispredicted
    // each time.
    do {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i classes = OutsideAlphabet(chars);
        // Two blocks at a time where two are left, with one test for "="
        // and one for the flush.
        bool pair = false;
        if (p + kBlock <= last) {
            const __m256i chars2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kBlock));
            const __m256i classes2 = OutsideAlphabet(chars2);
            if (_mm256_movemask_epi8(_mm256_or_si256(classes, classes2)) == 0) {  // kPadBit: a "="
                pending = PackAlphabet(chars, AlphabetOfClasses(classes), packed, pending);
                pending = PackAlphabet(chars2, AlphabetOfClasses(classes2), packed, pending);
                p += 2 * kBlock;
                pair = true;
            }
        }
        if (!pair) {
            if (_mm256_movemask_epi8(classes) != 0) {  // kPadBit: a "="
                end = ScanEnd::kStopped;
                break;
            }
            pending = PackAlphabet(chars, AlphabetOfClasses(classes), packed, pending);
            p += kBlock;
        }
        if (pending >= kPackedFlush && !FlushPacked(packed, pending, destination, capacity, out)) {
            end = ScanEnd::kStopped;
            break;
        }
    } while (pending != 0 && p <= stop);
    if constexpr (kObserved) {
        if (end == ScanEnd::kOpen && checkpoints.Due(static_cast<size_t>(p - text))) end = ScanEnd::kCheckpointDue;
    }
    at = static_cast<size_t>(p - text);
    pendingCount = pending;
    written = out;
    return end;
}

// The decoder behind both entry points; an observed step passes its
// checkpoints on the way and leaves the last characters to the driver.
template <bool kStreaming, typename Checkpoints>
KVZ_TARGET_AVX2 inline DecodeStep DecodeText(const unsigned char* text, size_t length, unsigned char* destination,
                                             size_t capacity, Checkpoints& checkpoints) {
    constexpr bool kObserved = !std::is_same_v<Checkpoints, NoCheckpoints>;
    constexpr DecodeStep kHalted{0, 0, true};
    alignas(32) unsigned char packed[kPackedFlush + 4 * kBlock];
    size_t pending = 0;
    size_t i = 0;
    size_t out = 0;
    bool stopped = false;  // at a "=" or for want of room: the tail decides
    int lineAttempts = 4;  // looks for a line shape when clean text ends
    const __m256i pad = _mm256_set1_epi8('=');
    const auto passScanned = [&](size_t at, size_t open) { return PassScannedBlocks(checkpoints, text, at, open); };
    while (length - i >= kBlock) {
        if (pending == 0) {
            if constexpr (kObserved) {
                if (passScanned(i, 0)) return kHalted;
            }
            const size_t cleanFrom = i;
            bool halted = false;
            DecodeCleanRun<kStreaming>(text, length, i, destination, capacity, out, checkpoints, &halted);
            if (kObserved && halted) return kHalted;
            if (lineAttempts > 0 && length - i >= kBlock) {
                --lineAttempts;
                i = DecodeLines<kStreaming>(text, cleanFrom, i, length, destination, capacity, &out, checkpoints, &halted);
                if (halted) return kHalted;
            }
            if (length - i < kBlock) break;
        }
        const ScanEnd end = ScanBlocks(text, length, i, packed, pending, destination, capacity, out, checkpoints);
        if (end == ScanEnd::kCheckpointDue) {
            if (passScanned(i, pending)) return kHalted;
        } else if (end == ScanEnd::kStopped) {
            stopped = true;
            break;
        }
    }
    if constexpr (kObserved) {
        if (passScanned(i, pending)) return kHalted;
    }
    // The last characters of the span: one more block that ends with it,
    // keeping only what the loop has not seen. An observed step leaves them
    // to the driver, which meets the checkpoints among them.
    if (!kObserved && !stopped && i < length && length >= kBlock) {
        const size_t seen = kBlock - (length - i);
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + length - kBlock));
        const uint32_t fresh = ~((1u << seen) - 1u);
        if ((static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chars, pad))) & fresh) == 0) {
            pending = PackAlphabet(chars, AlphabetMask(chars) & fresh, packed, pending);
            i = length;
        }
    }
    size_t done = 0;
    for (; pending - done >= kBlock && capacity - out >= kBlock; done += kBlock, out += 24) {
        const __m256i block = _mm256_load_si256(reinterpret_cast<const __m256i*>(packed + done));
        StoreDecoded(destination + out, block);
    }
    // The last whole groups: one more block when there is room for its
    // store, else one by one. The block's characters past those groups are
    // cleared first, so that nothing is read that was never written; their
    // bytes land past the count written, inside the room given, like the
    // spare bytes of every block store.
    if (const size_t last = (pending - done) / 4 * 4; last >= 8 && capacity - out >= kBlock) {
        std::memset(packed + pending, 0, done + kBlock - pending);
        const __m256i block = _mm256_load_si256(reinterpret_cast<const __m256i*>(packed + done));
        StoreDecoded(destination + out, block);
        done += last;
        out += last / 4 * 3;
    }
    for (; pending - done >= 4 && capacity - out >= 3; done += 4, out += 3) DecodeScalarGroup(packed + done, destination + out);
    const size_t end = out == 0 ? 0 : EndOfDecodedGroups(text, i, pending - done);
    // Whole span seen and fewer than four characters left: nothing more to do.
    if (kObserved || (!stopped && i == length && pending - done < 4)) return {end, out};
    const DecodeStep tail = kSsse3Kernels.decodeGroups(text + end, length - end, destination + out, capacity - out);
    return {end + tail.consumed, out + tail.written};
}

KVZ_TARGET_AVX2 KVZ_ALIGN_STACK DecodeStep Avx2DecodeGroups(const unsigned char* text, size_t length,
                                                            unsigned char* destination, size_t capacity) noexcept {
    NoCheckpoints none;
    return DecodeText<false>(text, length, destination, capacity, none);
}

KVZ_TARGET_AVX2 KVZ_ALIGN_STACK DecodeStep Avx2DecodeObserved(const unsigned char* text, size_t length,
                                                              unsigned char* destination, size_t capacity,
                                                              const StepCheckpoints& checkpoints) noexcept {
    CheckpointCursor cursor(checkpoints, length);
    return DecodeText<false>(text, length, destination, capacity, cursor);
}

KVZ_TARGET_AVX2 KVZ_ALIGN_STACK DecodeStep Avx2DecodeGroupsStreaming(const unsigned char* text, size_t length,
                                                                     unsigned char* destination,
                                                                     size_t capacity) noexcept {
    NoCheckpoints none;
    return DecodeText<true>(text, length, destination, capacity, none);
}

KVZ_TARGET_AVX2 KVZ_ALIGN_STACK DecodeStep Avx2DecodeObservedStreaming(const unsigned char* text, size_t length,
                                                                       unsigned char* destination, size_t capacity,
                                                                       const StepCheckpoints& checkpoints) noexcept {
    CheckpointCursor cursor(checkpoints, length);
    return DecodeText<true>(text, length, destination, capacity, cursor);
}

const KernelSet kAvx2StreamingKernels = {"avx2-streaming",
                                         Avx2EncodeGroupsStreaming,
                                         Avx2EncodeLines,
                                         Avx2DecodeGroupsStreaming,
                                         nullptr,
                                         Avx2DecodeObservedStreaming,
                                         Avx2EncodeLinesObserved};

}  // namespace

const KernelSet kAvx2Kernels = {"avx2",           Avx2EncodeGroups,        Avx2EncodeLines,        Avx2DecodeGroups,
                                &kAvx2StreamingKernels, Avx2DecodeObserved, Avx2EncodeLinesObserved};

}  // namespace kvz::kernels

#endif
