#include "KeywiseMixJsonValues.h"

#include "PluginPathText.h"

#include <cmath>
#include <limits>
#include <set>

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
    juce::StringArray list;
    const auto* values = value.getArray();

    if (values == nullptr)
        return list;

    std::set<juce::String> seen;

    for (const auto& element : *values)
        if (element.isString() && seen.insert (element.toString()).second)
            list.add (element.toString());

    return list;
}

juce::var writeMixJsonPath (const juce::String& path)
{
    return pathAsUtf8Text (path);
}

juce::String readMixJsonPath (const juce::var& value)
{
    return pathOfUtf8Text (value.toString());
}

juce::var writePathList (const juce::StringArray& paths)
{
    juce::Array<juce::var> values;
    values.ensureStorageAllocated (paths.size());

    for (const auto& path : paths)
        values.add (pathAsUtf8Text (path));

    return values;
}

juce::StringArray readPathList (const juce::var& value)
{
    auto list = readStringList (value);

    for (auto& entry : list)
        entry = pathOfUtf8Text (entry);

    return list;
}

bool failMixJsonRead (juce::String& error, const juce::String& sentence)
{
    error = sentence;
    return false;
}
