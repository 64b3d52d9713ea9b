// Design: the editor's own design scheme, the toolkit's default table with the entries that give
// the page its colour code. Each response has a colour (red, green, blue) that shows on its tab
// button (subscheme "1", "2", "3"), on the indicators of its dials ("bipolar <k>", "small <k>")
// and on its curve of the spectral display ("SpectralCurve1" .. "SpectralCurve3"); the mix curve
// ("SpectralCurve4") is a wider, translucent white line; the preset buttons ("preset") light up
// blue-violet; the remove button ("remove") is grey and turns red while it is held; the slope
// boxes ("small nolabel") show neither their menu triangle nor their label.
//
// Ownership: the scheme owns the colours it adds and deletes each once with itself; a response's
// colour is one object that several entries name. Controls keep pointers to them, so theDesign
// outlives every control.
//
// Threads: built during start-up; read by control constructors on the main thread.
#pragma once

#include "Vexmora_Plugin_Common/Vexmora_UI/Vexmora_Design_Scheme.h"

class Design : public Vexmora_Design_Scheme
{
public:
    // The default table, then the editor's entries in their fixed order. A colour that cannot be
    // allocated is stored as null (the drawing object's default colour).
    Design();
};

// The one instance: constructed before any plug-in can exist (before every object of static
// storage duration without a priority of its own, after the toolkit's defaults) and destroyed
// after all of them, so every editor is gone by then.
extern Design theDesign;
