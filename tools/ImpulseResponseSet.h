// The synthetic stand-ins for the measured impulse responses: eight instruments through four
// transducers (32 stereo files) and a short mono correction equaliser, written as 32-bit float
// WAVE files at 44100 Hz with the file names the engine reads.
//
// Each instrument is a sum of damped body modes whose band moves down from "Treble" (about 1.8 kHz,
// 0.4 s) to "Contrabass" (about 90 Hz, 2 s); each transducer adds its own colour (the
// accelerometer bright, the cardioid nearly flat, the two pairs darker, with early reflections and
// decorrelated left and right channels). Everything is computed from fixed seeds, so every run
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

// One response, left and right of equal length; peaks below 0.5. Transducers 0 and 1 give two
// equal channels (single pickups), 2 and 3 decorrelated ones.
void synthesiseInstrument(int transducer, int instrument, std::vector<float> &left, std::vector<float> &right);
// The correction equaliser: a few milliseconds, one channel, peak below 0.5.
void synthesiseCorrection(std::vector<float> &mono);

// Writes the 33 files into folder (created when missing). Each file is written under a temporary
// name and renamed, so an interrupted run leaves no half-written response. Returns false with a
// message in error when a folder or file could not be written.
bool writeImpulseResponseSet(const std::string &folder, std::string &error);

}   // namespace brisamund_irs
