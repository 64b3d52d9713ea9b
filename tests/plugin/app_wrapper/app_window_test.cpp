// The application under Xvfb with fake audio and MIDI drivers and the real plug-in: its run from
// launch to Quit with the main window, its menu, the editor view and the About box; the editor
// page driven by real input (a response added, the correction switched on, a dial dragged), each
// change rebuilding the engine's response; the preferences dialog driven by real input (a driver
// and devices chosen, Cancel writing nothing, OK writing the file) and its rules table driven by
// messages; the set-up button.
#include "tests/platform/view/gtk/GtkTestSupport.h"
#include "tests/plugin/app_wrapper/ShellFixtures.h"

#include "framework/IGraphicsLinux.h"
#include "platform/window/window_layer.h"
#include "plugin/Brisamund.h"

#include <sys/stat.h>

namespace {

using shelltest::Device;
using shelltest::FakeDrivers;
using shelltest::FakeMidi;
using shelltest::ReadFile;
using shelltest::TempHome;
using shelltest::WriteFile;

GtkWidget *widget(HWND window) { return static_cast<GtkWidget *>(GetNativeWidget(window)); }

// Clicks the middle of a widget through the X server.
bool click(GtkWidget *target)
{
    GtkWidget *top = gtk_widget_get_toplevel(target);
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(target, top, gtk_widget_get_allocated_width(target) / 2,
                                          gtk_widget_get_allocated_height(target) / 2, &x, &y))
        return false;
    return gtktest::xdotool("mousemove --window " + gtktest::xidText(top) + " " + std::to_string(x) + " " +
                            std::to_string(y) + " click 1");
}

std::vector<std::string> entries(HWND combo)
{
    std::vector<std::string> texts;
    const long count = long(SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (long i = 0; i < count; i++)
    {
        char text[256];
        SendMessage(combo, CB_GETLBTEXT, MAKEWPARAM(unsigned(i), sizeof text), LPARAM(text));
        texts.push_back(text);
    }
    return texts;
}

// The selected entry's text, "" without a selection.
std::string selected(HWND combo)
{
    const long index = long(SendMessage(combo, CB_GETCURSEL, 0, 0));
    const std::vector<std::string> texts = entries(combo);
    return index < 0 || size_t(index) >= texts.size() ? std::string() : texts[size_t(index)];
}

class AppTest : public shelltest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        setenv("GSETTINGS_BACKEND", "memory", 1);
        ASSERT_TRUE(InitWindowLayer(nullptr, nullptr)) << "no X display";
        gtktest::watchdog(120);
        AudioDeviceInfo builtIn = Device("Built-in Audio", 2, 2, {44100, 48000});
        builtIn.isDefaultInput = builtIn.isDefaultOutput = true;
        FakeDrivers::devices()[kDriverPulseAudio] = {builtIn};
        FakeDrivers::devices()[kDriverJACK] = {Device("system", 2, 2, {48000}), Device("Interface", 4, 6, {48000})};
        FakeDrivers::devices()[kDriverALSA] = {Device("hw:Card", 2, 2, {44100, 48000, 96000}),
                                               Device("USB Mic", 1, 0, {48000})};
        FakeMidi::inputPorts() = {"Keyboard"};
        FakeMidi::outputPorts() = {"Synth"};
    }
    void TearDown() override
    {
        if (gHWND)
            (void)DestroyWindow(gHWND);   // a window the test closed already is gone
        ShellTest::TearDown();
        gtktest::settle(20);
        gtktest::watchdog(0);
    }

    // The load and launch steps as the application's run makes them, without its main loop.
    void launch()
    {
        EXPECT_EQ(SWELLAppMain(kAppMessageLoad, 0, 0), 0);
        SWELLAppMain(kAppMessageLaunched, 0, 0);
        ASSERT_NE(gHWND, nullptr);
        ASSERT_TRUE(gtktest::pumpUntil([] { return gtk_widget_get_mapped(widget(gHWND)); }));
    }

    // Runs script inside the next loop (a modal dialog's); a failed assertion in it ends the loops.
    static void inside(std::function<void()> script)
    {
        gtktest::later(0, [script] {
            script();
            if (::testing::Test::HasFatalFailure())
                SWELL_PostQuitMessage();
        });
    }
    // Opens the preferences through the main window's menu command and runs script in the dialog;
    // returns once the dialog ended.
    static void preferences(std::function<void(HWND)> script)
    {
        inside([script] {
            ASSERT_TRUE(gtktest::pumpUntil([] {
                return gPrefsHWND && gtk_widget_get_allocated_width(widget(GetDlgItem(gPrefsHWND, IDOK))) > 1;
            }));
            ASSERT_TRUE(gtktest::focus(widget(gPrefsHWND)));
            script(gPrefsHWND);
        });
        SendMessage(gHWND, WM_COMMAND, IDM_PREFERENCES, 0);
        EXPECT_EQ(gPrefsHWND, nullptr);
    }
    // A real choice in a drop-down list: opens it, moves down `steps` entries and takes it.
    static void choose(HWND combo, int steps)
    {
        ASSERT_TRUE(click(widget(combo)));
        ASSERT_TRUE(gtktest::pumpUntil([] { return gtktest::findWindow(GTK_TYPE_MENU) != nullptr; }));
        std::string keys = "key --delay 60";
        for (int i = 0; i < steps; i++)
            keys += " Down";
        ASSERT_TRUE(gtktest::xdotool(keys + " Return"));
        ASSERT_TRUE(gtktest::pumpUntil([] { return gtktest::findWindow(GTK_TYPE_MENU) == nullptr; }));
        gtktest::settle(50);
    }

    TempHome home;
};

// ---- The run ----

// Launch to Quit: the main window titled "Brisamund" with its File and Help menus and the editor
// view in it, the stream on the driver's default devices (the settings named the macOS defaults),
// a resize to the editor's own size that leaves the window where it is, the About box, and Quit,
// after which terminate takes everything down.
TEST_F(AppTest, TheApplicationsRunFromLaunchToQuit)
{
    bool scripted = false;
    gtktest::when([] { return gHWND && gtk_widget_get_mapped(widget(gHWND)); },
                  [&] {
                      GtkWidget *window = widget(gHWND);
                      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Brisamund");
                      auto *graphics = gPluginInstance ? gPluginInstance->GetGUI<IGraphicsLinux>() : nullptr;
                      ASSERT_NE(graphics, nullptr);
                      EXPECT_TRUE(graphics->WindowIsOpen());
                      ASSERT_NE(driver(), nullptr);
                      EXPECT_TRUE(driver()->IsStreamRunning());
                      EXPECT_STREQ(gState.mInputDeviceName, "Built-in Audio");

                      // The editor's own size again: the window neither moves nor grows.
                      RECT before, after;
                      ASSERT_TRUE(GetWindowRect(gHWND, &before));
                      gPluginInstance->ResizeGraphics(760, 720);
                      gtktest::settle(100);
                      ASSERT_TRUE(GetWindowRect(gHWND, &after));
                      EXPECT_EQ(after.left, before.left);
                      EXPECT_EQ(after.top, before.top);
                      EXPECT_EQ(after.right - after.left, 760);
                      EXPECT_EQ(after.bottom - after.top, 742);

                      // The menu bar's titles, then Help > About and File > Quit by the user.
                      GtkWidget *view = static_cast<GtkWidget *>(graphics->GetWindow());
                      GList *items = gtk_container_get_children(
                          GTK_CONTAINER(gtk_widget_get_parent(gtk_widget_get_parent(view))));
                      GtkWidget *menuBar = GTK_WIDGET(items->data);
                      g_list_free(items);
                      ASSERT_TRUE(GTK_IS_MENU_BAR(menuBar));
                      GList *titles = gtk_container_get_children(GTK_CONTAINER(menuBar));
                      ASSERT_EQ(g_list_length(titles), 2u);
                      GtkWidget *file = GTK_WIDGET(titles->data), *help = GTK_WIDGET(titles->next->data);
                      g_list_free(titles);
                      EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(file)), "_File");
                      EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(help)), "_Help");
                      GdkPixbuf *shot = gtktest::screenshot(window, "app-main-window.png");
                      if (shot)
                          g_object_unref(shot);
                      ASSERT_TRUE(gtktest::focus(window));

                      std::string aboutText;
                      gtktest::when([] { return gtktest::findWindow(GTK_TYPE_MESSAGE_DIALOG) != nullptr; },
                                    [&] {
                                        GtkWidget *box = gtktest::findWindow(GTK_TYPE_MESSAGE_DIALOG);
                                        gchar *text = nullptr;
                                        g_object_get(box, "text", &text, nullptr);
                                        aboutText = text ? text : "";
                                        g_free(text);
                                        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Brisamund");
                                        gtktest::focus(box);
                                        gtktest::xdotool("key Return");
                                    },
                                    [] { SWELL_PostQuitMessage(); });
                      ASSERT_TRUE(click(help));
                      ASSERT_TRUE(gtktest::pumpUntil([] { return gtktest::findWindow(GTK_TYPE_MENU) != nullptr; }));
                      ASSERT_TRUE(gtktest::xdotool("key --delay 60 Down Return"));
                      ASSERT_TRUE(gtktest::pumpUntil([&] { return !aboutText.empty(); }, 10000));
                      EXPECT_EQ(aboutText, AboutText());
                      EXPECT_EQ(aboutText.rfind("Tolvane\nBuilt on ", 0), 0u);
                      EXPECT_EQ(aboutText.size(), std::string("Tolvane\nBuilt on Mar 13 2017").size());
                      ASSERT_TRUE(gtktest::pumpUntil(
                          [] { return gtktest::findWindow(GTK_TYPE_MESSAGE_DIALOG) == nullptr; }));

                      ASSERT_TRUE(gtktest::focus(window));
                      ASSERT_TRUE(click(file));
                      ASSERT_TRUE(gtktest::pumpUntil([] { return gtktest::findWindow(GTK_TYPE_MENU) != nullptr; }));
                      ASSERT_TRUE(gtktest::xdotool("key --delay 60 Down Down Return"));
                      ASSERT_TRUE(gtktest::pumpUntil([] { return gHWND == nullptr; }));
                      scripted = true;
                  },
                  [] {
                      ADD_FAILURE() << "the main window never showed";
                      SWELL_PostQuitMessage();
                  },
                  20000);
    char name[] = "brisamund";
    char *argv[] = {name, nullptr};
    shelltest::FakeAudioDriver::destroyedWithOpenStream() = true;
    EXPECT_EQ(RunApplication(1, argv, SWELLAppMain), 0);
    EXPECT_TRUE(scripted);
    EXPECT_EQ(gHWND, nullptr);
    EXPECT_EQ(gPluginInstance, nullptr) << "terminate ran the cleanup";
    EXPECT_EQ(gDAC, nullptr);
    EXPECT_FALSE(shelltest::FakeAudioDriver::destroyedWithOpenStream());
    EXPECT_NE(ReadFile(home.settingsFile()).find("indev=Built-in Audio\n"), std::string::npos);

    // A menu command after the window went, and one with id 0, are ignored.
    EXPECT_EQ(SWELLAppMain(kAppMessageCommand, IDM_ABOUT, 0), 0);
}

// ---- The editor page ----

// Real clicks and a drag on the editor page in the main window: "+" adds the second response,
// "Correction" switches the correction on, a drag up on the second response's Amp dial raises its
// level; each change reaches the engine, whose loading thread rebuilds and remixes. A screenshot
// of the window with the page is saved as app-editor.png.
TEST_F(AppTest, TheEditorPageDesignsTheResponseThroughRealInput)
{
    launch();
    auto *plug = dynamic_cast<Brisamund *>(gPluginInstance.get());
    ASSERT_NE(plug, nullptr);
    ASSERT_TRUE(plugintest::WaitUntilIdle(*plug));
    auto *graphics = plug->GetGUI<IGraphicsLinux>();
    ASSERT_NE(graphics, nullptr);
    GtkWidget *window = widget(gHWND);
    GtkWidget *view = static_cast<GtkWidget *>(graphics->GetWindow());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(gtktest::pumpUntil([&] { return graphics->mDrawBitmap && !graphics->GetControl(0)->IsDirty(); }))
        << "the page was never drawn";
    int viewX = 0, viewY = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(view, window, 0, 0, &viewX, &viewY));
    ASSERT_TRUE(gtktest::focus(window));
    // Points of the page (its layout), as xdotool positions in the window.
    const auto at = [&](int x, int y, const std::string &actions) {
        return gtktest::xdotool("mousemove --window " + gtktest::xidText(window) + " " + std::to_string(x + viewX) +
                                " " + std::to_string(y + viewY) + " " + actions);
    };
    const auto served = [&](const std::function<bool()> &changed) {
        return gtktest::pumpUntil(changed, 10000) && plugintest::WaitUntilIdle(*plug);
    };
    EXPECT_EQ(plug->ParamValue(Brisamund::kNumberOfIRs), 1.0);
    ASSERT_GT(plug->GetSlotIR(0, 0).getSize(), 0u) << "the generated responses are in build/share/brisamund";

    uint64_t mixes = plug->Counters().mMixes.load();
    ASSERT_TRUE(at(145, 362, "click 1"));   // "+" in the second tab's place
    ASSERT_TRUE(served([&] { return plug->ParamValue(Brisamund::kNumberOfIRs) == 2.0; }));
    EXPECT_EQ(plug->ParamValue(Brisamund::kSelectedIR), 2.0);
    EXPECT_GT(plug->GetSlotIR(1, 0).getSize(), 0u);
    EXPECT_GT(plug->Counters().mMixes.load(), mixes);

    mixes = plug->Counters().mMixes.load();
    const uint64_t corrections = plug->Counters().mCorrectionReads.load();
    ASSERT_TRUE(at(640, 560, "click 1"));   // "Correction"
    ASSERT_TRUE(served([&] { return plug->ParamValue(Brisamund::kCorrection) == 1.0; }));
    EXPECT_GT(plug->Counters().mCorrectionReads.load(), corrections);
    EXPECT_GT(plug->Counters().mMixes.load(), mixes);

    // The second response's Amp dial, dragged up.
    const int amp2 = Brisamund::IRParam(1, Brisamund::kAmp);
    const uint64_t rebuilt = plug->Counters().mResponsesRebuilt.load();
    ASSERT_TRUE(at(85, 575, "mousedown 1"));
    for (int step = 0; step < 6; step++)
    {
        ASSERT_TRUE(gtktest::xdotool("mousemove_relative -- 0 -8"));
        gtktest::settle(20);
    }
    ASSERT_TRUE(gtktest::xdotool("mouseup 1"));
    ASSERT_TRUE(served([&] { return plug->ParamValue(amp2) > 1.0; }));
    EXPECT_GT(plug->Counters().mResponsesRebuilt.load(), rebuilt);
    EXPECT_EQ(plug->ParamValue(Brisamund::IRParam(0, Brisamund::kAmp)), 0.0) << "the first response's is untouched";

    gtktest::settle(200);
    GdkPixbuf *shot = gtktest::screenshot(window, "app-editor.png");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(gtktest::pixelAt(shot, viewX + 5, viewY + 700), 0x8c8c8cu) << "the page's grey panel";
    g_object_unref(shot);
}

// ---- The preferences dialog ----

// The dialog shows the settings in force; the user picks another driver and another input
// device, whose lists follow; Escape cancels: the file is left as it was, the settings and the
// driver come back and the audio restarts on the old devices.
TEST_F(AppTest, PreferencesFollowTheUsersChoicesAndCancelWritesNothing)
{
    WriteFile(home.settingsFile(), "[audio]\ndriver=1\nindev=Interface\noutdev=system\nsr=48000\nin1=3\nin2=4\n"
                                   "[midi]\nindev=Keyboard\noutdev=off\n");
    launch();
    ASSERT_TRUE(driver()->IsStreamRunning());
    EXPECT_EQ(driver()->opens.back().input.deviceId, 1u);
    EXPECT_EQ(driver()->opens.back().input.firstChannel, 2u);
    const std::string file = ReadFile(home.settingsFile());

    bool scripted = false;
    preferences([&](HWND d) {
        using Texts = std::vector<std::string>;
        HWND driverList = GetDlgItem(d, IDC_PREF_DRIVER), in = GetDlgItem(d, IDC_PREF_AUDIO_IN);
        EXPECT_EQ(entries(driverList), (Texts{"PulseAudio", "JACK", "ALSA"}));
        EXPECT_EQ(selected(driverList), "JACK");
        EXPECT_EQ(entries(in), (Texts{"system", "Interface"}));
        EXPECT_EQ(selected(in), "Interface");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_IN_L)), (Texts{"1", "2", "3"}));
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_IN_L)), "3");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_IN_R)), (Texts{"1", "2", "3", "4"}));
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_IN_R)), "4");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_OUT_L)), (Texts{"1"}));
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_OUT_R)), "2");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_SR)), (Texts{"48000"}));
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_SR)), "48000");
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_IOVS)), "512");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_SIGVS)).size(), 7u);
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_SIGVS)), "32");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_MIDI_IN)), (Texts{"off", "virtual input", "Keyboard"}));
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_MIDI_IN)), "Keyboard");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_MIDI_OUT)), (Texts{"off", "virtual output", "Synth"}));
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_MIDI_IN_CHAN)).size(), 17u);
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_MIDI_IN_CHAN)), "all");
        EXPECT_EQ(SendMessage(GetDlgItem(d, IDC_PREF_MONO), BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
        gtktest::settle(150);
        GdkPixbuf *shot = gtktest::screenshot(widget(d), "app-preferences.png");
        if (shot)
            g_object_unref(shot);

        // The user picks ALSA: its first devices, their channels and their common rates.
        choose(driverList, 1);
        EXPECT_EQ(gState.mDriverKind, kDriverALSA);
        EXPECT_EQ(FakeDrivers::made().back(), kDriverALSA);
        EXPECT_EQ(entries(in), (Texts{"hw:Card", "USB Mic"}));
        EXPECT_EQ(selected(in), "hw:Card");
        EXPECT_STREQ(gState.mInputDeviceName, "hw:Card");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_IN_L)), (Texts{"1"}));
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_IN_R)), "2");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_SR)), (Texts{"44100", "48000", "96000"}));
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_SR)), "48000");

        // Then the one-channel microphone: its channel is "In 1", and "In 2" is empty.
        ASSERT_TRUE(gtktest::focus(widget(d)));
        choose(in, 1);
        EXPECT_STREQ(gState.mInputDeviceName, "USB Mic");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_IN_L)), (Texts{"1"}));
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_IN_L)), "1");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_IN_R)), Texts{});
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_SR)), (Texts{"48000"}));

        ASSERT_TRUE(gtktest::focus(widget(d)));
        ASSERT_TRUE(gtktest::xdotool("key Escape"));
        scripted = true;
    });
    EXPECT_TRUE(scripted);
    EXPECT_EQ(ReadFile(home.settingsFile()), file) << "Cancel wrote the settings";
    EXPECT_EQ(gState.mDriverKind, kDriverJACK);
    EXPECT_STREQ(gState.mInputDeviceName, "Interface");
    ASSERT_EQ(driver()->GetKind(), kDriverJACK);
    ASSERT_TRUE(driver()->IsStreamRunning()) << "the audio restarts on the restored settings";
    EXPECT_EQ(driver()->opens.back().input.deviceId, 1u);
    EXPECT_EQ(driver()->opens.back().input.firstChannel, 2u);
}

// OK without a change since the last start restarts nothing; OK after the user picked another
// I/O vector size restarts the stream with it and writes the file.
TEST_F(AppTest, OkWritesTheSettingsAndRestartsOnlyAfterAChange)
{
    launch();
    const std::string file = ReadFile(home.settingsFile());
    const size_t opens = driver()->opens.size();
    preferences([](HWND) { ASSERT_TRUE(gtktest::xdotool("key Return")); });
    EXPECT_EQ(driver()->opens.size(), opens);
    EXPECT_EQ(ReadFile(home.settingsFile()), file);

    preferences([](HWND d) {
        choose(GetDlgItem(d, IDC_PREF_IOVS), 1);
        ASSERT_TRUE(gtktest::focus(widget(d)));
        ASSERT_TRUE(gtktest::xdotool("key Return"));
    });
    ASSERT_EQ(driver()->opens.size(), opens + 1);
    EXPECT_EQ(driver()->opens.back().frames, 1024u);
    EXPECT_NE(ReadFile(home.settingsFile()).find("\niovs=1024\n"), std::string::npos);
}

// Where the stored rate is not the devices' (a JACK server at 48 kHz, the default 44.1 kHz
// stored), the stream runs at theirs and the dialog shows it; under a driver that fixes the I/O
// vector size it lists that size alone. OK stores what the dialog shows, without a restart.
TEST_F(AppTest, ThePreferencesShowTheRateAndSizeInUseAndOkStoresThem)
{
    WriteFile(home.settingsFile(), "[audio]\ndriver=1\nindev=system\noutdev=system\nsr=44100\niovs=512\n");
    FakeDrivers::devices()[kDriverJACK][0].preferredSampleRate = 48000;
    launch();
    ASSERT_TRUE(driver()->IsStreamRunning());
    EXPECT_EQ(driver()->opens.back().sampleRate, 48000u);
    EXPECT_STREQ(gState.mSampleRateText, "44100");
    const size_t opens = driver()->opens.size();
    driver()->fixedBuffer = 256;
    preferences([](HWND d) {
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_SR)), (std::vector<std::string>{"48000"}));
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_SR)), "48000");
        EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_IOVS)), (std::vector<std::string>{"256"}));
        EXPECT_EQ(selected(GetDlgItem(d, IDC_PREF_IOVS)), "256");
        ASSERT_TRUE(gtktest::xdotool("key Return"));
    });
    const std::string file = ReadFile(home.settingsFile());
    EXPECT_NE(file.find("\nsr=48000\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\niovs=256\n"), std::string::npos) << file;
    // The stream was started with 512 asked for; with 256 now stored it starts again once, and
    // then nothing differs.
    EXPECT_EQ(driver()->opens.size(), opens + 1);
    const size_t after = driver()->opens.size();
    preferences([](HWND) { ASSERT_TRUE(gtktest::xdotool("key Return")); });
    EXPECT_EQ(driver()->opens.size(), after);
}

// The dialog's rules, driven by the notifications a user's choice sends, on a dialog that is
// never shown.
TEST_F(AppTest, PreferencesRules)
{
    WriteFile(home.settingsFile(), "[audio]\ndriver=1\nindev=Interface\noutdev=system\nsr=48000\n"
                                   "[midi]\nindev=Keyboard\noutdev=off\n");
    launch();
    HWND d = SWELL_CreateDialog(IDD_DIALOG_PREF, gHWND, PreferencesDlgProc, 0);
    ASSERT_NE(d, nullptr);
    auto pick = [&d](int id, long index) {
        HWND combo = GetDlgItem(d, id);
        SendMessage(combo, CB_SETCURSEL, WPARAM(index), 0);
        EXPECT_EQ(SendMessage(d, WM_COMMAND, MAKEWPARAM(unsigned(id), CBN_SELCHANGE), LPARAM(combo)), 1);
    };
    auto press = [&d](int id) { SendMessage(d, WM_COMMAND, MAKEWPARAM(unsigned(id), BN_CLICKED), LPARAM(GetDlgItem(d, id))); };
    auto text = [&d](int id) { return selected(GetDlgItem(d, id)); };
    const size_t opens = driver()->opens.size();

    // Vector sizes: an I/O vector below the signal vector makes the signal vector 16, unselected.
    pick(IDC_PREF_SIGVS, 2);   // 64
    EXPECT_STREQ(gState.mSignalVectorSizeText, "64");
    pick(IDC_PREF_IOVS, 0);    // 32
    EXPECT_STREQ(gState.mIOVectorSizeText, "32");
    EXPECT_STREQ(gState.mSignalVectorSizeText, "16");
    EXPECT_EQ(text(IDC_PREF_SIGVS), "");
    pick(IDC_PREF_IOVS, 5);    // 1024
    pick(IDC_PREF_SIGVS, 5);   // 512
    EXPECT_STREQ(gState.mIOVectorSizeText, "1024");
    EXPECT_STREQ(gState.mSignalVectorSizeText, "512");

    // Channels: the right one follows the left one and snaps back when picked alone.
    pick(IDC_PREF_IN_L, 2);    // "3" of the four
    EXPECT_EQ(gState.mInputChannelLeft, 3);
    EXPECT_EQ(gState.mInputChannelRight, 4);
    EXPECT_EQ(text(IDC_PREF_IN_R), "4");
    pick(IDC_PREF_IN_R, 0);
    EXPECT_EQ(text(IDC_PREF_IN_R), "4");
    EXPECT_EQ(gState.mInputChannelRight, 4);
    pick(IDC_PREF_AUDIO_OUT, 1);   // Interface: six outputs; the pair starts again at 1 and 2
    EXPECT_EQ(gState.mOutputChannelLeft, 1);
    EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_OUT_L)).size(), 5u);
    pick(IDC_PREF_OUT_L, 4);
    EXPECT_EQ(gState.mOutputChannelLeft, 5);
    EXPECT_EQ(gState.mOutputChannelRight, 6);
    EXPECT_EQ(text(IDC_PREF_OUT_R), "6");
    pick(IDC_PREF_OUT_R, 1);
    EXPECT_EQ(text(IDC_PREF_OUT_R), "6");

    // Another input device: the pair back to 1 and 2, its lists refilled, the audio still on the
    // old device until OK or Apply.
    pick(IDC_PREF_AUDIO_IN, 0);
    EXPECT_STREQ(gState.mInputDeviceName, "system");
    EXPECT_EQ(gState.mInputChannelLeft, 1);
    EXPECT_EQ(gState.mInputChannelRight, 2);
    EXPECT_EQ(entries(GetDlgItem(d, IDC_PREF_IN_R)).size(), 2u);
    EXPECT_EQ(driver()->opens.size(), opens);

    // A rate the two devices do not share: the list selects the one a start would run at, theirs.
    SetStateText(gState.mSampleRateText, "44100");
    PopulateDriverSpecificControls(d);
    EXPECT_EQ(text(IDC_PREF_SR), "48000");
    EXPECT_STREQ(gState.mSampleRateText, "44100");
    pick(IDC_PREF_SR, 0);
    EXPECT_STREQ(gState.mSampleRateText, "48000");

    // Apply always restarts; OK then has nothing new to start.
    press(IDC_PREF_APPLY);
    ASSERT_EQ(driver()->opens.size(), opens + 1);
    EXPECT_EQ(driver()->opens.back().frames, 1024u);
    EXPECT_EQ(driver()->opens.back().output.firstChannel, 4u);
    press(IDC_PREF_APPLY);
    EXPECT_EQ(driver()->opens.size(), opens + 2);
    press(IDOK);
    EXPECT_EQ(driver()->opens.size(), opens + 2);

    // Mono, the MIDI ports (opened at once) and channels.
    SendMessage(GetDlgItem(d, IDC_PREF_MONO), BM_SETCHECK, BST_CHECKED, 0);
    press(IDC_PREF_MONO);
    EXPECT_EQ(gState.mMonoInput, 1);
    FakeMidi::input()->log.clear();
    pick(IDC_PREF_MIDI_IN, 1);
    EXPECT_STREQ(gState.mMidiInputName, "virtual input");
    EXPECT_EQ(FakeMidi::input()->log, (std::vector<std::string>{"close", "virtual To Brisamund"}));
    pick(IDC_PREF_MIDI_IN_CHAN, 10);
    EXPECT_EQ(gState.mMidiInputChannel, 10);
    pick(IDC_PREF_MIDI_OUT_CHAN, 16);
    EXPECT_EQ(gState.mMidiOutChannel, 16);

    // Cancel: everything back as the dialog found it, the audio restarted, and the MIDI input
    // port back on the port the restored settings name.
    FakeMidi::input()->log.clear();
    press(IDCANCEL);
    EXPECT_STREQ(gState.mInputDeviceName, "Interface");
    EXPECT_STREQ(gState.mIOVectorSizeText, "512");
    EXPECT_EQ(gState.mMonoInput, 0);
    EXPECT_EQ(gState.mMidiInputChannel, 0);
    EXPECT_STREQ(gState.mMidiInputName, "Keyboard");
    EXPECT_EQ(FakeMidi::input()->log, (std::vector<std::string>{"close", "open 0 RtMidi Input"}));
    EXPECT_EQ(driver()->opens.back().input.deviceId, 1u);
    EXPECT_EQ(driver()->opens.back().frames, 512u);
    EXPECT_TRUE(DestroyWindow(d));

    // Cancel after only a MIDI channel change restores it and restarts the audio.
    d = SWELL_CreateDialog(IDD_DIALOG_PREF, gHWND, PreferencesDlgProc, 0);
    const size_t made = FakeDrivers::made().size();
    pick(IDC_PREF_MIDI_OUT_CHAN, 3);
    press(IDCANCEL);
    EXPECT_EQ(gState.mMidiOutChannel, 0);
    EXPECT_EQ(FakeDrivers::made().size(), made + 1) << "the driver is made again";
    EXPECT_EQ(driver()->opens.size(), 1u);
    EXPECT_TRUE(driver()->IsStreamRunning());

    // A device the settings name that the driver does not list: no selection, no channels, no
    // rates. A MIDI port that is gone becomes "off" in the file.
    SetStateText(gState.mInputDeviceName, "Unplugged");
    PopulateDriverSpecificControls(d);
    EXPECT_EQ(text(IDC_PREF_AUDIO_IN), "");
    EXPECT_TRUE(entries(GetDlgItem(d, IDC_PREF_IN_R)).empty());
    EXPECT_TRUE(entries(GetDlgItem(d, IDC_PREF_SR)).empty());
    SetStateText(gState.mMidiOutputName, "Gone");
    PopulateMidiDialogs(d);
    EXPECT_STREQ(gState.mMidiOutputName, "off");
    EXPECT_EQ(text(IDC_PREF_MIDI_OUT), "off");
    const std::string file = ReadFile(home.settingsFile());
    EXPECT_NE(file.find("[midi]\nindev=Keyboard\noutdev=off\n"), std::string::npos) << file;
    EXPECT_TRUE(DestroyWindow(d));
}

// The set-up button starts the driver's program along PATH without a shell and without waiting;
// a program that is not there prints one line.
TEST_F(AppTest, SetUpButtonStartsTheDriversProgram)
{
    launch();
    const std::string bin = home.path() + "/bin", started = home.path() + "/started", ended = home.path() + "/ended";
    WriteFile(bin + "/pavucontrol", "#!/bin/sh\ntouch '" + started + "'\nsleep 1\ntouch '" + ended + "'\n");
    chmod((bin + "/pavucontrol").c_str(), 0755);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);

    preferences([&](HWND d) {
        ASSERT_TRUE(click(widget(GetDlgItem(d, IDC_PREF_AUDIO_MIDI_SETUP))));
        EXPECT_TRUE(gtktest::pumpUntil([&] { return std::filesystem::exists(started); }, 10000));
        EXPECT_FALSE(std::filesystem::exists(ended)) << "the dialog waited for the program";
        ASSERT_TRUE(gtktest::xdotool("key Escape"));
    });
    EXPECT_TRUE(gtktest::pumpUntil([&] { return std::filesystem::exists(ended); }, 10000));

    // The program gets no descriptor of ours beyond the standard three: a pipe that is not
    // close-on-exec stays behind. The listing is complete once it has its final name.
    struct Pipe
    {
        int ends[2] = {-1, -1};
        ~Pipe()
        {
            for (int fd : ends)
                if (fd >= 0)
                    close(fd);
        }
    } inheritable;   // closed however the test ends
    ASSERT_EQ(pipe(inheritable.ends), 0);
    const std::string listing = home.path() + "/descriptors", part = listing + ".part";
    WriteFile(bin + "/pavucontrol",
              "#!/bin/sh\nls /proc/self/fd > '" + part + "' && exec mv '" + part + "' '" + listing + "'\n");
    preferences([&](HWND d) {
        std::filesystem::remove(listing);
        ASSERT_TRUE(click(widget(GetDlgItem(d, IDC_PREF_AUDIO_MIDI_SETUP))));
        ASSERT_TRUE(gtktest::xdotool("key Escape"));
    });
    EXPECT_TRUE(gtktest::pumpUntil([&] { return std::filesystem::exists(listing); }, 10000));
    std::istringstream fds(ReadFile(listing));
    std::vector<int> inherited;
    for (int fd; fds >> fd;)
        if (fd > 2)
            inherited.push_back(fd);
    // ls holds one descriptor of its own, on the folder it lists.
    EXPECT_LE(inherited.size(), 1u);
    EXPECT_EQ(std::count(inherited.begin(), inherited.end(), inheritable.ends[0]), 0);
    EXPECT_EQ(std::count(inherited.begin(), inherited.end(), inheritable.ends[1]), 0);

    setenv("PATH", bin.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartDriverSetup(kDriverJACK), -1);
    EXPECT_EQ(StartDriverSetup(kDriverALSA), -1);
    const std::string console = testing::internal::GetCapturedStderr();
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(console, "couldn't start qjackctl, the JACK set-up program: No such file or directory\n"
                       "couldn't start x-terminal-emulator, the ALSA set-up program: No such file or directory\n");
}

} // namespace
