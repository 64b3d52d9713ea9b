// The Linux graphics host on the fake platform view: opening and closing the view, scale
// detection with the rebuild at 2x and back (with a second thread holding the plug-in mutex), the
// rebuild deferred while a popup's or a file dialog's loop runs, presenting the bitmap 1:1, the
// file prompt, tool tips and MakeGraphics.
#include "framework/IGraphicsLinux.h"

#include "tests/framework/EditorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// HOME set for one test and restored afterwards.
class ScopedHome
{
public:
    explicit ScopedHome(const char *home)
    {
        const char *old = std::getenv("HOME");
        if (old)
            mOld = old;
        if (home)
            setenv("HOME", home, 1);
        else
            unsetenv("HOME");
    }
    ~ScopedHome()
    {
        if (mOld)
            setenv("HOME", mOld->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> mOld;
};

} // namespace

TEST(IGraphicsLinux, OpensReplacesAndClosesTheView)
{
    EditorFixture e;
    EXPECT_FALSE(e.graphics->WindowIsOpen());
    EXPECT_EQ(e.graphics->GetWindow(), nullptr);
    FakePlatformView *first = e.open();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(e.graphics->WindowIsOpen());
    EXPECT_EQ(e.graphics->GetWindow(), first);

    FakePlatformView *second = e.open();   // a second open replaces the first view
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(e.graphics->GetWindow(), second);
    EXPECT_EQ(e.factory.destroyed, 1);
    EXPECT_EQ(e.factory.created, 2);

    e.graphics->CloseWindow();
    EXPECT_FALSE(e.graphics->WindowIsOpen());
    EXPECT_EQ(e.factory.destroyed, 2);
    e.graphics->CloseWindow();   // nothing open: nothing happens

    // No view can be made: null and nothing open.
    e.factory.fail = true;
    EXPECT_EQ(e.graphics->OpenWindow(&e.parentToken), nullptr);
    EXPECT_FALSE(e.graphics->WindowIsOpen());

    // No factory at all.
    TestEditorPlug plug;
    IGraphicsLinux *lonely = new IGraphicsLinux(&plug, 10, 10);
    plug.AttachGraphics(lonely);
    EXPECT_EQ(lonely->OpenWindow(nullptr), nullptr);
    // The default factory serves every host that has none of its own.
    FakePlatformViewFactory shared;
    IGraphicsLinux::SetDefaultViewFactory(&shared);
    EXPECT_NE(lonely->OpenWindow(nullptr), nullptr);
    EXPECT_EQ(shared.created, 1);
    lonely->CloseWindow();
    IGraphicsLinux::SetDefaultViewFactory(nullptr);
}

TEST(IGraphicsLinux, TheHostTakesItsViewDownWhenItGoes)
{
    FakePlatformViewFactory factory;
    {
        TestEditorPlug plug;
        IGraphicsLinux *graphics = new IGraphicsLinux(&plug, 100, 100);
        graphics->SetViewFactory(&factory);
        plug.AttachGraphics(graphics);
        graphics->OpenWindow(nullptr);
        ASSERT_NE(factory.last, nullptr);
        EXPECT_TRUE(factory.last->timerRunning);
    }
    EXPECT_EQ(factory.destroyed, 1);
    EXPECT_EQ(factory.last, nullptr);
}

TEST(IGraphicsLinux, DrawScreenNeedsAViewWithASurface)
{
    EditorFixture e;
    IRECT area(0, 0, 10, 10);
    EXPECT_FALSE(e.graphics->DrawScreen(&area));
    FakePlatformView *view = e.open();
    view->scale = 0.0;   // no surface yet
    view->PaintAll();
    EXPECT_TRUE(view->presents.empty());
    view->scale = 1.0;
    view->PaintAll();
    ASSERT_EQ(view->presents.size(), 1u);
    EXPECT_TRUE(view->presents[0].insidePaint);
    EXPECT_EQ(view->presents[0].width, 760);
    EXPECT_EQ(view->presents[0].height, 720);
    EXPECT_EQ(view->presents[0].bitmapScale, 1.0);
    EXPECT_EQ(view->presents[0].area, (PlatformRect{0, 0, 760, 720}));
}

TEST(IGraphicsLinux, RebuildsAtTheScaleOfTheView)
{
    struct Case
    {
        double viewScale, hostScale;
    };
    for (const Case &c : {Case{1.0, 1.0}, Case{1.5, 1.0}, Case{1.9, 1.0}, Case{1.95, 2.0}, Case{2.0, 2.0},
                          Case{3.0, 2.0}})
    {
        EditorFixture e(c.viewScale);
        FakePlatformView *view = e.open();
        view->PaintAll();
        EXPECT_EQ(e.graphics->mDisplayScale, c.hostScale) << c.viewScale;
        EXPECT_EQ(e.builds, c.hostScale == 2.0 ? 2 : 1) << c.viewScale;
    }

    // Opening on a 2x screen: the first paint rebuilds at 1520 x 1440 and asks for 760 x 720
    // points; every new control draws once, none is cleaned; the image is shown 1:1 at scale 2.
    EditorFixture e(2.0);
    FakePlatformView *view = e.open();
    view->PaintAll();
    EXPECT_EQ(e.graphics->mPixelWidth, 1520);
    EXPECT_EQ(e.graphics->mPixelHeight, 1440);
    EXPECT_EQ(e.graphics->mDrawBitmap->getWidth(), 1520);
    EXPECT_EQ(e.plug.resizes, (std::vector<std::pair<int, int>>{{760, 720}}));
    EXPECT_EQ(e.deleted.load(), 4) << "the old page is gone";
    ASSERT_EQ(e.graphics->NControls(), 4);
    EXPECT_EQ(e.control(1)->mDrawRect, IRECT(200, 100, 400, 140));
    // The old page's full pass, then the new page once each, clipped to the new background.
    const IRECT whole2(0, 0, 1520, 1440);
    ASSERT_GE(e.draws.size(), 4u);
    const std::vector<DrawRecord> tail(e.draws.end() - 4, e.draws.end());
    EXPECT_EQ(tail, (std::vector<DrawRecord>{{0, whole2}, {1, whole2}, {2, whole2}, {3, whole2}}));
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(e.control(i)->IsDirty()) << "drawn but not cleaned: the next pass draws it again";
    ASSERT_EQ(view->presents.size(), 1u);
    EXPECT_EQ(view->presents[0].width, 1520);
    EXPECT_EQ(view->presents[0].bitmapScale, 2.0);
    EXPECT_EQ(view->presents[0].area, (PlatformRect{0, 0, 760, 720}));
    EXPECT_EQ(view->width, 760) << "the view keeps its size in points";

    // The first value each new control got became its default (the plug-in pushed them).
    EXPECT_GE(e.control(1)->mDefaultNormValue, 0.0);

    // Back on a 1x screen: the next paint rebuilds at 760 x 720.
    view->scale = 1.0;
    view->PaintAll();
    EXPECT_EQ(e.graphics->mDisplayScale, 1.0);
    EXPECT_EQ(e.graphics->mPixelWidth, 760);
    EXPECT_EQ(e.graphics->mDrawBitmap->getHeight(), 720);
    EXPECT_EQ(e.plug.resizes.back(), (std::pair<int, int>{760, 720}));
    EXPECT_EQ(view->presents.back().bitmapScale, 1.0);
    EXPECT_EQ(e.deleted.load(), 8);
}

TEST(IGraphicsLinux, ScaleRoundTripWaitsForASecondThreadHoldingTheMutex)
{
    EditorFixture e(2.0);
    FakePlatformView *view = e.open();
    for (double scale : {2.0, 1.0, 2.0})
    {
        view->scale = scale;
        const int deletedBefore = e.deleted.load();
        const std::vector<IControl *> oldPage = controlPointers(*e.graphics);
        std::atomic<bool> holding{false}, sawAlive{false};
        std::atomic<int> builtBefore{e.builds.load()}, sum{0};
        std::thread loader([&] {
            std::lock_guard<std::recursive_mutex> lock(e.plug.GetMutex());
            holding = true;
            // Hold on until the main thread has built the new page and is about to delete the old.
            while (e.builds == builtBefore.load())
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            sawAlive = e.deleted.load() == deletedBefore;
            int s = 0;
            for (IControl *c : oldPage)
                s += c->mDrawRect.mBottom;   // freed memory here fails under AddressSanitizer
            sum = s;
        });
        while (!holding)
            std::this_thread::yield();
        view->PaintAll();
        loader.join();
        EXPECT_TRUE(sawAlive) << "scale " << scale;
        EXPECT_GT(sum.load(), 0);
        EXPECT_EQ(e.deleted.load(), deletedBefore + 4);
        EXPECT_EQ(e.graphics->mDisplayScale, scale);
    }
}

TEST(IGraphicsLinux, RebuildWaitsWhileAPopupLoopRuns)
{
    // The mode control opens its popup from its mouse handler. While the menu's loop runs, the
    // window moves to a 2x screen and the platform paints: the rebuild would delete the control
    // whose handler is on the stack, so it waits until the handler returned.
    EditorFixture e;
    FakePlatformView *view = e.open();
    view->PaintAll();
    RecordingControl *mode = e.control(2);
    mode->mPromptDisabled = false;
    IControl *modeBefore = mode;
    bool deferredInside = false;
    view->duringModal = [&] {
        view->scale = 2.0;
        view->PaintAll();
        deferredInside = e.graphics->RebuildDeferred() && e.graphics->mDisplayScale == 1.0 &&
                         e.deleted.load() == 0;
    };
    view->popupAnswers = {{0}};
    view->Down(350, 60, kPlatformButtonRight);   // the base OnMouseDown opens the prompt

    EXPECT_TRUE(deferredInside);
    ASSERT_GE(view->presents.size(), 2u);
    EXPECT_EQ(view->presents[1].bitmapScale, 1.0) << "the old bitmap is shown, scaled, meanwhile";
    EXPECT_EQ(e.graphics->GetControl(2), modeBefore) << "the page survived the handler";
    EXPECT_EQ(mode->mNormValue, 0.0) << "the choice reached the living control";
    EXPECT_EQ(view->invalidateAll, 1) << "once idle, the whole view is asked to repaint";
    EXPECT_FALSE(e.graphics->RebuildDeferred());

    view->PaintAll();   // the repaint rebuilds
    EXPECT_EQ(e.graphics->mDisplayScale, 2.0);
    EXPECT_EQ(e.deleted.load(), 4);
    view->Up(350, 60, kPlatformButtonRight);   // the release finds the new page; no stale capture
}

TEST(IGraphicsLinux, RebuildWaitsWhileAFileDialogRuns)
{
    EditorFixture e;
    FakePlatformView *view = e.open();
    view->PaintAll();
    RecordingControl *button = e.control(3);
    std::string file, folder = "/tmp/";
    button->mOnMouseUp = [&] { e.graphics->PromptForFile(&file, kFileSave, &folder, "brisa"); };
    view->duringModal = [&] {
        view->scale = 2.0;
        view->PaintAll();
        view->Tick();   // the timer fires inside the loop too
    };
    view->fileAnswers = {std::string("/tmp/state")};
    view->Down(550, 60);
    view->Up(550, 60);
    EXPECT_EQ(file, "/tmp/state.brisa");
    EXPECT_EQ(e.graphics->mDisplayScale, 1.0);
    EXPECT_EQ(e.deleted.load(), 0);
    EXPECT_EQ(view->invalidateAll, 1);
    view->PaintAll();
    EXPECT_EQ(e.graphics->mDisplayScale, 2.0);
}

TEST(IGraphicsLinux, RebuildClosesAnOpenTextFieldWithoutApplyingIt)
{
    EditorFixture e;
    FakePlatformView *view = e.open();
    view->PaintAll();
    RecordingControl *gain = e.control(1);
    gain->mPromptDisabled = false;
    const double before = e.plug.GetParam(kTestGain)->mValue.load();
    gain->PromptUserInput();
    ASSERT_TRUE(view->textOpen);
    view->text = "3";
    view->scale = 2.0;
    view->PaintAll();
    EXPECT_FALSE(view->textOpen);
    EXPECT_FALSE(e.editorView()->IsEditingText());
    EXPECT_EQ(e.plug.GetParam(kTestGain)->mValue.load(), before);
    view->EndEditing();   // a late end from the platform changes nothing
    EXPECT_EQ(e.plug.GetParam(kTestGain)->mValue.load(), before);
}

TEST(IGraphicsLinux, PromptForFile)
{
    ScopedHome home("/home/tester");
    struct Case
    {
        const char *what;
        EFileAction action;
        std::string file, folder;
        const char *extensions;
        std::optional<std::string> answer;
        std::string expectedFile, expectedFolder, requestFolder;
        std::vector<std::string> requestExtensions;
    };
    const Case cases[] = {
        {"save appends the extension", kFileSave, "a", "/tmp", "brisa", "/tmp/a", "/tmp/a.brisa", "/tmp/", "/tmp",
         {"brisa"}},
        {"save keeps a present extension", kFileSave, "", "/tmp/", "brisa", "/tmp/a.brisa", "/tmp/a.brisa", "/tmp/",
         "/tmp/", {"brisa"}},
        {"save of a.brisa.txt appends", kFileSave, "", "/x/", "brisa", "/x/a.brisa.txt", "/x/a.brisa.txt.brisa", "/x/",
         "/x/", {"brisa"}},
        {"open never appends", kFileOpen, "", "/data/", "brisa wav", "/data/in/b.wav", "/data/in/b.wav", "/data/in/",
         "/data/", {"brisa", "wav"}},
        {"cancelled with an empty folder", kFileOpen, "old", "", "brisa", std::nullopt, "", "~/Desktop",
         "/home/tester/Desktop", {"brisa"}},
        {"cancelled keeps the folder", kFileSave, "x", "/keep/", "  brisa  ", std::nullopt, "", "/keep/", "/keep/",
         {"brisa"}},
        {"an answer without a folder", kFileOpen, "", "/f/", "", "plain", "plain", "/f/", "/f/", {}},
        {"a file at the root", kFileSave, "", "/r/", "brisa", "/s", "/s.brisa", "/", "/r/", {"brisa"}},
        {"a tilde folder is expanded", kFileOpen, "", "~/states/", "brisa", std::nullopt, "", "~/states/",
         "/home/tester/states/", {"brisa"}},
    };
    for (const Case &c : cases)
    {
        EditorFixture e;
        FakePlatformView *view = e.open();
        view->fileAnswers = {c.answer};
        std::string file = c.file, folder = c.folder;
        e.graphics->PromptForFile(&file, c.action, &folder, c.extensions);
        EXPECT_EQ(file, c.expectedFile) << c.what;
        EXPECT_EQ(folder, c.expectedFolder) << c.what;
        ASSERT_EQ(view->fileRequests.size(), 1u) << c.what;
        const PlatformFileRequest &r = view->fileRequests[0];
        EXPECT_EQ(r.save, c.action == kFileSave) << c.what;
        EXPECT_EQ(r.defaultName, c.file) << c.what;
        EXPECT_EQ(r.folder, c.requestFolder) << c.what;
        EXPECT_EQ(r.extensions, c.requestExtensions) << c.what;
    }

    // Without a view the name is emptied and nothing is asked.
    EditorFixture e;
    std::string file = "keep", folder = "";
    e.graphics->PromptForFile(&file, kFileSave, &folder, "brisa");
    EXPECT_EQ(file, "");
    EXPECT_EQ(folder, "");
    e.graphics->PromptForFile(nullptr, kFileSave, &folder, "brisa");   // nothing to write: nothing

    // Without HOME the dialog picks its own start folder.
    ScopedHome noHome(nullptr);
    FakePlatformView *view = e.open();
    e.graphics->PromptForFile(&file, kFileOpen, &folder, "brisa");
    EXPECT_EQ(folder, "~/Desktop");
    ASSERT_EQ(view->fileRequests.size(), 1u);
    EXPECT_EQ(view->fileRequests[0].folder, "");
}

TEST(IGraphicsLinux, PopupAndTextEntryNeedAView)
{
    EditorFixture e;
    IPopupMenu menu;
    menu.AddItem("a");
    IRECT rect(0, 0, 10, 10);
    EXPECT_EQ(e.graphics->CreateIPopupMenu(&menu, &rect), nullptr);
    e.graphics->CreateTextEntry(e.control(1), nullptr, &rect, "1", e.plug.GetParam(kTestGain));   // nothing

    // The popup releases the mouse capture; the text field keeps it.
    FakePlatformView *view = e.open();
    view->Down(150, 60);
    ASSERT_EQ(e.graphics->GetCapturedControl(), 1);
    e.graphics->CreateTextEntry(e.control(1), nullptr, &rect, "1", e.plug.GetParam(kTestGain));
    EXPECT_EQ(e.graphics->GetCapturedControl(), 1);
    EXPECT_TRUE(view->textOpen);
    EXPECT_EQ(view->textEntries[0].fontSize, 9) << "the default style, size 10";
    e.graphics->ForceEndUserEdit();
    EXPECT_FALSE(view->textOpen);
    e.graphics->CreateIPopupMenu(&menu, &rect);
    EXPECT_EQ(e.graphics->GetCapturedControl(), -1);
}

TEST(IGraphicsLinux, ToolTipsOnlyWhenEnabled)
{
    EditorFixture e;
    e.control(1)->mToolTip = "Gain";
    FakePlatformView *view = e.open();
    EXPECT_TRUE(view->toolTips.empty());
    e.graphics->EnableTooltips(true);
    e.control(3)->mHidden = true;
    e.control(2)->mHitRect = IRECT();
    e.graphics->UpdateTooltips();
    // The background and the gain control; the hidden one and the one without a hit rectangle not.
    EXPECT_EQ(view->toolTips, (std::vector<PlatformRect>{{0, 0, 761, 721}, {100, 50, 101, 21}}));
    EXPECT_EQ(view->client->GetToolTipText(), "") << "nothing hovered";
    e.graphics->HandleMouseOver(true);
    view->Move(150, 60);
    EXPECT_EQ(view->client->GetToolTipText(), "Gain");
}

TEST(IGraphicsLinux, MakeGraphicsAndTheSmallOperations)
{
    ScopedHome home("/home/tester");
    TestEditorPlug plug;
    IGraphics *graphics = MakeGraphics(&plug, 760, 720, 0, "org.example.brisamund");
    plug.AttachGraphics(graphics);
    auto *host = dynamic_cast<IGraphicsLinux *>(graphics);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->GetBundleID(), "org.example.brisamund");
    EXPECT_EQ(graphics->FPS(), 25);
    EXPECT_EQ(graphics->mDrawBitmap->getWidth(), 760) << "AttachGraphics made the bitmap";
    EXPECT_EQ(plug.GetGUI(), graphics);
    EXPECT_EQ(graphics->ShowMessageBox("text", "caption", 0), 0);
    std::string path;
    graphics->DesktopPath(&path);
    EXPECT_EQ(path, "/home/tester/Desktop/");
    graphics->AppSupportPath(&path);
    EXPECT_EQ(path, "/home/tester/.config/");
    graphics->HostPath(&path);
    EXPECT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '/');
    EXPECT_FALSE(graphics->PromptForColor(nullptr));
    EXPECT_EQ(graphics->OSLoadBitmap(1, "x"), nullptr);
    IGraphics *unnamed = MakeGraphics(&plug, 10, 10);
    EXPECT_STREQ(static_cast<IGraphicsLinux *>(unnamed)->GetBundleID(), "");
    delete unnamed;
}
