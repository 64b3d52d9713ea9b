// The shell's MIDI, headless: the callback's messages and channel filter, the port lists and the
// port choice, and the clients' creation, on fake ports.
#include "tests/plugin/app_wrapper/ShellFixtures.h"

namespace {

using shelltest::FakeMidi;
using shelltest::TempHome;

// Exercises the shell's MIDI functions on fake clients whose port names the fixture sets before
// each test. InitialiseMidi makes the input and output clients, ProbeMidiIO then lists their ports
// by name, and the choice functions look a settings text up in those lists to close the old port
// and open the new one. The results are read from globals (gState, gMidiIn, gMidiOut and the name
// lists) and from the fakes' logs, so a test that expects a port to open has to create the clients
// and probe first. The callback is also called directly, with no client involved.
class MidiTest : public shelltest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        FakeMidi::inputPorts() = {"Keyboard", "Pads"};
        FakeMidi::outputPorts() = {"Synth A", "Synth B"};
    }
};

TEST_F(MidiTest, CallbackTurnsShortMessagesIntoPluginMessages)
{
    struct Case
    {
        const char *what;
        std::vector<unsigned char> bytes;
        uint16_t inputChannel;
        bool delivered;
        IMidiMsg expected;
        const char *line;
    };
    // A channel message carries its channel less one in the low four bits: 0x99 is channel 10,
    // 0x90 channel 1 and 0xBF channel 16, while filter 0 passes them all. In 0xFA those bits
    // belong to the message type, so reading them as a channel (11) would make filter 10 drop it.
    const std::vector<Case> cases = {
        {"empty", {}, 0, false, {}, ""},
        {"status only", {0xF8}, 0, true, {0, 0xF8, 0, 0}, ""},
        {"two bytes", {0xC3, 0x05}, 0, true, {0, 0xC3, 5, 0}, ""},
        {"three bytes", {0x90, 60, 100}, 0, true, {0, 0x90, 60, 100}, ""},
        {"four bytes", {0xF0, 1, 2, 0xF7}, 0, false, {}, "NOT EXPECTING 4 midi callback msg len\n"},
        {"channel 10 passes channel 10", {0x99, 36, 90}, 10, true, {0, 0x99, 36, 90}, ""},
        {"channel 10 drops channel 1", {0x90, 36, 90}, 10, false, {}, ""},
        {"channel 1 drops channel 16", {0xBF, 7, 1}, 1, false, {}, ""},
        {"a system message has no channel to filter", {0xFA}, 10, true, {0, 0xFA, 0, 0}, ""},
    };
    auto *plug = installPlug();
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        plug->midi.clear();
        SetStateField(gState.mMidiInputChannel, c.inputChannel);
        testing::internal::CaptureStderr();
        // For the empty case data() may be null, so this call holds only while the callback looks
        // at the length before the bytes.
        MIDICallback(0.5, c.bytes.data(), c.bytes.size(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        ASSERT_EQ(plug->midi.size(), c.delivered ? 1u : 0u);
        if (c.delivered)
        {
            const IMidiMsg &m = plug->midi[0];
            EXPECT_EQ(m.mOffset, 0);
            EXPECT_EQ(m.mStatus, c.expected.mStatus);
            EXPECT_EQ(m.mData1, c.expected.mData1);
            EXPECT_EQ(m.mData2, c.expected.mData2);
        }
    }
}

TEST_F(MidiTest, ClientsPortListsAndCallback)
{
    EXPECT_TRUE(InitialiseMidi());
    EXPECT_EQ(FakeMidi::clients(), (std::vector<std::string>{"RtMidi Input Client", "RtMidi Output Client"}));
    EXPECT_EQ(FakeMidi::input()->callback, &MIDICallback);
    // The three flags of RtMidi's ignoreTypes: system exclusive, timing and active sensing
    // messages stay away from the callback.
    EXPECT_EQ(FakeMidi::input()->ignored, (std::vector<bool>{true, true, true}));
    ProbeMidiIO();
    EXPECT_EQ(gMIDIInputDevNames, (std::vector<std::string>{"off", "virtual input", "Keyboard", "Pads"}));
    EXPECT_EQ(gMIDIOutputDevNames, (std::vector<std::string>{"off", "virtual output", "Synth A", "Synth B"}));
    struct Number
    {
        const char *name;
        int in, out;
    };
    // Hardware port i stands at i + 2, behind "off" and the virtual entry: Pads is port 1 and
    // gives 3. A name from the other list gives -1, as do an empty one and "pads", because case
    // counts.
    for (const Number &n : {Number{"off", 0, 0}, Number{"virtual input", 1, -1}, Number{"virtual output", -1, 1},
                            Number{"Keyboard", 2, -1}, Number{"Pads", 3, -1}, Number{"Synth B", -1, 3},
                            Number{"pads", -1, -1}, Number{"", -1, -1}})
    {
        EXPECT_EQ(GetMIDIInPortNumber(n.name), n.in) << n.name;
        EXPECT_EQ(GetMIDIOutPortNumber(n.name), n.out) << n.name;
    }
}

// Each name opens its port: the virtual ports under our names, hardware ports by index under
// RtMidi's port names, "off" none; a name that names no port becomes "off" in the settings file.
TEST_F(MidiTest, ChoosingPorts)
{
    TempHome home;
    // This gives gINIPath the file in the temporary HOME; with an empty path UpdateINI would write
    // nothing and the file checks below would have nothing to compare.
    ASSERT_EQ(LoadSettings(), 0);
    ASSERT_TRUE(InitialiseMidi());
    ProbeMidiIO();
    struct Case
    {
        bool input;
        const char *name;
        std::vector<std::string> log;
        const char *stored;
        bool written;   // the settings file was written (with "off")
    };
    // An opened index is the list position less 2: Synth B is entry 3 and logs "open 1". Each
    // choice logs "close" first, even when no port opens after it.
    const std::vector<Case> cases = {
        {false, "virtual output", {"close", "virtual From Brisamund"}, "virtual output", false},
        {false, "Synth B", {"close", "open 1 RtMidi Output"}, "Synth B", false},
        {true, "virtual input", {"close", "virtual To Brisamund"}, "virtual input", false},
        {true, "Pads", {"close", "open 1 RtMidi Input"}, "Pads", false},
        {true, "off", {"close"}, "off", false},
        {true, "Unplugged", {"close"}, "off", true},
        {false, "no output", {"close"}, "off", true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        shelltest::FakeMidiPort<MidiInputPort> *in = FakeMidi::input();
        shelltest::FakeMidiPort<MidiOutputPort> *out = FakeMidi::output();
        in->log.clear();
        out->log.clear();
        // A reference to the field itself, because a choice that finds no port replaces the name
        // in place with "off".
        char (&setting)[AppState::kTextSize] = c.input ? gState.mMidiInputName : gState.mMidiOutputName;
        SetStateText(setting, c.name);
        // The chosen name is saved before the snapshot, so a later difference in the file can only
        // come from the choice function.
        UpdateINI();
        const std::string before = shelltest::ReadFile(home.settingsFile());
        testing::internal::CaptureStderr();
        EXPECT_TRUE(c.input ? ChooseMidiInput(setting) : ChooseMidiOutput(setting));
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.input ? in->log : out->log, c.log);
        EXPECT_STREQ(setting, c.stored);
        const std::string file = shelltest::ReadFile(home.settingsFile());
        if (!c.written)
        {
            EXPECT_EQ(file, before);
            EXPECT_EQ(console, "");
            continue;
        }
        // The [audio] section has indev and outdev keys too, so the search starts at [midi].
        const std::string section = file.substr(file.find("[midi]"));
        EXPECT_NE(section.find(std::string(c.input ? "indev=" : "outdev=") + "off\n"), std::string::npos) << section;
        // A port that is gone says so; the read default of a file without MIDI keys is silent.
        EXPECT_EQ(console, std::string(c.name) == "Unplugged" ? "no MIDI port is named \"Unplugged\": MIDI is off\n" : "");
    }
}

// A port name longer than a settings text is listed cut, so that the entry, once it has gone
// through the settings field, still opens its port instead of turning MIDI off.
TEST_F(MidiTest, LongPortNamesAreListedCutAndStillOpenTheirPort)
{
    const std::string longName = "USB MIDI Interface With A Rather Long Client Name:USB MIDI Interface With A "
                                 "Rather Long Port Name MIDI 1 24:0";
    // Guards the premise: with a larger field nothing would be cut and the test would pass without
    // proving anything.
    ASSERT_GT(longName.size(), size_t(AppState::kTextSize - 1));
    FakeMidi::inputPorts() = {"Keyboard", longName};
    FakeMidi::outputPorts() = {longName};
    ASSERT_TRUE(InitialiseMidi());
    ProbeMidiIO();
    const std::string cut = longName.substr(0, AppState::kTextSize - 1);
    EXPECT_EQ(gMIDIInputDevNames.back(), cut);
    EXPECT_EQ(gMIDIOutputDevNames.back(), cut);
    struct Side
    {
        bool input;
        const char *opened;
    };
    // The long name is the second input but the only output, hence index 1 and index 0.
    for (const Side &side : {Side{true, "open 1 RtMidi Input"}, Side{false, "open 0 RtMidi Output"}})
    {
        SCOPED_TRACE(side.input ? "input" : "output");
        char (&setting)[AppState::kTextSize] = side.input ? gState.mMidiInputName : gState.mMidiOutputName;
        SetStateText(setting, longName.c_str());
        std::vector<std::string> &log = side.input ? FakeMidi::input()->log : FakeMidi::output()->log;
        log.clear();
        EXPECT_TRUE(side.input ? ChooseMidiInput(setting) : ChooseMidiOutput(setting));
        EXPECT_EQ(log, (std::vector<std::string>{"close", side.opened}));
        EXPECT_EQ(setting, cut);
    }
}

// A client that cannot be made leaves it, and the output after it, null; MIDI is then skipped.
TEST_F(MidiTest, MissingClientsSkipMidi)
{
    FakeMidi::failInput() = true;
    EXPECT_FALSE(InitialiseMidi());
    EXPECT_EQ(gMidiIn, nullptr);
    EXPECT_EQ(gMidiOut, nullptr);
    EXPECT_EQ(FakeMidi::clients().size(), 1u) << "no output is made without an input";
    EXPECT_FALSE(ChooseMidiInput("Keyboard"));
    Cleanup();

    FakeMidi::failInput() = false;
    FakeMidi::failOutput() = true;
    EXPECT_FALSE(InitialiseMidi());
    EXPECT_NE(gMidiIn, nullptr);
    EXPECT_EQ(gMidiOut, nullptr);
    // With the output missing the input list stays empty too, though gMidiIn is not null: probing
    // needs both clients.
    ProbeMidiIO();
    EXPECT_TRUE(gMIDIInputDevNames.empty());
    EXPECT_FALSE(ChooseMidiOutput("Synth A"));
}

} // namespace
