// The polyphase conversion. Output sample m = k q + i lies at input time m p / q = k p + i p / q;
// its phase i fixes the fractional part phi = (i p mod q) / q, so q filters, each the windowed sinc
// sampled at the tap distances j - offset - phi from that phase's centre, cover every output. With
// offset zeros in front of the input, output m's taps start at padded sample k p + floor(i p / q).
// When p > q (output rate below the input rate) the kernel is stretched by p / q so that its
// cutoff follows the output's Nyquist frequency.
#include "plugin/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>

namespace {

constexpr double kRatioLimit = 1000.0;              // a ratio this large or larger in size is not converted
constexpr double kDenominatorLimit = 1000.0;        // a ratio's denominator stays below it
constexpr size_t kMostTerms = 256;                  // continued-fraction terms of a ratio looked at
constexpr size_t kLargestTable = size_t(1) << 32;   // [entries] a table's zero crossings x points
constexpr size_t kUnroll = 4;                       // the dot product's accumulators: taps per step

// I0 of sqrt(b2) by its power series, summed until a term is exactly 0.
double besselI0Squared(double b2)
{
    double sum = 1.0, term = 1.0;
    for (double k = 1.0;; k += 1.0)
    {
        term = term * b2 * (1.0 / (4.0 * k * k));
        if (term == 0.0)
            return sum;
        sum += term;
    }
}

// The shared table and the parameters it was built for. The mutex is held while a table is
// built, so that concurrent first users wait for one build instead of making several.
struct SharedTable
{
    std::mutex mutex;
    std::shared_ptr<const std::vector<double>> table;   // null until the first build
    size_t zeros = 0, points = 0;                       // its parameters
    double cutoff = 0.0, beta = 0.0;
};

// Never destroyed: a loading thread of a plug-in that outlives the static objects (one held in a
// static, or still designing while exit() runs) must not find the table and its mutex gone.
SharedTable &sharedTable()
{
    static SharedTable *const shared = new SharedTable;
    return *shared;
}

} // namespace

std::vector<double> Resampler::buildTable(size_t zeroCrossings, size_t pointsPerCrossing, double cutoff, double beta)
{
    if (!(beta > 0.0))
        beta = 1.0;
    const size_t n = zeroCrossings * pointsPerCrossing;
    std::vector<double> table;
    if (pointsPerCrossing == 0 || n / pointsPerCrossing != zeroCrossings || n > kLargestTable)
        return table;
    table.resize(n + 2, 0.0);

    constexpr double pi = std::numbers::pi;
    const double b2 = beta * beta;
    const double i0 = besselI0Squared(b2);
    table[0] = 2.0 * cutoff;
    for (size_t i = 1; i <= n; i++)
    {
        const double x = double(i) / double(n);
        const double w = besselI0Squared((1.0 - x * x) * b2) / i0;
        const double t = double(i) * pi / double(pointsPerCrossing);
        table[i] = std::sin(2.0 * cutoff * t) / t * w;
    }
    table[n + 1] = 0.0;
    return table;
}

bool Resampler::setFilter(size_t zeroCrossings, size_t pointsPerCrossing, double cutoff, double beta)
{
    if (!(beta > 0.0))
        beta = 1.0;
    SharedTable &shared = sharedTable();
    std::lock_guard<std::mutex> lock(shared.mutex);
    const bool same = shared.table && shared.zeros == zeroCrossings && shared.points == pointsPerCrossing &&
                      shared.cutoff == cutoff && shared.beta == beta;
    if (!same)
    {
        std::vector<double> built = buildTable(zeroCrossings, pointsPerCrossing, cutoff, beta);
        auto *table = built.empty() ? nullptr : new (std::nothrow) std::vector<double>(std::move(built));
        if (!table)
        {
            mTable.reset();
            mNumZeros = mNumPoints = 0;
            return false;
        }
        shared.table.reset(table);
        shared.zeros = zeroCrossings;
        shared.points = pointsPerCrossing;
        shared.cutoff = cutoff;
        shared.beta = beta;
    }
    mTable = shared.table;
    mNumZeros = zeroCrossings;
    mNumPoints = pointsPerCrossing;
    return true;
}

void Resampler::ratio(double x, uint32_t &p, uint32_t &q)
{
    p = q = 1;
    if (!std::isfinite(x) || x == 0.0 || std::fabs(x) >= kRatioLimit)
        return;

    // Continued-fraction terms of |x|; every term after the first is below the denominator's limit.
    double terms[kMostTerms];
    size_t count = 0;
    double h = std::fabs(x);
    while (count < kMostTerms)
    {
        const double a = std::floor(h);
        terms[count++] = a;
        const double r = h - a;
        h = r != 0.0 ? 1.0 / r : 0.0;
        if (h >= kDenominatorLimit || h == 0.0)
            break;
    }

    // The convergent of the first `count` terms, evaluated from the last; terms are dropped from
    // the end until its denominator is below the limit. Doubles hold every value that can pass exactly
    // (and anything larger fails the test anyway).
    for (; count > 1; count--)
    {
        double num = terms[count - 1], den = 1.0;
        for (size_t k = count - 1; k-- > 0;)
        {
            const double next = terms[k] * num + den;
            den = num;
            num = next;
        }
        if (den < kDenominatorLimit)
        {
            p = uint32_t(num);
            q = uint32_t(den);
            return;
        }
    }
    // Only the first term: |x| < 1 gives 0 / 1, which no conversion can use.
    p = terms[0] >= 1.0 ? uint32_t(terms[0]) : 1;
    q = 1;
}

size_t Resampler::outputLength(size_t inLength, uint32_t p, uint32_t q)
{
    return size_t(std::ceil(double(inLength) * double(q) / double(p)));
}

std::unique_ptr<float[]> Resampler::process(const float *input, size_t inLength, size_t &outLength, double inRate,
                                            double outRate, double rateFactor)
{
    outLength = 0;
    if (!input && inLength > 0)
        return nullptr;
    uint32_t p = 1, q = 1;
    ratio(inRate * rateFactor / outRate, p, q);

    if (p == 1 && q == 1)
    {
        std::unique_ptr<float[]> copy(new (std::nothrow) float[inLength ? inLength : 1]);
        if (!copy)
            return nullptr;
        if (inLength > 0)
            std::memcpy(copy.get(), input, inLength * sizeof(float));
        outLength = inLength;
        return copy;
    }
    const size_t length = outputLength(inLength, p, q);
    std::unique_ptr<float[]> out = resampleRatio(input, inLength, length, p, q);
    if (out)
        outLength = length;
    return out;
}

std::unique_ptr<double[]> Resampler::createTempFilters(uint32_t p, uint32_t q, size_t &filterLength,
                                                       size_t &offset) const
{
    filterLength = offset = 0;
    if (!mTable || p == 0 || q == 0)
        return nullptr;
    const std::vector<double> &table = *mTable;

    double scale = 1.0, halfWidth = double(mNumZeros);
    if (p > q)
    {
        scale = double(q) / double(p);
        halfWidth = double(mNumZeros) * double(p) / double(q);
    }
    const size_t length = size_t(2.0 * halfWidth + 1.0);
    offset = length / 2;
    filterLength = length - length % kUnroll + kUnroll;
    const double gain = std::min(double(p) / double(q), 1.0);

    std::unique_ptr<double[]> filters(new (std::nothrow) double[size_t(q) * filterLength]);
    if (!filters)
    {
        filterLength = offset = 0;
        return nullptr;
    }
    const double zeros = double(mNumZeros), points = double(mNumPoints);
    for (uint32_t i = 0; i < q; i++)
    {
        const double phi = double((uint64_t(i) * p) % q) / double(q);
        double *taps = filters.get() + size_t(i) * filterLength;
        for (size_t j = 0; j < filterLength; j++)
        {
            const double u = std::fabs((double(j) - phi - double(offset)) * scale);
            if (u <= zeros)
            {
                const double z = u * points;
                const size_t k = size_t(z);
                const double f = z - double(k);
                taps[j] = (table[k] + (table[k + 1] - table[k]) * f) * gain;
            }
            else
            {
                taps[j] = 0.0;
            }
        }
    }
    return filters;
}

std::unique_ptr<float[]> Resampler::resampleRatio(const float *input, size_t inLength, size_t outLength, uint32_t p,
                                                  uint32_t q) const
{
    size_t taps = 0, offset = 0;
    std::unique_ptr<double[]> filters = createTempFilters(p, q, taps, offset);
    if (!filters)
        return nullptr;

    // Taps are in double: the padded input is converted once, so the dot products run on doubles.
    std::unique_ptr<double[]> padded(new (std::nothrow) double[inLength + taps]);
    std::unique_ptr<float[]> out(new (std::nothrow) float[outLength ? outLength : 1]);
    if (!padded || !out)
        return nullptr;
    std::fill(padded.get(), padded.get() + offset, 0.0);
    for (size_t n = 0; n < inLength; n++)
        padded[offset + n] = input[n];
    std::fill(padded.get() + offset + inLength, padded.get() + inLength + taps, 0.0);

    // Outputs past the input's end (a longer outLength than outputLength gives) would read beyond
    // the padding: they are 0.
    const size_t computed = std::min(outLength, outputLength(inLength, p, q));
    std::fill(out.get() + computed, out.get() + outLength, 0.0f);
    size_t m = 0;
    for (size_t base = 0; m < computed; base += p)
    {
        for (uint32_t i = 0; i < q && m < computed; i++, m++)
        {
            const double *x = padded.get() + base + (uint64_t(i) * p) / q;
            const double *h = filters.get() + size_t(i) * taps;
            static_assert(kUnroll == 4, "one accumulator for each tap of a step");
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (size_t j = 0; j < taps; j += kUnroll)
            {
                s0 += x[j] * h[j];
                s1 += x[j + 1] * h[j + 1];
                s2 += x[j + 2] * h[j + 2];
                s3 += x[j + 3] * h[j + 3];
            }
            out[m] = float((s0 + s1) + (s2 + s3));
        }
    }
    return out;
}
