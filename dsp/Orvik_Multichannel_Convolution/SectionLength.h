// The part of an impulse response that one section of the convolver takes.
#pragma once

#include <cstddef>

namespace Vexmora
{
// Any thread. How many samples of an impulse of length samples a section starting at offset
// takes: those from offset on (none for a null impulse or one that ends before offset), at most
// limit of them (0: no limit). The caller then clamps the result to the section's memory.
inline size_t sectionLength(const float *impulse, size_t length, size_t offset, size_t limit)
{
    const size_t available = (impulse && length > offset) ? length - offset : 0;
    return (limit == 0 || available < limit) ? available : limit;
}
} // namespace Vexmora
