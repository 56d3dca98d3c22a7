#include "KeywiseKey.h"

#include <optional>
#include <string_view>

namespace
{
struct ModeRow
{
    std::string_view word; // its length known without a strlen, as the root aliases' names
    const char* displayWord;
    bool minorFamily;
    int keycodeOffset;
    char keycodeLetter;
};

// Lydian and dorian sit one fifth above their family's ionian/aeolian on the keycode wheel,
// mixolydian and phrygian one below, locrian two below.
constexpr ModeRow modeRows[KeywiseKeyMode::count] {
    { "ionian", "Ionian", false, 0, 'B' },
    { "aeolian", "aeolian", true, 0, 'A' },
    { "lydian", "Lydian", false, 1, 'L' },
    { "mixolydian", "Mixolydian", false, -1, 'M' },
    { "dorian", "dorian", true, 1, 'D' },
    { "phrygian", "phrygian", true, -1, 'P' },
    { "locrian", "locrian", true, -2, 'C' },
};

constexpr const char* sharpRootNames[12] { "A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#" };
constexpr const char* flatRootNames[12] { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };

struct RootAlias
{
    std::string_view name; // its length known without a strlen: every key text is read against these
    int pitchClass;
};

// Enharmonic spellings such as Cb and E# are accepted on input but never written.
constexpr RootAlias rootAliases[] {
    { "a", 0 },
    { "a#", 1 },
    { "bb", 1 },
    { "b", 2 },
    { "cb", 2 },
    { "c", 3 },
    { "b#", 3 },
    { "c#", 4 },
    { "db", 4 },
    { "d", 5 },
    { "d#", 6 },
    { "eb", 6 },
    { "e", 7 },
    { "fb", 7 },
    { "f", 8 },
    { "e#", 8 },
    { "f#", 9 },
    { "gb", 9 },
    { "g", 10 },
    { "g#", 11 },
    { "ab", 11 },
};

// Keycode numbers by root counted from A; one step of the number is one fifth (C ionian 8B, A aeolian 8A).
constexpr int majorKeycodeNumbers[12] { 11, 6, 1, 8, 3, 10, 5, 12, 7, 2, 9, 4 };
constexpr int minorKeycodeNumbers[12] { 8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1 };

const ModeRow* findModeRow (int mode) noexcept
{
    return (mode >= 0 && mode < KeywiseKeyMode::count) ? &modeRows[mode] : nullptr;
}

bool isRootInRange (int root) noexcept
{
    return static_cast<unsigned int> (root) < 12u;
}

int wrapKeycodeNumber (int n) noexcept
{
    if (n <= 0)
        return 12 - ((-n) % 12);

    if (n > 12)
        return ((n - 13) % 12) + 1;

    return n;
}

juce::String joinKeyText (const juce::String& rootName, int mode, const juce::String& word)
{
    return rootName + (KeywiseKeyMode::isMinorFamily (mode) ? "m" : "") + " " + word;
}
} // namespace

bool KeywiseKeyMode::isMinorFamily (int mode) noexcept
{
    const auto* row = findModeRow (mode);
    return row != nullptr && row->minorFamily;
}

Re3Key::Re3Key (int rootToUse, int modeToUse) noexcept
    : root (((rootToUse % 12) + 12) % 12),
      mode (modeToUse)
{
}

juce::String Re3Key::getRootName (bool flatSpelling) const
{
    if (! isRootInRange (root))
        return {};

    return flatSpelling ? flatRootNames[root] : sharpRootNames[root];
}

juce::String Re3Key::getModeName() const
{
    const auto* row = findModeRow (mode);
    return row != nullptr ? juce::String (row->word.data()) : juce::String();
}

juce::String Re3Key::getModeDisplayName() const
{
    const auto* row = findModeRow (mode);
    return row != nullptr ? juce::String (row->displayWord) : juce::String();
}

juce::String Re3Key::toShortText (bool flatSpelling) const
{
    if (! isValid())
        return {};

    return joinKeyText (getRootName (flatSpelling), mode, getModeName());
}

juce::String Re3Key::toLongText (bool flatSpelling) const
{
    if (! isValid())
        return {};

    return joinKeyText (getRootName (flatSpelling), mode, getModeDisplayName());
}

juce::String Re3Key::toDisplayText() const
{
    if (! isValid())
        return {};

    return Re3Key (root, mode).toLongText (true);
}

juce::String Re3Key::getKeycode (bool padToTwoDigits) const
{
    // Keys that did not come through the constructor can carry any root; they must not index the tables.
    if (! isValid() || ! isRootInRange (root))
        return {};

    int number = majorKeycodeNumbers[root];
    char letter = 'B';

    if (const auto* row = findModeRow (mode))
    {
        number = (row->minorFamily ? minorKeycodeNumbers[root] : majorKeycodeNumbers[root]) + row->keycodeOffset;
        letter = row->keycodeLetter;
    }

    number = wrapKeycodeNumber (number);

    juce::String text;

    if (padToTwoDigits && number < 10)
        text << "0";

    text << number;
    text << juce::String::charToString (static_cast<juce::juce_wchar> (letter));
    return text;
}

namespace
{
bool isAsciiSpace (char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

std::string_view trimmedAscii (std::string_view text) noexcept
{
    while (! text.empty() && isAsciiSpace (text.front()))
        text.remove_prefix (1);

    while (! text.empty() && isAsciiSpace (text.back()))
        text.remove_suffix (1);

    return text;
}

// fromText on a short ASCII text, without its trimmed, lower-cased and split copies: a Library's
// every track has its keys read. None for any other text, and for an upper-case I, which a
// locale may lower to another letter than i.
std::optional<Re3Key> fromAsciiText (const juce::String& text)
{
    char lowered[64];
    size_t length = 0;

    for (auto* c = text.toRawUTF8(); *c != 0; ++c)
    {
        const auto byte = (unsigned char) *c;

        if (byte >= 0x80 || byte == 'I' || length == sizeof (lowered))
            return std::nullopt;

        lowered[length++] = (char) (byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    }

    const auto s = trimmedAscii ({ lowered, length });
    const auto space = s.find (' ');
    auto rootToken = space == std::string_view::npos ? s : s.substr (0, space);
    const auto modeWord = trimmedAscii (space == std::string_view::npos ? std::string_view() : s.substr (space + 1));

    if (! rootToken.empty() && rootToken.back() == 'm')
        rootToken.remove_suffix (1);

    rootToken = trimmedAscii (rootToken);

    Re3Key key;
    key.root = -1;
    key.mode = -1;

    for (const auto& alias : rootAliases)
        if (rootToken == alias.name)
        {
            key.root = alias.pitchClass;
            break;
        }

    if (modeWord == "major")
        key.mode = KeywiseKeyMode::ionian;
    else if (modeWord == "minor")
        key.mode = KeywiseKeyMode::aeolian;
    else
        for (int mode = 0; mode < KeywiseKeyMode::count; ++mode)
            if (modeWord == modeRows[mode].word)
            {
                key.mode = mode;
                break;
            }

    return key;
}
} // namespace

Re3Key Re3Key::fromText (const juce::String& text)
{
    if (const auto key = fromAsciiText (text))
        return *key;

    const auto s = text.trim().toLowerCase();

    auto rootToken = s.upToFirstOccurrenceOf (" ", false, false);

    // The "m" of the minor family says nothing by itself: the mode comes from the mode word alone.
    if (rootToken.endsWithChar ('m'))
        rootToken = rootToken.dropLastCharacters (1);

    Re3Key key;
    key.root = parseRootName (rootToken);
    key.mode = parseModeName (s.fromFirstOccurrenceOf (" ", false, false).trim());
    return key;
}

juce::String getRootName (int pitchClass)
{
    if (pitchClass < 0)
        return {};

    return flatRootNames[pitchClass % 12];
}

juce::String getModeName (int mode)
{
    Re3Key key;
    key.root = 0;
    key.mode = mode;
    return key.getModeDisplayName();
}

juce::String getSupportedModeName (int mode)
{
    for (auto supported : supportedKeyModes)
        if (supported == mode)
            return modeRows[mode].word.data();

    return {};
}

juce::String normaliseModeWordCase (const juce::String& text)
{
    static constexpr const char* replacements[][2] {
        { " major", " Major" },
        { " minor", " minor" },
        { " ionian", " Ionian" },
        { " aeolian", " aeolian" },
        { " lydian", " Lydian" },
        { " mixolydian", " Mixolydian" },
        { " dorian", " dorian" },
        { " phrygian", " phrygian" },
        { " locrian", " locrian" },
    };

    auto result = text;

    for (const auto& replacement : replacements)
        result = result.replace (replacement[0], replacement[1], true);

    return result;
}

int parseRootName (const juce::String& text)
{
    const auto s = text.trim().toLowerCase();

    for (const auto& alias : rootAliases)
        if (s == alias.name.data())
            return alias.pitchClass;

    return -1;
}

int parseModeName (const juce::String& text)
{
    const auto s = text.trim().toLowerCase();

    if (s == "major")
        return KeywiseKeyMode::ionian;

    if (s == "minor")
        return KeywiseKeyMode::aeolian;

    for (int mode = 0; mode < KeywiseKeyMode::count; ++mode)
        if (s == modeRows[mode].word.data())
            return mode;

    return -1;
}
