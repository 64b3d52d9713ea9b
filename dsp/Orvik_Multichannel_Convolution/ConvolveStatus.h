// Status codes of the convolution classes. 0 is success; every other code names what was refused,
// cut or adjusted. The values are fixed.
#pragma once

enum t_convolve_status
{
    kConvolveNoError = 0,                // success
    kConvolveInputOutOfRange = 1,        // input index not below the number of inputs (also
                                         // Convolver::resize with an output out of range)
    kConvolveOutputOutOfRange = 2,       // output index not below the number of outputs
    kConvolveNoMemory = 3,               // no memory holds the response (largest partition, copy)
    kConvolveTooLong = 4,                // response longer than the memory reserved; excess ignored
    kConvolveHeadTooLong = 5,            // more than 2044 taps for the direct head; excess ignored
    kConvolveHeadLengthOutOfRange = 6,   // head length above 2044 asked for; 2044 used
    kConvolvePartitionTooLong = 7,       // section length above the capacity asked for; capacity used
    kConvolveMaxFFTTooSmall = 8,         // largest FFT size below 32; 32 used
    kConvolveMaxFFTTooLarge = 9,         // largest FFT size above 2^20; 2^20 used
    kConvolveMaxFFTNotPowerOfTwo = 10,   // largest FFT size rounded up to a power of two
    kConvolveFFTSizeOutOfRange = 11,     // FFT size below 32 or above the largest; nothing changed
    kConvolveFFTSizeNotPowerOfTwo = 12,  // FFT size rounded up to a power of two and used
};

// Any thread. What a status says, for a console line ("no error" for kConvolveNoError, "unknown
// status" for a value outside the enumeration).
inline const char *ConvolveStatusText(t_convolve_status status)
{
    switch (status)
    {
    case kConvolveNoError: return "no error";
    case kConvolveInputOutOfRange: return "input out of range";
    case kConvolveOutputOutOfRange: return "output out of range";
    case kConvolveNoMemory: return "out of memory";
    case kConvolveTooLong: return "response too long";
    case kConvolveHeadTooLong: return "direct head too long";
    case kConvolveHeadLengthOutOfRange: return "head length out of range";
    case kConvolvePartitionTooLong: return "section too long";
    case kConvolveMaxFFTTooSmall: return "largest FFT size too small";
    case kConvolveMaxFFTTooLarge: return "largest FFT size too large";
    case kConvolveMaxFFTNotPowerOfTwo: return "largest FFT size not a power of two";
    case kConvolveFFTSizeOutOfRange: return "FFT size out of range";
    case kConvolveFFTSizeNotPowerOfTwo: return "FFT size not a power of two";
    }
    return "unknown status";
}
