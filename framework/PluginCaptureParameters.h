#pragma once

// The capture script: parameter and special entries read from the command line, and their
// application at a point of audio time. Parameters move with a smooth start and stop between an
// entry's start and end; an entry that has ended is dropped and its parameter keeps its value.

#include "PluginCaptureAutomation.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

class PluginCaptureParameters
{
public:
    using ParameterId = std::pair<int, int>; // (type, id)
    using IsAutomatable = std::function<bool (int type, int id)>;
    using KeyOf = std::function<juce::String (int type, int id)>;
    using CountOf = std::function<int (int type)>;
    using OtherArgument = std::function<void (const juce::String& argument)>;
    using GetValue = std::function<float (int type, int id)>;
    using SetValue = std::function<void (int type, int id, float value)>;
    using SpecialHandler = std::function<bool (PluginCaptureAutomation::Range& range, float time)>;

    // Reads the script from the arguments (the process's when none are given).
    void parseArguments (const IsAutomatable& isAutomatable, const KeyOf& keyOf, const CountOf& countOf,
                         const OtherArgument& otherArgument);
    void parseArguments (const juce::StringArray& arguments, const IsAutomatable& isAutomatable,
                         const KeyOf& keyOf, const CountOf& countOf, const OtherArgument& otherArgument);

    // Applies the script at the time; false when a special entry's handler stopped the run.
    bool processAutomation (float time, bool applySpecial, const GetValue& getValue, const SetValue& setValue,
                            const SpecialHandler& special);

    // "h:m:s" is hours, minutes and seconds; anything else a number of seconds.
    static float parseTimeSeconds (const juce::String& text);

    // The argument split at "=" and ",", an apostrophe quoting a token (quotes kept).
    static juce::StringArray splitTokens (const juce::String& argument);

    const std::vector<PluginCaptureAutomation::Range>& getRanges() const noexcept { return ranges; }
    const std::vector<ParameterId>& getAutomatable() const noexcept { return automatable; }
    float getFloatValue (int id) const;
    int getChoiceValue (int id) const;
    bool getBoolValue (int id) const;

private:
    void addEntry (int type, int index, const juce::String& argument);
    void readValues (const GetValue& getValue);

    std::vector<PluginCaptureAutomation::Range> ranges;
    std::vector<ParameterId> automatable;
    std::map<ParameterId, float> floatValues;
    std::map<ParameterId, int> choiceValues;
    std::map<ParameterId, bool> boolValues;
};
