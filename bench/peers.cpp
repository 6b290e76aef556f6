/*
 * Puts up to three Base64 libraries, chosen by build switches, behind one pair of function
 * signatures, so that a benchmark can walk them as a table. The wrappers adapt types and, for modp
 * and OpenSSL, turn a decoding error into a count of 0. With every switch off the table is empty.
 */
#include "bench/peers.h"

#if KVZ_BENCH_MODP
#include <modp_b64.h>
#endif
#if KVZ_BENCH_OPENSSL
#include <openssl/evp.h>
#endif
#if KVZ_BENCH_GLIB
#include <glib.h>
#endif

namespace kvz::bench {
namespace {

#if KVZ_BENCH_MODP
size_t ModpEncode(const unsigned char* in, size_t n, unsigned char* out) {
    return modp_b64_encode(reinterpret_cast<char*>(out), reinterpret_cast<const char*>(in), n);
}
size_t ModpDecode(const unsigned char* text, size_t n, unsigned char* out) {
    const size_t count = modp_b64_decode(reinterpret_cast<char*>(out), reinterpret_cast<const char*>(text), n);
    return count == static_cast<size_t>(-1) ? 0 : count;
}
#endif

#if KVZ_BENCH_OPENSSL
// EVP_EncodeBlock/EVP_DecodeBlock take an int length; the workloads fit.
size_t OpensslEncode(const unsigned char* in, size_t n, unsigned char* out) {
    return static_cast<size_t>(EVP_EncodeBlock(out, in, static_cast<int>(n)));
}
size_t OpensslDecode(const unsigned char* text, size_t n, unsigned char* out) {
    const int count = EVP_DecodeBlock(out, text, static_cast<int>(n));
    if (count < 0) return 0;
    // EVP_DecodeBlock counts the bytes the padding stands for.
    size_t pads = 0;
    // "QQ==" decodes to a count of 3 with two pads, so 1 byte is real. The test of k keeps an
    // empty text from being read.
    for (size_t k = n; k > 0 && text[k - 1] == '=' && pads < 2; --k) ++pads;
    return static_cast<size_t>(count) - pads;
}
#endif

#if KVZ_BENCH_GLIB
// The step functions write into the caller's buffer, so no allocation is
// measured.
size_t GlibEncode(const unsigned char* in, size_t n, unsigned char* out) {
    // Both carry leftover input from the step to the close call and must start at 0.
    gint state = 0;
    gint save = 0;
    gsize count = g_base64_encode_step(in, n, FALSE, reinterpret_cast<gchar*>(out), &state, &save);
    // The step holds back an incomplete group; close writes it with its padding right after the
    // text so far.
    count += g_base64_encode_close(FALSE, reinterpret_cast<gchar*>(out) + count, &state, &save);
    return count;
}
size_t GlibDecode(const unsigned char* text, size_t n, unsigned char* out) {
    gint state = 0;
    guint save = 0;
    return g_base64_decode_step(reinterpret_cast<const gchar*>(text), n, out, &state, &save);
}
#endif

}  // namespace

// Built on the first call and kept for the rest of the program, so the reference stays valid.
const std::vector<Peer>& Peers() {
    static const std::vector<Peer> peers = {
#if KVZ_BENCH_MODP
        {"modp", ModpEncode, ModpDecode, false},
#endif
#if KVZ_BENCH_OPENSSL
        {"openssl", OpensslEncode, OpensslDecode, false},
#endif
#if KVZ_BENCH_GLIB
        {"glib", GlibEncode, GlibDecode, true},
#endif
    };
    return peers;
}

}  // namespace kvz::bench
