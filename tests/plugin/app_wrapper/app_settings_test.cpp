// The settings record and "settings.ini": the first run, what a file gives (and what a damaged
// one gives instead), a HOME or folder that cannot serve, and the two equality tests.
#include "tests/plugin/app_wrapper/ShellFixtures.h"

#include <cstring>
#include <sys/stat.h>

namespace {

using shelltest::ReadFile;
using shelltest::TempHome;
using shelltest::WriteFile;

// Adds nothing to ShellTest; it only gives these tests a suite name of their own.
class SettingsTest : public shelltest::ShellTest
{
};

// The first-run test compares this text with the written file as a whole, so the order of sections
// and keys and the final newline count too. Both MIDI ports are "off" here, unlike the names a
// file without those keys gives.
const char *const kDefaultFile = "[audio]\n"
                                 "driver=0\n"
                                 "indev=Built-in Input\n"
                                 "outdev=Built-in Output\n"
                                 "in1=1\n"
                                 "in2=2\n"
                                 "out1=1\n"
                                 "out2=2\n"
                                 "monoinput=0\n"
                                 "iovs=512\n"
                                 "sigvs=32\n"
                                 "sr=44100\n"
                                 "[midi]\n"
                                 "indev=off\n"
                                 "outdev=off\n"
                                 "inchan=0\n"
                                 "outchan=0\n";

// A first run: the folder and its missing parents are made, never world-writable, and the file
// holds every key with the construction defaults.
TEST_F(SettingsTest, FirstRunMakesTheFolderAndWritesEveryKey)
{
    TempHome home;
    // Fixes the mask so that the mode check below does not depend on the caller's. Under 022 a
    // folder asked for with 0777 would come out as 0755, which the expected 0700 tells apart. The
    // mask belongs to the whole process, so it is put back right after the load.
    const mode_t mask = umask(022);
    EXPECT_EQ(LoadSettings(), 0);
    umask(mask);
    EXPECT_EQ(gINIPath, home.settingsFile());
    EXPECT_EQ(ReadFile(home.settingsFile()), kDefaultFile);
    // A load leaves the three global records alike, so comparisons between them start from
    // "nothing changed".
    EXPECT_TRUE(StatesAreEqual(&gState, &gTempState));
    EXPECT_TRUE(StatesAreEqual(&gState, &gActiveState));
    for (const std::string &folder : {home.path() + "/.config", home.settingsFolder()})
    {
        struct stat info;
        ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
        // st_mode also carries the file type; masking with 0777 leaves the permission bits alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

// What a file gives: read defaults for missing keys (the MIDI ones name no port), checked values,
// texts cut to the field, keys in any case; the file is rewritten with every key, keeping lines
// that are not ours.
TEST_F(SettingsTest, FileValuesAndDamagedValues)
{
    // 98 + 2 + 4 = 104 bytes. The two-byte character takes bytes 99 and 100, so a cut after 99
    // bytes would keep its first byte alone. The case below expects the 98 letters and no half
    // character.
    const std::string longName = std::string(98, 'd') + "\xC3\xA9" + "tail";   // a 2-byte character at the cut
    struct Case
    {
        const char *what;
        std::string file;
        std::function<void(const AppState &)> check;
        // An empty list is a check too: the loop then expects nothing at all on the console.
        std::vector<std::string> lines;   // console lines expected (fragments)
    };
    const std::vector<Case> cases = {
        {"only the rate",
         "[audio]\nsr=48000\n",
         [](const AppState &s) {
             EXPECT_STREQ(s.mSampleRateText, "48000");
             EXPECT_STREQ(s.mInputDeviceName, "Built-in Input");
             EXPECT_STREQ(s.mIOVectorSizeText, "512");
             EXPECT_EQ(s.mInputChannelRight, 2);
             // A file that exists but lacks the MIDI keys gives these names, while a first run
             // stores "off".
             EXPECT_STREQ(s.mMidiInputName, "no input");
             EXPECT_STREQ(s.mMidiOutputName, "no output");
         },
         {}},
        {"every key, any case",
         "; my notes\n[AUDIO]\nDriver=1\nindev=system\noutdev=Card B\nin1=3\nin2=4\nout1=5\nout2=6\nmonoinput=1\n"
         "iovs=256\nsigvs=64\nsr=96000\n[Midi]\nindev=Keyboard\noutdev=virtual output\ninchan=10\noutchan=16\n",
         [](const AppState &s) {
             // The file spells it "Driver" under "[AUDIO]", so this value arrives only if both
             // section and key are matched without regard to case.
             EXPECT_EQ(s.mDriverKind, kDriverJACK);
             EXPECT_STREQ(s.mInputDeviceName, "system");
             EXPECT_STREQ(s.mOutputDeviceName, "Card B");
             EXPECT_EQ(s.mInputChannelLeft, 3);
             EXPECT_EQ(s.mOutputChannelRight, 6);
             EXPECT_EQ(s.mMonoInput, 1);
             EXPECT_STREQ(s.mIOVectorSizeText, "256");
             EXPECT_STREQ(s.mSignalVectorSizeText, "64");
             EXPECT_STREQ(s.mSampleRateText, "96000");
             // "indev" and "outdev" occur in both sections; different values in each show that the
             // MIDI ones do not overwrite the audio ones.
             EXPECT_STREQ(s.mMidiInputName, "Keyboard");
             EXPECT_STREQ(s.mMidiOutputName, "virtual output");
             EXPECT_EQ(s.mMidiInputChannel, 10);
             EXPECT_EQ(s.mMidiOutChannel, 16);
         },
         {}},
        {"numbers out of range",
         "[audio]\ndriver=9\nin1=0\nout2=-1\nmonoinput=7\n[midi]\ninchan=17\noutchan=70000\n",
         [](const AppState &s) {
             // Each bad number falls back to its own default and is not clamped to the nearest
             // limit: inchan=17 gives 0, not 16, and monoinput=7 gives 0, not 1. Every rejected
             // key also prints a line of its own.
             EXPECT_EQ(s.mDriverKind, kDriverPulseAudio);
             EXPECT_EQ(s.mInputChannelLeft, 1);
             EXPECT_EQ(s.mOutputChannelRight, 2);
             EXPECT_EQ(s.mMonoInput, 0);
             EXPECT_EQ(s.mMidiInputChannel, 0);
             EXPECT_EQ(s.mMidiOutChannel, 0);
         },
         {"[audio] driver = 9", "[audio] in1 = 0", "[audio] out2 = -1", "[audio] monoinput = 7", "[midi] inchan = 17",
          "[midi] outchan = 70000"}},
        {"rates and vector sizes that are no whole numbers in range",
         "[audio]\niovs=abc\nsigvs=0\nsr=999999999\n",
         [](const AppState &s) {
             EXPECT_STREQ(s.mIOVectorSizeText, "512");
             EXPECT_STREQ(s.mSignalVectorSizeText, "32");
             EXPECT_STREQ(s.mSampleRateText, "44100");
         },
         {"[audio] iovs = \"abc\"", "[audio] sigvs = \"0\"", "[audio] sr = \"999999999\""}},
        {"signs, fractions and huge vector sizes",
         "[audio]\niovs=-512\nsigvs=32.5\nsr=48000x\n",
         [](const AppState &s) {
             // The two vector sizes fall back to texts that a careless parser would produce as
             // well: dropping the sign of -512 gives 512, and stopping at the point in 32.5 gives
             // 32. For them only the expected console lines prove the rejection. The rate shows it
             // by value, since reading the front of "48000x" would give 48000.
             EXPECT_STREQ(s.mIOVectorSizeText, "512");
             EXPECT_STREQ(s.mSignalVectorSizeText, "32");
             EXPECT_STREQ(s.mSampleRateText, "44100");
         },
         {"[audio] iovs = \"-512\"", "[audio] sigvs = \"32.5\"", "[audio] sr = \"48000x\""}},
        {"the largest vector sizes and rate, and a rate with a leading zero, are taken as written",
         "[audio]\niovs=8192\nsigvs=1024\nsr=048000\n",
         [](const AppState &s) {
             EXPECT_STREQ(s.mIOVectorSizeText, "8192");
             EXPECT_STREQ(s.mSignalVectorSizeText, "1024");
             // The record holds the rate as text, so the leading zero stays; the value is checked
             // but not rewritten as a number.
             EXPECT_STREQ(s.mSampleRateText, "048000");
         },
         {}},
        {"one past each limit, and a rate of ten digits",
         "[audio]\niovs=8193\nsigvs=1025\nsr=0000044100\n",
         [](const AppState &s) {
             EXPECT_STREQ(s.mIOVectorSizeText, "512");
             EXPECT_STREQ(s.mSignalVectorSizeText, "32");
             // "0000044100" equals the default as a number, so the fallback shows only in the text
             // without zeros and in the console line. It is turned down for its ten digits,
             // whereas the six of "048000" pass.
             EXPECT_STREQ(s.mSampleRateText, "44100");
         },
         {"[audio] iovs = \"8193\"", "[audio] sigvs = \"1025\"", "[audio] sr = \"0000044100\""}},
        {"the lowest rate", "[audio]\nsr=4000\n",
         [](const AppState &s) { EXPECT_STREQ(s.mSampleRateText, "4000"); }, {}},
        {"a rate below the lowest", "[audio]\nsr=3999\n",
         [](const AppState &s) { EXPECT_STREQ(s.mSampleRateText, "44100"); }, {"[audio] sr = \"3999\""}},
        {"a long device name is cut to the field, never inside a character",
         "[audio]\nindev=" + longName + "\n",
         [](const AppState &s) { EXPECT_EQ(std::string(s.mInputDeviceName), std::string(98, 'd')); },
         {}},
        {"binary junk",
         [] {
             const char junk[] = "\x01\x02garbage\n[audio\nsr\n\xff\xfe=\n\0\0[audio]\x80";
             // The explicit length keeps the null bytes inside the junk; building the string from
             // the pointer alone would stop at the first of them. The subtraction drops just the
             // terminator that the literal adds.
             return std::string(junk, sizeof junk - 1);
         }(),
         [](const AppState &s) {
             // The bare "sr" has no "=" and so gives no value. Lines that cannot be read as keys
             // are passed over without a message, unlike keys with bad values.
             EXPECT_STREQ(s.mSampleRateText, "44100");
             EXPECT_EQ(s.mDriverKind, 0);
         },
         {}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new home for each case, so that the file one case rewrote cannot feed the next.
        TempHome home;
        WriteFile(home.settingsFile(), c.file);
        testing::internal::CaptureStderr();
        // Damaged values still count as a successful load; the result 1 is for a folder that
        // cannot be used.
        EXPECT_EQ(LoadSettings(), 0);
        const std::string console = testing::internal::GetCapturedStderr();
        c.check(gState);
        for (const std::string &line : c.lines)
            EXPECT_NE(console.find("settings.ini: " + line), std::string::npos) << console;
        if (c.lines.empty())
        {
            EXPECT_EQ(console, "");
        }

        // Rewritten with all fifteen keys, which read back as the record holds them.
        const std::string rewritten = ReadFile(home.settingsFile());
        // Thirteen names cover the fifteen keys because "indev" and "outdev" stand in both
        // sections. The newline put before each name ties the match to the start of a line.
        for (const char *key : {"driver=", "indev=", "outdev=", "in1=", "in2=", "out1=", "out2=", "monoinput=",
                                "iovs=", "sigvs=", "sr=", "inchan=", "outchan="})
            EXPECT_NE(rewritten.find(std::string("\n") + key), std::string::npos) << key;
        // A copy is needed because the second load fills gState again. Equality then shows that
        // the defaults put in for bad values were also written to the file.
        const AppState read = gState;
        EXPECT_EQ(LoadSettings(), 0);
        EXPECT_TRUE(StatesAreEqual(&read, &gState));
    }
}

TEST_F(SettingsTest, CommentsAndForeignKeysSurviveTheRewrite)
{
    TempHome home;
    WriteFile(home.settingsFile(), "; kept\n[audio]\nsr=48000\ncolour=blue\n[window]\nx=10\n");
    EXPECT_EQ(LoadSettings(), 0);
    const std::string text = ReadFile(home.settingsFile());
    // rfind with position 0 tests only the start of the text, so this means "begins with". The
    // missing [audio] keys must therefore be added after the lines already there, not between
    // them.
    EXPECT_EQ(text.rfind("; kept\n[audio]\nsr=48000\ncolour=blue\n", 0), 0u) << text;
    // Searched for anywhere, as the place of the foreign section among the added keys is left
    // open.
    EXPECT_NE(text.find("[window]\nx=10\n"), std::string::npos) << text;
}

// A HOME that names no folder, or a settings folder that is a file: one line, the result 1, the
// construction defaults, and no file read or written, also by later writes.
TEST_F(SettingsTest, NoUsableFolderRunsWithDefaultsAndWritesNothing)
{
    // One home serves all the cases, which run in order and leave HOME as they set it; a case that
    // needs another value must set it itself.
    TempHome home;
    // A relative path would resolve against this folder, so it is where stray files are looked for
    // at the end.
    const std::string cwd = std::filesystem::current_path().string();
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        const char *line;
    };
    const std::vector<Case> cases = {
        {"HOME unset", [] { unsetenv("HOME"); }, "HOME is not set"},
        {"HOME empty", [] { setenv("HOME", "", 1); }, "HOME is empty"},
        {"HOME relative", [] { setenv("HOME", "relative/home", 1); }, "HOME is not an absolute path"},
        {"the folder is a file",
         [&] {
             setenv("HOME", home.path().c_str(), 1);
             // The content is a valid setting on purpose: if it were read, the rate would be 48000
             // and the comparison with the defaults would fail.
             WriteFile(home.path() + "/.config/Brisamund", "[audio]\nsr=48000\n");
         },
         "is not a folder"},
        {"a parent is a file",
         [&] {
             // HOME itself names a plain file here, so no folder can be made beneath it.
             setenv("HOME", (home.path() + "/file").c_str(), 1);
             WriteFile(home.path() + "/file", "x");
         },
         "couldn't create the settings folder"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        c.arrange();
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadSettings(), 1);
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_NE(console.find(c.line), std::string::npos) << console;
        EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
        EXPECT_EQ(gINIPath, "");
        // From the second case on, gState arrives with the 96000 set at the end of the previous
        // round, so this also proves that a failed load resets the record.
        EXPECT_TRUE(StatesAreEqual(&gState, std::make_unique<AppState>().get()));
        SetStateText(gState.mSampleRateText, "96000");
        // With an empty gINIPath this must write nothing, although the record has just changed;
        // the checks after the loop look for traces.
        UpdateINI();
    }
    setenv("HOME", home.path().c_str(), 1);
    EXPECT_FALSE(std::filesystem::exists(cwd + "/relative"));
    EXPECT_FALSE(std::filesystem::exists(cwd + "/.config/Brisamund"));
    EXPECT_EQ(ReadFile(home.path() + "/.config/Brisamund"), "[audio]\nsr=48000\n");
}

// Which fields each equality looks at: a table of records that differ in one field.
TEST_F(SettingsTest, AudioAndMidiEquality)
{
    struct Case
    {
        const char *field;
        std::function<void(AppState &)> change;
        bool audioEqual, midiEqual;
    };
    // Fifteen rows, one for each stored key: eleven audio, four MIDI. Every row breaks exactly one
    // of the two partial equalities. The input device row changes only letter case, so names are
    // compared exactly.
    const std::vector<Case> cases = {
        {"driver", [](AppState &s) { s.mDriverKind = 2; }, false, true},
        {"input device (case)", [](AppState &s) { SetStateText(s.mInputDeviceName, "built-in input"); }, false, true},
        {"output device", [](AppState &s) { SetStateText(s.mOutputDeviceName, "x"); }, false, true},
        {"rate", [](AppState &s) { SetStateText(s.mSampleRateText, "48000"); }, false, true},
        {"I/O vector", [](AppState &s) { SetStateText(s.mIOVectorSizeText, "64"); }, false, true},
        {"signal vector", [](AppState &s) { SetStateText(s.mSignalVectorSizeText, "64"); }, false, true},
        {"in 1", [](AppState &s) { s.mInputChannelLeft = 3; }, false, true},
        {"in 2", [](AppState &s) { s.mInputChannelRight = 3; }, false, true},
        {"out 1", [](AppState &s) { s.mOutputChannelLeft = 3; }, false, true},
        {"out 2", [](AppState &s) { s.mOutputChannelRight = 3; }, false, true},
        {"mono", [](AppState &s) { s.mMonoInput = 1; }, false, true},
        {"MIDI input", [](AppState &s) { SetStateText(s.mMidiInputName, "Keys"); }, true, false},
        {"MIDI output", [](AppState &s) { SetStateText(s.mMidiOutputName, "Synth"); }, true, false},
        {"MIDI input channel", [](AppState &s) { s.mMidiInputChannel = 3; }, true, false},
        {"MIDI output channel", [](AppState &s) { s.mMidiOutChannel = 3; }, true, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.field);
        // Two newly constructed records are equal, so the one change made to b accounts for any
        // difference.
        AppState a, b;
        c.change(b);
        EXPECT_EQ(AudioSettingsInStateAreEqual(&a, &b), c.audioEqual);
        EXPECT_EQ(MIDISettingsInStateAreEqual(&a, &b), c.midiEqual);
        EXPECT_FALSE(StatesAreEqual(&a, &b));
    }
    // A text set shorter again leaves no old bytes behind it: equal texts are equal records.
    AppState a, b;
    // The long name has 25 characters and the short one 14. Writing only the short text and its
    // terminator would leave "evice name" in bytes 15 to 24, and a comparison of whole fields
    // would then see a difference.
    SetStateText(b.mInputDeviceName, "a much longer device name");
    SetStateText(b.mInputDeviceName, "Built-in Input");
    EXPECT_TRUE(StatesAreEqual(&a, &b));
}

} // namespace
