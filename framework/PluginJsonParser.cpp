// PluginJson::parse: a recursive-descent reader over the UTF-8 bytes of the text.

#include "PluginJson.h"
#include "PluginUtf8.h"

#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace
{
/** What stands for a list that parse left unbuilt for its length. */
class UnbuiltList : public juce::ReferenceCountedObject
{
public:
    explicit UnbuiltList (juce::int64 elementCount) : length (elementCount) {}

    const juce::int64 length;
};

struct ParseFailure
{
    const char* location;
    const char* message;
};

class Parser
{
public:
    Parser (const char* text, size_t length) : start (text), position (text), end (text + length) {}

    /** The array that is the value of the top-level object's member `member` is counted before it is
        built, and left unbuilt when it holds more than maximumElements elements. */
    void limitList (const juce::Identifier& member, int maximumElements)
    {
        limitedList = member;
        maximumListElements = maximumElements;
    }

    juce::var parseTopLevel()
    {
        skipWhitespace();

        if (matchIf ('{')) return parseObject();
        if (matchIf ('[')) return parseArray();

        if (position < end)
            fail (position, "Expected '{' or '['");

        return {};
    }

    void parseListEntries (juce::StringArray& entries)
    {
        skipWhitespace();

        if (matchIf ('{'))
        {
            // The member names as texts: an Identifier for each would fill JUCE's global pool, and
            // a DynamicObject looks each name up among all before it.
            parseMembers ([this, &entries] {
                const auto nameLocation = position;
                auto name = parseString ('"');

                if (name.isEmpty())
                    fail (nameLocation, "Invalid property name");

                expectColon();
                parseAny();
                entries.add (std::move (name));
            });
        }
        else if (matchIf ('['))
        {
            const auto array = parseArray();

            for (const auto& element : *array.getArray())
                if (element.isString())
                    entries.add (element.toString());
        }
        else if (position < end)
        {
            fail (position, "Expected '{' or '['");
        }
    }

    juce::String describe (const ParseFailure& failure) const
    {
        int line = 1, column = 1;

        for (auto p = juce::CharPointer_UTF8 (start); p.getAddress() < failure.location && ! p.isEmpty(); ++p)
        {
            ++column;

            if (*p == '\n')
            {
                column = 1;
                ++line;
            }
        }

        return juce::String (line) + ":" + juce::String (column) + ": error: " + failure.message;
    }

private:
    [[noreturn]] static void fail (const char* location, const char* message) { throw ParseFailure { location, message }; }

    char peek() const { return position < end ? *position : 0; }

    bool matchIf (char c)
    {
        if (peek() != c)
            return false;

        ++position;
        return true;
    }

    void skipWhitespace()
    {
        while (position < end)
        {
            const auto c = *position;

            if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
                return;

            ++position;
        }
    }

    juce::var parseObject()
    {
        auto* object = new juce::DynamicObject();
        juce::var result (object);

        parseMembers ([this, object] {
            const auto nameLocation = position;
            const auto name = parsePropertyName();

            if (name.isNull())
                fail (nameLocation, "Invalid property name");

            expectColon();
            object->setProperty (name, depth == 1 && name == limitedList ? parseLimitedList() : parseAny());
        });

        return result;
    }

    /** A list too long for its reader stands as its length alone: a document of millions of elements
        would take many times its size in values only to be refused for them. The count skips over
        the text without building anything; a text it cannot read is parsed as any other, which
        fails at the same place with the same sentence. */
    juce::var parseLimitedList()
    {
        skipWhitespace();
        const auto at = position;

        if (peek() != '[')
            return parseAny();

        juce::int64 count = -1;

        try
        {
            ++position;
            ++depth;
            count = skipArray();
            --depth;
        }
        catch (const ParseFailure&)
        {
            depth = 1;
        }

        if (count > maximumListElements)
            return juce::var (new UnbuiltList (count));

        position = at;
        return parseAny();
    }

    /** The members of an object up to its closing brace, each read by readMember from just after
        the opening quote of its name. */
    template <typename ReadMember>
    void parseMembers (ReadMember&& readMember)
    {
        const auto declaration = position;

        for (;;)
        {
            skipWhitespace();
            const auto at = position;

            if (matchIf ('}'))
                break;

            if (position >= end)
                fail (declaration, "Unexpected EOF in object declaration");

            if (! matchIf ('"'))
                fail (at, "Expected a property name in double-quotes");

            readMember();
            skipWhitespace();

            if (matchIf (','))
                continue;

            if (matchIf ('}'))
                break;

            fail (position, "Expected ',' or '}'");
        }
    }

    void expectColon()
    {
        skipWhitespace();

        if (! matchIf (':'))
            fail (position, "Expected ':'");
    }

    juce::var parseArray()
    {
        juce::Array<juce::var> array;
        parseElements ([this, &array] { array.add (parseAny()); });
        return juce::var (std::move (array));
    }

    /** The elements of an array up to its closing bracket, from just after the opening one, each
        read by readElement. */
    template <typename ReadElement>
    void parseElements (ReadElement&& readElement)
    {
        const auto declaration = position;

        for (;;)
        {
            skipWhitespace();

            if (matchIf (']'))
                break;

            if (position >= end)
                fail (declaration, "Unexpected EOF in array declaration");

            readElement();
            skipWhitespace();

            if (matchIf (','))
                continue;

            if (matchIf (']'))
                break;

            fail (position, "Expected ',' or ']'");
        }
    }

    // No file of ours nests anywhere near this deep; a text that does would otherwise exhaust the
    // stack of the recursive descent (and of the value's destruction after it).
    static constexpr int maximumDepth = 512;

    juce::var parseNested (juce::var (Parser::*parseContainer)(), const char* at)
    {
        if (++depth > maximumDepth)
            fail (at, "Too deeply nested");

        auto value = (this->*parseContainer)();
        --depth;
        return value;
    }

    juce::var parseAny()
    {
        skipWhitespace();
        const auto at = position;

        switch (peek())
        {
            case '{': ++position; return parseNested (&Parser::parseObject, at);
            case '[': ++position; return parseNested (&Parser::parseArray, at);
            case '"': ++position; return parseString ('"');
            case '\'': ++position; return parseString ('\'');
            case '-':
                ++position;
                skipWhitespace();
                return parseNumber (true, at);
            default:
                break;
        }

        if (peek() >= '0' && peek() <= '9')
            return parseNumber (false, at);

        if (matchWord ("true")) return juce::var (true);
        if (matchWord ("false")) return juce::var (false);
        if (matchWord ("null")) return {};

        fail (at, "Syntax error");
    }

    bool matchWord (const char* word)
    {
        const auto length = std::char_traits<char>::length (word);

        if ((size_t) (end - position) < length || std::char_traits<char>::compare (position, word, length) != 0)
            return false;

        position += length;
        return true;
    }

    juce::var parseNumber (bool negative, const char* at)
    {
        const auto first = position;

        if (! (peek() >= '0' && peek() <= '9'))
            fail (at, "Syntax error");

        while (peek() >= '0' && peek() <= '9')
            ++position;

        const bool fractional = peek() == '.' || peek() == 'e' || peek() == 'E';
        const auto digits = position - first;

        if (fractional || digits > 18)
        {
            double value = 0.0;
            const auto read = std::from_chars (first, end, value);

            if (read.ec != std::errc() && read.ec != std::errc::result_out_of_range)
                fail (position, "Syntax error in number");

            position = read.ptr;
            checkNumberEnd();
            return juce::var (negative ? -value : value);
        }

        juce::int64 magnitude = 0;

        for (auto p = first; p < position; ++p)
            magnitude = magnitude * 10 + (*p - '0');

        checkNumberEnd();
        const auto value = negative ? -magnitude : magnitude;
        return (magnitude >> 31) != 0 ? juce::var (value) : juce::var ((int) value);
    }

    void checkNumberEnd()
    {
        const auto c = peek();

        if (! (c == 0 || c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'))
            fail (position, "Syntax error in number");
    }

    // The skipping reader: the grammar of parseAny, checked as closely, with no value built.
    void skipAny()
    {
        skipWhitespace();
        const auto at = position;

        switch (peek())
        {
            case '{':
                ++position;
                skipNested (&Parser::skipObject, at);
                return;
            case '[':
                ++position;
                skipNested (&Parser::skipArrayElements, at);
                return;
            case '"':
                ++position;
                skipString ('"');
                return;
            case '\'':
                ++position;
                skipString ('\'');
                return;
            case '-':
                ++position;
                skipWhitespace();
                parseNumber (true, at);
                return;
            default:
                break;
        }

        if (peek() >= '0' && peek() <= '9')
        {
            parseNumber (false, at);
            return;
        }

        if (! (matchWord ("true") || matchWord ("false") || matchWord ("null")))
            fail (at, "Syntax error");
    }

    void skipNested (void (Parser::*skipContainer)(), const char* at)
    {
        if (++depth > maximumDepth)
            fail (at, "Too deeply nested");

        (this->*skipContainer)();
        --depth;
    }

    void skipObject()
    {
        parseMembers ([this] {
            const auto nameLocation = position;
            skipString ('"');

            if (position == nameLocation + 1)
                fail (nameLocation, "Invalid property name");

            expectColon();
            skipAny();
        });
    }

    void skipArrayElements() { skipArray(); }

    juce::int64 skipArray()
    {
        juce::int64 count = 0;
        parseElements ([this, &count] {
            skipAny();
            ++count;
        });
        return count;
    }

    void skipString (char quote)
    {
        SkippedText none;
        readString (quote, none);
    }

    static void appendUtf8 (std::string& out, uint32_t c)
    {
        char bytes[8] = {};
        juce::CharPointer_UTF8 writer (bytes);
        writer.write ((juce::juce_wchar) c);
        out.append (bytes, (size_t) (writer.getAddress() - bytes));
    }

    uint32_t readHexUnit (const char* errorLocation)
    {
        uint32_t unit = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) peek());

            if (digit < 0)
                fail (errorLocation, "Syntax error in unicode escape sequence");

            unit = (unit << 4) | (uint32_t) digit;
            ++position;
        }

        return unit;
    }

    // Documents repeat a few dozen property names over and over (every track of a Library backup
    // has the same ones): a name without escapes is found by its bytes, which spares all but its
    // first use the string and the locked look-up in the pool of identifiers. Empty: invalid.
    juce::Identifier parsePropertyName()
    {
        auto closing = position;

        while (closing < end && *closing != '"' && *closing != '\\')
            ++closing;

        if (closing == end || *closing != '"')
        {
            const auto name = parseString ('"');
            return name.isEmpty() ? juce::Identifier() : juce::Identifier (name);
        }

        const std::string_view bytes (position, (size_t) (closing - position));

        if (const auto known = names.find (bytes); known != names.end())
        {
            position = closing + 1;
            return known->second;
        }

        const auto name = parseString ('"');

        if (name.isEmpty())
            return {};

        // A document whose names never repeat must not grow the list without end.
        if (names.size() >= maximumKnownNames)
            names.clear();

        return names.emplace (std::string (bytes), juce::Identifier (name)).first->second;
    }

    // Each byte that starts no well-formed sequence becomes one U+FFFD, as the writer writes it:
    // a value read from outside and written again then reads back the same.
    static void replaceInvalidUtf8 (std::string& text)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*> (text.data());

        if (isWellFormedUtf8 (bytes, text.size()))
            return;

        std::string valid;
        valid.reserve (text.size() + 8);

        for (size_t i = 0; i < text.size();)
        {
            uint32_t c = 0;
            auto length = decodeUtf8Sequence (bytes + i, text.size() - i, c);

            if (length == 0)
                length = loneSurrogateSequenceLength (bytes + i, text.size() - i);

            if (length == 0)
            {
                valid += "\xef\xbf\xbd";
                ++i;
                continue;
            }

            valid.append (text, i, length);
            i += length;
        }

        text = std::move (valid);
    }

    /** What the skipping reader reads a string into: nothing. */
    struct SkippedText
    {
        void append (const char*, const char*) {}
        void operator+= (char) {}
    };

    static void appendUtf8 (SkippedText&, uint32_t) {}

    juce::String parseString (char quote)
    {
        std::string text;

        if (readString (quote, text))
            replaceInvalidUtf8 (text);

        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    /** The string's characters up to its closing quote, from just after the opening one, into text;
        whether any byte was beyond ASCII. */
    template <typename Text>
    bool readString (char quote, Text& text)
    {
        bool beyondAscii = false;

        for (;;)
        {
            const auto runStart = position;

            while (position < end && *position != quote && *position != '\\')
                beyondAscii |= (*position++ & 0x80) != 0;

            text.append (runStart, position);

            if (position >= end)
                fail (position, "Unexpected EOF in string constant");

            if (*position++ == quote)
                break;

            const auto escapeLocation = position;

            if (position >= end)
                fail (position, "Unexpected EOF in string constant");

            switch (const auto c = *position++)
            {
                case 'a': text += '\a'; break;
                case 'b': text += '\b'; break;
                case 'f': text += '\f'; break;
                case 'n': text += '\n'; break;
                case 'r': text += '\r'; break;
                case 't': text += '\t'; break;

                case 'u':
                {
                    auto unit = readHexUnit (escapeLocation);

                    // A pair of surrogate escapes is one character.
                    if (unit >= 0xd800 && unit < 0xdc00 && end - position >= 6 && position[0] == '\\' && position[1] == 'u')
                    {
                        const auto saved = position;
                        position += 2;
                        const auto low = readHexUnit (escapeLocation);

                        if (low >= 0xdc00 && low < 0xe000)
                            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                        else
                            position = saved;
                    }

                    // A text cannot hold U+0000 (it would end there), and the writer never writes
                    // one: it stands in for it as for any byte that is no UTF-8, so that a name
                    // from outside keeps the rest of its characters and the document still reads.
                    appendUtf8 (text, unit == 0 ? 0xfffd : unit);
                    break;
                }

                default:
                    text += c; // '"', '\'', '\\', '/' and anything else stand for themselves
                    break;
            }
        }

        return beyondAscii;
    }

    const char* const start;
    const char* position;
    const char* const end;
    int depth = 1; // the top-level object or array
    juce::Identifier limitedList;
    juce::int64 maximumListElements = 0;
    // Kept per thread from one document to the next: making an Identifier takes JUCE's one global
    // string pool lock, which threads decoding a Library's documents side by side would queue on.
    static constexpr size_t maximumKnownNames = 4096;
    static std::map<std::string, juce::Identifier, std::less<>>& knownNames()
    {
        thread_local std::map<std::string, juce::Identifier, std::less<>> perThread;
        return perThread;
    }

    std::map<std::string, juce::Identifier, std::less<>>& names = knownNames();
};
} // namespace

juce::Result PluginJson::parse (const juce::String& text, juce::var& result)
{
    return parse (text, result, {}, 0);
}

juce::Result PluginJson::parse (const juce::String& text, juce::var& result, const juce::Identifier& longList, int maximumElements)
{
    // The String's own bytes: JUCE counts bytes by decoding, which for bytes that are no UTF-8
    // gives another length than the text holds.
    Parser parser (text.toRawUTF8(), std::strlen (text.toRawUTF8()));

    if (longList.isValid())
        parser.limitList (longList, maximumElements);

    try
    {
        result = parser.parseTopLevel();
    }
    catch (const ParseFailure& failure)
    {
        return juce::Result::fail (parser.describe (failure));
    }

    return juce::Result::ok();
}

juce::Result PluginJson::parseListEntries (const juce::String& text, juce::StringArray& entries)
{
    Parser parser (text.toRawUTF8(), std::strlen (text.toRawUTF8()));

    try
    {
        parser.parseListEntries (entries);
    }
    catch (const ParseFailure& failure)
    {
        entries.clear();
        return juce::Result::fail (parser.describe (failure));
    }

    return juce::Result::ok();
}

juce::int64 PluginJson::arrayLength (const juce::var& value)
{
    if (const auto* array = value.getArray())
        return array->size();

    if (const auto* unbuilt = dynamic_cast<const UnbuiltList*> (value.getObject()))
        return unbuilt->length;

    return -1;
}
