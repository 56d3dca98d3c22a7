#pragma once

// JUCE's X11 drag source offers Copy and takes only a Copy or Private answer as the target's
// acceptance; a Qt target answers Move, so JUCE sent it Leave instead of Drop and nothing dropped.
// installX11DragAcceptance puts a small filter in front of JUCE's reading of X events, through
// which a target's acceptance as Move reads as Copy: both are a drop of the same file list.
//
// Call it on the message thread once windows can be opened; later calls, and calls in a process
// without X, do nothing. The filter lasts as long as JUCE's own X connection.
void installX11DragAcceptance();

// Whether the filter is in front of JUCE's X events.
bool isX11DragAcceptanceInstalled();
