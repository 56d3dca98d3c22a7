#pragma once

// The mutations of the fuzz runs over documents and link messages. Test code only.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>

// The mutations: byte flips, cuts at a tenth of the length, repeated and deleted spans, numbers
// swapped for extreme or non-numeric texts, deep nesting, over-long strings and counts, and
// invalid UTF-8.
class KeywiseMutator
{
public:
    using Bytes = std::string;

    explicit KeywiseMutator (uint32_t seed) : random (seed) {}

    /** One to three edits; a binary message gets no text edits but more overwritten counts. */
    Bytes mutate (Bytes bytes, bool binary)
    {
        for (int edits = 1 + (int) (random() % 3); edits > 0; --edits)
        {
            if (bytes.empty())
            {
                bytes = pick ({ "{", "[", "\"", "0", "\xff" });
                continue;
            }

            switch (random() % 9)
            {
                case 0: flip (bytes); break;
                case 1: bytes.resize (bytes.size() * (1 + random() % 9) / 10); break;
                case 2: repeatSpan (bytes); break;
                case 3: deleteSpan (bytes); break;
                case 4: binary ? overwriteCount (bytes) : swapNumber (bytes); break;
                case 5: binary ? flip (bytes) : nest (bytes); break;
                case 6: binary ? overwriteCount (bytes) : lengthenString (bytes); break;
                case 7: breakUtf8 (bytes); break;
                default: binary ? overwriteCount (bytes) : swapNumber (bytes); break;
            }
        }

        return bytes;
    }

private:
    size_t at (const Bytes& bytes) { return random() % (bytes.size() + 1); }

    Bytes pick (std::initializer_list<const char*> choices)
    {
        return *(choices.begin() + random() % choices.size());
    }

    void flip (Bytes& bytes)
    {
        for (int n = 1 + (int) (random() % 8); n > 0; --n)
            bytes[random() % bytes.size()] ^= (char) (1 + random() % 255);
    }

    void repeatSpan (Bytes& bytes)
    {
        const auto from = random() % bytes.size();
        const auto length = std::min<size_t> (1 + random() % 2048, bytes.size() - from);
        const Bytes span = bytes.substr (from, length);
        bytes.insert (at (bytes), span);
    }

    void deleteSpan (Bytes& bytes)
    {
        const auto from = random() % bytes.size();
        bytes.erase (from, std::min<size_t> (1 + random() % 256, bytes.size() - from));
    }

    // A run of digits (with its sign, fraction and exponent) becomes another number or none.
    void swapNumber (Bytes& bytes)
    {
        std::vector<size_t> starts;

        for (size_t i = 0; i < bytes.size(); ++i)
            if (std::isdigit ((unsigned char) bytes[i]) && (i == 0 || ! std::isalnum ((unsigned char) bytes[i - 1])))
                starts.push_back (i);

        if (starts.empty())
            return flip (bytes);

        auto begin = starts[random() % starts.size()];
        auto end = begin;

        while (end < bytes.size() && std::strchr ("0123456789.eE+-", bytes[end]) != nullptr)
            ++end;

        if (begin > 0 && bytes[begin - 1] == '-')
            --begin;

        bytes.replace (begin, end - begin,
                       pick ({ "1e308", "1e309", "-1e309", "-1", "-2147483649", "2147483648", "9223372036854775808",
                               "-9223372036854775809", "18446744073709551616", "99999999999999999999999999", "0",
                               "-0", "0.5", "1e-400", "NaN", "nan", "Infinity", "-Infinity", "\"12\"", "\"x\"",
                               "null", "true", "[]", "{}", "0x10", "1.7976931348623157e308", "4.9e-324" }));
    }

    void nest (Bytes& bytes)
    {
        const size_t depths[] { 64, 600, 5000, 200000 };
        const auto depth = depths[random() % std::size (depths)];
        const bool xml = bytes.find ("<?xml") != Bytes::npos;
        const bool objects = random() % 2 == 0;
        const Bytes open = xml ? "<a>" : objects ? "{\"a\":"
                                                 : "[";
        const Bytes close = xml ? "</a>" : objects ? "}"
                                                   : "]";
        Bytes nested;
        nested.reserve (depth * (open.size() + close.size()) + 1);

        for (size_t i = 0; i < depth; ++i)
            nested += open;

        nested += "1";

        if (random() % 3 != 0) // sometimes left open
            for (size_t i = 0; i < depth; ++i)
                nested += close;

        // After a colon (or a tag's end) when there is one, so the nesting takes a value's place.
        const auto colon = bytes.find (xml ? '>' : ':', at (bytes));
        bytes.insert (colon == Bytes::npos ? at (bytes) : colon + 1, nested);
    }

    void lengthenString (Bytes& bytes)
    {
        const size_t lengths[] { 1000, 70000, 1 << 20, 9 << 20 };
        const auto quote = bytes.find ('"', at (bytes));
        const auto where = quote == Bytes::npos ? at (bytes) : quote + 1;
        bytes.insert (where, Bytes (lengths[random() % std::size (lengths)], random() % 2 == 0 ? 'x' : ' '));
    }

    void breakUtf8 (Bytes& bytes)
    {
        if (random() % 12 == 0)
            bytes.insert (at (bytes), 1, '\0');
        else
            bytes.insert (at (bytes), pick ({ "\xc0\x80", "\xff", "\xfe\xff", "\xed\xa0\x80", "\x80", "\xe2\x82", "\xf4\x90\x80\x80",
                                              "\xf8\x88\x80\x80\x80", "\\ud800", "\\u0000", "\\udc00\\ud800" }));
    }

    // A length or count field of a binary message becomes huge, negative or zero.
    void overwriteCount (Bytes& bytes)
    {
        const uint32_t values[] { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 262145u, 0x40000u };
        const auto value = values[random() % std::size (values)];
        const auto from = random() % bytes.size();

        for (size_t b = 0; b < 4 && from + b < bytes.size(); ++b)
            bytes[from + b] = (char) (value >> (8 * b));
    }

    std::mt19937 random;
};
