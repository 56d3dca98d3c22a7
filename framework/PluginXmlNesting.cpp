#include "PluginXmlNesting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>

namespace
{
using Pointer = juce::String::CharPointerType;

// The reader's own table of name characters below 160, and its rule above.
bool isIdentifierChar (juce::juce_wchar c) noexcept
{
    static const uint32_t legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
    const auto code = (uint32_t) c;

    if (code < 160)
        return (legalChars[code >> 5] & (1u << (code & 31))) != 0;

    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

Pointer findEndOfToken (Pointer p) noexcept
{
    while (isIdentifierChar (*p))
        ++p;

    return p;
}

/* Walks a text step for step as juce::XmlDocument does, without building anything and without
   recursion: the depth its readNextElement / readChildElements pair would reach is counted
   instead. Following the reader exactly matters: a check that skips a stray quote or a comment
   inside a tag where the reader does not would miss the elements behind it. Errors do not stop
   the reader (it only discards the result at the end), so they do not stop the walk either. */
class NestingWalk
{
public:
    NestingWalk (Pointer text, int startDepth) : input (text), depth (startDepth) {}

    // The whole document: header, DTD, then the outer element with everything inside it.
    bool walkDocument()
    {
        if (input.isEmpty())
            return true;

        skipNextWhiteSpace();

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

            if (headerEnd.isEmpty())
                return true;

            input = headerEnd + 2;
            skipNextWhiteSpace();
        }

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
        {
            // Entities declared here can expand into further elements (and name other files): no
            // document of ours has one, so such a text is refused rather than followed.
            input += 9;
            const auto dtdStart = input;

            for (int open = 1; open > 0;)
            {
                const auto c = readNextChar();

                if (outOfData)
                    return true;

                open += c == '<' ? 1 : (c == '>' ? -1 : 0);
            }

            if (juce::String (dtdStart, input).containsIgnoreCase ("entity"))
                return false;
        }

        return walkElements (false);
    }

    /* The reader's readNextElement with everything inside the element: once for the document's
       outer element, or, for the text an entity expands to, element after element until one
       cannot be read. The reader's readChildElements recursion becomes the depth count. */
    bool walkElements (bool many)
    {
        const auto baseDepth = depth;

        for (;;)
        {
            const auto started = readNextElement();

            if (tooDeep)
                return false;

            if (started == Element::none)
                return true;

            if (started == Element::open && ++depth > maximumXmlNesting)
                return false;

            while (depth > baseDepth)
            {
                if (readChildStep() == Child::end)
                    --depth;

                if (tooDeep)
                    return false;
            }

            if (! many)
                return true;
        }
    }

private:
    enum class Element
    {
        none,
        closed,
        open
    };
    enum class Child
    {
        content,
        end
    };

    juce::juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();

        if (c == 0)
        {
            outOfData = true;
            --input;
        }

        return c;
    }

    // Past the opening (of the given length) and the terminator behind it; false, out of data,
    // when the terminator never comes.
    bool skipPast (int openingLength, const char* terminator)
    {
        input += openingLength;
        const auto found = input.indexOf (juce::CharPointer_ASCII (terminator));

        if (found < 0)
        {
            outOfData = true;
            return false;
        }

        input += found + (int) std::strlen (terminator);
        return true;
    }

    bool isAtComment() const { return input[1] == '!' && input[2] == '-' && input[3] == '-'; }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }

            if (*input != '<')
                return;

            if (isAtComment())
            {
                if (! skipPast (4, "-->"))
                    return;
            }
            else if (input[1] == '?')
            {
                if (! skipPast (2, "?>"))
                    return;
            }
            else
            {
                return;
            }
        }
    }

    // The start tag at the input: none (the reader gives no element), closed (an element without
    // content: "/>", or a tag the reader gave up on) or open (its content follows).
    Element readNextElement()
    {
        skipNextWhiteSpace();

        if (outOfData || *input != '<')
            return Element::none;

        ++input;
        auto endOfToken = findEndOfToken (input);

        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);

            if (endOfToken == input)
                return Element::none;
        }

        input = endOfToken;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Element::closed;
            }

            if (c == '>')
            {
                ++input;
                return Element::open;
            }

            if (! isIdentifierChar (c))
                return Element::closed;

            input = findEndOfToken (input);
            skipNextWhiteSpace();

            if (readNextChar() != '=')
                return Element::closed;

            skipNextWhiteSpace();

            if (*input != '"' && *input != '\'')
                return Element::closed;

            readQuotedString();
        }
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();

        while (! outOfData)
        {
            const auto c = readNextChar();

            if (c == quote)
                break;

            --input;

            if (c == '&')
            {
                readEntity (nullptr);
                continue;
            }

            for (;;)
            {
                const auto character = *input;

                if (character == quote)
                {
                    ++input;
                    return;
                }

                if (character == '&')
                    break;

                if (character == 0)
                {
                    outOfData = true;
                    break;
                }

                ++input;
            }
        }
    }

    /* The reader's readEntity, as far as it moves the input. A numeric entity in hexadecimal that
       the text ends inside makes the reader step past the text's end, so it counts as too deep
       (unreadable). An unknown entity expands to its own name, which the reader parses as
       elements when it starts with '<': expanded is then given that name. */
    void readEntity (juce::String* expanded)
    {
        ++input;

        for (const char* known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = (int) std::strlen (known);

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (known), length) == 0)
            {
                input += length;
                return;
            }
        }

        if (*input == '#')
        {
            ++input;

            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int numChars = 0;

                while (input[0] != ';')
                {
                    if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                    {
                        if (input[0] == 0)
                            tooDeep = true;

                        break;
                    }

                    ++input;
                }

                if (! tooDeep)
                    ++input;

                return;
            }

            if (input[0] >= '0' && input[0] <= '9')
            {
                for (int numChars = 0;; ++input)
                {
                    if (input[0] == 0)
                        return;

                    if (input[0] == ';' || ++numChars > 12)
                        break;
                }

                ++input;
            }

            return;
        }

        const auto nameStart = input;
        const auto closingSemiColon = input.indexOf ((juce::juce_wchar) ';');

        if (closingSemiColon < 0)
        {
            outOfData = true;
            return;
        }

        input += closingSemiColon + 1;

        if (expanded != nullptr)
            *expanded = juce::String (nameStart, (size_t) closingSemiColon);
    }

    // One step of the reader's readChildElements at the current depth: a child element that opens
    // takes the walk one level down; end is where that readChildElements returns.
    Child readChildStep()
    {
        const auto preWhitespaceInput = input;
        skipNextWhiteSpace();

        if (outOfData)
            return Child::end;

        if (*input == '<')
        {
            if (input[1] == '/')
            {
                const auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                if (closeTag >= 0)
                    input += closeTag + 1;

                return Child::end;
            }

            if (input[1] == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
                input += 9;

                for (;;)
                {
                    const auto c0 = *input;

                    if (c0 == 0)
                    {
                        outOfData = true;
                        break;
                    }

                    if (c0 == ']' && input[1] == ']' && input[2] == '>')
                    {
                        input += 3;
                        break;
                    }

                    ++input;
                }

                return Child::content;
            }

            const auto element = readNextElement();

            if (element == Element::none)
                return Child::end;

            if (element == Element::open)
                tooDeep = ++depth > maximumXmlNesting;

            return Child::content;
        }

        input = preWhitespaceInput;

        for (;;)
        {
            const auto c = *input;

            if (c == '<')
            {
                if (isAtComment())
                {
                    if (! skipPast (4, "-->"))
                        return Child::end;

                    continue;
                }

                return Child::content;
            }

            if (c == 0)
            {
                outOfData = true;
                return Child::end;
            }

            if (c == '&')
            {
                juce::String entity;
                readEntity (&entity);

                if (tooDeep)
                    return Child::content;

                if (entity.startsWithChar ('<') && entity[1] != 0)
                {
                    // The expansion is read in place, its elements at the next level down.
                    NestingWalk inner (entity.getCharPointer(), depth);

                    if (! inner.walkElements (true))
                        tooDeep = true;

                    if (tooDeep)
                        return Child::content;
                }

                continue;
            }

            for (;; ++input)
            {
                const auto nextChar = *input;

                if (nextChar == '<' || nextChar == '&')
                    break;

                if (nextChar == 0)
                {
                    outOfData = true;
                    return Child::end;
                }
            }
        }
    }

    Pointer input;
    bool outOfData = false;
    bool tooDeep = false;
    int depth = 0;
};

bool walkWithinLimit (const juce::String& text)
{
    return NestingWalk (text.getCharPointer(), 0).walkDocument();
}
} // namespace

bool isXmlNestingWithinLimit (const char* text, size_t size)
{
    if (text == nullptr || size == 0)
        return true;

    // A file's bytes go to the reader as they are, unless they start with a UTF-16 mark; the
    // reader steps over bytes that do not form UTF-8 by their first byte alone, past the end of
    // the text where one stands there, so such a file cannot be read safely.
    if (size > 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (text) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (text)))
        return walkWithinLimit (juce::String::createStringFromData (text, (int) size));

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        size -= 3;
    }

    const auto length = (size_t) (std::find (text, text + size, '\0') - text);

    if (! juce::CharPointer_UTF8::isValidString (text, (int) length))
        return false;

    return walkWithinLimit (juce::String::fromUTF8 (text, (int) length));
}

bool isXmlNestingWithinLimit (const juce::String& text)
{
    return walkWithinLimit (text);
}

bool isXmlNestingWithinLimit (const juce::MemoryBlock& bytes)
{
    return isXmlNestingWithinLimit (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> getXmlFromBinaryWithinNestingLimit (const void* data, int sizeInBytes)
{
    // The text juce::AudioProcessor::getXmlFromBinary would read, read the same way once checked.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto stringLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (stringLength <= 0)
        return {};

    const auto* bytes = static_cast<const char*> (data) + 8;
    const auto byteCount = std::min (sizeInBytes - 8, stringLength);

    // As with a file: the reader would step over the bytes a lead byte promises, past the text's end.
    if (! juce::CharPointer_UTF8::isValidString (bytes, byteCount))
        return {};

    const auto text = juce::String::fromUTF8 (bytes, byteCount);

    if (! walkWithinLimit (text))
        return {};

    return juce::parseXML (text);
}
