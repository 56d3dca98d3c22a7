/*
 * Copies a rectangle of the root window into a flat list and warps the pointer, with a server
 * connection opened and closed inside each call.
 */
#include "KeywiseScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

KeywiseScreenPixels::KeywiseScreenPixels (int x, int y, int widthToRead, int height) : left (x), top (y), width (widthToRead)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    // Whatever other clients asked the server to draw before now is on the screen.
    XSync (display, False);

    if (auto* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap))
    {
        values.reserve ((size_t) width * (size_t) height);

        // Rows go in top to bottom, the order at() computes its offset by; a failed connection or
        // capture leaves the list empty.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                values.push_back (XGetPixel (image, column, row));

        XDestroyImage (image);
    }

    XCloseDisplay (display);
}

void KeywiseScreenPixels::movePointerTo (int screenX, int screenY)
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, screenX, screenY);
        // Waits until the server has processed the warp.
        XSync (display, False);
        XCloseDisplay (display);
    }
}
