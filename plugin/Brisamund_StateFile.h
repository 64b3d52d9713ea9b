// The engine's state as bytes: the content of a ".brisa" state file and of the framework preset's
// chunk. This file knows the layout alone; the plug-in turns a record into its parameters and
// presets and back (Brisamund::SerializeState, UnserializeState, WriteState, ReadState).
//
// The layout, every number little-endian (the machine's own order, checked at compile time), no
// header, no version:
//   offset 0   int32   the current preset: a slot 0 .. 9, or -1 for none
//   then, for each of the ten preset slots in order:
//              int32   L, the slot's length [bytes]
//              L bytes the slot: empty (L = 0) or a parameter block, the 47 parameter values as
//                      IEEE 754 doubles in parameter order (376 bytes); a slot may hold more than
//                      one block, and what follows the first block is kept but never applied
//   then       47 doubles, the current parameter values (376 bytes), and nothing after them.
// Every slot empty: 420 bytes; every slot one block: 4180 bytes.
//
// A state file is taken only whole (DecodeState). It is refused, with the reason as a phrase for
// the console line, when it is empty or larger than 1 MiB (no state is near that size: a damaged
// or wrong file), shorter than the 420 bytes of the smallest state, when its current preset is
// outside -1 .. 9, when it ends inside a slot's length or a slot reaches past its end, when a
// slot's length is negative, when a slot holds 1 to 375 bytes (a recall applies a slot's values
// from the first, so a slot shorter than a block would set part of a preset, the next parameter
// to 0 and leave the rest as they were), when one of a slot's first 47 values or one of the
// current values is no finite number (NaN or an infinity would reach every output sample), and
// when the bytes after the slots are not exactly the 47 values.
//
// The framework's chunk is read leniently (DecodeStatePrefix), as the framework's presets have
// always been: what lies wholly inside the chunk before the first field that does not fit.
//
// Threads: every function runs on any thread and shares no state with any other call (the state
// file's writer goes through platform/file/replace_file.h, which any number of threads may use).
#pragma once

#include "framework/Containers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a state holds, as plain values.
struct BrisamundState
{
    static constexpr int kNumPresets = 10;                             // preset slots
    static constexpr int kNumValues = 47;                              // values in a parameter block
    static constexpr int kNoPreset = -1;                               // the current preset when none is
    static constexpr int kCountBytes = 4;                              // an int32: the current preset,
                                                                       // a slot's length [bytes]
    static constexpr int kValueBytes = 8;                              // a double: one value [bytes]
    static constexpr int kParamBlockBytes = kNumValues * kValueBytes;  // one parameter block (376) [bytes]
    // The state with every slot empty (420) / every slot holding one block (4180) [bytes].
    static constexpr int kEmptyStateBytes = kCountBytes + kNumPresets * kCountBytes + kParamBlockBytes;
    static constexpr int kFullStateBytes = kEmptyStateBytes + kNumPresets * kParamBlockBytes;
    static constexpr int64_t kMaxFileBytes = int64_t(1) << 20;         // the largest state file taken
                                                                       // [bytes]

    int32_t mCurrentPreset = kNoPreset;    // preset slot 0 .. 9, -1 none
    ByteChunk mSlots[kNumPresets];         // each slot's bytes: empty, or at least one parameter
                                           // block [bytes]
    double mValues[kNumValues] = {};       // the current parameter values, plain
};

// Any thread. Whether size bytes at data are one whole state (the rules above); on true *record
// (when not null) holds it. False, with *problem (when not null) the reason, when it is refused or
// memory for its slots ran out ("out of memory"); *record is then unchanged.
[[nodiscard]] bool DecodeState(const uint8_t *data, size_t size, BrisamundState *record, std::string *problem);

// What the lenient reading of a chunk found (DecodeStatePrefix).
struct BrisamundStatePrefix
{
    bool mCurrentRead = false;   // the current preset's field lay inside the chunk
    int mSlotsRead = 0;          // slots 0 .. mSlotsRead - 1 were read whole
    int mValuesAt = -1;          // where the current values begin [bytes]; -1 when the reading ended
                                 // before them (a field that did not fit, a negative length or a
                                 // slot that memory could not be had for)
};

// Any thread. The lenient reading of size bytes at data (the framework's chunk) from position on:
// the current preset (an index outside -1 .. 9 reads as -1) into record->mCurrentPreset, then the
// slots in order into record->mSlots, up to the first whose length or bytes do not fit or whose
// length is negative, which ends the reading; the fields not read are left as they were, and the
// values are not read at all (the framework reads them from mValuesAt). A negative position reads
// nothing; a null record reads nothing and gives the empty result.
[[nodiscard]] BrisamundStatePrefix DecodeStatePrefix(const uint8_t *data, int size, int position,
                                                     BrisamundState *record);

// Any thread. Appends record in the layout above to *chunk: the current preset and the slots as
// they are (nothing is checked), then the values. False when the chunk could not grow (a null
// chunk: false); what was appended until then stays.
[[nodiscard]] bool EncodeState(const BrisamundState &record, ByteChunk *chunk);

// How reading a state file went (ReadStateFile).
enum class BrisamundStateRead
{
    kTaken,         // the file is one whole state, now in the record
    kUnreadable,    // it could not be read: missing, not a regular file (a folder, a named pipe,
                    // a device: never waited on), larger than kMaxFileBytes, or a read error
    kNotAState      // it was read, and DecodeState refused it
};

// Any thread. Reads the file at path whole and decodes it (DecodeState). Anything but kTaken
// leaves *record unchanged and puts the reason into *problem (neither may be null).
[[nodiscard]] BrisamundStateRead ReadStateFile(const std::string &path, BrisamundState *record,
                                               std::string *problem);

// Any thread. The state of record replaces the file at path, or nothing changes: the bytes go to a
// temporary file in the same folder, are written, flushed to disk and closed, each step checked,
// and only then renamed over the target (a symbolic link is followed, so the link stays and its
// target is replaced; an existing file keeps its permissions, a new one gets 0666 less the umask).
// False, with the reason in *problem (not null), when anything fails; the temporary file is then
// removed.
[[nodiscard]] bool WriteStateFile(const std::string &path, const BrisamundState &record, std::string *problem);
