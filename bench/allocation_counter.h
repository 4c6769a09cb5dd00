// Counts heap allocations of the whole process, so a benchmark can report how
// many a hot path makes (the answer should be none).
#pragma once

#include <cstdint>

namespace bench {
uint64_t allocations();
}
