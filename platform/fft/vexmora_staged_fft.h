// A single-precision real FFT cut into steps, so that one large transform can be spread over many
// short calls: the convolver's largest partitions transform one hop while the next one arrives,
// and no audio block carries a whole large transform. The result is the one of vexmora_rfft_f /
// vexmora_rifft_f (same packed real format, same scaling: forward 2 x DFT, inverse N x inverse
// DFT), within float rounding.
//
// How: a real transform of N points is the complex transform of the N/2 points z[k] = x[2k] +
// i x[2k + 1] (which is the packed real format itself) plus a split pass; the complex transform
// of M = M1 x M2 points runs as M1 transforms of M2 points over strided rows, a twiddle pass, and
// M2 transforms of M1 points over the columns. Each pass is cut into batches, one batch per step.
// The inverse runs the split pass backwards first, then the same complex transform on the data
// with real and imaginary parts exchanged, and exchanges them back.
#pragma once

#include "platform/fft/vexmora_fft.h"

#include <cstddef>
#include <memory>

struct OpaqueStagedFFT;

// The sizes a staged setup can be made for: 2^10 .. 2^kVexmoraMaxFFTLog2 points.
constexpr unsigned long kVexmoraStagedMinLog2 = 10;

// Any thread; allocates the setup's scratch (N complex values). The first setup of a size makes
// its plans and twiddle tables under the FFT layer's planner mutex; later ones copy them without
// any lock, so on the audio thread it then never waits for another thread's planning. Returns
// null for a log2 outside kVexmoraStagedMinLog2 .. kVexmoraMaxFFTLog2 or when memory runs out.
[[nodiscard]] OpaqueStagedFFT *vexmora_create_staged_f(unsigned long log2);

// Any thread. A null setup is ignored.
void vexmora_destroy_staged_f(OpaqueStagedFFT *setup);

struct VexmoraStagedDeleter
{
    void operator()(OpaqueStagedFFT *setup) const { vexmora_destroy_staged_f(setup); }
};
using VexmoraStaged = std::unique_ptr<OpaqueStagedFFT, VexmoraStagedDeleter>;

// Any thread. The log2 the setup was made for, and the number of steps of one forward or one
// inverse transform (the inverse has one more pass).
unsigned long vexmora_staged_log2_f(const OpaqueStagedFFT *setup);
size_t vexmora_staged_steps_f(const OpaqueStagedFFT *setup, bool inverse);

// One step of the forward (rfft) or inverse (rifft) real transform of data in place, for the
// setup's size. Steps run in order 0 .. steps - 1 for one transform at a time per setup (the
// setup's scratch holds the transform in progress); the first steps read data and the last ones
// write it, so data must not change in between. After the last step data holds the result. Any
// thread, one at a time per setup; no allocation, no locks, no planner.
void vexmora_staged_rfft_f(OpaqueStagedFFT *setup, DSPSplitComplex *data, size_t step);
void vexmora_staged_rifft_f(OpaqueStagedFFT *setup, DSPSplitComplex *data, size_t step);

// The same on a real signal as it lies in time (see vexmora_rfft_halves_f / vexmora_rifft_scaled_f),
// with as many steps as the forms above. rfft_halves: the N samples first[0 .. N/2 - 1] then
// second[0 .. N/2 - 1] (read by the first steps) into the packed spectrum out (written by the
// last ones). rifft_scaled: the packed spectrum data (work space: it holds no spectrum afterwards)
// to out[i] = scale x sample i for i < count (count <= N), written by the last steps.
void vexmora_staged_rfft_halves_f(OpaqueStagedFFT *setup, const float *first, const float *second,
                                  DSPSplitComplex *out, size_t step);
void vexmora_staged_rifft_scaled_f(OpaqueStagedFFT *setup, DSPSplitComplex *data, float *out, size_t count,
                                   float scale, size_t step);
