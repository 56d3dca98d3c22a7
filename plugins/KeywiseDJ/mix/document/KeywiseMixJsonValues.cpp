#include "KeywiseMixJsonValues.h"

#include "PluginPathText.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace
{
/** The JSON strings of an array in order, each read, and each text that reading gives once. */
template <typename Read>
juce::StringArray readEachTextOnce (const juce::var& value, Read read)
{
    juce::StringArray list;
    const auto* values = value.getArray();

    if (values == nullptr)
        return list;

    std::set<std::string> seen;

    for (const auto& element : *values)
        if (element.isString())
            if (auto text = read (element); seen.insert (text.toStdString()).second)
                list.add (std::move (text));

    return list;
}
} // namespace

bool hasMixJsonKey (const juce::var& object, const juce::Identifier& key)
{
    auto* dynamicObject = object.getDynamicObject();

    if (dynamicObject == nullptr)
        return false;

    const auto* value = dynamicObject->getProperties().getVarPointer (key);
    return value != nullptr && ! value->isMethod();
}

juce::int64 toMixJsonInteger (const juce::var& value)
{
    constexpr auto lowest = std::numeric_limits<juce::int64>::min();
    constexpr auto highest = std::numeric_limits<juce::int64>::max();

    if (value.isDouble())
    {
        const auto number = (double) value;

        if (std::isnan (number))
            return 0;

        // Doubles from -2^63 up to (not including) 2^63 convert without overflow.
        if (number <= -9223372036854775808.0)
            return lowest;

        if (number >= 9223372036854775808.0)
            return highest;

        return (juce::int64) number;
    }

    if (value.isString())
        return value.toString().getLargeIntValue();

    return (juce::int64) value;
}

bool isMixJsonNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

juce::var writeStringList (const juce::StringArray& list)
{
    juce::Array<juce::var> values;
    values.ensureStorageAllocated (list.size());

    for (const auto& entry : list)
        values.add (entry);

    return values;
}

juce::StringArray readStringList (const juce::var& value)
{
    return readEachTextOnce (value, [] (const juce::var& element) { return element.toString(); });
}

juce::var writeMixJsonPath (const juce::String& pathText)
{
    return pathText;
}

juce::String readMixJsonPath (const juce::var& value)
{
    return pathAsUtf8Text (value.toString());
}

juce::var writePathList (const juce::StringArray& pathTexts)
{
    return writeStringList (pathTexts);
}

juce::StringArray readPathList (const juce::var& value)
{
    // Taken once by the path each names: an older writer's spelling of a path (its raw UTF-8, or
    // a URI with other escapes) meets the one form of the same bytes.
    return readEachTextOnce (value, [] (const juce::var& element) { return readMixJsonPath (element); });
}

bool failMixJsonRead (juce::String& error, const juce::String& sentence)
{
    error = sentence;
    return false;
}
