// LookUpHost over its whole table, the order in which substrings win, and the bounded ToLower.
#include "framework/Hosts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each row is checked twice: the lookup must give the host, and the enumerator must keep its
// number. EXPECT macros let the loop run on after a mismatch, and the streamed name tells which
// row failed.
TEST(LookUpHost, EveryTableEntry)
{
    struct Case
    {
        const char *name;
        EHost host;
        // Pins the enumerator's number, since renumbering EHost would leave the host column
        // matching.
        int value;
    };
    const Case cases[] = {
        {"Cubase 12", kHostCubase, 3},
        {"REAPER", kHostReaper, 1},
        {"Nuendo", kHostNuendo, 4},
        {"Cakewalk SONAR", kHostSonar, 5},
        {"Samplitude Pro", kHostSamplitude, 8},
        {"Fruity Loops", kHostFL, 7},
        {"Ableton Live 11", kHostAbletonLive, 9},
        {"Melodyne studio", kHostMelodyneStudio, 12},
        {"vstmanlib", kHostVSTScanner, 13},
        {"AULab", kHostAULab, 14},
        {"GarageBand", kHostGarageBand, 22},
        {"Forte 4", kHostForte, 15},
        {"Chainer", kHostChainer, 16},
        {"Adobe Audition", kHostAudition, 17},
        {"Orion", kHostOrion, 18},
        {"SAWStudio", kHostSAWStudio, 20},
        {"Logic Pro", kHostLogic, 21},
        {"Digital Performer", kHostDigitalPerformer, 23},
        {"AudioMulch", kHostAudioMulch, 25},
        {"PreSonus Studio One", kHostStudioOne, 26},
        {"VST3PluginTestHost", kHostVST3TestHost, 27},
        {"ProTools", kHostProTools, 2},
        {"Ardour 8", kHostArdour, 28},
        {"Standalone", kHostStandalone, 24},
        // Earlier entries win: "live" comes before "logic", "cubase" before everything.
        {"logic live", kHostAbletonLive, 9},
        {"nuendo cubase", kHostCubase, 3},
        {"standalone reaper", kHostReaper, 1},
        {"", kHostUnknown, 0},
        {"Bitwig", kHostUnknown, 0},
        {"\xC3\x84rdour", kHostUnknown, 0},   // bytes above 127 are passed through, not crashed on
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(LookUpHost(c.name), c.host) << c.name;
        EXPECT_EQ(int(c.host), c.value) << c.name;
    }
    // Null gives the same answer as an empty or unlisted name.
    EXPECT_EQ(LookUpHost(nullptr), kHostUnknown);
}

// Both names hide "reaper" behind filler. 255 + 6 = 261 characters fit the limit; 260 + 6 = 266 do
// not, and the cut at 263 leaves just "rea", which matches nothing.
TEST(LookUpHost, NamesAreLookedAtUpTo263Characters)
{
    std::string name(255, 'x');
    name += "reaper";   // ends at character 261
    EXPECT_EQ(LookUpHost(name.c_str()), kHostReaper);
    std::string tooLong(260, 'x');
    tooLong += "reaper";   // starts at character 261 and is cut at 263
    EXPECT_EQ(LookUpHost(tooLong.c_str()), kHostUnknown);
}

TEST(ToLower, BoundedAndTerminated)
{
    char out[8];
    // Without a zero byte in the buffer beforehand, the string comparison below depends on ToLower
    // writing the terminator itself.
    std::memset(out, '#', sizeof(out));
    // The size counts the terminator: of ten characters, seven are kept in the eight bytes.
    ToLower(out, sizeof(out), "ABCdefGHIJ");
    EXPECT_STREQ(out, "abcdefg");
    // The two bytes above 127 come out unchanged; only the ASCII Z is lowered.
    ToLower(out, sizeof(out), "\xC3\x84Z");
    EXPECT_STREQ(out, "\xC3\x84z");
    // A null source still writes the terminator, so the earlier text does not linger.
    ToLower(out, sizeof(out), nullptr);
    EXPECT_STREQ(out, "");
    ToLower(out, 1, "ABC");
    EXPECT_STREQ(out, "");
    ToLower(nullptr, 8, "ABC");   // nowhere to write: nothing happens
}

}   // namespace
