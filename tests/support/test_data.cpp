/*
 * Builds codec test inputs from a Mersenne Twister generator. Functions that take `rng` advance
 * the caller's generator, so their results depend on the order of calls, while TestBytes seeds its
 * own. Garbled text and break strings draw their noise from one helper that never yields "=", and
 * add that character themselves.
 */
#include "tests/support/test_data.h"

#include "tests/reference/reference_codec.h"

namespace harness {
namespace {

// Bytes outside the alphabet other than "=".
constexpr std::string_view kGarbage = "\r\n\t -_.:;!?*~#$%&()[]{}<>@^`|\"'\\,";

// A quarter of the results are high bytes, a quarter control bytes including NUL, and half come
// from kGarbage.
char RandomGarbageByte(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 3);
    switch (pick(rng)) {
        case 0:
            return static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
        case 1:
            return static_cast<char>(std::uniform_int_distribution<int>(0x00, 0x1F)(rng));
        default:
            return kGarbage[std::uniform_int_distribution<size_t>(0, kGarbage.size() - 1)(rng)];
    }
}

}  // namespace

std::string RandomBytes(std::mt19937& rng, size_t n) {
    // Drawn as int because the standard does not allow character types in this distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(rng));
    return bytes;
}

std::string TestBytes(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    return RandomBytes(rng, count);
}

std::string RandomGarbledText(std::mt19937& rng, size_t n, bool withPads) {
    const std::string_view alphabet = reference::kAlphabet;
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
    // Mostly alphabet characters, so that long runs of whole groups occur.
    const int garbageShare = std::uniform_int_distribution<int>(1, 30)(rng);
    std::string text(n, '\0');
    for (char& c : text) {
        // One roll decides the kind of character. With pads and a garbageShare of 10, roll 0 gives
        // "=", 1 to 9 garbage and 10 to 99 a letter; without pads, roll 0 is garbage too.
        const int roll = percent(rng);
        if (withPads && roll == 0) {
            c = '=';
        } else if (roll < garbageShare) {
            c = RandomGarbageByte(rng);
        } else {
            c = alphabet[letter(rng)];
        }
    }
    return text;
}

std::string BreakIntoLines(std::string_view text, size_t lineLength, std::string_view lineBreak) {
    std::string out;
    // lineLength must be above zero or `start` would not advance. Ten characters at length 4 give
    // lines of 4, 4 and 2; empty text gives no line and no break.
    for (size_t start = 0; start < text.size(); start += lineLength) {
        out += text.substr(start, lineLength);
        out += lineBreak;
    }
    return out;
}

std::string RandomBreakString(std::mt19937& rng, size_t maxLength) {
    // maxLength must be at least 1, the lower bound of the distribution.
    std::string text(std::uniform_int_distribution<size_t>(1, maxLength)(rng), '\0');
    std::uniform_int_distribution<int> percent(0, 99);
    for (char& c : text) c = percent(rng) < 5 ? '=' : RandomGarbageByte(rng);
    return text;
}

bool HasAlphabetByte(std::string_view bytes) {
    return bytes.find_first_of(reference::kAlphabet) != std::string_view::npos;
}

}  // namespace harness
