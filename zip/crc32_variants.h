#pragma once

// The CRC-32 implementations behind crc32_update, one by one, for the tests and the benchmark
// that compare them. Everybody else calls crc32_update, which picks the fastest variant this
// CPU can run.

#include <cstddef>
#include <cstdint>
#include <vector>

// Carry-less multiplication needs x86-64 and a compiler that takes per-function target
// attributes (GCC, Clang); elsewhere only the table method is built.
#if defined(__x86_64__) && defined(__GNUC__)
#define KISTEL_CRC32_CLMUL 1
// MinGW's GCC keeps the stack 16-byte aligned on Windows but spills 32- and 64-byte vectors
// with aligned moves, which can crash; the 256- and 512-bit variants are left out there.
#if !defined(_WIN32)
#define KISTEL_CRC32_WIDE_CLMUL 1
#endif
#endif

namespace kistel {

using Crc32UpdateFunction = std::uint32_t (*)(std::uint32_t running, const void* data,
                                              std::size_t length);

struct Crc32Variant {
    const char* name;  // letters, digits and underscores only
    Crc32UpdateFunction update;
};

// The variants this CPU can run, from the table method (always there) to the fastest, which
// is the one crc32_update uses.
std::vector<Crc32Variant> crc32_variants();

// Slicing-by-16: sixteen table lookups per 16 bytes, any CPU.
std::uint32_t crc32_update_slicing16(std::uint32_t running, const void* data, std::size_t length);

#if KISTEL_CRC32_CLMUL
// PCLMULQDQ with SSE4.1: folds 64 bytes per step in four 128-bit lanes. Only on CPUs with
// both features (crc32_variants tells).
std::uint32_t crc32_update_pclmul(std::uint32_t running, const void* data, std::size_t length);
#endif

#if KISTEL_CRC32_WIDE_CLMUL
// VPCLMULQDQ on 256-bit registers (AVX2), 128 bytes per step.
std::uint32_t crc32_update_vpclmul_avx2(std::uint32_t running, const void* data,
                                        std::size_t length);
// VPCLMULQDQ on 512-bit registers (AVX-512F), 256 bytes per step.
std::uint32_t crc32_update_vpclmul_avx512(std::uint32_t running, const void* data,
                                          std::size_t length);
#endif

}  // namespace kistel
