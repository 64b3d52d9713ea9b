// The plug-in APIs and the host programs the framework can recognise by name. A standalone plug-in
// always ends at kAPISA and kHostStandalone.
#pragma once

#include <cstddef>

enum EAPI
{
    kAPIVST2 = 0,
    kAPIVST3 = 1,
    kAPIAU = 2,
    kAPIRTAS = 3,
    kAPIAAX = 4,
    kAPISA = 5   // standalone application
};

enum EHost
{
    kHostUninit = -1,   // SetHost has not run
    kHostUnknown = 0,
    kHostReaper = 1,
    kHostProTools = 2,
    kHostCubase = 3,
    kHostNuendo = 4,
    kHostSonar = 5,   // "cakewalk"
    kHostVegas = 6,
    kHostFL = 7,   // "fruity"
    kHostSamplitude = 8,
    kHostAbletonLive = 9,
    kHostTracktion = 10,
    kHostNTracks = 11,
    kHostMelodyneStudio = 12,
    kHostVSTScanner = 13,   // "vstmanlib"
    kHostAULab = 14,
    kHostForte = 15,
    kHostChainer = 16,
    kHostAudition = 17,
    kHostOrion = 18,
    kHostBias = 19,
    kHostSAWStudio = 20,
    kHostLogic = 21,
    kHostGarageBand = 22,
    kHostDigitalPerformer = 23,
    kHostStandalone = 24,
    kHostAudioMulch = 25,
    kHostStudioOne = 26,   // "presonus"
    kHostVST3TestHost = 27,
    kHostArdour = 28
};

// Any thread. Writes src lower-cased (tolower on each byte taken as unsigned char) into dest,
// at most destSize - 1 characters and a terminating zero. Nothing when dest is null or destSize 0;
// a null src gives "".
void ToLower(char *dest, size_t destSize, const char *src);

// Any thread. The host whose name contains the first matching substring of the fixed table
// (compared lower-cased; names are looked at up to 263 characters); kHostUnknown when none matches
// or the name is null.
EHost LookUpHost(const char *hostName);
