// JUCE's internal X11 declarations are needed here, so this file is compiled without the shared
// precompiled header (see CMakeLists.txt).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "PluginX11SelectionText.h"

#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace
{
bool isUtf8 (std::string_view bytes) noexcept
{
    return isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}

char lowerAscii (char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase (std::string_view text, std::string_view start) noexcept
{
    if (text.size() < start.size())
        return false;

    for (size_t i = 0; i < start.size(); ++i)
        if (lowerAscii (text[i]) != start[i])
            return false;

    return true;
}

int hexValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';

    c = lowerAscii (c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The bytes JUCE makes of one entry of a dropped file list: every "file://" cut out (ignoring
// case), then each "%XX" decoded in one pass ('+' stays, JUCE escapes it before decoding).
std::string bytesJuceDecodesFromEntry (std::string_view entry)
{
    std::string cut;
    cut.reserve (entry.size());

    for (size_t i = 0; i < entry.size();)
    {
        if (startsWithIgnoringCase (entry.substr (i), "file://"))
        {
            i += 7;
            continue;
        }

        cut += entry[i++];
    }

    std::string decoded;
    decoded.reserve (cut.size());

    for (size_t i = 0; i < cut.size(); ++i)
    {
        const auto high = i + 2 < cut.size() && cut[i] == '%' ? hexValue (cut[i + 1]) : -1;
        const auto low = high >= 0 ? hexValue (cut[i + 2]) : -1;

        if (low >= 0)
        {
            decoded += (char) ((high << 4) | low);
            i += 2;
        }
        else
        {
            decoded += cut[i];
        }
    }

    return decoded;
}

// The text JUCE's decoding of an entry gives back unchanged: '%' and ':' escaped, so that no
// "file://" is left to cut and every '%' decodes to itself. A leading "file://" keeps the entry a
// URI for any other reader.
std::string entryJuceDecodesTo (const juce::String& text)
{
    std::string entry ("file://");

    for (const auto c : std::string_view (text.toRawUTF8()))
    {
        if (c == '%')
            entry += "%25";
        else if (c == ':')
            entry += "%3A";
        else
            entry += c;
    }

    return entry;
}

// What an entry that JUCE would decode into bytes that are no UTF-8 stands for: the path text of
// the file a file URI names (its escapes carry the bytes; raw bytes in it are taken as escaped),
// the path text of a raw path's own bytes, else the decoded text with replacements.
juce::String textOfEntry (std::string_view entry)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string ascii;

    for (const auto c : entry)
    {
        const auto byte = (uint8_t) c;

        if (byte >= 0x80 || byte < 0x20)
            ascii.append ({ '%', hex[byte >> 4], hex[byte & 15] });
        else
            ascii += c;
    }

    if (startsWithIgnoringCase (ascii, "file:"))
        if (const auto bytes = bytesOfFileUri (juce::String (ascii.c_str())))
            return pathTextOfBytes (*bytes);

    if (! entry.empty() && entry.front() == '/')
        return pathTextOfBytes (entry);

    const auto decoded = bytesJuceDecodesFromEntry (entry);
    return utf8TextWithReplacements (reinterpret_cast<const uint8_t*> (decoded.data()), decoded.size());
}

std::string_view trimmed (std::string_view text) noexcept
{
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t'; };

    while (! text.empty() && isSpace (text.front()))
        text.remove_prefix (1);

    while (! text.empty() && isSpace (text.back()))
        text.remove_suffix (1);

    return text;
}

std::optional<std::string> rewrittenFileList (std::string_view bytes)
{
    // Lines end at "\r\n", "\n" or "\r", as StringArray::addLines splits them.
    std::vector<std::string_view> lines;

    for (size_t start = 0, i = 0;; ++i)
    {
        if (i == bytes.size() || bytes[i] == '\n' || bytes[i] == '\r')
        {
            lines.push_back (bytes.substr (start, i - start));

            if (i == bytes.size())
                break;

            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;

            start = i + 1;
        }
    }

    std::string rewritten;
    auto changed = false;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i];
        const auto entry = trimmed (line);

        if (i > 0)
            rewritten += "\r\n";

        if (isUtf8 (line) && isUtf8 (bytesJuceDecodesFromEntry (entry)))
        {
            rewritten.append (line);
        }
        else if (! entry.empty())
        {
            rewritten += entryJuceDecodesTo (textOfEntry (entry));
            changed = true;
        }
    }

    if (! changed)
        return std::nullopt;

    return rewritten;
}

std::optional<std::string> rewrittenText (std::string_view bytes, size_t readLimit)
{
    const auto read = bytes.substr (0, readLimit);

    if (isUtf8 (read))
        return std::nullopt;

    const auto text = utf8TextWithReplacements (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
    std::string rewritten (text.toRawUTF8());

    // JUCE cuts the text at its limit, which must fall between two characters.
    if (rewritten.size() > readLimit)
    {
        auto end = readLimit;

        while (end > 0 && ((uint8_t) rewritten[end] & 0xc0) == 0x80)
            --end;

        rewritten.resize (end);
    }

    return rewritten;
}
} // namespace

std::optional<std::string> rewrittenSelectionBytes (std::string_view bytes, PluginSelectionReading reading, size_t readLimit)
{
    // JUCE's text ends at a zero byte.
    bytes = bytes.substr (0, bytes.find ('\0'));

    return reading == PluginSelectionReading::fileList ? rewrittenFileList (bytes) : rewrittenText (bytes, readLimit);
}

#if JUCE_LINUX || JUCE_BSD

namespace
{
juce::X11Symbols::XNextEvent juceNextEvent = nullptr;
juce::X11Symbols::XCheckTypedWindowEvent juceCheckTypedWindowEvent = nullptr;
Atom uriListAtom = None, utf8StringAtom = None;

// A paste: JUCE asks for UTF8_STRING and reads at most 100000 longs of it, as UTF-8 only when
// the owner answers with that type.
constexpr size_t pasteReadLimit = 100000 * 4;

void rewriteSelection (::Display* display, const XEvent& event, bool isPaste)
{
    const auto& selection = event.xselection;

    if (event.type != SelectionNotify || selection.property == None)
        return;

    auto* symbols = juce::X11Symbols::getInstance();
    Atom type = None;
    int format = 0;
    unsigned long items = 0, bytesLeft = 0;
    unsigned char* data = nullptr;

    if (symbols->xGetWindowProperty (display, selection.requestor, selection.property, 0, 0x1fffffffL, False, AnyPropertyType,
                                     &type, &format, &items, &bytesLeft, &data)
            != Success
        || data == nullptr)
        return;

    const std::string bytes (reinterpret_cast<const char*> (data), format == 8 ? (size_t) items : 0);
    symbols->xFree (data);

    if (format != 8 || (isPaste && type != utf8StringAtom))
        return;

    const auto reading = ! isPaste && selection.target == uriListAtom ? PluginSelectionReading::fileList
                                                                      : PluginSelectionReading::text;

    if (const auto rewritten = rewrittenSelectionBytes (bytes, reading, isPaste ? pasteReadLimit : std::string_view::npos))
        symbols->xChangeProperty (display, selection.requestor, selection.property, type, 8, PropModeReplace,
                                  reinterpret_cast<const unsigned char*> (rewritten->data()), (int) rewritten->size());
}

// A drop's data arrives among the window's events.
int nextEventWithSafeSelections (::Display* display, XEvent* event)
{
    const auto result = juceNextEvent (display, event);
    rewriteSelection (display, *event, false);
    return result;
}

// A paste waits for its answer with this call.
Bool checkTypedWindowEventWithSafeSelections (::Display* display, ::Window window, int type, XEvent* event)
{
    const auto found = juceCheckTypedWindowEvent (display, window, type, event);

    if (found)
        rewriteSelection (display, *event, true);

    return found;
}
} // namespace

void installX11SelectionText()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // JUCE makes its symbols anew with each connection to the display.
    if (isX11SelectionTextInstalled())
        return;

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    auto* symbols = juce::X11Symbols::getInstance();
    uriListAtom = symbols->xInternAtom (display, "text/uri-list", False);
    utf8StringAtom = symbols->xInternAtom (display, "UTF8_STRING", False);
    juceNextEvent = symbols->xNextEvent;
    symbols->xNextEvent = &nextEventWithSafeSelections;
    juceCheckTypedWindowEvent = symbols->xCheckTypedWindowEvent;
    symbols->xCheckTypedWindowEvent = &checkTypedWindowEventWithSafeSelections;
}

bool isX11SelectionTextInstalled()
{
    auto* symbols = juce::X11Symbols::getInstanceWithoutCreating();
    return symbols != nullptr && symbols->xCheckTypedWindowEvent == &checkTypedWindowEventWithSafeSelections;
}

#else

void installX11SelectionText()
{
}

bool isX11SelectionTextInstalled()
{
    return false;
}

#endif
