// CrossfadedConvolution: the live input convolved with the current stereo response at zero added
// latency, every new response replacing the old one through a linear crossfade of 100 ms. Two
// members each own a convolver (one input, two outputs, zero latency): one plays the current
// response while the other, once silent, receives the next one and fades in as the first fades out.
//
// A member is silent (inactive, count 0), fading in (active, count below the fade length L), on
// (active, count L) or fading out (inactive, count above 0). Its gain is count / L, and the count
// moves one step per sample before the sample is weighted. A new response is taken only by the
// member that receives it (mNextIndex) and only when that member is silent; the member that played
// before then fades out from the gain it had reached.
//
// A response reaches a member in one of two ways, with the same result sample for sample:
//  - set(): the member's own convolver loads the response (allocation, conversion and the
//    transform of every partition, at a cost that grows with the length);
//  - exchange(): a convolver that another thread prepared with the response (makeConvolver,
//    prepare) replaces the member's convolver; the caller's share is a pointer exchange, and the
//    member's former convolver comes back to the caller to be freed or reused off the audio thread.
//
// Processing runs in chunks of at most kChunk samples through fixed scratch arrays, so neither the
// stack nor the convolvers' own scratch grows with the caller's block size.
//
// Threads: one thread processes (the audio thread); set, exchange, process and reset never overlap
// (the plug-in mutex orders them). Nothing here locks.
#pragma once

#include "dsp/Orvik_Multichannel_Convolution/Convolver.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CrossfadedConvolution
{
public:
    static constexpr int32_t kChunk = 512;             // samples per convolver call [samples]
    static constexpr int32_t kWarmUpSamples = 16384;   // a prepared convolver's silent run: one hop
                                                       // of its largest section [samples]

    class FadedConvolution
    {
    public:
        // Any non-audio thread. A convolver of 1 input and 2 outputs in zero-latency mode (null
        // when memory ran out: the member is then silent), inactive, count 0.
        FadedConvolution();

        // Loads left (input 0 to output 0) and right (input 0 to output 1) of length samples
        // (negative: none) into the member's convolver, resizing as needed, and makes the member
        // active. Allocates and transforms on the calling thread. Returns the first convolver
        // status that is not kConvolveNoError (the pair is then silent), else kConvolveNoError.
        [[nodiscard]] t_convolve_status set(const double *left, const double *right, int64_t length);

        // Convolves n samples (1 .. kChunk) of inputs[0] into outputs[0] and outputs[1] and
        // applies the member's ramp to both in place.
        void process(const double *const *inputs, double **outputs, int32_t n);

        // The fade length L at the member's rate: 0.1 x rate rounded, at least 1 [samples].
        int32_t fadeLength() const { return mFadeLength; }

        // The member's rate becomes sampleRate [Hz]; the fade count keeps the gain it stood at
        // (rescaled to the new length). The convolver's running state is cleared.
        void reset(double sampleRate);

        // The gain the next sample starts from: count / L.
        double gain() const { return double(mFadeCount) / double(mFadeLength); }
        bool silent() const { return !mActive && mFadeCount == 0; }

        std::unique_ptr<Vexmora::Convolver> mConvolver;   // null when none could be made
        double mSampleRate = 0.0;                         // set only by reset [Hz]
        bool mActive = false;                             // fading in or on
        int32_t mFadeCount = 0;                           // position on the ramp, 0 .. L [samples]

    private:
        void applyRamp(double *left, double *right, int32_t n);

        int32_t mFadeLength = 1;                          // L at mSampleRate [samples]
    };

    // Any non-audio thread. Both members silent; member 0 receives the first response.
    CrossfadedConvolution() = default;

    // Audio thread (in-thread hand-over). When member mNextIndex is silent, loads the response into
    // it (FadedConvolution::set), turns the receiving index to the other member, which starts
    // fading out, and returns true. Otherwise returns false and changes nothing.
    [[nodiscard]] bool set(const double *left, const double *right, int64_t length);

    // Audio thread (prepared hand-over): no allocation, no free, no lock. When member mNextIndex is
    // silent and convolver is not null, the member's convolver and *convolver change places (the
    // caller now holds the member's former convolver, null only when the member had none), the
    // member becomes active, the other member starts fading out, and the result is true.
    // Otherwise false, and nothing changes.
    [[nodiscard]] bool exchange(std::unique_ptr<Vexmora::Convolver> &convolver);

    // Audio thread. Replaces n samples of outputs[0] and outputs[1] with the sum of both members'
    // ramped convolutions of inputs[0]; a silent member is not run. The outputs may be the input
    // array. n of 0 or less does nothing.
    void process(const double *const *inputs, double **outputs, int32_t n);

    // Main thread, with the processing thread held off (the plug-in mutex). Both convolvers clear
    // their running state (responses, activity and gains stay) and both members take the rate.
    void reset(double sampleRate);

    // Whether the receiving member is silent, so that a set or exchange would be taken now.
    bool accepts() const { return mFaded[mNextIndex].silent(); }

    // ---- Preparation of a convolver off the audio thread. ----

    // Any non-audio thread. A convolver of the members' shape (null when memory ran out).
    static std::unique_ptr<Vexmora::Convolver> makeConvolver();

    // Any non-audio thread, on a convolver that no other thread uses. Loads left and right as set()
    // does, grows the convolver's scratch for kChunk samples (so that the first processing after an
    // exchange allocates nothing) and runs kWarmUpSamples of silence through it (so that its
    // buffers are in use already). Its running state then starts from silence at its next
    // processing, as after set(). Returns as FadedConvolution::set: a convolver that answered
    // anything but kConvolveNoError holds the response in part or not at all.
    [[nodiscard]] static t_convolve_status prepare(Vexmora::Convolver &convolver, const double *left,
                                                   const double *right, int64_t length);

    FadedConvolution mFaded[2];   // the two members
    int32_t mNextIndex = 0;       // the member that receives the next response, 0 or 1

private:
    // The receiving member has taken a response: it becomes active, the other member fades out.
    void commit();

    double mInput[kChunk];         // the current chunk of the input (the outputs may be the input)
    double mScratchLeft[kChunk];   // one member's ramped left output of the chunk
    double mScratchRight[kChunk];  // one member's ramped right output of the chunk
};
