// Resampler: converts a block of float samples by a rational ratio p/q with a polyphase filter
// built from a Kaiser-windowed sinc table. The engine resamples every measured response when it
// loads it: to the design sample rate, and for "Transposition" to a rate shifted by semitones.
//
// The requested ratio (input rate x factor / output rate) is approximated by the last convergent
// of its continued fraction whose denominator stays below 1000; output sample m lies at input time
// m x p / q exactly. The result is scaled by p / q, the ratio of the input rate to the output rate
// (a constant input comes out multiplied by p / q), so a response resampled to a higher rate gets
// proportionally smaller samples and its convolution with a signal keeps the same level.
//
// The sinc table depends only on the filter parameters; the engine always uses the same ones, so
// the table is built once per process and shared by every Resampler set to those parameters (the
// table is read-only once built; a different set of parameters builds its own and becomes the
// shared one).
//
// Threads: one Resampler per thread. setFilter may block while another thread builds the shared
// table. Nothing here runs on the audio thread.
//
// Memory: every array comes from the nothrow allocators; a conversion that cannot get its memory
// returns null with an output length of 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Resampler
{
public:
    // The parameters the engine uses for every file.
    static constexpr size_t kZeroCrossings = 10;
    static constexpr size_t kPointsPerCrossing = 16384;
    static constexpr double kCutoff = 0.455;   // [cycles per input sample]
    static constexpr double kBeta = 11.0;      // Kaiser window parameter

    // Any thread. No table yet: process() then copies unfiltered.
    Resampler() = default;

    // Any thread. The table for zeroCrossings input periods on each side of the centre,
    // pointsPerCrossing entries per period, a cutoff in cycles per input sample (0.5 is the input's
    // Nyquist frequency) and the Kaiser parameter beta (not above 0: 1). Shared with every other
    // Resampler of the same parameters. False when the table's memory could not be had (the
    // Resampler then has no table).
    [[nodiscard]] bool setFilter(size_t zeroCrossings, size_t pointsPerCrossing, double cutoff, double beta);

    // Any thread. The table itself, built afresh without the shared cache: Z x N + 2 entries, entry
    // i the windowed sinc at i / N input periods from its centre, the last one 0. Empty when the
    // memory could not be had.
    static std::vector<double> buildTable(size_t zeroCrossings, size_t pointsPerCrossing, double cutoff, double beta);

    // The conversion of inLength samples from inRate x rateFactor to outRate. Returns the new
    // samples (outLength of them): an unfiltered copy when the ratio is 1, not a finite number, 0
    // or 1000 or more in size; the polyphase conversion otherwise. Null with outLength 0 when
    // memory ran out (or for a null input with a non-zero length).
    [[nodiscard]] std::unique_ptr<float[]> process(const float *input, size_t inLength, size_t &outLength,
                                                   double inRate, double outRate, double rateFactor);

    // The conversion by p/q (p, q at least 1): outLength samples, output sample k q + i at input
    // time k p + i p / q. Null when memory ran out, or when there is no table.
    [[nodiscard]] std::unique_ptr<float[]> resampleRatio(const float *input, size_t inLength, size_t outLength,
                                                         uint32_t p, uint32_t q) const;

    // The q polyphase filters of filterLength taps each (a multiple of 4), one after the other;
    // offset is the number of zeros put in front of the input so that output 0 is centred on input
    // sample 0. Null when memory ran out or there is no table.
    [[nodiscard]] std::unique_ptr<double[]> createTempFilters(uint32_t p, uint32_t q, size_t &filterLength,
                                                              size_t &offset) const;

    // The ratio x as p / q: the last convergent of its continued fraction with a denominator of at
    // most 999; 1 / 1 for an x that is 0, not finite, or 1000 or more in size.
    static void ratio(double x, uint32_t &p, uint32_t &q);

    // The output length of a conversion by p/q: ceil(inLength x q / p) in double precision.
    static size_t outputLength(size_t inLength, uint32_t p, uint32_t q);

    // The table in use, null before setFilter (for tests).
    const std::vector<double> *table() const { return mTable.get(); }

private:
    std::shared_ptr<const std::vector<double>> mTable;   // Z x N + 2 entries; shared, read-only
    size_t mNumZeros = 0;                                 // zero crossings on one side [input periods]
    size_t mNumPoints = 0;                                // table entries per input period
};
