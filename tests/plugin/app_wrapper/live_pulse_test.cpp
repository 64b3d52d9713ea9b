// The built application on a PulseAudio server of the test's own (scripts/with-servers.sh --pulse
// or --pulse-mono: a null sink "output" as the default sink, the monitor of a null sink "input",
// two channels or one, as the default source), on its first run (no settings file: PulseAudio is
// the default driver): noise played into "input" comes out convolved at "output.monitor" at a
// sane level, a mono default source works, and the playback stream holds about two I/O vectors
// of buffer. The streams are found by the application's process id; pactl, pacat and parec do
// the rest.
#include "tests/plugin/app_wrapper/LiveFixtures.h"

#include <cstring>

namespace {

using namespace livetest;
using testsupport::WaitUntil;

constexpr unsigned kRate = 44100;   // the default settings' rate and the null sinks' [Hz]

// The block of `pactl list <kind>` (sink-inputs, source-outputs) that belongs to the process;
// empty when it has none.
std::string StreamOf(const std::string &kind, pid_t pid)
{
    std::string text;
    if (RunCommand("pactl list " + kind, &text) != 0)
        return "";
    const std::string id = "application.process.id = \"" + std::to_string(pid) + "\"";
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find("\n\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string block = text.substr(start, end - start);
        if (block.find(id) != std::string::npos)
            return block;
        start = end + 2;
    }
    return "";
}

// The "Buffer Latency" of a sink input's block [s]; negative when there is none.
double BufferLatency(const std::string &block)
{
    const size_t at = block.find("Buffer Latency: ");
    if (at == std::string::npos)
        return -1.0;
    return std::atof(block.c_str() + at + std::strlen("Buffer Latency: ")) * 1e-6;   // usec
}

bool WriteRaw(const std::string &path, const std::vector<float> &samples)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    return bool(out);
}

std::vector<float> ReadRaw(const std::string &path)
{
    const std::string bytes = testsupport::ReadFile(path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

class LivePulse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "runs under scripts/with-servers.sh --pulse";
        std::string info;
        ASSERT_EQ(RunCommand("pactl info", &info), 0) << "no PulseAudio server answers";
        const size_t at = info.find("Default Source: ");
        ASSERT_NE(at, std::string::npos) << info;
        std::string sources;
        ASSERT_EQ(RunCommand("pactl list short sources", &sources), 0);
        inputChannels = sources.find("input.monitor\tmodule-null-sink.c\tfloat32le 1ch") != std::string::npos ? 1 : 2;
    }

    // Starts the application and waits until both of its streams exist.
    void startApp(const std::string &settings)
    {
        ASSERT_TRUE(app.start(settings));
        const bool streams = WaitUntil(
            [&] { return !StreamOf("sink-inputs", app.pid()).empty() && !StreamOf("source-outputs", app.pid()).empty(); },
            std::chrono::seconds(30), std::chrono::milliseconds(200));
        ASSERT_TRUE(streams) << "no playback and record stream of the application; the console:\n" << app.console();
    }

    // Plays `seconds` of noise at -20 dBFS RMS into "input" while recording "output.monitor",
    // then checks what came out: convolved with the designed response, between -32 and -14 dBFS
    // RMS once the response is built up, no sample at full scale.
    void checkConvolvedLevel()
    {
        constexpr double kSeconds = 4.0;
        const size_t frames = size_t(kSeconds * kRate);
        // Uniform noise of RMS 0.1: amplitude 0.1 * sqrt(3).
        const std::vector<double> noise = convtest::noise(frames * inputChannels, 7);
        std::vector<float> played(noise.size());
        for (size_t i = 0; i < noise.size(); i++)
            played[i] = float(0.1 * std::sqrt(3.0) * noise[i]);
        const std::string in = app.folder() + "/played.raw", out = app.folder() + "/recorded.raw";
        ASSERT_TRUE(WriteRaw(in, played));
        const std::string format = " --format=float32le --rate=" + std::to_string(kRate) + " --raw";
        const std::string script = app.folder() + "/play.sh";
        std::ofstream(script) << "parec -d output.monitor --channels=2" << format << " >'" << out << "' &\n"
                              << "rec=$!\nsleep 0.5\n"
                              << "pacat -d input --channels=" << inputChannels << format << " '" << in << "'\n"
                              << "played=$?\nsleep 1\nkill $rec\nwait $rec\nexit $played\n";
        ASSERT_EQ(RunCommand("bash '" + script + "'", nullptr, 30), 0) << "pacat could not play";

        const std::vector<float> recorded = ReadRaw(out);
        std::vector<double> left(recorded.size() / 2), right(recorded.size() / 2), feed(frames);
        double peak = 0.0;
        for (size_t i = 0; i < left.size(); i++)
        {
            left[i] = recorded[2 * i];
            right[i] = recorded[2 * i + 1];
            peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
        }
        for (size_t i = 0; i < frames; i++)
            feed[i] = played[i * inputChannels];
        const auto onset = std::find_if(left.begin(), left.end(), [](double s) { return std::fabs(s) > 1e-4; });
        ASSERT_NE(onset, left.end()) << "nothing came out; the console:\n" << app.console();
        EXPECT_LT(peak, 1.0) << "a sample at full scale";

        auto plug = plugintest::MakeEngine(AppResourceRoot(), double(kRate));
        ASSERT_NE(plug, nullptr);
        const std::vector<double> mixL = plugintest::ToVector(plug->GetMixIR(0));
        // A second of output once the response is built up (at most two seconds of it).
        const size_t settle = std::min(mixL.size(), size_t(2 * kRate));
        const size_t from = size_t(onset - left.begin()) + settle, to = from + kRate;
        ASSERT_LE(to, left.size()) << "the recording ended early";
        const double level = 10.0 * std::log10(0.5 * (std::pow(10.0, RmsDb(left, from, to) / 10.0) +
                                                      std::pow(10.0, RmsDb(right, from, to) / 10.0)));
        EXPECT_GE(level, -32.0) << "dBFS RMS";
        EXPECT_LE(level, -14.0) << "dBFS RMS";

        // The left output is the feed convolved with the left response, some latency later: the
        // window matches the expected output at the lag where they correlate best.
        const std::vector<double> expected = FastConvolution(feed, mixL);
        std::vector<double> reversed(left.begin() + long(from), left.begin() + long(to));
        std::reverse(reversed.begin(), reversed.end());
        const std::vector<double> correlation = FastConvolution(reversed, expected);
        const size_t best = size_t(std::max_element(correlation.begin(), correlation.end()) - correlation.begin());
        ASSERT_GE(best + 1, reversed.size());
        const size_t at = best + 1 - reversed.size();   // where the window starts in `expected`
        ASSERT_LE(at + reversed.size(), expected.size());
        double dot = 0.0, window = 0.0, wanted = 0.0;
        for (size_t i = 0; i < reversed.size(); i++)
        {
            const double w = left[from + i], e = expected[at + i];
            dot += w * e;
            window += w * w;
            wanted += e * e;
        }
        EXPECT_GT(dot / std::sqrt(window * wanted), 0.99) << "the output is not the feed convolved with the response";
    }

    AppProcess app;
    unsigned inputChannels = 2;   // the default source's [channels]
};

TEST_F(LivePulse, TheFirstRunConvolvesTheInputAtASaneLevel)
{
    ASSERT_NO_FATAL_FAILURE(startApp(""));
    ASSERT_NO_FATAL_FAILURE(checkConvolvedLevel());
    int status = 0;
    ASSERT_TRUE(app.quit(&status)) << "the application did not quit";
    EXPECT_EQ(DescribeExit(status), "exit status 0");
}

// The playback stream's buffer, read from the server a few times once the stream runs, holds at
// most three I/O vectors: at the default 512 frames (the first run) and at 128.
TEST_F(LivePulse, ThePlaybackBufferHoldsAboutTwoVectors)
{
    for (const int frames : {512, 128})
    {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        AppProcess run;
        ASSERT_TRUE(run.start(frames == 512 ? "" : "[audio]\niovs=" + std::to_string(frames) + "\n"));
        std::string block;
        ASSERT_TRUE(WaitUntil(
            [&] {
                block = StreamOf("sink-inputs", run.pid());
                return !block.empty();
            },
            std::chrono::seconds(30), std::chrono::milliseconds(200)))
            << "no playback stream; the console:\n" << run.console();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        double longest = -1.0;
        for (int i = 0; i < 5; i++)
        {
            longest = std::max(longest, BufferLatency(StreamOf("sink-inputs", run.pid())));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_GE(longest, 0.0) << "no Buffer Latency in\n" << block;
        EXPECT_LE(longest, 3.0 * frames / kRate) << "the playback stream's buffer [s]";
        int status = 0;
        ASSERT_TRUE(run.quit(&status)) << "the application did not quit";
        EXPECT_EQ(DescribeExit(status), "exit status 0");
    }
}

// Under --pulse-mono: a one-channel default source opens and its signal comes out as with two.
TEST_F(LivePulse, AMonoDefaultSourceWorks)
{
    ASSERT_EQ(inputChannels, 1u) << "runs under scripts/with-servers.sh --pulse-mono";
    ASSERT_NO_FATAL_FAILURE(startApp(""));
    ASSERT_NO_FATAL_FAILURE(checkConvolvedLevel());
    int status = 0;
    ASSERT_TRUE(app.quit(&status)) << "the application did not quit";
    EXPECT_EQ(DescribeExit(status), "exit status 0");
}

} // namespace
