#pragma once

// The one way a harness reports a broken promise: the message and the input's length on
// standard error, then abort(), which libFuzzer and the replay both take as a failure.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#define KISTEL_FUZZ_CHECK(condition, what)                                                  \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "broken promise: %s (%s:%d)\n", what, __FILE__, __LINE__); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (false)
