/*
 * Computes the size of an encode's Base64 text and of its scratch buffer, then bisects over both
 * formulas for the largest input that keeps each within kHostStringLimit.
 */
#include "host_limits.h"

namespace kvzhost {

long long EncodedSize(long long n, int32_t p, long long b) noexcept {
    const long long groups = (n + 2) / 3;
    long long size = 4 * groups;
    // A full last line gets its break too: n = 57, p = 76, b = 2 is 19 groups, one break, 78
    // bytes.
    if (p > 0 && b > 0) size += b * (groups / ((static_cast<long long>(p) + 3) / 4));
    return size;
}

long long EncodeWorkingBuffer(long long n, long long b) noexcept {
    return static_cast<long long>(static_cast<double>(n / 50) * static_cast<double>(b) +
                                  static_cast<double>(n) * 1.5 + 200.0);
}

long long MaxEncodableInput(int32_t p, long long b) noexcept {
    // Both sizes grow with n: find the last n that fits by bisection.
    long long fits = 0;
    long long tooLarge = kHostStringLimit + 1;
    while (tooLarge - fits > 1) {
        const long long middle = fits + (tooLarge - fits) / 2;
        const bool fit = EncodedSize(middle, p, b) <= kHostStringLimit && EncodeWorkingBuffer(middle, b) <= kHostStringLimit;
        (fit ? fits : tooLarge) = middle;
    }
    return fits;
}

}  // namespace kvzhost
