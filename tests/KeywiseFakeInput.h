#pragma once

// The display's pointer and keyboard driven as a user's would be, through XTest on a connection of
// the test's own, for tests that drag out of or type into real windows; and the small waits such a
// test needs between its steps, with the message loop running.

#include "KeywiseMessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class KeywiseFakeInput
{
public:
    KeywiseFakeInput() : display (XOpenDisplay (nullptr)) {}
    ~KeywiseFakeInput()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isAvailable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    void moveTo (juce::Point<int> at)
    {
        XTestFakeMotionEvent (display, -1, at.x, at.y, CurrentTime);
        XFlush (display);
    }

    void setButton (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
    }

    // One notch of the wheel, towards the end of a list or towards its start.
    void wheel (bool down)
    {
        const unsigned int button = down ? 5 : 4;
        XTestFakeButtonEvent (display, button, True, CurrentTime);
        XTestFakeButtonEvent (display, button, False, CurrentTime);
        XFlush (display);
    }

    void click (juce::Point<int> at)
    {
        moveTo (at);
        setButton (true);
        setButton (false);
    }

    // Returns once the server has made the events asked for so far.
    void waitUntilMade() { XSync (display, False); }

    // A key held down or let go, such as a modifier during a drag.
    void setKey (KeySym key, bool down)
    {
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), down ? True : False, CurrentTime);
        XFlush (display);
    }

    // Lower-case letters and digits, each pressed and released.
    void type (const char* letters)
    {
        for (auto* c = letters; *c != 0; ++c)
        {
            const auto code = XKeysymToKeycode (display, (KeySym) *c);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
        }

        XFlush (display);
    }

    // One key by its X keysym (XK_Return, XK_Escape, XK_Down), pressed and released.
    void press (unsigned long keysym)
    {
        const auto code = XKeysymToKeycode (display, (KeySym) keysym);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XFlush (display);
    }

private:
    ::Display* display;
};

inline void runMessagesFor (int milliseconds)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    runMessagesUntil ([until] { return juce::Time::getMillisecondCounterHiRes() >= until; }, milliseconds + 1000);
}

// What a child process started with its output in the folder has printed so far.
inline juce::String printedInto (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.out");
    return files.isEmpty() ? juce::String() : files[0].loadFileAsString();
}
