#include "KeywiseApplicationPathFile.h"

#include "PluginPathText.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

juce::String writeApplicationPathFile (const juce::File& folder, const juce::File& executable)
{
    const auto target = folder.getChildFile ("app-path");
    const auto failure = "The Keywise DJ application path could not be written to " + target.getFullPathName();
    // The file holds the program's path by its bytes, which need not be UTF-8: they are never
    // joined as a juce::String.
    const auto path = std::string (bytesOfText (executable.getFullPathName()));

    if (path.empty() || path.front() != '/' || (! folder.isDirectory() && folder.createDirectory().failed()))
        return failure;

    // mkostemp creates the file with mode 0600 under a name no other process can have taken.
    auto temporaryName = folder.getChildFile (".app-path-XXXXXX").getFullPathName().toStdString();
    const auto handle = ::mkostemp (temporaryName.data(), O_CLOEXEC);

    if (handle < 0)
        return failure;

    const auto text = path + "\n";
    const auto* bytes = text.data();
    auto remaining = text.size();
    bool written = ::fchmod (handle, S_IRUSR | S_IWUSR) == 0;

    while (written && remaining > 0)
    {
        const auto count = ::write (handle, bytes, remaining);

        if (count < 0 && errno == EINTR)
            continue;

        written = count > 0;
        bytes += written ? count : 0;
        remaining -= written ? (size_t) count : 0;
    }

    written = written && ::fsync (handle) == 0;
    const bool closed = ::close (handle) == 0;

    if (written && closed && ::rename (temporaryName.c_str(), target.getFullPathName().toRawUTF8()) == 0)
        return {};

    ::unlink (temporaryName.c_str());
    return failure;
}
