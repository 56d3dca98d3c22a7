#pragma once

// Background work (a scan's analyses, texts made ahead of need) runs below the message thread and
// the Library loader: on a busy machine the window keeps answering, and an idle machine still
// gives that work every free core.

#if JUCE_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

/** Lowers the calling thread (and the threads it starts later) to background priority. */
inline void lowerThisThreadToBackgroundPriority() noexcept
{
#if JUCE_LINUX
    setpriority (PRIO_PROCESS, (id_t) gettid(), 10);
#endif
}
