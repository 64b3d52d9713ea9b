/*
 * Recognises a host program by searching its name for fixed substrings. LookUpHost first passes
 * the name through ToLower into a local buffer, so a table entry can match only if it is written
 * in lower case.
 */
#include "framework/Hosts.h"

#include <cctype>
#include <cstring>

void ToLower(char *dest, size_t destSize, const char *src)
{
    if (!dest || destSize == 0)
        return;
    size_t i = 0;
    // The bound i + 1 < destSize keeps one byte free for the terminating zero; with destSize 1
    // nothing is copied and dest becomes "".
    if (src)
    {
        // tolower takes an unsigned char value (or EOF): a plain char above 127 would be negative.
        for (; i + 1 < destSize && src[i]; i++)
            dest[i] = char(std::tolower(static_cast<unsigned char>(src[i])));
    }
    dest[i] = '\0';
}

EHost LookUpHost(const char *hostName)
{
    // Order matters: the first substring contained wins ("live" before "logic").
    static const struct
    {
        const char *mSubstring;
        EHost mHost;
    } kHosts[] = {
        {"cubase", kHostCubase},
        {"reaper", kHostReaper},
        {"nuendo", kHostNuendo},
        {"cakewalk", kHostSonar},
        {"samplitude", kHostSamplitude},
        {"fruity", kHostFL},
        {"live", kHostAbletonLive},
        {"melodyne", kHostMelodyneStudio},
        {"vstmanlib", kHostVSTScanner},
        {"aulab", kHostAULab},
        {"garageband", kHostGarageBand},
        {"forte", kHostForte},
        {"chainer", kHostChainer},
        {"audition", kHostAudition},
        {"orion", kHostOrion},
        {"sawstudio", kHostSAWStudio},
        {"logic", kHostLogic},
        {"digital", kHostDigitalPerformer},
        {"audiomulch", kHostAudioMulch},
        {"presonus", kHostStudioOne},
        {"vst3plugintesthost", kHostVST3TestHost},
        {"protools", kHostProTools},
        {"ardour", kHostArdour},
        {"standalone", kHostStandalone},
    };
    if (!hostName)
        return kHostUnknown;
    char lower[264];
    ToLower(lower, sizeof(lower), hostName);
    // The substring may stand anywhere in the name: "My Live Host" becomes "my live host" and
    // matches "live". A new entry that is part of a longer one must come after it, or it hides the
    // longer one.
    for (const auto &entry : kHosts)
        if (std::strstr(lower, entry.mSubstring))
            return entry.mHost;
    return kHostUnknown;
}
