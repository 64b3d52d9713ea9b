#include "framework/IGraphicsLinux.h"

#include "framework/IGraphicsView.h"
#include "platform/view/PlatformView.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <unistd.h>

namespace {

PlatformViewFactory *gDefaultViewFactory = nullptr;   // installed by the shell's window layer

// "~" or "~/..." with the home folder put in; without HOME the dialog picks its own folder.
std::string expandHome(const std::string &folder)
{
    if (folder.empty() || folder[0] != '~' || (folder.size() > 1 && folder[1] != '/'))
        return folder;
    const char *home = std::getenv("HOME");
    if (!home || !home[0])
        return std::string();
    return std::string(home) + folder.substr(1);
}

std::string homeFolder(const char *below)
{
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + below;
}

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

IGraphicsLinux::IGraphicsLinux(IEffectBase *plug, int width, int height, int frameRate)
    : IGraphics(plug, width, height, frameRate)
{
}

IGraphicsLinux::~IGraphicsLinux() { CloseWindow(); }

void IGraphicsLinux::SetDefaultViewFactory(PlatformViewFactory *factory) { gDefaultViewFactory = factory; }
PlatformViewFactory *IGraphicsLinux::GetDefaultViewFactory() { return gDefaultViewFactory; }

// ---- The view ----

void *IGraphicsLinux::OpenWindow(void *parentView)
{
    CloseWindow();
    PlatformViewFactory *factory = mViewFactory ? mViewFactory : gDefaultViewFactory;
    if (!factory)
    {
        std::fprintf(stderr, "no platform view to open the editor in\n");
        return nullptr;
    }
    std::unique_ptr<IGraphicsView> view(new (std::nothrow) IGraphicsView(this));
    if (!view || !view->Open(factory, parentView))
        return nullptr;
    mEditorView = std::move(view);
    UpdateTooltips();
    return mEditorView->GetNativeHandle();
}

void IGraphicsLinux::CloseWindow()
{
    if (!mEditorView)
        return;
    mEditorView->ClearToolTips();
    mEditorView->KillTimer();
    IGraphicsView *view = mEditorView.release();
    // Still ours: forget this host and take the platform's view down with it. A view the platform
    // removed itself has already let go of the host and only needs deleting.
    view->Detach();
    if (view->IsBusy())
        view->DeleteWhenIdle();   // one of its handlers is on the stack
    else
        delete view;
    mRebuildDeferred = false;
}

bool IGraphicsLinux::WindowIsOpen() { return mEditorView != nullptr; }
void *IGraphicsLinux::GetWindow() { return mEditorView ? mEditorView->GetNativeHandle() : nullptr; }
const char *IGraphicsLinux::GetGUIAPI() { return "Linux"; }

void IGraphicsLinux::UpdateTooltips()
{
    if (!mEditorView || !mToolTipsEnabled)
        return;
    mEditorView->ClearToolTips();
    for (const std::unique_ptr<IControl> &control : mControls)
        if (!control->mHidden && !control->mHitRect.IsEmpty())
            mEditorView->RegisterToolTip(control->mHitRect);
}

void IGraphicsLinux::OnViewIdle()
{
    if (!mRebuildDeferred)
        return;
    mRebuildDeferred = false;
    if (mEditorView && mEditorView->GetPlatformView())
        mEditorView->GetPlatformView()->InvalidateAll();
}

// ---- Showing the bitmap ----

void IGraphicsLinux::CheckScale(double deviceScale)
{
    const bool highResolution = deviceScale > 1.9;
    const bool change = highResolution ? mDisplayScale != 2.0 : mDisplayScale == 2.0;
    if (!change)
    {
        mRebuildDeferred = false;
        return;
    }
    if (mEditorView->IsBusy())
    {
        // A handler (a popup's or a file dialog's nested loop, say) is on the stack of a control
        // that the rebuild would delete: show the old bitmap until the view is idle again.
        mRebuildDeferred = true;
        return;
    }
    mRebuildDeferred = false;

    // The text field's control is about to be replaced: close it without applying its text.
    mEditorView->EndUserInput();
    if (highResolution)
    {
        mDisplayScale = 2.0;
        Resize(2 * mPixelWidth, 2 * mPixelHeight);
    }
    else
    {
        mDisplayScale = 1.0;
        Resize(int(mPixelWidth * 0.5), int(mPixelHeight * 0.5));
    }
    if (PlatformView *view = mEditorView ? mEditorView->GetPlatformView() : nullptr)
        view->SetSize(std::trunc(mPixelWidth / mDisplayScale), std::trunc(mPixelHeight / mDisplayScale));

    // Every control draws itself once into the new bitmap; none is cleaned, so the next pass
    // draws them again.
    if (!mControls.empty())
    {
        mDrawClipRect = mControls[0]->mDrawRect;
        for (size_t i = 0; i < mControls.size(); i++)
            if (i == 0 || !mControls[i]->mHidden)
                mControls[i]->Draw(this);
    }
}

bool IGraphicsLinux::DrawScreen(IRECT *)
{
    PlatformView *view = mEditorView ? mEditorView->GetPlatformView() : nullptr;
    if (!view)
        return false;
    const double deviceScale = view->GetScale();
    if (!(deviceScale > 0.0))
        return false;   // no surface to paint on
    CheckScale(deviceScale);

    // The whole bitmap on every paint, 1:1 in device pixels at its scale; the platform clips it
    // to the area being painted.
    view = mEditorView ? mEditorView->GetPlatformView() : nullptr;
    if (view && mDrawBitmap && mDrawBitmap->getBits())
    {
        PlatformRect whole;
        whole.w = std::trunc(mPixelWidth / mDisplayScale);
        whole.h = std::trunc(mPixelHeight / mDisplayScale);
        view->Present(*mDrawBitmap, mDisplayScale, whole);
    }
    return true;
}

// ---- Prompts ----

void IGraphicsLinux::ForceEndUserEdit()
{
    if (mEditorView)
        mEditorView->EndUserInput();
}

IControl *IGraphicsLinux::GetTextEntryControl()
{
    return mEditorView && mEditorView->IsEditingText() ? mEditorView->GetEditedControl() : nullptr;
}

IPopupMenu *IGraphicsLinux::CreateIPopupMenu(IPopupMenu *menu, IRECT *rect)
{
    ReleaseMouseCapture();
    if (!mEditorView || !menu || !rect)
        return nullptr;
    return mEditorView->CreateIPopupMenu(menu, *rect);
}

void IGraphicsLinux::CreateTextEntry(IControl *control, IText *text, IRECT *rect, const char *str, IParam *param)
{
    if (!mEditorView || !rect)
        return;
    const IText style = text ? *text : IText();
    mEditorView->CreateTextEntry(control, param, style, str, *rect);
}

void IGraphicsLinux::PromptForFile(std::string *file, EFileAction action, std::string *folder, const char *extensions)
{
    if (!file)
        return;
    if (!mEditorView)
    {
        file->clear();
        return;
    }

    PlatformFileRequest request;
    request.save = action == kFileSave;
    request.defaultName = *file;
    std::string start = folder ? *folder : std::string();
    if (start.empty())
    {
        start = kDefaultFolder;
        if (folder)
            *folder = kDefaultFolder;
    }
    request.folder = expandHome(start);
    file->clear();

    for (const char *p = extensions ? extensions : ""; *p;)
    {
        while (*p == ' ')
            p++;
        const char *begin = p;
        while (*p && *p != ' ')
            p++;
        if (p > begin)
            request.extensions.emplace_back(begin, p);
    }

    std::string path;
    if (!mEditorView->RunFileDialog(request, &path) || path.empty())
        return;   // cancelled: the file name stays empty, the folder keeps its text

    if (request.save && !request.extensions.empty() && !endsWith(path, "." + request.extensions[0]))
        path += "." + request.extensions[0];
    *file = path;
    const size_t slash = path.rfind('/');
    if (folder && slash != std::string::npos)
        *folder = path.substr(0, slash) + "/";
}

int IGraphicsLinux::ShowMessageBox(const char *text, const char *caption, int)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return 0;
}

bool IGraphicsLinux::PromptForColor(IColor *, const char *) { return false; }
bool IGraphicsLinux::OpenURL(const char *, const char *, const char *, const char *) { return false; }
bool IGraphicsLinux::GetTextFromClipboard(std::string *) { return false; }
void IGraphicsLinux::HideMouseCursor(bool) {}
void IGraphicsLinux::ShowMouseCursor() {}
LICE_IBitmap *IGraphicsLinux::OSLoadBitmap(int, const char *) { return nullptr; }

// ---- Paths ----

void IGraphicsLinux::HostPath(std::string *path)
{
    if (!path)
        return;
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    path->clear();
    if (n <= 0)
        return;
    const std::string exe(buffer, size_t(n));
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos)
        *path = exe.substr(0, slash + 1);
}

void IGraphicsLinux::PluginPath(std::string *path) { HostPath(path); }

void IGraphicsLinux::DesktopPath(std::string *path)
{
    if (path)
        *path = homeFolder("/Desktop/");
}

void IGraphicsLinux::AppSupportPath(std::string *path, bool)
{
    if (path)
        *path = homeFolder("/.config/");
}

void IGraphicsLinux::SandboxSafeAppSupportPath(std::string *path) { AppSupportPath(path, false); }

IGraphics *MakeGraphics(IEffectBase *plug, int width, int height, int frameRate, const char *bundleID)
{
    IGraphicsLinux *graphics = new (std::nothrow) IGraphicsLinux(plug, width, height, frameRate);
    if (graphics)
        graphics->SetBundleID(bundleID);
    return graphics;
}
