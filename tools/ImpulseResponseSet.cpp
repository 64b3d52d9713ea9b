#include "tools/ImpulseResponseSet.h"

#include "dsp/OAudioFile.h"
#include "dsp/SplitMix64.h"
#include "platform/file/replace_file.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

namespace brisamund_irs
{

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kCorrectionPeak = 0.45;   // the correction's largest sample magnitude
constexpr int kModes = 48;                 // body modes per instrument

// Levels in the spectrum (the power of one bin of the response's transform, in dB, before the
// transducer's colour and sensitivity): the body modes peak at up to about 0 dB, the diffuse part
// of the body lies this far below them in its band, and the direct sound this far below them over
// the whole range. The direct sound carries most of the energy, so a response's spectral peak
// stands about 10 to 15 dB above its energy gain whatever its band; sharp modes in a narrow low
// band alone would stand 30 dB and more above it.
constexpr double kDiffuseDb = -8.0;   // [dB]
constexpr double kDirectDb = -10.0;   // [dB]

const char *const kInstrumentNames[kInstruments] = {"Treble", "Soprano", "Mezzo",    "Alto",
                                                    "Tenor",  "Baritone", "Bass", "Contrabass"};
const char *const kTransducerPrefixes[kTransducers] = {"Accelerometer", "Neumann", "Neumann_Pair", "Gras_Pair"};

using Random = Vexmora::SplitMix64;   // a fixed, portable sequence

// A second-order section (audio EQ cookbook forms), run in direct form I.
class Biquad
{
public:
    static Biquad lowpass(double f, double q) { return pass(f, q, false); }
    static Biquad highpass(double f, double q) { return pass(f, q, true); }

    static Biquad peaking(double f, double q, double gainDb)
    {
        const double a = std::pow(10.0, gainDb / 40.0);
        const double w = 2 * kPi * f / kSampleRate;
        const double alpha = std::sin(w) / (2 * q);
        return Biquad(1 + alpha * a, -2 * std::cos(w), 1 - alpha * a, 1 + alpha / a, -2 * std::cos(w), 1 - alpha / a);
    }

    static Biquad shelf(double f, double gainDb, bool high)
    {
        const double a = std::pow(10.0, gainDb / 40.0);
        const double w = 2 * kPi * f / kSampleRate;
        const double c = std::cos(w);
        const double beta = std::sqrt(2.0 * a) * std::sin(w);   // 2 sqrt(A) alpha at shelf slope 1
        const double s = high ? -1.0 : 1.0;
        return Biquad(a * ((a + 1) - s * (a - 1) * c + beta), s * 2 * a * ((a - 1) - s * (a + 1) * c),
                      a * ((a + 1) - s * (a - 1) * c - beta), (a + 1) + s * (a - 1) * c + beta,
                      -s * 2 * ((a - 1) + s * (a + 1) * c), (a + 1) + s * (a - 1) * c - beta);
    }

    void process(std::vector<double> &x) const
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double &v : x)
        {
            const double y = mB0 * v + mB1 * x1 + mB2 * x2 - mA1 * y1 - mA2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }

private:
    Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
        : mB0(b0 / a0), mB1(b1 / a0), mB2(b2 / a0), mA1(a1 / a0), mA2(a2 / a0)
    {
    }

    static Biquad pass(double f, double q, bool high)
    {
        const double w = 2 * kPi * f / kSampleRate;
        const double c = std::cos(w);
        const double alpha = std::sin(w) / (2 * q);
        const double b1 = high ? -(1 + c) : 1 - c;
        const double b0 = high ? (1 + c) / 2 : (1 - c) / 2;
        return Biquad(b0, b1, b0, 1 + alpha, -2 * c, 1 - alpha);
    }

    double mB0, mB1, mB2;   // feed-forward coefficients, normalised by a0
    double mA1, mA2;        // feedback coefficients, normalised by a0
};

// First-order tilts: a zero (rising 6 dB per octave above f) or a pole (falling above f).
void rise(std::vector<double> &x, double f)
{
    const double p = std::exp(-2 * kPi * f / kSampleRate);
    double x1 = 0;
    for (double &v : x)
    {
        const double y = v - p * x1;
        x1 = v;
        v = y;
    }
}

void fall(std::vector<double> &x, double f)
{
    const double p = std::exp(-2 * kPi * f / kSampleRate);
    double y1 = 0;
    for (double &v : x)
        v = y1 = (1 - p) * v + p * y1;
}

// The instrument's position from "Treble" (0) to "Contrabass" (1).
double position(int instrument)
{
    return double(instrument) / (kInstruments - 1);
}

double lengthSeconds(int instrument)   // 0.4 s to 2 s
{
    return 0.4 * std::pow(5.0, position(instrument));
}

double bandCentre(int instrument)   // [Hz], 1800 Hz down to 90 Hz
{
    return 1800.0 * std::pow(90.0 / 1800.0, position(instrument));
}

double energy(const std::vector<double> &x)   // sum of squares
{
    double sum = 0.0;
    for (const double v : x)
        sum += v * v;
    return sum;
}

// n samples of noise, uniform in [-1, 1), under an envelope that decays by 1/e every `seconds`,
// scaled so that the expected power of every bin of its transform is `power` (the envelope's
// energy times the noise's variance of 1/3).
std::vector<double> decayingNoise(Random &random, size_t n, double seconds, double power)
{
    std::vector<double> x(n);
    double envelope = 0.0;
    for (size_t i = 0; i < n; i++)
    {
        const double e = std::exp(-double(i) / (seconds * kSampleRate));
        envelope += e * e;
        x[i] = (2 * random.uniform() - 1) * e;
    }
    const double gain = envelope > 0.0 ? std::sqrt(3.0 * power / envelope) : 0.0;
    for (double &v : x)
        v *= gain;
    return x;
}

// The body's sound at one pickup position, arriving `arrival` seconds late: the direct sound (an
// impulse, its low end cut below the band), the instrument's modes (the same frequencies and decays
// for every pickup) with amplitudes and polarities of that pickup, and a diffuse part in the band
// (decaying noise, different at every pickup), as the dense higher modes of a real body sound.
std::vector<double> body(int instrument, int pickup, double arrival)
{
    const size_t n = size_t(std::lround(lengthSeconds(instrument) * kSampleRate));
    const size_t start = std::min(n - 1, size_t(std::lround(arrival * kSampleRate)));
    std::vector<double> out(n, 0.0);
    const double centre = bandCentre(instrument);
    const double tau = lengthSeconds(instrument) / 6.91;   // the longest modes reach -60 dB at the end

    out[start] = std::sqrt(std::pow(10.0, kDirectDb / 10.0));
    Random modes(0xB1A5A0000ull + uint64_t(instrument));
    Random at(0x91C4000ull + uint64_t(instrument) * 64 + uint64_t(pickup));
    for (int k = 0; k < kModes; k++)
    {
        const double octaves = -1.5 + 4.5 * modes.uniform();   // around the band centre
        const double f = centre * std::pow(2.0, octaves);
        const double strength = 0.3 + 0.7 * modes.uniform();
        const double spread = modes.uniform();
        const double weight = at.uniform();
        // Every mode starts at zero (a sine): a mode that started with a step would add a broadband
        // click. The pickups differ in amplitude and in polarity, which decorrelates a pair.
        const double phase = at.uniform() < 0.5 ? 0.0 : kPi;
        if (f > 0.45 * kSampleRate)
            continue;
        // The band is a resonance about an octave wide; higher modes die away sooner. A damped
        // sine of amplitude a and time constant d peaks at a d fs / 2 in the spectrum: the
        // amplitude is set from the peak, so that long and short modes stand alike.
        const double decay = std::clamp(tau * std::pow(centre / f, 0.6) * (0.7 + 0.6 * spread), 0.01, tau * 1.3);
        const double peak = strength * (0.8 + 0.4 * weight) * std::exp(-octaves * octaves / 2.0);
        const double a = 2.0 * peak / (decay * kSampleRate);
        const std::complex<double> step = std::polar(std::exp(-1.0 / (decay * kSampleRate)), 2 * kPi * f / kSampleRate);
        std::complex<double> z = std::polar(a, phase);
        // Up to -120 dB, where the mode has long stopped mattering.
        const size_t end = std::min(n, start + size_t(13.8 * decay * kSampleRate));
        for (size_t i = start; i < end; i++)
        {
            out[i] += z.imag();
            z *= step;
        }
    }
    std::vector<double> diffuse = decayingNoise(at, n - start, tau / 2, std::pow(10.0, kDiffuseDb / 10.0));
    Biquad::highpass(centre / 2, 0.7).process(diffuse);
    Biquad::lowpass(centre * 2, 0.7).process(diffuse);
    for (size_t i = start; i < n; i++)
        out[i] += diffuse[i - start];
    // The low end below the band: what a body does not radiate (12 dB down, no deeper, so that
    // every response keeps a floor).
    Biquad::shelf(centre / 2, -12.0, false).process(out);
    // The last 5 % fade out so that nothing is cut off.
    const size_t fade = n / 20;
    for (size_t i = 0; i < fade; i++)
        out[n - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * double(i) / double(fade));
    return out;
}

// Early reflections of a room at a distance: delayed, attenuated copies (delays in ms).
void reflect(std::vector<double> &x, std::initializer_list<std::pair<double, double>> reflections)
{
    const std::vector<double> dry = x;
    for (const auto &[ms, gain] : reflections)
    {
        const size_t d = size_t(std::lround(ms * kSampleRate / 1000.0));
        for (size_t i = d; i < x.size(); i++)
            x[i] += gain * dry[i - d];
    }
}

// Each transducer's sensitivity: the energy gain of its louder channel [dB]. The accelerometer on
// the body gives the strongest signal, the pairs a few metres away the weakest.
constexpr double kSensitivityDb[kTransducers] = {-4.0, -7.0, -10.0, -10.0};

// The right microphone of each pair hears the body this much later than the left one [s].
constexpr double kPairArrival[kTransducers] = {0.0, 0.0, 0.0006, 0.0009};

void colour(int transducer, std::vector<double> &x, bool right)
{
    switch (transducer)
    {
    case 0:   // accelerometer on the body: acceleration rises 6 dB per octave over velocity, with
              // the sensor's mounting resonance and its roll-off; no room
        rise(x, 80.0);
        Biquad::peaking(4200.0, 2.5, 6.0).process(x);
        fall(x, 9000.0);
        fall(x, 9000.0);
        break;
    case 1:   // cardioid close by: nearly flat, a little presence, a softer top
        Biquad::peaking(4000.0, 1.0, 3.0).process(x);
        Biquad::shelf(10000.0, -3.0, true).process(x);
        break;
    case 2:   // first pair, a few metres away: the air and the room take the top off
        Biquad::shelf(2500.0, -8.0, true).process(x);
        if (right)
            reflect(x, {{13.0, 0.2}, {29.0, 0.11}});
        else
            reflect(x, {{11.0, 0.21}, {23.0, 0.12}});
        break;
    default:   // second pair, further still: more of the top taken off, a presence peak below it
               // and a longer room
        Biquad::peaking(3000.0, 0.7, 6.0).process(x);
        Biquad::shelf(4000.0, -12.0, true).process(x);
        if (right)
            reflect(x, {{19.0, 0.18}, {37.0, 0.13}, {53.0, 0.07}});
        else
            reflect(x, {{17.0, 0.19}, {31.0, 0.12}, {47.0, 0.08}});
        break;
    }
}

// x times gain, as float.
void toFloat(const std::vector<double> &x, double gain, std::vector<float> &out)
{
    out.resize(x.size());
    for (size_t i = 0; i < x.size(); i++)
        out[i] = float(x[i] * gain);
}

// Writes one response through a temporary beside path, which the audio-file writer opens by name;
// path is replaced only once the whole file is on the disk.
bool writeFile(const std::filesystem::path &path, uint16_t channels, const std::vector<float> &interleaved,
               std::string &error)
{
    FileReplacement replacement;
    if (const ReplaceStatus begun = replacement.Begin(path.string()); !begun.ok())
    {
        error = "could not write " + path.string() + ": " + begun.message();
        return false;
    }
    {
        Vexmora::OAudioFile out;
        if (!out.open(replacement.TemporaryPath(), Vexmora::BaseAudioFile::kFileTypeWAVE,
                      Vexmora::BaseAudioFile::kPCMFloat32, channels, kSampleRate) ||
            !out.writeInterleaved(interleaved.data(), uint32_t(interleaved.size() / channels)))
        {
            error = "could not write " + path.string();   // not the temporary: it is removed on return
            return false;
        }
    }
    if (const ReplaceStatus done = replacement.Commit(); !done.ok())
    {
        error = "could not replace " + path.string() + ": " + done.message();
        return false;
    }
    return true;
}

}   // namespace

std::string instrumentFileName(int transducer, int instrument)
{
    return std::string(kTransducerPrefixes[transducer]) + "_0" + std::to_string(instrument + 1) + "_" +
           kInstrumentNames[instrument] + ".wav";
}

const char *correctionFileName()
{
    return "Correction.wav";
}

std::vector<std::string> allFileNames()
{
    std::vector<std::string> names;
    for (int t = 0; t < kTransducers; t++)
        for (int n = 0; n < kInstruments; n++)
            names.push_back(instrumentFileName(t, n));
    names.push_back(correctionFileName());
    return names;
}

void synthesiseInstrument(int transducer, int instrument, std::vector<float> &left, std::vector<float> &right)
{
    // The single pickups take one position for both channels; each pair microphone its own.
    const bool pair = transducer >= 2;
    std::vector<double> l = body(instrument, 2 * transducer, 0.0);
    colour(transducer, l, false);
    std::vector<double> r = l;
    if (pair)
    {
        r = body(instrument, 2 * transducer + 1, kPairArrival[transducer]);
        colour(transducer, r, true);
    }
    // Both channels by one gain, so that a pair keeps its balance.
    const double e = std::max(energy(l), energy(r));
    const double gain = e > 0.0 ? std::sqrt(std::pow(10.0, kSensitivityDb[transducer] / 10.0) / e) : 0.0;
    toFloat(l, gain, left);
    toFloat(r, gain, right);
}

void synthesiseCorrection(std::vector<float> &mono)
{
    // A unit impulse through a gentle equaliser (less low end, a little presence, a softer top),
    // cut to 512 samples with a short fade.
    std::vector<double> h(512, 0.0);
    h[0] = 1.0;
    Biquad::shelf(120.0, -3.0, false).process(h);
    Biquad::peaking(3000.0, 1.2, 2.5).process(h);
    Biquad::shelf(12000.0, -2.0, true).process(h);
    const size_t fade = 128;
    for (size_t i = 0; i < fade; i++)
        h[h.size() - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * double(i) / double(fade));
    double peak = 0.0;
    for (const double v : h)
        peak = std::max(peak, std::fabs(v));
    toFloat(h, kCorrectionPeak / peak, mono);
}

bool writeImpulseResponseSet(const std::string &folder, std::string &error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
    {
        error = "could not create " + folder + ": " + ec.message();
        return false;
    }
    const std::filesystem::path dir(folder);
    std::vector<float> left, right, interleaved;
    for (int t = 0; t < kTransducers; t++)
        for (int n = 0; n < kInstruments; n++)
        {
            synthesiseInstrument(t, n, left, right);
            interleaved.resize(2 * left.size());
            for (size_t i = 0; i < left.size(); i++)
            {
                interleaved[2 * i] = left[i];
                interleaved[2 * i + 1] = right[i];
            }
            if (!writeFile(dir / instrumentFileName(t, n), 2, interleaved, error))
                return false;
        }
    synthesiseCorrection(left);
    return writeFile(dir / correctionFileName(), 1, left, error);
}

}   // namespace brisamund_irs
