/*
 * Gathers a snapshot of the plug-in's float, choice and bool parameters and writes it to disk as
 * one JSON document. writeParameterTraits settles the output file and its folder first, then runs
 * describeEntries once per kind. That helper walks the ids from 0 up and calls the describe
 * function for the kind, which starts from the common properties of makeEntry and adds the details
 * of the live parameter if the processor has one. An id without a parameter still gets an entry,
 * so the position in the list equals the id.
 */
#include "PluginParameterTraits.h"

#include "PluginAudioProcessor.h"
#include "PluginCommandLine.h"
#include "PluginJson.h"

#include <cmath>

namespace
{
juce::String text (const char* value)
{
    // A null text becomes an empty string, so the property is still present in the entry.
    return juce::String::fromUTF8 (value != nullptr ? value : "");
}

// JSON has no NaN or infinities; they are written as the strings "nan", "inf" and "-inf".
juce::var encodeFloat (double value)
{
    if (std::isnan (value))
        return "nan";

    // NaN has already returned above, so a value that is not greater than zero here can only be
    // negative infinity.
    if (std::isinf (value))
        return value > 0 ? "inf" : "-inf";

    return value;
}

// The normalised default and value are public only through the base class.
float normalisedDefault (const juce::AudioProcessorParameter& parameter) { return parameter.getDefaultValue(); }
float normalisedValue (const juce::AudioProcessorParameter& parameter) { return parameter.getValue(); }

// The numbers are those of juce::AudioProcessorParameter::Category: the upper 16 bits give the
// group and the lower 16 the member, so 0x20002 is member 2 of group 2, the meters. A number not
// listed gives "unknown", and describeFloatEntry writes the raw number beside the name, so it is
// not lost.
juce::String getCategoryName (int category)
{
    switch (category)
    {
        case 0: return "genericParameter";
        case 0x10000: return "inputGain";
        case 0x10001: return "outputGain";
        case 0x20000: return "inputMeter";
        case 0x20001: return "outputMeter";
        case 0x20002: return "compressorLimiterGainReductionMeter";
        case 0x20003: return "expanderGateGainReductionMeter";
        case 0x20004: return "analysisMeter";
        case 0x20005: return "otherMeter";
        default: return "unknown";
    }
}

// Returns a new object that nothing owns yet: the caller must put it into a juce::var at once,
// whose reference count then deletes it. These are the only properties an entry has when the
// processor holds no parameter for the id, so they must not depend on one.
juce::DynamicObject* makeEntry (const PluginParams& params, int kind, int id, bool supported, const juce::var& cachedValue)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("index", id);
    entry->setProperty ("supported", supported);
    entry->setProperty ("latency", params.hasLatencyFlag (kind, id));
    entry->setProperty ("latencyDeferred", params.hasDeferredLatencyFlag (kind, id));
    entry->setProperty ("cachedValue", cachedValue);
    return entry;
}

juce::var describeFloatEntry (const PluginAudioProcessor& processor, const PluginParams& params, int id)
{
    auto* parameter = processor.getFloatParameter (id);
    // The cached value comes from params, not from the parameter, and so can be read before the
    // null check below.
    juce::var entryValue (makeEntry (params, PluginParams::floatKind, id, parameter != nullptr, encodeFloat (params.getFloatValue (id))));

    if (parameter == nullptr)
        return entryValue;

    // Borrowed from entryValue, which keeps the object alive until the return.
    auto* entry = entryValue.getDynamicObject();
    const auto& range = parameter->getNormalisableRange();
    auto category = (int) parameter->getCategory();
    entry->setProperty ("id", text (floatParameterKey (id)));
    entry->setProperty ("name", text (floatParameterName (id)));
    entry->setProperty ("label", text (floatParameterShortName (id)));
    entry->setProperty ("description", text (floatParameterDescription (id)));
    // The default is held normalised, from 0 to 1, and is converted to the parameter's own units:
    // in a linear range of -24 to 24, 0.5 is written as 0.
    entry->setProperty ("defaultValue", encodeFloat (range.convertFrom0to1 (normalisedDefault (*parameter))));
    // get() already answers in the parameter's own units, so unlike the default it needs no
    // conversion.
    entry->setProperty ("currentValue", encodeFloat (parameter->get()));
    entry->setProperty ("parameterMin", encodeFloat (range.start));
    entry->setProperty ("parameterMax", encodeFloat (range.end));
    entry->setProperty ("parameterInterval", encodeFloat (range.interval));
    entry->setProperty ("parameterSkew", encodeFloat (range.skew));
    entry->setProperty ("parameterSymmetricSkew", range.symmetricSkew);
    entry->setProperty ("parameterAutomatable", parameter->isAutomatable());
    entry->setProperty ("parameterMeta", parameter->isMetaParameter());
    entry->setProperty ("parameterCategory", category);
    entry->setProperty ("parameterCategoryName", getCategoryName (category));
    // The bounds span the six meter cases of getCategoryName; a meter category added there must be
    // covered here too.
    entry->setProperty ("parameterMeterCategory", category >= 0x20000 && category <= 0x20005);
    return entryValue;
}

juce::var describeChoiceEntry (const PluginAudioProcessor& processor, const PluginParams& params, int id)
{
    auto* parameter = processor.getChoiceParameter (id);
    juce::var entryValue (makeEntry (params, PluginParams::choiceKind, id, parameter != nullptr, params.getChoiceValue (id)));

    if (parameter == nullptr)
        return entryValue;

    auto* entry = entryValue.getDynamicObject();
    const auto& range = parameter->getNormalisableRange();
    entry->setProperty ("id", text (choiceParameterKey (id)));
    entry->setProperty ("name", text (choiceParameterName (id)));
    entry->setProperty ("description", text (choiceParameterDescription (id)));
    // The default rounds halves away from zero, the current value halves to even.
    entry->setProperty ("defaultValue", (int) std::round (range.convertFrom0to1 (normalisedDefault (*parameter))));
    // In a range of 0 to 5 a normalised 0.5 converts to 2.5: as a default that gives 3, here it
    // gives 2 under the usual rounding mode.
    entry->setProperty ("currentValue", (int) std::nearbyint (range.convertFrom0to1 (normalisedValue (*parameter))));
    entry->setProperty ("parameterMin", (int) range.start);
    // Keeps the maximum from falling below the minimum: a start of 0 with an end of -1 is written
    // as 0.
    entry->setProperty ("parameterMax", (int) std::max (range.start, range.end));
    entry->setProperty ("parameterAutomatable", parameter->isAutomatable());
    entry->setProperty ("parameterMeta", parameter->isMetaParameter());
    return entryValue;
}

juce::var describeBoolEntry (const PluginAudioProcessor& processor, const PluginParams& params, int id)
{
    auto* parameter = processor.getBoolParameter (id);
    juce::var entryValue (makeEntry (params, PluginParams::boolKind, id, parameter != nullptr, params.getBoolValue (id)));

    if (parameter == nullptr)
        return entryValue;

    auto* entry = entryValue.getDynamicObject();
    entry->setProperty ("id", text (boolParameterKey (id)));
    entry->setProperty ("name", text (boolParameterName (id)));
    entry->setProperty ("label", text (boolParameterShortName (id)));
    entry->setProperty ("description", text (boolParameterDescription (id)));
    entry->setProperty ("defaultValue", normalisedDefault (*parameter) > 0.5f);
    // At exactly 0.5 the current value counts as on, while the default above counts as off.
    entry->setProperty ("currentValue", normalisedValue (*parameter) >= 0.5f);
    entry->setProperty ("parameterAutomatable", parameter->isAutomatable());
    entry->setProperty ("parameterMeta", parameter->isMetaParameter());
    return entryValue;
}

// Calls describe for the ids 0 to count - 1 in order and returns the entries as one array.
// supportedCount is overwritten, not added to.
template <typename Describe>
juce::var describeEntries (int count, int& supportedCount, Describe&& describe)
{
    juce::Array<juce::var> entries;
    supportedCount = 0;

    for (int id = 0; id < count; ++id)
    {
        auto entry = describe (id);

        // Reads back the flag that makeEntry stored, so the property name must be the same in both
        // places.
        if (static_cast<bool> (entry["supported"]))
            ++supportedCount;

        entries.add (entry);
    }

    return entries;
}
} // namespace

// Returns false, after logging the reason, when the folder cannot be created or the file cannot be
// written. The folder comes first, so that a bad path ends the call before any parameter is read.
bool writeParameterTraits (const PluginAudioProcessor& processor, const PluginParams& params, const juce::String& outputPath)
{
    auto file = resolveCommandLineOptionFile (outputPath.isNotEmpty() ? outputPath : juce::String ("VelqoKeywiseDJ-param-traits.json"));
    auto folder = file.getParentDirectory();

    // A path without a parent folder skips this step; createDirectory also makes missing folders
    // further up.
    if (folder.getFullPathName().isNotEmpty() && ! folder.exists())
    {
        auto created = folder.createDirectory();

        if (created.failed())
        {
            juce::Logger::writeToLog ("Failed to create parameter trait output directory: " + folder.getFullPathName());
            juce::Logger::writeToLog (created.getErrorMessage());
            return false;
        }
    }

    // Filled in by the describeEntries calls below, which must therefore run before the counts are
    // stored in the document.
    int floatSupported = 0, intSupported = 0, boolSupported = 0;
    auto floatEntries = describeEntries (PluginParams::numFloatParams, floatSupported,
                                         [&] (int id) { return describeFloatEntry (processor, params, id); });
    auto intEntries = describeEntries (PluginParams::numChoiceParams, intSupported,
                                       [&] (int id) { return describeChoiceEntry (processor, params, id); });
    auto boolEntries = describeEntries (PluginParams::numBoolParams, boolSupported,
                                        [&] (int id) { return describeBoolEntry (processor, params, id); });

    // document owns the object; root is only a shorthand for filling it.
    auto* root = new juce::DynamicObject();
    juce::var document (root);
    root->setProperty ("version", 1);
    root->setProperty ("pluginName", "Velqo Keywise DJ");
    root->setProperty ("pluginShortName", "VelqoKeywiseDJ");
    root->setProperty ("generatedAtUtc", juce::Time::getCurrentTime().toISO8601 (true));
    // The enum count equals the length of the list beside it; its difference from the supported
    // count is the number of ids the processor has no parameter for.
    root->setProperty ("floatEnumCount", PluginParams::numFloatParams);
    root->setProperty ("floatSupportedCount", floatSupported);
    root->setProperty ("floatParams", floatEntries);
    // The choice parameters appear under "int" names, as their values are written as whole
    // numbers.
    root->setProperty ("intEnumCount", PluginParams::numChoiceParams);
    root->setProperty ("intSupportedCount", intSupported);
    root->setProperty ("intParams", intEntries);
    root->setProperty ("boolEnumCount", PluginParams::numBoolParams);
    root->setProperty ("boolSupportedCount", boolSupported);
    root->setProperty ("boolParams", boolEntries);

    // One line; replaceWithText writes its line break as CR LF through a hidden temporary file, so
    // a failed write leaves any old file as it was.
    auto json = PluginJson::toString (document, true, 15) + "\n";

    // The two false arguments ask for UTF-8 rather than UTF-16, and for no byte order mark.
    if (! file.replaceWithText (json, false, false, "\r\n"))
    {
        juce::Logger::writeToLog ("Failed to write parameter traits to file: " + file.getFullPathName());
        return false;
    }

    juce::Logger::writeToLog ("Wrote parameter traits to file: " + file.getFullPathName());
    return true;
}
