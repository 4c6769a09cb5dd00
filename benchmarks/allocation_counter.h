// Counts the process's heap allocations at the C library's level: every
// malloc, calloc, realloc and aligned allocation, whoever makes it (operator
// new, cairo and pixman, zlib, the C library's own file buffers). A benchmark
// reports how many a hot path makes; the answer should be none.
#pragma once

#include <cstdint>

namespace bench {
uint64_t heap_allocations();
}
