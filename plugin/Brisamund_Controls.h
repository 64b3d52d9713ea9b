// The editor's own buttons: toolkit buttons (Vexmora_Button) bound to no parameter that act on the
// plug-in itself. They draw as the button does, with their look from the scheme and subscheme
// they are given, and replace its mouse handling:
//  - AddIRButton ("+") adds a response when a press on it is released, wherever the pointer is
//    then (the host sends the release to the control that took the press);
//  - RemoveIRButton ("Delete") removes the selected response when the press is released over it;
//    it shows pressed only while the pointer is over it;
//  - PresetButton ("1" .. "10") recalls its slot on a click, stores the current parameters into it
//    on a Shift-click (greyed, i.e. empty, or not) and empties it on an Alt-Control-click; a
//    greyed button takes the mouse so that an empty slot can be stored into;
//  - FileSaveLoad ("Save", "Load") asks for a ".brisa" file and writes or reads the whole state,
//    showing pressed while the dialog is open; a cancelled dialog changes nothing.
// A button's on and grey state beyond "pressed" is set by the plug-in (the preset buttons' current
// slot and empty slots), never by the button.
//
// Ownership: the graphics host owns the buttons from AttachControl on; the plug-in and the
// drawing object are not owned and outlive them.
//
// Threads: main thread only. The plug-in operations they call take the plug-in mutex; the file
// prompt runs the platform's modal dialog on the main thread.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Controls.h"
#include "framework/IEffectStructs.h"

#include <string>

class Brisamund;

class AddIRButton : public Vexmora_Button
{
public:
    // Main thread. subscheme may be null; scheme null is DefaultDesignScheme.
    AddIRButton(Brisamund *plug, Vexmora_LICE_Vec_Lib *lib, double x, double y, double width, double height,
                const char *subscheme, const Vexmora_Design_Scheme *scheme);
    ~AddIRButton() override;

    // Shows pressed (value 1); nothing is pushed.
    void OnMouseDown(int x, int y, IMouseMod *mod) override;
    // Shows released (value 0), then Brisamund::AddIR.
    void OnMouseUp(int x, int y, IMouseMod *mod) override;

private:
    Brisamund *mBrisamund;   // not owned
};

class RemoveIRButton : public Vexmora_Button
{
public:
    // Main thread. The subscheme is always "remove".
    RemoveIRButton(Brisamund *plug, Vexmora_LICE_Vec_Lib *lib, double x, double y, double width, double height,
                   const Vexmora_Design_Scheme *scheme);
    ~RemoveIRButton() override;

    // Shows pressed (value 1).
    void OnMouseDown(int x, int y, IMouseMod *mod) override;
    // Value 1 while the point (device pixels) lies in mHitRect, else 0.
    void OnMouseDrag(int x, int y, int dX, int dY, IMouseMod *mod) override;
    // The drag rule at the release point; when it leaves the button pressed, Brisamund::RemoveIR.
    // Then value 0.
    void OnMouseUp(int x, int y, IMouseMod *mod) override;

private:
    // The drag rule; true when the point lies on the button.
    bool follow(int x, int y);

    Brisamund *mBrisamund;   // not owned
};

class PresetButton : public Vexmora_Button
{
public:
    // Main thread. slot 0 .. 9; the label is slot + 1.
    PresetButton(Brisamund *plug, Vexmora_LICE_Vec_Lib *lib, int slot, double x, double y, double width,
                 double height, const char *subscheme, const Vexmora_Design_Scheme *scheme);
    ~PresetButton() override;

    // Shift (without Alt and Control): SavePreset, greyed or not. Otherwise nothing while greyed;
    // Alt with Control: RemovePreset; else SetPreset. A null modifier record counts as none.
    void OnMouseDown(int x, int y, IMouseMod *mod) override;

    int slot() const { return mSlot; }

private:
    Brisamund *mBrisamund;   // not owned
    int32_t mSlot;           // 0 .. 9
    std::string mText;       // the label, which mLabel points at
};

class FileSaveLoad : public Vexmora_Button
{
public:
    // Main thread. label is copied; action kFileSave writes the state, kFileOpen reads it.
    FileSaveLoad(Brisamund *plug, Vexmora_LICE_Vec_Lib *lib, const char *label, double x, double y, double width,
                 double height, EFileAction action, const char *subscheme, const Vexmora_Design_Scheme *scheme);
    ~FileSaveLoad() override;

    // Shows pressed, asks the host for a ".brisa" file, then Brisamund::WriteState or ReadState
    // with the path ("" when the dialog was cancelled or there is no view: nothing happens), then
    // shows released.
    void OnMouseDown(int x, int y, IMouseMod *mod) override;

    EFileAction action() const { return mAction; }

private:
    Brisamund *mBrisamund;   // not owned
    EFileAction mAction;     // open or save
    std::string mText;       // the label, which mLabel points at
};
