#include "PluginGlobals.h"

#include "PluginCommandLine.h"
#include "PluginXmlNesting.h"

#include <cmath>
#include <mutex>

namespace
{
const char* const applicationName = KEYWISE_PRODUCT_NAME;

// Several plug-in instances in one host share the process, and so the scale.
std::mutex& scaleMutex()
{
    static std::mutex mutex;
    return mutex;
}

juce::String& scaleText()
{
    static juce::String text (PluginGlobals::defaultScaleText);
    return text;
}

juce::PropertiesFile::Options makeOptions (const juce::String& name, const juce::String& suffix, const juce::String& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.filenameSuffix = suffix;
    options.folderName = folder;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

// The file name JUCE would give these options, placed in the application-data folder.
juce::File settingsFileFor (const juce::PropertiesFile::Options& options)
{
    const auto folder = getAppDataDirectory();

    if (folder == juce::File())
        return {};

    if (options.filenameSuffix.isEmpty())
        return folder.getChildFile (options.applicationName);

    if (options.filenameSuffix.startsWithChar ('.'))
        return folder.getChildFile (options.applicationName + options.filenameSuffix);

    return folder.getChildFile (options.applicationName + "." + options.filenameSuffix);
}

// A file can be used when its place is known and it is either absent or readable as settings.
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::PropertiesFile::Options& options)
{
    const auto file = settingsFileFor (options);

    if (file == juce::File() || file.isDirectory())
        return {};

    // Too deep for JUCE's reader: as unreadable as a file that does not parse.
    if (juce::MemoryBlock bytes; file.existsAsFile() && file.loadFileAsData (bytes) && ! isXmlNestingWithinLimit (bytes))
        return {};

    auto settings = std::make_unique<juce::PropertiesFile> (file, options);
    return settings->isValidFile() ? std::move (settings) : nullptr;
}
} // namespace

PluginGlobals::PluginGlobals() = default;
PluginGlobals::~PluginGlobals() = default;

juce::File PluginGlobals::getDefaultSettingsFile()
{
    return settingsFileFor (makeOptions (applicationName, "global.settings", applicationName));
}

void PluginGlobals::load()
{
    settingsFile.reset();

    // The older names come next, in the same folder.
    const juce::PropertiesFile::Options candidates[] {
        makeOptions (applicationName, "global.settings", applicationName),
        makeOptions ("Velqo", "KeywiseDJ.globals", {}),
        makeOptions ("Velqo", {}, {}),
    };

    for (auto& candidate : candidates)
    {
        if ((settingsFile = openSettingsFile (candidate)) != nullptr)
        {
            options = candidate;
            break;
        }
    }

    if (settingsFile == nullptr)
        return;

    setScaleFactor (settingsFile->getValue (scaleFactorKey, defaultScaleText));
    load (*settingsFile);
    changedSinceSave = false;
}

bool PluginGlobals::save()
{
    if (settingsFile == nullptr)
        return false;

    settingsFile->setValue (scaleFactorKey, getScaleFactorText());
    save (*settingsFile);

    if (! settingsFile->save())
        return false;

    changedSinceSave = false;
    return true;
}

void PluginGlobals::saveChangesOnClose()
{
    if (settingsFile != nullptr && changedSinceSave)
        save();
}

//==============================================================================
float PluginGlobals::parseScaleFactor (const juce::String& text)
{
    const auto percent = text.upToFirstOccurrenceOf ("%", false, false).trim().getDoubleValue();

    // Written so that NaN falls outside too.
    if (! (percent >= 70.0 && percent <= 150.0))
        return 1.0f;

    return (float) (percent / 100.0);
}

void PluginGlobals::setScaleFactor (const juce::String& text)
{
    const auto percent = (int) std::lround (parseScaleFactor (text) * 100.0f);
    const auto newText = juce::String (percent) + "%";
    const std::lock_guard<std::mutex> lock (scaleMutex());

    if (scaleText() != newText)
    {
        scaleText() = newText;
        markChanged();
    }
}

float PluginGlobals::getScaleFactor()
{
    return parseScaleFactor (getScaleFactorText());
}

juce::String PluginGlobals::getScaleFactorText()
{
    const std::lock_guard<std::mutex> lock (scaleMutex());
    return scaleText();
}
