// The framework's fixed-size texts (names, labels, display texts, font names): copies cut to the
// buffer and always zero-terminated.
#pragma once

#include <cstddef>
#include <cstring>

// Any thread. The first `length` bytes of text, or as many as fit before the terminating zero,
// into out of `size` bytes. Nothing for a null out or a size of 0; a null text gives "".
inline void CopyTextCut(char *out, size_t size, const char *text, size_t length)
{
    if (!out || size == 0)
        return;
    if (!text)
        length = 0;
    if (length > size - 1)
        length = size - 1;
    if (length > 0)
        std::memcpy(out, text, length);
    out[length] = '\0';
}

// Any thread. The whole of text (null counts as empty), cut to the buffer.
inline void CopyTextCut(char *out, size_t size, const char *text)
{
    CopyTextCut(out, size, text, text ? std::strlen(text) : 0);
}
