// What the plug-in base needs of the graphics host attached to it. The graphics host (IGraphics)
// derives from this; the plug-in base owns the attached host through it and deletes it with the
// plug-in, which lets the base be built and tested without the host.
#pragma once

class IAttachedGraphics
{
public:
    // Main thread. Deletes the host and with it every control it owns.
    virtual ~IAttachedGraphics() = default;

    // Main thread, called by the plug-in with its mutex held. Every control bound to the parameter
    // takes the value: normalized true means a position 0 .. 1, false a plain value that the host
    // normalises with the parameter's mapping. The caller passes the index of an existing parameter.
    virtual void SetParameterFromPlug(int paramIndex, double value, bool normalized) = 0;

    // Main thread. Creates the bitmap the controls draw into, at the host's pixel size.
    virtual void PrepDraw() = 0;
};
