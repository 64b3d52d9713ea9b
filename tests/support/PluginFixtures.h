// Test helpers for the engine: a temporary resource folder with fixture response files, the
// generated response set in a folder of its own (written once per test process), a headless
// plug-in at a chosen rate, the loading thread waited for, its state as a record, a gate that
// holds a pass, and block-wise processing.
//
// The loading passes run on the plug-in's own loading thread. A helper that starts one
// (MakeEngine, RunLoadingPass, SetFromEditor) returns only when the thread has served every
// request, so that a test reads the results, or calls the loading side's operations itself, with
// no pass running.
#pragma once

#include "dsp/OAudioFile.h"
#include "plugin/Brisamund.h"
#include "tests/support/WaitUntil.h"
#include "tools/ImpulseResponseSet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plugintest
{

// A folder of its own under the system's temporary folder, removed with the object.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brisamund-engine-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            mPath = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!mPath.empty())
            std::filesystem::remove_all(mPath, ec);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return mPath; }
    // The folder's IRs/ subfolder, created on first use.
    std::string irs() const
    {
        std::error_code ec;
        std::filesystem::create_directories(mPath + "/IRs", ec);
        return mPath + "/IRs";
    }

private:
    std::string mPath;
};

// A 32-bit float WAVE file of one channel (right empty) or two (equal lengths) at rate.
inline bool WriteWav(const std::string &path, const std::vector<float> &left, const std::vector<float> &right,
                     double rate)
{
    const uint16_t channels = right.empty() ? 1 : 2;
    Vexmora::OAudioFile file(path, Vexmora::BaseAudioFile::kFileTypeWAVE, Vexmora::BaseAudioFile::kPCMFloat32,
                             channels, rate);
    if (!file.isOpen())
        return false;
    bool ok = file.writeChannel(left.data(), uint32_t(left.size()), 0);
    if (channels == 2)
    {
        file.seek(0);
        ok = file.writeChannel(right.data(), uint32_t(right.size()), 1) && ok;
    }
    file.close();
    return ok;
}

// The generated response set (the build's generator, same bytes) in a folder that lives until the
// test process ends; its path is the resource root.
inline const std::string &GeneratedRoot()
{
    static TempFolder folder;
    static const bool written = [] {
        std::string error;
        return brisamund_irs::writeImpulseResponseSet(folder.irs(), error);
    }();
    static const std::string root = written ? folder.path() : std::string();
    return root;
}

// Waits until no loading thread runs and no request is pending (polling the flags under the
// mutex). False after the time-out, for example when no thread could be started.
inline bool WaitUntilIdle(Brisamund &plug, std::chrono::seconds timeout = std::chrono::seconds(120))
{
    return testsupport::WaitUntil(
        [&] {
            std::lock_guard<std::recursive_mutex> lock(plug.GetMutex());
            return !plug.IsLoadingRunning() && !plug.IsPassRequested();
        },
        timeout, std::chrono::microseconds(200));
}

// A headless plug-in made with options at rate: constructed, the rate set and Reset run (as the
// shell does before starting the stream), and the passes these requested served.
inline std::unique_ptr<Brisamund> MakeEngine(const BrisamundOptions &options, double rate)
{
    auto plug = std::make_unique<Brisamund>(IEffectInstanceInfo(), options);
    plug->SetSampleRate(rate);
    plug->Reset();
    if (!WaitUntilIdle(*plug))
        return nullptr;
    return plug;
}

// The same on root, the other options at their defaults but the hand-over's preparation and the
// hooks.
inline std::unique_ptr<Brisamund> MakeEngine(const std::string &root, double rate = 48000.0, bool offThread = true,
                                             BrisamundHooks *hooks = nullptr)
{
    BrisamundOptions options;
    options.mResourceRoot = root;
    options.mPrepareOffAudioThread = offThread;
    options.mHooks = hooks;
    return MakeEngine(options, rate);
}

// The plug-in's state as SerializeState gives it (a test failure when it cannot).
inline std::vector<uint8_t> StateBytes(Brisamund &plug)
{
    ByteChunk chunk;
    EXPECT_TRUE(plug.SerializeState(&chunk));
    return std::vector<uint8_t>(chunk.Data(), chunk.Data() + chunk.Size());
}

// The plug-in's presets and values as a state record, read back from SerializeState (leniently,
// so that slots of any length come back as they are). An empty record when it cannot be
// serialised.
inline BrisamundState StateOf(Brisamund &plug)
{
    ByteChunk chunk;
    BrisamundState record;
    if (plug.SerializeState(&chunk))
        (void)DecodeStatePrefix(chunk.Data(), chunk.Size(), 0, &record);
    return record;
}

// Installs left and right (equal lengths) as the new mix and arms its hand-over, as the end of a
// loading pass does. False when the mix was not installed (nothing armed).
[[nodiscard]] inline bool HandOverMix(Brisamund &plug, const std::vector<double> &left,
                                      const std::vector<double> &right)
{
    Vexmora_RefPtr<double> l(left.size()), r(right.size());
    std::copy(left.begin(), left.end(), l.get());
    std::copy(right.begin(), right.end(), r.get());
    if (!plug.InstallMix(l, r))
        return false;
    plug.UpdateIRsAndDisplay(false);
    return true;
}

// Requests a loading pass and waits until it (and any other pending) has run. The pass rebuilds
// what changed since the last one; after ClearParamCache (as a Reset does) it rebuilds everything.
inline bool RunLoadingPass(Brisamund &plug)
{
    plug.RequestLoadingPass();
    return WaitUntilIdle(plug);
}

// The editor's road: the plain value set through SetParameterFromGUI (normalised, announced).
inline void SetFromEditor(Brisamund &plug, int index, double value)
{
    plug.SetParameterFromGUI(index, plug.GetParam(index)->GetNormalized(value));
}

// Holds loading passes at their PassDesigning point while closed.
class PassGate : public BrisamundHooks
{
public:
    void PassDesigning() override
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mWaiting++;
        mSeen++;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
        mWaiting--;
    }
    void Close()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = false;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    // Passes that reached the gate, held or not.
    int passesSeen()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSeen;
    }
    // Whether a pass waits at the gate within the time-out.
    bool WaitForHeldPass(std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, timeout, [this] { return mWaiting > 0; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = true;   // passes go through
    int mWaiting = 0;    // passes held now
    int mSeen = 0;       // passes that reached the gate
};

// Sets a parameter's plain value as a recall would (limited to its range, without announcement).
inline void SetParam(Brisamund &plug, int index, double value)
{
    std::lock_guard<std::recursive_mutex> lock(plug.GetMutex());
    plug.GetParam(index)->SetClamped(value);
}

// Processes input[from, from + count) in blocks of `block` (the last one shorter) through the
// shell's entry, into left and right at the same positions.
inline void ProcessRange(Brisamund &plug, const std::vector<double> &input, size_t from, size_t count, size_t block,
                         std::vector<double> &left, std::vector<double> &right)
{
    left.resize(std::max(left.size(), from + count));
    right.resize(std::max(right.size(), from + count));
    std::vector<double> unused(block, 0.0);
    for (size_t done = from; done < from + count; done += block)
    {
        const size_t n = std::min(block, from + count - done);
        double *in[2] = {const_cast<double *>(input.data() + done), unused.data()};
        double *out[2] = {left.data() + done, right.data() + done};
        plug.LockMutexAndProcessDoubleReplacing(in, out, int(n));
    }
}

inline std::vector<double> ToVector(const Vexmora_RefPtr<double> &ir)
{
    return std::vector<double>(ir.get(), ir.get() + ir.getSize());
}

inline std::vector<float> ToFloat(const std::vector<double> &v) { return std::vector<float>(v.begin(), v.end()); }

} // namespace plugintest
