// CRC-32 by carry-less multiplication: the data is folded into 128-bit lanes, one lane into
// the next, and the last lane is reduced to 32 bits with a Barrett reduction.
//
// The mathematics. With P the CRC polynomial (degree 32) and M the message, the CRC register
// after M is M * x^32 mod P once the starting value has been XORed into the first 32 bits of
// M. Only the remainder mod P matters, so any part of M can be replaced by something that is
// equal mod P: a 128-bit block A followed by D more bits contributes A * x^D, and with A split
// into its first half H and second half L (A = H * x^64 + L)
//     A * x^D = H * (x^(D+64) mod P) + L * (x^D mod P)   (mod P),
// two products of a 64-bit half with a 32-bit constant, each shorter than 128 bits: XORed into
// the block D bits further on, they take A's place. That is a fold by D bits.
//
// The bit order. This CRC is bit-reflected: bit 0 of the first byte is the highest power of x.
// A 64-bit half loaded from memory holds its polynomial with bit i the coefficient of
// x^(63 - i). A constant K of degree < 32 is stored reflected and shifted left by one, so that
// bit j is the coefficient of x^(32 - j) (33 bits, bit 0 always clear for K mod P). A carry-less
// product of the two then has bit k the coefficient of x^(95 - k): read as a 128-bit block
// (bit k the coefficient of x^(127 - k)) it is x^32 * half * K. So the constant that folds a
// half of weight x^w across D bits is x^(w + D - 32) mod P: x^(D+32) for H, x^(D-32) for L.

#include "zip/crc32_variants.h"

#if KISTEL_CRC32_CLMUL

#include <immintrin.h>

namespace kistel {

namespace {

constexpr std::uint32_t reflected_polynomial = 0xEDB88320u;

// x^n mod P, bit-reflected (bit 31 holds x^0): start from 1 and multiply by x n times. In the
// reflected order a multiplication by x is a shift right; an x^32 shifted out is replaced by
// its remainder P - x^32, which is the reflected polynomial.
constexpr std::uint32_t x_pow_mod_p(unsigned n) {
    std::uint32_t value = 0x80000000u;
    for (unsigned i = 0; i < n; ++i) {
        value = (value & 1u) ? (value >> 1) ^ reflected_polynomial : value >> 1;
    }
    return value;
}

// x^n mod P in the multiplier form described above: reflected, shifted left by one.
constexpr std::uint64_t x_pow_constant(unsigned n) {
    return std::uint64_t{x_pow_mod_p(n)} << 1;
}

constexpr std::uint32_t reverse_bits(std::uint32_t value) {
    std::uint32_t reversed = 0;
    for (int bit = 0; bit < 32; ++bit) reversed |= ((value >> bit) & 1u) << (31 - bit);
    return reversed;
}

// floor(x^64 / P), degree 32, in the multiplier form (bit j the coefficient of x^(32 - j)).
// Long division in the ordinary order (bit d the coefficient of x^d), where P is
// x^32 + reverse_bits(reflected_polynomial). Its first step, x^64 - x^32 * P, is done by hand
// so that the remainder fits 64 bits.
constexpr std::uint64_t barrett_quotient() {
    const std::uint64_t p = (std::uint64_t{1} << 32) | reverse_bits(reflected_polynomial);
    std::uint64_t quotient = std::uint64_t{1} << 32;
    std::uint64_t remainder = (p & 0xFFFFFFFFu) << 32;
    for (int d = 63; d >= 32; --d) {
        if ((remainder >> d) & 1u) {
            quotient |= std::uint64_t{1} << (d - 32);
            remainder ^= p << (d - 32);
        }
    }
    std::uint64_t reflected = 0;
    for (int d = 0; d <= 32; ++d) reflected |= ((quotient >> d) & 1u) << (32 - d);
    return reflected;
}

// P itself in the multiplier form: x^32 is bit 0, x^0 bit 32.
constexpr std::uint64_t polynomial_constant = (std::uint64_t{reflected_polynomial} << 1) | 1u;
constexpr std::uint64_t barrett_mu = barrett_quotient();

struct FoldConstants {
    std::uint64_t first_half;   // multiplies the block's first 8 bytes
    std::uint64_t second_half;  // multiplies its last 8 bytes
};

// Moves a 128-bit block `bits` bits further on.
constexpr FoldConstants fold_by(unsigned bits) {
    return {x_pow_constant(bits + 32), x_pow_constant(bits - 32)};
}

constexpr FoldConstants fold_128 = fold_by(128);
constexpr FoldConstants fold_256 = fold_by(256);
constexpr FoldConstants fold_384 = fold_by(384);
constexpr FoldConstants fold_512 = fold_by(512);
constexpr FoldConstants fold_1024 = fold_by(1024);
constexpr FoldConstants fold_2048 = fold_by(2048);

// The final reduction as steps of the same kind: x^96 takes the first half of the last block
// (which holds x^127 ... x^64 of it) down to 96 bits, x^64 the top 32 of those down to 64.
constexpr std::uint64_t reduce_96 = x_pow_constant(96);
constexpr std::uint64_t reduce_64 = x_pow_constant(64);

// Spot checks of the helpers above: x^31 is the lowest bit, x^32 mod P is P - x^32, and the
// quotient of x^64 by P has degree exactly 32 (bit 0 set, nothing above bit 32).
static_assert(x_pow_mod_p(0) == 0x80000000u && x_pow_mod_p(31) == 1u);
static_assert(x_pow_mod_p(32) == reflected_polynomial);
static_assert((barrett_mu & 1u) == 1u && barrett_mu < (std::uint64_t{1} << 33));

#define KISTEL_TARGET_CLMUL __attribute__((target("pclmul,sse4.1")))
#define KISTEL_TARGET_AVX2_CLMUL __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))
#define KISTEL_TARGET_AVX512_CLMUL __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

KISTEL_TARGET_CLMUL inline __m128i constants_128(FoldConstants fold) {
    return _mm_set_epi64x(static_cast<long long>(fold.second_half),
                          static_cast<long long>(fold.first_half));
}

KISTEL_TARGET_CLMUL inline __m128i load_128(const unsigned char* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// block moved across the fold's distance, XORed into the block that lies there.
KISTEL_TARGET_CLMUL inline __m128i fold_into(__m128i block, __m128i target, __m128i constants) {
    const __m128i first = _mm_clmulepi64_si128(block, constants, 0x00);
    const __m128i second = _mm_clmulepi64_si128(block, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(first, second), target);
}

// The CRC register of everything folded into block: block * x^32 mod P.
KISTEL_TARGET_CLMUL std::uint32_t reduce(__m128i block) {
    const __m128i low_32 = _mm_set_epi32(0, 0, 0, -1);
    // block * x^32 = H * x^96 + L * x^32: afterwards bit k holds x^(95 - k).
    const __m128i reducers =
        _mm_set_epi64x(static_cast<long long>(reduce_64), static_cast<long long>(reduce_96));
    const __m128i bits_96 =
        _mm_xor_si128(_mm_clmulepi64_si128(block, reducers, 0x00), _mm_srli_si128(block, 8));
    // The top 32 bits (bits 0..31) times x^64 mod P: afterwards bit k holds x^(63 - k).
    const __m128i bits_64 =
        _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(bits_96, low_32), reducers, 0x10),
                      _mm_srli_si128(bits_96, 4));
    // Barrett, with W those 64 bits and mu = floor(x^64 / P): for polynomials the quotient
    // q = floor(floor(W / x^32) * mu / x^32) is exact, and W - q * P, the remainder, is left
    // in the low 32 coefficients (bits 32..63).
    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(polynomial_constant),
                                           static_cast<long long>(barrett_mu));
    const __m128i t1 = _mm_clmulepi64_si128(_mm_and_si128(bits_64, low_32), barrett, 0x00);
    const __m128i t2 = _mm_clmulepi64_si128(_mm_and_si128(t1, low_32), barrett, 0x10);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(bits_64, t2), 1));
}

// Folds the remaining whole 16-byte blocks into block, reduces it and runs the last few bytes
// through the tables.
KISTEL_TARGET_CLMUL std::uint32_t finish_128(__m128i block, const unsigned char* bytes,
                                             std::size_t length) {
    const __m128i by_128 = constants_128(fold_128);
    for (; length >= 16; bytes += 16, length -= 16) {
        block = fold_into(block, load_128(bytes), by_128);
    }
    return crc32_update_slicing16(reduce(block), bytes, length);
}

}  // namespace

KISTEL_TARGET_CLMUL std::uint32_t crc32_update_pclmul(std::uint32_t running, const void* data,
                                                      std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (length < 64) return crc32_update_slicing16(running, bytes, length);

    __m128i x0 = _mm_xor_si128(load_128(bytes), _mm_cvtsi32_si128(static_cast<int>(running)));
    __m128i x1 = load_128(bytes + 16);
    __m128i x2 = load_128(bytes + 32);
    __m128i x3 = load_128(bytes + 48);
    bytes += 64;
    length -= 64;

    const __m128i by_512 = constants_128(fold_512);
    for (; length >= 64; bytes += 64, length -= 64) {
        x0 = fold_into(x0, load_128(bytes), by_512);
        x1 = fold_into(x1, load_128(bytes + 16), by_512);
        x2 = fold_into(x2, load_128(bytes + 32), by_512);
        x3 = fold_into(x3, load_128(bytes + 48), by_512);
    }

    // The four lanes into the last one, each across its own distance.
    __m128i block = fold_into(x0, x3, constants_128(fold_384));
    block = fold_into(x1, block, constants_128(fold_256));
    block = fold_into(x2, block, constants_128(fold_128));
    return finish_128(block, bytes, length);
}

#if KISTEL_CRC32_WIDE_CLMUL

// GCC 12's AVX-512 headers start the result of every broadcast and extract from a
// self-initialised "undefined" vector, which -Wmaybe-uninitialized then reports.
#pragma GCC diagnostic push
#if !defined(__clang__)  // clang has no such warning and warns about the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

KISTEL_TARGET_AVX2_CLMUL inline __m256i load_256(const unsigned char* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Each of the two 128-bit blocks of a 256-bit register folded across the same distance.
KISTEL_TARGET_AVX2_CLMUL inline __m256i fold_into(__m256i blocks, __m256i targets,
                                                  __m256i constants) {
    const __m256i first = _mm256_clmulepi64_epi128(blocks, constants, 0x00);
    const __m256i second = _mm256_clmulepi64_epi128(blocks, constants, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(first, second), targets);
}

KISTEL_TARGET_AVX2_CLMUL inline __m256i constants_256(FoldConstants fold) {
    return _mm256_broadcastsi128_si256(constants_128(fold));
}

KISTEL_TARGET_AVX512_CLMUL inline __m512i load_512(const unsigned char* bytes) {
    return _mm512_loadu_si512(bytes);
}

// Each of the four 128-bit blocks of a 512-bit register folded across the same distance.
KISTEL_TARGET_AVX512_CLMUL inline __m512i fold_into(__m512i blocks, __m512i targets,
                                                    __m512i constants) {
    const __m512i first = _mm512_clmulepi64_epi128(blocks, constants, 0x00);
    const __m512i second = _mm512_clmulepi64_epi128(blocks, constants, 0x11);
    return _mm512_ternarylogic_epi64(first, second, targets, 0x96);  // three-way XOR
}

KISTEL_TARGET_AVX512_CLMUL inline __m512i constants_512(FoldConstants fold) {
    return _mm512_broadcast_i32x4(constants_128(fold));
}

}  // namespace

KISTEL_TARGET_AVX2_CLMUL std::uint32_t crc32_update_vpclmul_avx2(std::uint32_t running,
                                                                 const void* data,
                                                                 std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (length < 128) return crc32_update_pclmul(running, bytes, length);

    __m256i y0 = _mm256_xor_si256(
        load_256(bytes), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(running))));
    __m256i y1 = load_256(bytes + 32);
    __m256i y2 = load_256(bytes + 64);
    __m256i y3 = load_256(bytes + 96);
    bytes += 128;
    length -= 128;

    const __m256i by_1024 = constants_256(fold_1024);
    for (; length >= 128; bytes += 128, length -= 128) {
        y0 = fold_into(y0, load_256(bytes), by_1024);
        y1 = fold_into(y1, load_256(bytes + 32), by_1024);
        y2 = fold_into(y2, load_256(bytes + 64), by_1024);
        y3 = fold_into(y3, load_256(bytes + 96), by_1024);
    }

    const __m256i by_256 = constants_256(fold_256);
    __m256i blocks = fold_into(y0, y1, by_256);
    blocks = fold_into(blocks, y2, by_256);
    blocks = fold_into(blocks, y3, by_256);
    for (; length >= 32; bytes += 32, length -= 32) {
        blocks = fold_into(blocks, load_256(bytes), by_256);
    }

    const __m128i block = fold_into(_mm256_castsi256_si128(blocks),
                                    _mm256_extracti128_si256(blocks, 1), constants_128(fold_128));
    return finish_128(block, bytes, length);
}

KISTEL_TARGET_AVX512_CLMUL std::uint32_t crc32_update_vpclmul_avx512(std::uint32_t running,
                                                                     const void* data,
                                                                     std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (length < 256) return crc32_update_pclmul(running, bytes, length);

    __m512i z0 = _mm512_xor_si512(
        load_512(bytes), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(running))));
    __m512i z1 = load_512(bytes + 64);
    __m512i z2 = load_512(bytes + 128);
    __m512i z3 = load_512(bytes + 192);
    bytes += 256;
    length -= 256;

    const __m512i by_2048 = constants_512(fold_2048);
    for (; length >= 256; bytes += 256, length -= 256) {
        z0 = fold_into(z0, load_512(bytes), by_2048);
        z1 = fold_into(z1, load_512(bytes + 64), by_2048);
        z2 = fold_into(z2, load_512(bytes + 128), by_2048);
        z3 = fold_into(z3, load_512(bytes + 192), by_2048);
    }

    const __m512i by_512 = constants_512(fold_512);
    __m512i blocks = fold_into(z0, z1, by_512);
    blocks = fold_into(blocks, z2, by_512);
    blocks = fold_into(blocks, z3, by_512);
    for (; length >= 64; bytes += 64, length -= 64) {
        blocks = fold_into(blocks, load_512(bytes), by_512);
    }

    // The first three blocks across 384, 256 and 128 bits onto the fourth, in one go.
    const __m512i to_last = _mm512_set_epi64(
        0, 0, static_cast<long long>(fold_128.second_half),
        static_cast<long long>(fold_128.first_half), static_cast<long long>(fold_256.second_half),
        static_cast<long long>(fold_256.first_half), static_cast<long long>(fold_384.second_half),
        static_cast<long long>(fold_384.first_half));
    const __m512i moved = _mm512_xor_si512(_mm512_clmulepi64_epi128(blocks, to_last, 0x00),
                                           _mm512_clmulepi64_epi128(blocks, to_last, 0x11));
    const __m128i block = _mm_xor_si128(
        _mm_xor_si128(_mm512_extracti32x4_epi32(moved, 0), _mm512_extracti32x4_epi32(moved, 1)),
        _mm_xor_si128(_mm512_extracti32x4_epi32(moved, 2), _mm512_extracti32x4_epi32(blocks, 3)));
    return finish_128(block, bytes, length);
}

#pragma GCC diagnostic pop

#endif  // KISTEL_CRC32_WIDE_CLMUL

}  // namespace kistel

#endif  // KISTEL_CRC32_CLMUL
