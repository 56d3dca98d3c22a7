#pragma once

// A path is the bytes the file system gave, and a file name from an old archive or another system
// may hold bytes that are no UTF-8. JUCE's strings trust their bytes to be UTF-8 (their iterators
// skip past the terminator after a stray lead byte), so such bytes never go into a juce::String or
// a juce::File. Inside the program a path is its "path text": the path itself when it is UTF-8,
// else its "file://" URI, whose percent escapes carry the bytes. Only the calls below turn a path
// text back into bytes for the system. A path is shown with one U+FFFD per byte that is no UTF-8.

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

/** The bytes JUCE holds for the text, which need not be UTF-8 (JUCE's own byte counts read such
    bytes as characters and may count them wrongly). */
std::string_view bytesOfText (const juce::String& text) noexcept;

/** True when the text is well-formed UTF-8 (an empty text is). */
bool isUtf8Text (const juce::String& text) noexcept;

/** The path text of these bytes: the bytes themselves when they are well-formed UTF-8, else their
    file URI. A zero byte ends the bytes. */
juce::String pathTextOfBytes (std::string_view bytes);

/** The bytes a path text names: a file URI's escapes decoded, any other text as it stands. */
std::string bytesOfPathText (const juce::String& pathText);

/** The path text of a file JUCE made (its path may have come from the system with any bytes). */
juce::String pathTextOfFile (const juce::File& file);

/** True when the path text is a file URI, i.e. stands for bytes that are no UTF-8 (or was written
    so by another program). */
bool isFileUriText (const juce::String& text) noexcept;

/** True when the path text names an absolute path: it begins with '/' or is a file URI. */
bool isAbsolutePathText (const juce::String& text) noexcept;

/** "file://" and the bytes escaped as fileUriForPath escapes them. */
juce::String fileUriOfBytes (std::string_view bytes);

/** The bytes a "file://" URI (or "file:/path") names; nothing when it is no such URI, its escapes
    are broken or decode to a zero byte. */
std::optional<std::string> bytesOfFileUri (const juce::String& uri);

/** The whole path as shown: U+FFFD for each byte that is no UTF-8. */
juce::String displayTextOfPath (const juce::String& pathText);

/** The folder a path text names lies in, as a path text ("/" for a name in the root; the text
    itself when it has no '/'). */
juce::String parentOfPath (const juce::String& pathText);

/** The path text of `name` (UTF-8, no '/') in the folder the path text names. */
juce::String childOfPath (const juce::String& folderPathText, const juce::String& name);

/** What stat says of a path text, links followed. */
struct PluginPathStatus
{
    int errorNumber = ENOENT; // 0 when the path names something
    bool isFolder = false, isRegularFile = false;
    juce::int64 size = 0;
    juce::int64 modifiedMs = 0; // milliseconds since 1970, as juce::File::getLastModificationTime
    ino_t inode = 0;
    dev_t device = 0;

    bool exists() const noexcept { return errorNumber == 0; }
};

PluginPathStatus statusOfPath (const juce::String& pathText);

/** rename(2) by bytes; errorNumber takes errno on failure. */
bool renamePath (const juce::String& fromPathText, const juce::String& toPathText, int* errorNumber = nullptr);

/** unlink(2) by bytes; errorNumber takes errno on failure. */
bool removeFileAtPath (const juce::String& pathText, int* errorNumber = nullptr);

/** The folder and every missing folder above it (mode 0777 less the umask); true when it is there. */
bool createFolderAtPath (const juce::String& pathText, int* errorNumber = nullptr);

/** The entries of a folder as path texts (hidden ones included, without "." and ".."), in the
    order the system lists them; empty when the folder cannot be listed (errorNumber then takes
    opendir's errno, else 0). */
juce::StringArray listFolderPaths (const juce::String& folderPathText, int* errorNumber = nullptr);

/** "file://" followed by the path with every byte other than A-Z, a-z, 0-9, '-', '.', '_', '~'
    and '/' written as '%' and two upper-case hexadecimal digits. Plain ASCII, and it names the
    same bytes on every reader (RFC 8089). The path may be a path text. */
juce::String fileUriForPath (const juce::String& path);

/** The path text of a path read from a document or message: unchanged when it is UTF-8, a file
    URI brought to the one form (upper-case escapes; escaped UTF-8 becomes the plain path). A local
    path begins with '/', so a stored path never looks like such a URI by chance. */
juce::String pathAsUtf8Text (const juce::String& path);

/** The absolute path with "." and ".." resolved and empty parts and a trailing '/' dropped, byte
    by byte: '/' never occurs inside a UTF-8 sequence, so a name that is no UTF-8 is cut right
    (JUCE's own tidying reads the path as characters, and leaves "/a//../b" as "/a/b"). "/" when
    nothing is left. A path text in, a path text out. */
juce::String normaliseAbsolutePath (const juce::String& absolutePath);

std::string normaliseAbsolutePathBytes (std::string_view absolutePath);

/** The file an absolute path names, taken by its bytes (normaliseAbsolutePath, then as it stands):
    juce::File's own constructor tidies the path by characters, and reads an overlong form such as
    C0 AF as a '/'. A path text that is a file URI names no juce::File: it gives juce::File(), and
    its file is reached with the calls above or through a PluginUtf8PathLink. */
juce::File fileOfAbsolutePath (const juce::String& absolutePath);

/** The bytes after the last '/' (all of them when there is none), shown with one U+FFFD for each
    byte that is no UTF-8. A '/' byte is never part of a longer UTF-8 sequence, so the cut is
    right whatever the other bytes are. The path may be a path text. */
juce::String displayFileNameOfPath (const juce::String& path);

/** A way to a file whose path is no UTF-8 that holds only UTF-8: while the object lives, a link in
    a private temporary folder leads to the file's own bytes. When the file's own name is UTF-8 the
    link leads to its folder (so what is made beside the file lands beside it), else to the file;
    the link is named as its target is shown (U+FFFD for each byte that is no UTF-8, so an
    extension stays). JUCE's file calls and the decoders then never see those bytes; the system
    follows the link to them. A path that is UTF-8 is used as it is.

    The link's folder "keywise-path-XXXXXX" is locked (flock) for as long as the object lives; the
    kernel drops the lock with its process, so a folder that a TERM or a kill left behind is one
    whose lock can be taken: the first link a process makes removes those first. */
class PluginUtf8PathLink
{
public:
    explicit PluginUtf8PathLink (const juce::File& file);
    explicit PluginUtf8PathLink (const juce::String& pathText);
    ~PluginUtf8PathLink();

    /** The file itself when its path is UTF-8, else the link (an invalid file when none could be
        made, which then names nothing that exists). */
    const juce::File& getFile() const noexcept { return reachable; }

    PluginUtf8PathLink (const PluginUtf8PathLink&) = delete;
    PluginUtf8PathLink& operator= (const PluginUtf8PathLink&) = delete;

private:
    void linkTo (const std::string& path);

    juce::File reachable;
    std::string linkFolder, link;
    int folderLock = -1;
};

/** Removes the link folders in the per-user temporary folder whose processes have ended: those
    whose lock can be taken (a live link's folder is locked before it takes its name). */
void removeStaleUtf8PathLinks();
