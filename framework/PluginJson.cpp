/*
 * Turns a tree of juce::var values into JSON text by appending every piece to one std::string.
 * PluginJson::toUtf8 sets up a Writer with the layout options and hands it the root value;
 * Writer::append picks the form by the value's type and comes back to itself through appendArray
 * and appendObject for nested values. Strings and member names go through appendString, doubles
 * through appendDouble and appendShortened. toString converts the finished bytes, and formatDouble
 * uses the number path alone, so a number reads the same on its own as inside a document.
 */
#include "PluginJson.h"

#include "PluginUtf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
constexpr int indentSize = 2;
constexpr const char* lineBreak = "\r\n"; // juce::newLine, which the multi-line form has always used

// Trailing zeros of the mantissa go (one decimal stays), as do a "+" and leading zeros of the
// exponent and an exponent of zero: "1.500000e+07" becomes "1.5e7", "0.000e+00" becomes "0.0".
void appendShortened (std::string& out, const char* start, const char* end)
{
    // The fixed form has no 'e': exponent then equals end, and the whole text counts as mantissa.
    const auto* exponent = std::find (start, end, 'e');
    const auto* mantissaEnd = exponent;
    const auto* point = std::find (start, exponent, '.');

    // Zeros are dropped only behind a point, since those of a whole number carry its value. The
    // bound point + 2 protects the first decimal: "124.500" shrinks to "124.5", "364.0" stays.
    if (point != exponent)
        while (mantissaEnd > point + 2 && *(mantissaEnd - 1) == '0')
            --mantissaEnd;

    out.append (start, mantissaEnd);

    if (exponent == end)
        return;

    const auto* digits = exponent + 1;
    const bool negative = digits != end && *digits == '-';

    if (digits != end && (*digits == '-' || *digits == '+'))
        ++digits;

    while (digits != end && *digits == '0')
        ++digits;

    if (digits == end)
        return;

    out += negative ? "e-" : "e";
    out.append (digits, end);
}

// The decimals juce::JSON gives a value between 1e-5 and 1e6: about 16 significant digits.
int getNaturalDecimalPlaces (double magnitude)
{
    if (magnitude < 1.0)
    {
        // Below 1 each leading zero after the point costs a place without adding a significant
        // digit, so 0.05 gets 17 decimals for 16 digits. From 1 up the integer digits count
        // instead: 123.4 has three, which leaves 13 decimals.
        if (magnitude >= 1.0e-1) return 16;
        if (magnitude >= 1.0e-2) return 17;
        if (magnitude >= 1.0e-3) return 18;
        if (magnitude >= 1.0e-4) return 19;
        return 20;
    }

    if (magnitude < 1.0e1) return 15;
    if (magnitude < 1.0e2) return 14;
    if (magnitude < 1.0e3) return 13;
    if (magnitude < 1.0e4) return 12;
    if (magnitude < 1.0e5) return 11;
    return 10;
}

void appendDouble (std::string& out, double value, int maximumDecimalPlaces)
{
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }

    // Both forms fit with room to spare: the longest, such as a sign, one digit, the point and 20
    // decimals, takes 23 characters. The error code of to_chars is therefore not consulted.
    char buffer[64];
    const auto magnitude = std::abs (value);

    // Zero takes this branch too; its exponent of 00 is then dropped, which gives "0.0".
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
    {
        // The limit counts the mantissa's decimals here, not those of the plain number: 12345678.9
        // with a limit of 3 becomes "1.235e7". A limit of zero or less means none.
        const auto digits = maximumDecimalPlaces > 0 ? std::min (15, maximumDecimalPlaces) : 15;
        const auto written = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::scientific, digits);
        appendShortened (out, buffer, written.ptr);
        return;
    }

    // The cast to int is defined only because the branch above has taken every magnitude from 1e6
    // up, and the first test the non-finite values.
    auto decimals = (double) (int) value == value ? 1 : getNaturalDecimalPlaces (magnitude);

    // A limit can round a small value away: 0.001 with two places is printed as "0.00" and
    // shortened to "0.0".
    if (maximumDecimalPlaces > 0)
        decimals = std::min (decimals, maximumDecimalPlaces);

    const auto written = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
    appendShortened (out, buffer, written.ptr);
}

void appendUnicodeEscape (std::string& out, uint32_t unit)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    out += "\\u";

    for (int shift = 12; shift >= 0; shift -= 4)
        out += hexDigits[(unit >> shift) & 0xf];
}

// A juce::String holds whatever bytes it was made from: a file name read from the disk keeps
// them even when they are no UTF-8. Each byte that starts no well-formed sequence becomes one
// U+FFFD, so the same name always gives the same valid text and never a control character.
void appendString (std::string& out, const juce::String& text)
{
    out += '"';

    const auto* bytes = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    const auto size = std::strlen (text.toRawUTF8());

    for (size_t i = 0; i < size;)
    {
        uint32_t c = 0;
        const auto length = decodeUtf8Sequence (bytes + i, size - i, c);

        if (length == 0)
        {
            // A lone surrogate that JUCE wrote from UTF-16 has no UTF-8 form; the escape keeps it.
            if (loneSurrogateSequenceLength (bytes + i, size - i) != 0)
            {
                appendUnicodeEscape (out, 0xd000u | ((bytes[i + 1] & 0x3fu) << 6) | (bytes[i + 2] & 0x3fu));
                i += 3;
            }
            else
            {
                out += "\xef\xbf\xbd"; // U+FFFD
                ++i;
            }

            continue;
        }

        i += length;

        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;

            default:
                // Other characters keep their original bytes; i already stands past them, hence i
                // - length. JSON would allow 0x7f as it is, but it is escaped like the other
                // control characters.
                if (c < 0x20 || c == 0x7f)
                    appendUnicodeEscape (out, c);
                else
                    out.append (reinterpret_cast<const char*> (bytes + i - length), length);
                break;
        }
    }

    out += '"';
}

// Holds the output and the layout for one document. In the multi-line form the caller has already
// indented the current line when a value is appended, so a value writes its opening character at
// once and uses its indent only for its closing bracket and, one step deeper, its contents.
struct Writer
{
    std::string out;
    bool allOnOneLine = false;
    int maximumDecimalPlaces = 15;

    // After the last element the line break comes without indentation, because the closing bracket
    // that follows sits one level further out and its container writes that smaller indent.
    void appendSeparator (bool isLast, int innerIndent)
    {
        if (! isLast)
            out += allOnOneLine ? ", " : ",";

        if (! allOnOneLine)
        {
            out += lineBreak;

            if (! isLast)
                out.append ((size_t) innerIndent, ' ');
        }
    }

    // An empty array is "[]" in both layouts, unlike an empty object.
    void appendArray (const juce::Array<juce::var>& array, int indent)
    {
        out += '[';

        if (! array.isEmpty())
        {
            const auto innerIndent = indent + indentSize;

            if (! allOnOneLine)
            {
                out += lineBreak;
                out.append ((size_t) innerIndent, ' ');
            }

            for (int i = 0; i < array.size(); ++i)
            {
                append (array.getReference (i), innerIndent);
                appendSeparator (i == array.size() - 1, innerIndent);
            }

            if (! allOnOneLine)
                out.append ((size_t) indent, ' ');
        }

        out += ']';
    }

    // An empty object keeps juce::JSON's multi-line shape: "{", a line break, the closing brace.
    void appendObject (const juce::NamedValueSet& properties, int indent)
    {
        out += '{';
        const auto innerIndent = indent + indentSize;

        if (! allOnOneLine)
        {
            out += lineBreak;

            if (! properties.isEmpty())
                out.append ((size_t) innerIndent, ' ');
        }

        for (int i = 0; i < properties.size(); ++i)
        {
            appendString (out, properties.getName (i).toString());
            out += ": ";
            append (*properties.getVarPointerAt (i), innerIndent);
            appendSeparator (i == properties.size() - 1, innerIndent);
        }

        if (! allOnOneLine)
            out.append ((size_t) indent, ' ');

        out += '}';
    }

    void append (const juce::var& value, int indent)
    {
        if (value.isString())
            appendString (out, value.toString());
        else if (value.isBool())
            out += (bool) value ? "true" : "false";
        else if (value.isInt() || value.isInt64())
            out += std::to_string ((juce::int64) value);
        else if (value.isDouble())
            appendDouble (out, (double) value, maximumDecimalPlaces);
        else if (value.isArray())
            appendArray (*value.getArray(), indent);
        else if (auto* object = value.getDynamicObject())
            appendObject (object->getProperties(), indent);
        else
            out += "null";
    }
};
}

juce::String PluginJson::toString (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces)
{
    const auto text = toUtf8 (value, allOnOneLine, maximumDecimalPlaces);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::string PluginJson::toUtf8 (const juce::var& value, bool allOnOneLine, int maximumDecimalPlaces)
{
    Writer writer;
    writer.allOnOneLine = allOnOneLine;
    writer.maximumDecimalPlaces = maximumDecimalPlaces;
    writer.append (value, 0);
    // The explicit move is needed because out is a member: returning it plainly would copy the
    // whole text.
    return std::move (writer.out);
}

juce::String PluginJson::formatDouble (double value, int maximumDecimalPlaces)
{
    std::string out;
    appendDouble (out, value, maximumDecimalPlaces);
    return out;
}
