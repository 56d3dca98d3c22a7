/*
 * Turns command-line arguments into timed entries and plays them as audio time advances.
 * parseArguments fills the list; processAutomation, called with a rising time, reads the present
 * values, moves the parameters of started entries towards their targets, hands special entries to
 * the caller's handler and drops what has ended. Time must not run backwards, because a dropped
 * entry does not return. The value getters answer from maps refreshed at both ends of that call,
 * not from the processor itself.
 */
#include "PluginCaptureParameters.h"

#include "PluginCommandLine.h"

#include <cmath>

const char* PluginCaptureAutomation::getSpecialName (int number)
{
    // In the order of the Special enum, which indexes it: a new enumerator needs its name at the
    // same place here, as the parser matches arguments against these strings.
    static const char* const names[numSpecials] { "loop", "zoom", "load", "optimize", "export", "startPlayback",
                                                  "terminate", "textBubble", "sampleRate", "autoPanZoom",
                                                  "reference", "captureView" };
    return number >= 0 && number < numSpecials ? names[number] : "";
}

namespace
{
juce::String withoutQuotes (const juce::String& token)
{
    return token.removeCharacters ("'");
}
} // namespace

juce::StringArray PluginCaptureParameters::splitTokens (const juce::String& argument)
{
    // For --textBubble='a,b',5 the tokens are --textBubble, 'a,b' and 5: the comma between
    // apostrophes does not split. An apostrophe left open keeps the rest in one token.
    juce::StringArray tokens;
    juce::String current;
    bool quoted = false;

    for (auto character : argument)
    {
        if (character == '\'')
            quoted = ! quoted;

        if (! quoted && (character == '=' || character == ','))
        {
            tokens.add (current);
            current.clear();
            continue;
        }

        current += juce::String::charToString (character);
    }

    // Added even when empty, so --loop= still gives two tokens and addEntry reads its value as 0.
    tokens.add (current);
    return tokens;
}

float PluginCaptureParameters::parseTimeSeconds (const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text, ":", {});

    // Only three parts count as a clock time: 0:01:30.5 gives 60 + 30.5 = 90.5 seconds.
    if (parts.size() == 3)
        return (float) (parts[0].getDoubleValue() * 3600.0 + parts[1].getDoubleValue() * 60.0 + parts[2].getDoubleValue());

    return (float) text.getDoubleValue();
}

void PluginCaptureParameters::addEntry (int type, int index, const juce::String& argument)
{
    const auto tokens = splitTokens (argument);

    if (tokens.size() < 2)
        return;

    PluginCaptureAutomation::Range range;
    range.type = type;
    range.index = index;

    if (type == PluginCaptureAutomation::specialType && PluginCaptureAutomation::isTextSpecial (index))
        range.text = withoutQuotes (tokens[1]);
    else
        range.toValue = (float) withoutQuotes (tokens[1]).getDoubleValue();

    // Without a start the entry acts from 0; without an end it ends where it starts, which makes
    // it a jump. For a parameter, =0.5,2,4 moves it to 0.5 between seconds 2 and 4.
    range.startSeconds = tokens.size() > 2 ? parseTimeSeconds (withoutQuotes (tokens[2])) : 0.0f;
    range.endSeconds = tokens.size() > 3 ? parseTimeSeconds (withoutQuotes (tokens[3])) : range.startSeconds;
    ranges.push_back (std::move (range));
}

void PluginCaptureParameters::parseArguments (const IsAutomatable& isAutomatable, const KeyOf& keyOf,
                                              const CountOf& countOf, const OtherArgument& otherArgument)
{
    juce::StringArray arguments;

    for (const auto& argument : getProcessArguments().arguments)
        arguments.add (argument.text);

    parseArguments (arguments, isAutomatable, keyOf, countOf, otherArgument);
}

void PluginCaptureParameters::parseArguments (const juce::StringArray& arguments, const IsAutomatable& isAutomatable,
                                              const KeyOf& keyOf, const CountOf& countOf, const OtherArgument& otherArgument)
{
    if (isAutomatable == nullptr || keyOf == nullptr || countOf == nullptr)
        return;

    std::vector<std::pair<ParameterId, juce::String>> prefixes;

    for (int type = PluginCaptureAutomation::floatType; type <= PluginCaptureAutomation::boolType; ++type)
        for (int id = 0; id < countOf (type); ++id)
            if (isAutomatable (type, id))
            {
                automatable.push_back ({ type, id });
                // The closing = keeps a key from matching a longer one: --gain= does not take
                // --gainOut=1.
                prefixes.push_back ({ { type, id }, "--" + keyOf (type, id) + "=" });
            }

    for (const auto& argument : arguments)
    {
        for (const auto& [parameter, prefix] : prefixes)
            if (argument.startsWith (prefix))
                addEntry (parameter.first, parameter.second, argument);

        bool special = false;

        for (int number = 0; number < PluginCaptureAutomation::numSpecials && ! special; ++number)
        {
            const auto named = "--" + juce::String (PluginCaptureAutomation::getSpecialName (number)) + "=";
            const auto numbered = "--special:" + juce::String (number) + "=";

            if (argument.startsWith (named) || argument.startsWith (numbered))
            {
                addEntry (PluginCaptureAutomation::specialType, number, argument);
                special = true;
            }
        }

        // Arguments that matched a parameter come here too; only special entries are held back.
        if (! special && otherArgument != nullptr)
            otherArgument (argument);
    }
}

void PluginCaptureParameters::readValues (const GetValue& getValue)
{
    for (const auto& parameter : automatable)
    {
        const auto value = getValue (parameter.first, parameter.second);

        // Choices and switches are cut to whole numbers: 0.9 is stored as 0 or false.
        if (parameter.first == PluginCaptureAutomation::floatType)
            floatValues[parameter] = value;
        else if (parameter.first == PluginCaptureAutomation::choiceType)
            choiceValues[parameter] = (int) value;
        else
            boolValues[parameter] = (int) value != 0;
    }
}

bool PluginCaptureParameters::processAutomation (float time, bool applySpecial, const GetValue& getValue,
                                                 const SetValue& setValue, const SpecialHandler& special)
{
    if (getValue != nullptr)
        readValues (getValue);

    for (auto& range : ranges)
    {
        if (range.startSeconds > time)
            continue;

        if (range.type <= PluginCaptureAutomation::boolType)
        {
            // The start value is caught on the first call at or after the start, not at parsing,
            // so the move begins from wherever the parameter stands then. Later calls keep it, or
            // the curve would restart from its own last step.
            if (range.fromValue == PluginCaptureAutomation::unset)
            {
                const ParameterId parameter { range.type, range.index };
                range.fromValue = 0.0f;

                if (range.type == PluginCaptureAutomation::floatType && floatValues.count (parameter) > 0)
                    range.fromValue = floatValues[parameter];
                else if (range.type == PluginCaptureAutomation::choiceType && choiceValues.count (parameter) > 0)
                    range.fromValue = (float) choiceValues[parameter];
                else if (range.type == PluginCaptureAutomation::boolType && boolValues.count (parameter) > 0)
                    range.fromValue = boolValues[parameter] ? 1.0f : 0.0f;
            }

            const auto length = range.endSeconds - range.startSeconds;
            // An entry of no length counts as finished, which also avoids dividing by zero.
            const auto t = length > 0.0f ? (time - range.startSeconds) / length : 1.0f;
            float value = range.toValue;

            if (t <= 0.0f)
                value = range.fromValue;
            else if (t < 1.0f)
            {
                // Smooth start and stop.
                const auto e = (3.0f - 2.0f * t) * t * t;
                // At t = 0.25, e = 2.5 * 0.0625 = 0.15625, so a move from 0 to 10 stands at
                // 1.5625.
                value = (1.0f - e) * range.fromValue + e * range.toValue;
            }

            if (setValue != nullptr)
                setValue (range.type, range.index, value);
        }
        else if (range.type == PluginCaptureAutomation::specialType && applySpecial && std::isfinite (range.toValue))
        {
            if (range.fromValue == PluginCaptureAutomation::unset)
                range.fromValue = range.index == PluginCaptureAutomation::sampleRate ? 44100.0f : 0.0f;

            // A started entry is offered again on later calls until it is dropped, so a handler
            // that must act once has to change it, for example to consumedType, which neither
            // branch takes. A false return leaves at once: entries behind this one are not
            // applied, and nothing is erased or read again.
            if (special != nullptr && ! special (range, time))
                return false;
        }
    }

    // Runs after the loop so that a parameter entry whose end was stepped over still sets its
    // exact target. With an end of 4, a call at 4.1 sets the target and drops the entry; a call at
    // exactly 4 keeps it for the next.
    ranges.erase (std::remove_if (ranges.begin(), ranges.end(), [time] (const auto& range) { return range.endSeconds < time; }),
                  ranges.end());

    if (getValue != nullptr)
        readValues (getValue);

    return true;
}

float PluginCaptureParameters::getFloatValue (int id) const
{
    // A parameter that is not automatable or not read yet gives 0; parsing alone does not fill
    // these maps.
    const auto found = floatValues.find ({ PluginCaptureAutomation::floatType, id });
    return found != floatValues.end() ? found->second : 0.0f;
}

int PluginCaptureParameters::getChoiceValue (int id) const
{
    const auto found = choiceValues.find ({ PluginCaptureAutomation::choiceType, id });
    return found != choiceValues.end() ? found->second : 0;
}

bool PluginCaptureParameters::getBoolValue (int id) const
{
    const auto found = boolValues.find ({ PluginCaptureAutomation::boolType, id });
    return found != boolValues.end() && found->second;
}
