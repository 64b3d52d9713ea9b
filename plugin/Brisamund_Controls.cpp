/*
 * Turns mouse events on four kinds of button into calls on the plug-in. Each constructor passes -1
 * as the parameter index, so a click reaches the plug-in through the stored mBrisamund pointer and
 * not through a parameter change. The add and remove buttons show the press first and act on
 * release, while the preset and file buttons do their work inside the press. The handlers test
 * mBrisamund before calling through it.
 */
#include "plugin/Brisamund_Controls.h"

#include "framework/IGraphics.h"
#include "plugin/Brisamund.h"

// ---- AddIRButton ----------------------------------------------------------------------------------

AddIRButton::AddIRButton(Brisamund *plug, Vexmora_LICE_Vec_Lib *lib, double x, double y, double width, double height,
                         const char *subscheme, const Vexmora_Design_Scheme *scheme)
    : Vexmora_Button(plug, -1, lib, x, y, width, height, subscheme, scheme), mBrisamund(plug)
{
    mLabel = "+";
}

AddIRButton::~AddIRButton() = default;

void AddIRButton::OnMouseDown(int, int, IMouseMod *)
{
    mNormValue = 1.0;
    // The value is written directly into mNormValue, so the redraw has to be requested separately;
    // false keeps it from being pushed as a parameter change.
    SetDirty(false);
}

void AddIRButton::OnMouseUp(int, int, IMouseMod *)
{
    mNormValue = 0.0;
    SetDirty(false);
    if (mBrisamund)
        mBrisamund->AddIR();
}

// ---- RemoveIRButton -------------------------------------------------------------------------------

RemoveIRButton::RemoveIRButton(Brisamund *plug, Vexmora_LICE_Vec_Lib *lib, double x, double y, double width,
                               double height, const Vexmora_Design_Scheme *scheme)
    : Vexmora_Button(plug, -1, lib, x, y, width, height, "remove", scheme), mBrisamund(plug)
{
    mLabel = "Delete";
}

RemoveIRButton::~RemoveIRButton() = default;

void RemoveIRButton::OnMouseDown(int, int, IMouseMod *)
{
    mNormValue = 1.0;
    SetDirty(false);
}

// Shared by drag and release, so the look and the decision to delete come from the same hit test.
bool RemoveIRButton::follow(int x, int y)
{
    const bool over = mHitRect.ContainsPoint(x, y);
    mNormValue = over ? 1.0 : 0.0;
    SetDirty(false);
    return over;
}

void RemoveIRButton::OnMouseDrag(int x, int y, int, int, IMouseMod *) { (void)follow(x, y); }

void RemoveIRButton::OnMouseUp(int x, int y, IMouseMod *)
{
    // follow must stand first in the condition: it tests the release point itself, not the last
    // drag position, so letting go outside the button cancels the deletion.
    if (follow(x, y) && mBrisamund)
        mBrisamund->RemoveIR();
    mNormValue = 0.0;
    SetDirty(true);   // bound to no parameter: nothing is pushed
}

// ---- PresetButton ---------------------------------------------------------------------------------

PresetButton::PresetButton(Brisamund *plug, Vexmora_LICE_Vec_Lib *lib, int slot, double x, double y, double width,
                           double height, const char *subscheme, const Vexmora_Design_Scheme *scheme)
    : Vexmora_Button(plug, -1, lib, x, y, width, height, subscheme, scheme), mBrisamund(plug), mSlot(slot),
      mText(std::to_string(slot + 1))
{
    // mLabel points into mText's own buffer, so mText must stay unchanged for as long as the label
    // is drawn. Slot 9 reads "10".
    mLabel = mText.c_str();
    // An empty slot is greyed and must still take the Shift-click that stores into it.
    mMouseEventsWhenGrayed = true;
}

PresetButton::~PresetButton() = default;

void PresetButton::OnMouseDown(int, int, IMouseMod *mod)
{
    if (!mBrisamund)
        return;
    const IMouseMod none;
    const IMouseMod &m = mod ? *mod : none;
    // The order matters: storing is tested before the grey check, so it works on an empty slot.
    // Shift with Alt and Control fails this test and, on a filled slot, removes it; Alt alone
    // falls through to recall.
    if (m.mShift && !m.mAlt && !m.mControl)
        mBrisamund->SavePreset(mSlot);
    else if (mGrayed)
        return;
    else if (m.mAlt && m.mControl)
        mBrisamund->RemovePreset(mSlot);
    else
        mBrisamund->SetPreset(mSlot);
}

// ---- FileSaveLoad ---------------------------------------------------------------------------------

FileSaveLoad::FileSaveLoad(Brisamund *plug, Vexmora_LICE_Vec_Lib *lib, const char *label, double x, double y,
                           double width, double height, EFileAction action, const char *subscheme,
                           const Vexmora_Design_Scheme *scheme)
    : Vexmora_Button(plug, -1, lib, x, y, width, height, subscheme, scheme), mBrisamund(plug), mAction(action),
      mText(label ? label : "")
{
    mLabel = mText.c_str();
}

FileSaveLoad::~FileSaveLoad() = default;

// Returns only after the prompt and the state call have returned.
void FileSaveLoad::OnMouseDown(int, int, IMouseMod *)
{
    if (!mBrisamund)
        return;
    // Pressed while the dialog is open. The first value a control receives only becomes its
    // default and asks for no redraw, so the redraw is asked for here.
    SetValueFromPlug(1.0);
    SetDirty(false);
    std::string file, folder;
    if (IGraphics *graphics = mBrisamund->GetGUI())
        graphics->PromptForFile(&file, mAction, &folder, "brisa");
    // The empty path (cancelled, or no view to ask in) opens no file: nothing changes.
    if (mAction == kFileSave)
        (void)mBrisamund->WriteState(file);
    else
        (void)mBrisamund->ReadState(file);
    // Reached whatever the read or write returned, since both results are discarded.
    SetValueFromPlug(0.0);
}
