#pragma once

// JUCE's X11 drag source as a drag of the user's own files needs it. JUCE writes "Move, Copy,
// Link, Ask, Private" into every window's XdndActionList, which Qt and GTK targets read as what the
// source allows: a file manager then moves the dragged file out of its folder. And JUCE answers a
// target's request for the drag's data only from the message loop, which in a host whose toolkit
// holds its loop while it waits for that data (Qt) comes too late: the drop is refused.
//
// installX11DragSource puts filters in front of JUCE's X calls: every window offers Copy alone, a
// target whose last answer was no acceptance of a copy (Move, say) gets no drop, and the data of a file drag that
// was handed to offerX11FileDrag is served by a PluginX11DragSelectionOwner, from a connection and
// thread of its own. Call it on the message thread once windows can be opened; later calls, and
// calls in a process without X, do nothing. The filters last as long as JUCE's own X connection.

#include <juce_core/juce_core.h>

void installX11DragSource();

/** Whether the filters are in front of JUCE's X calls. */
bool isX11DragSourceInstalled();

/** The entries of the external file drag JUCE is about to start, as handed to
    DragAndDropContainer::performExternalDragDropOfFiles; the next file drag of a window serves
    them from its own thread. Message thread only. */
void offerX11FileDrag (const juce::StringArray& files);
