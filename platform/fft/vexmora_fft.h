// Radix-2 split-complex FFTs in single and double precision over FFTW3.
//
// Data format (identical to the packed real format the convolution and spectrum code rely on):
// a real signal of N = 2^log2 samples lives in a split buffer of N/2 elements, sample 2k in
// realp[k] and sample 2k + 1 in imagp[k]. Its spectrum lives in the same N/2 elements: realp[0]
// holds bin 0 (DC), imagp[0] holds bin N/2 (Nyquist), realp[k]/imagp[k] hold bin k for
// 1 <= k < N/2.
//
// Scaling: the forward real transform stores twice the DFT in every value; the inverse real
// transform gives N times the inverse DFT. The complex transforms are unscaled in both directions.
//
// A setup made for log2 covers every size 2^0 .. 2^log2. All FFTW plans for those sizes are made
// when the setup is created (FFTW's planner is not thread-safe and may take long), so no transform
// ever calls the planner: transforms may run on the audio thread. The wrappers check nothing:
// sizes beyond the setup's largest are the caller's fault.
#pragma once

#include <cstddef>
#include <memory>

struct DSPSplitComplex
{
    float *realp;   // real parts (or even samples in packed real format)
    float *imagp;   // imaginary parts (or odd samples in packed real format)
};

struct DSPDoubleSplitComplex
{
    double *realp;  // real parts (or even samples in packed real format)
    double *imagp;  // imaginary parts (or odd samples in packed real format)
};

struct OpaqueFFTSetup;
struct OpaqueFFTSetupD;

// The largest log2 a setup may be created for; above it creation fails (returns null).
constexpr unsigned long kVexmoraMaxFFTLog2 = 22;

// Any thread; allocates the setup's scratch. When some size up to 2^log2 was not planned before,
// takes the process-wide plan-cache mutex and runs FFTW's planner; otherwise takes no lock, so on
// the audio thread it never waits for another thread's planning. Returns null when log2 exceeds
// kVexmoraMaxFFTLog2 or memory runs out.
[[nodiscard]] OpaqueFFTSetup *vexmora_create_setup_f(unsigned long log2);
[[nodiscard]] OpaqueFFTSetupD *vexmora_create_setup_d(unsigned long log2);

// Any thread. A null setup is ignored. Plans stay cached for the life of the process.
void vexmora_destroy_setup_f(OpaqueFFTSetup *setup);
void vexmora_destroy_setup_d(OpaqueFFTSetupD *setup);

// Owning handles: a default-constructed handle owns nothing.
struct VexmoraSetupDeleter
{
    void operator()(OpaqueFFTSetup *setup) const { vexmora_destroy_setup_f(setup); }
    void operator()(OpaqueFFTSetupD *setup) const { vexmora_destroy_setup_d(setup); }
};
using VexmoraSetup = std::unique_ptr<OpaqueFFTSetup, VexmoraSetupDeleter>;
using VexmoraSetupD = std::unique_ptr<OpaqueFFTSetupD, VexmoraSetupDeleter>;

// The transforms below: any thread, one thread per setup at a time (a setup owns scratch memory);
// no allocation, no locks, no planner.

// Forward complex FFT of N = 2^log2 points in place, unscaled: X[k] = sum x[n] e^(-2 pi i k n / N).
void vexmora_fft_f(OpaqueFFTSetup *setup, DSPSplitComplex *data, unsigned long log2);
void vexmora_fft_d(OpaqueFFTSetupD *setup, DSPDoubleSplitComplex *data, unsigned long log2);

// Inverse complex FFT in place, unscaled: N times the inverse DFT.
void vexmora_ifft_f(OpaqueFFTSetup *setup, DSPSplitComplex *data, unsigned long log2);
void vexmora_ifft_d(OpaqueFFTSetupD *setup, DSPDoubleSplitComplex *data, unsigned long log2);

// Forward real FFT in place: N packed real samples become the packed spectrum, 2 x DFT.
void vexmora_rfft_f(OpaqueFFTSetup *setup, DSPSplitComplex *data, unsigned long log2);
void vexmora_rfft_d(OpaqueFFTSetupD *setup, DSPDoubleSplitComplex *data, unsigned long log2);

// Inverse real FFT in place: a packed spectrum becomes N packed real samples, N x inverse DFT.
void vexmora_rifft_f(OpaqueFFTSetup *setup, DSPSplitComplex *data, unsigned long log2);
void vexmora_rifft_d(OpaqueFFTSetupD *setup, DSPDoubleSplitComplex *data, unsigned long log2);

// The same transforms on a real signal as it lies in time, float only, for callers that keep one
// as two halves (a convolver's rotated frame) or want only part of it back: one pass fewer each
// than packing or unpacking around vexmora_rfft_f / vexmora_rifft_f, with the same results.
// rfft_halves: the N samples first[0 .. N/2 - 1] then second[0 .. N/2 - 1] into the packed
// spectrum out. rifft_scaled: out[i] = scale x sample i of the inverse transform of the packed
// spectrum in, for i < count (count <= N); in is not changed.
void vexmora_rfft_halves_f(OpaqueFFTSetup *setup, const float *first, const float *second, DSPSplitComplex *out,
                           unsigned long log2);
void vexmora_rifft_scaled_f(OpaqueFFTSetup *setup, const DSPSplitComplex *in, float *out, size_t count, float scale,
                            unsigned long log2);

// Packs N real samples: realp[k] = in[2k], imagp[k] = in[2k + 1] for k < N/2.
void vexmora_unzip_f(const float *in, DSPSplitComplex *out, unsigned long log2);
void vexmora_unzip_d(const double *in, DSPDoubleSplitComplex *out, unsigned long log2);

// Unpacks: out[2k] = realp[k], out[2k + 1] = imagp[k] for k < N/2.
void vexmora_zip_f(const DSPSplitComplex *in, float *out, unsigned long log2);
void vexmora_zip_d(const DSPDoubleSplitComplex *in, double *out, unsigned long log2);

// Packs the first min(length, N) samples and zero-pads to N; an odd count puts the last sample
// in realp of the next element with imagp 0.
void vexmora_unzip_zero_f(const float *in, DSPSplitComplex *out, size_t length, unsigned long log2);
void vexmora_unzip_zero_d(const double *in, DSPDoubleSplitComplex *out, size_t length, unsigned long log2);
void vexmora_unzip_zero_fd(const float *in, DSPDoubleSplitComplex *out, size_t length, unsigned long log2);

// The real transforms the calling thread has run so far, in either precision (a staged transform
// counts once, at its last step). Any thread; no locks. For tests and diagnostics: it shows, for
// example, how many forward transforms a convolver makes per hop.
struct VexmoraTransformCount
{
    unsigned long long forward = 0;   // forward real transforms [transforms]
    unsigned long long inverse = 0;   // inverse real transforms [transforms]
};
VexmoraTransformCount vexmora_thread_transform_count();
