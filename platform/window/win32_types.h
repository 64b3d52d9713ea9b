// Types and constants of the Win32-style window layer, with their Win32 values, so that the
// application shell can be written on the Win32 calls it was designed for. Headless: nothing here
// needs a window system.
#pragma once

#include <cstdint>

struct HWND__;
struct HMENU__;
using HWND = HWND__ *;     // a window: a dialog (the main window is one) or a control of a dialog
using HMENU = HMENU__ *;   // a menu or menu bar

using UINT = unsigned int;
using WORD = uint16_t;
using BOOL = int;          // 0 false, anything else true
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;

// A dialog procedure: the window, the message, its two parameters; what it returns depends on the
// message (WM_INITDIALOG: 1; otherwise non-zero when it handled the message).
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct RECT
{
    int left = 0;     // [points]
    int top = 0;      // [points]
    int right = 0;    // first column outside [points]
    int bottom = 0;   // first row outside [points]
};

constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) { return WPARAM((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }

// ---- Messages ----
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;   // wParam: MAKEWPARAM (control or command id, notification)

// Combo boxes (drop-down lists).
constexpr LRESULT CB_ERR = -1;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr WORD CBN_SELCHANGE = 1;

// Buttons and check boxes.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr WORD BN_CLICKED = 0;

// ---- Dialog results and message boxes ----
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr UINT MB_OK = 0x00;
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_YESNOCANCEL = 0x03;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

// ---- ShowWindow, SetWindowPos ----
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;

// ---- Menus ----
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_TYPE = 0x0010;
constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFT_SEPARATOR = 0x0800;
constexpr UINT MFS_ENABLED = 0x0000;
constexpr UINT MFS_GRAYED = 0x0003;
constexpr UINT MFS_CHECKED = 0x0008;

// One menu item as GetMenuItemInfo reads and InsertMenuItem writes it.
struct MENUITEMINFO
{
    UINT cbSize = sizeof(MENUITEMINFO);
    UINT fMask = 0;              // MIIM_* bits: which of the fields below count
    UINT fType = MFT_STRING;     // MFT_STRING or MFT_SEPARATOR (MIIM_TYPE)
    UINT fState = MFS_ENABLED;   // MFS_GRAYED, MFS_CHECKED bits (MIIM_STATE)
    UINT wID = 0;                // command id (MIIM_ID)
    HMENU hSubMenu = nullptr;    // submenu (MIIM_SUBMENU); an inserted one belongs to the menu
    char *dwTypeData = nullptr;  // title (MIIM_TYPE, strings): read into a buffer of cch bytes
    UINT cch = 0;                // buffer size [bytes]; on return the title's length
};
