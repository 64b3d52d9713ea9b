// The synthetic stand-ins for the measured impulse responses: eight instruments through four
// transducers (32 stereo files) and a short mono correction equaliser, written as 32-bit float
// WAVE files at 44100 Hz with the file names the engine reads.
//
// Each instrument is the direct sound, a sum of damped body modes and a diffuse part of the body
// in a band that moves down from "Treble" (about 1.8 kHz, 0.4 s) to "Contrabass" (about 90 Hz,
// 2 s); each transducer adds its own colour (the accelerometer bright, the cardioid nearly flat,
// the two pairs darker, with early reflections and decorrelated left and right channels) and its
// own sensitivity. The levels are those of measured responses: every channel's energy gain (sum
// of squares) lies within -12 .. 0 dB and no bin of its transform above +12 dB, so that input at
// -20 dBFS stays far below full scale. Everything is computed from fixed seeds, so every run
// writes the same bytes.
//
// Threads: any thread; the functions share no state.
#pragma once

#include <string>
#include <vector>

namespace brisamund_irs
{

constexpr double kSampleRate = 44100.0;   // [Hz]
constexpr int kInstruments = 8;
constexpr int kTransducers = 4;

// "Accelerometer_01_Treble.wav" .. "Gras_Pair_08_Contrabass.wav" for transducer t (0 "Accel",
// 1 "Cardioid", 2 "Pair 1", 3 "Pair 2") and instrument n (0 "Treble" .. 7 "Contrabass").
std::string instrumentFileName(int transducer, int instrument);
const char *correctionFileName();   // "Correction.wav"
// The 33 names, instruments transducer by transducer, then the correction.
std::vector<std::string> allFileNames();

// One response, left and right of equal length, the louder channel at the transducer's energy
// gain (-4 dB for the accelerometer, -7 dB for the cardioid, -10 dB for the pairs). Transducers 0
// and 1 give two equal channels (single pickups), 2 and 3 decorrelated ones.
void synthesiseInstrument(int transducer, int instrument, std::vector<float> &left, std::vector<float> &right);
// The correction equaliser: a few milliseconds, one channel, peak sample 0.45 (an energy gain of
// -6.7 dB, nowhere above 0 dB in its spectrum).
void synthesiseCorrection(std::vector<float> &mono);

// Writes the 33 files into folder (created when missing). Each file is written under a temporary
// name and renamed, so an interrupted run leaves no half-written response. Returns false with a
// message in error when a folder or file could not be written.
[[nodiscard]] bool writeImpulseResponseSet(const std::string &folder, std::string &error);

}   // namespace brisamund_irs
