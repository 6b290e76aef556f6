// Test data for the codec and the plug-in: random or deterministic bytes,
// garbled Base64 text, lines and break strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace harness {

// Random test data.
std::string RandomBytes(std::mt19937& rng, size_t n);
// Random bytes that are the same for the same seed.
std::string TestBytes(size_t count, uint32_t seed = 1);
// Base64 text sprinkled with characters outside the alphabet: CR LF, spaces,
// punctuation, "-", "_", bytes 0x80-0xFF, NUL and, when `withPads`, "=" at
// random places.
std::string RandomGarbledText(std::mt19937& rng, size_t n, bool withPads);
// `text` cut into lines of lineLength characters, each followed by lineBreak
// (the last one too).
std::string BreakIntoLines(std::string_view text, size_t lineLength, std::string_view lineBreak);
// A break string of 1..maxLength characters outside the alphabet, possibly
// holding "=" (which only ever stands where a group begins).
std::string RandomBreakString(std::mt19937& rng, size_t maxLength);
// Whether any byte of `bytes` is an alphabet character.
bool HasAlphabetByte(std::string_view bytes);

}  // namespace harness
