#pragma once

// Xlib reads every event that has arrived whenever a call waits for a reply from the X server (the
// pointer's position, a window's property) and keeps them in its own queue. JUCE looks for events
// only when the connection's socket has data, so an event read that way waits in the queue until
// some other event comes: a wheel notch or a click then goes unseen for as long as the user does
// nothing more. The watch looks at the queue a few dozen times a second, without a request to the
// server, and when events wait there it sends the program's own message window a message, which
// makes the socket readable: JUCE then handles the waiting events and drops the message.

/** Starts the watch for the current display connection; call it on the message thread. */
void installX11EventQueueWatch();

/** How many events wait in Xlib's queue now (0 without a display). */
int countX11EventsWaitingInQueue();
