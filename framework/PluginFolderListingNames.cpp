// JUCE's folder listing (DirectoryIterator, and with it the file dialog's list) makes a String of
// every name it finds, and a name that is no UTF-8 overruns that String's storage as it is made.
// The listing asks fnmatch whether a name matches before it makes the String, so the binaries are
// linked with fnmatch wrapped (see CMakeLists.txt): a name that is no UTF-8 matches no pattern, and
// JUCE's listings leave it out. The program's own walks (listFolderPaths) read the folder directly
// and still see it.

#include "PluginUtf8.h"

#include <cstring>
#include <fnmatch.h>

extern "C" int __real_fnmatch (const char* pattern, const char* name, int flags);

extern "C" int __wrap_fnmatch (const char* pattern, const char* name, int flags)
{
    if (! isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (name), std::strlen (name)))
        return FNM_NOMATCH;

    return __real_fnmatch (pattern, name, flags);
}
