#pragma once

// A path is the bytes the file system gave, and a file name from an old archive or another system
// may hold bytes that are no UTF-8. A juce::String made with an explicit byte count keeps them, so
// the file is still opened by its real name; every text format written (the link, JSON, M3U8) must
// be UTF-8, though. Such a path travels as a "file://" URI whose percent escapes carry the bytes,
// and is shown with one U+FFFD per byte that is no UTF-8.

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

/** The bytes JUCE holds for the text, which need not be UTF-8 (JUCE's own byte counts read such
    bytes as characters and may count them wrongly). */
std::string_view bytesOfText (const juce::String& text) noexcept;

/** A text holding exactly these bytes, UTF-8 or not; a zero byte ends it. */
juce::String textOfBytes (std::string_view bytes);

/** True when the text is well-formed UTF-8 (an empty text is). */
bool isUtf8Text (const juce::String& text) noexcept;

/** "file://" followed by the path with every byte other than A-Z, a-z, 0-9, '-', '.', '_', '~'
    and '/' written as '%' and two upper-case hexadecimal digits. Plain ASCII, and it names the
    same bytes on every reader (RFC 8089). */
juce::String fileUriForPath (const juce::String& path);

/** The path that a "file://" URI with an empty host or "localhost" (or a "file:/path" one) names, its escapes decoded to
    bytes; nothing when the text is no such URI, its escapes are broken, or they decode to a zero
    byte. */
std::optional<juce::String> pathOfFileUri (const juce::String& uri);

/** A path as a UTF-8 text carries it: unchanged when it is UTF-8, else its file URI. A local
    path begins with '/', so a stored path never looks like such a URI by chance. */
juce::String pathAsUtf8Text (const juce::String& path);

/** The path that pathAsUtf8Text wrote: a file URI decoded to its bytes, any other text unchanged. */
juce::String pathOfUtf8Text (const juce::String& text);

/** The absolute path with "." and ".." resolved and empty parts and a trailing '/' dropped, byte
    by byte: '/' never occurs inside a UTF-8 sequence, so a name that is no UTF-8 is cut right
    (JUCE's own tidying reads the path as characters, and leaves "/a//../b" as "/a/b"). "/" when
    nothing is left. */
juce::String normaliseAbsolutePath (const juce::String& absolutePath);

/** The file an absolute path names, taken by its bytes (normaliseAbsolutePath, then as it stands):
    juce::File's own constructor tidies the path by characters, and reads an overlong form such as
    C0 AF as a '/'. */
juce::File fileOfAbsolutePath (const juce::String& absolutePath);

/** The bytes after the last '/' (all of them when there is none), shown with one U+FFFD for each
    byte that is no UTF-8. A '/' byte is never part of a longer UTF-8 sequence, so the cut is
    right whatever the other bytes are. */
juce::String displayFileNameOfPath (const juce::String& path);

/** A way to a file whose path is no UTF-8 that holds only UTF-8: while the object lives, a link in
    a private temporary folder leads to the file's own bytes. When the file's own name is UTF-8 the
    link leads to its folder (so what is made beside the file lands beside it), else to the file;
    the link is named as its target is shown (U+FFFD for each byte that is no UTF-8, so an
    extension stays). JUCE's file calls and the decoders then never see those bytes; the system
    follows the link to them. A path that is UTF-8 is used as it is. */
class PluginUtf8PathLink
{
public:
    explicit PluginUtf8PathLink (const juce::File& file);
    ~PluginUtf8PathLink();

    /** The file itself when its path is UTF-8, else the link (an invalid file when none could be
        made, which then names nothing that exists). */
    const juce::File& getFile() const noexcept { return reachable; }

    PluginUtf8PathLink (const PluginUtf8PathLink&) = delete;
    PluginUtf8PathLink& operator= (const PluginUtf8PathLink&) = delete;

private:
    juce::File reachable;
    std::string linkFolder, link;
};
