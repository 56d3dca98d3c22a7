#include "PluginGlobals.h"

#include "PluginCommandLine.h"
#include "PluginXmlNesting.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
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
    // Only save writes, and only what this process changed: JUCE's own saves would write the
    // whole copy that this process holds.
    options.millisecondsBeforeSaving = -1;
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

// The file's settings when it is absent or readable as settings, else nullptr.
std::unique_ptr<juce::PropertiesFile> readSettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options)
{
    if (file == juce::File() || file.isDirectory())
        return {};

    // Too deep for JUCE's reader: as unreadable as a file that does not parse.
    if (juce::MemoryBlock bytes; file.existsAsFile() && file.loadFileAsData (bytes) && ! isXmlNestingWithinLimit (bytes))
        return {};

    auto settings = std::make_unique<juce::PropertiesFile> (file, options);
    return settings->isValidFile() ? std::move (settings) : nullptr;
}

// A file can be used when its place is known and it is either absent or readable as settings.
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::PropertiesFile::Options& options)
{
    return readSettingsFile (settingsFileFor (options), options);
}

// flock on "<settings file>.lock" for as long as it lives. The settings file itself cannot carry
// the lock: every write replaces it with a new file. Without a lock file (a folder that cannot be
// written) the save goes on unlocked, and its write fails there anyway.
class SettingsFileLock
{
public:
    explicit SettingsFileLock (const juce::File& settings)
        : handle (::open ((settings.getFullPathName() + ".lock").toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (handle >= 0)
            while (::flock (handle, LOCK_EX) != 0 && errno == EINTR)
            {
            }
    }

    ~SettingsFileLock()
    {
        if (handle >= 0)
            ::close (handle); // releases the lock
    }

    SettingsFileLock (const SettingsFileLock&) = delete;
    SettingsFileLock& operator= (const SettingsFileLock&) = delete;

private:
    const int handle;
};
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
    loadedTexts = settingsFile->getAllProperties();
    loadedTextsKept = true;

    // What a save would write now is the base a later save compares with: a value this process
    // read and left alone, or one it never held, is another process's to change.
    savedValues = collectValues();
    changedSinceSave = false;
}

juce::StringPairArray PluginGlobals::collectValues()
{
    settingsFile->setValue (scaleFactorKey, getScaleFactorText());
    save (*settingsFile);
    settingsFile->setNeedsToBeSaved (false); // this copy is never written as a whole
    return settingsFile->getAllProperties();
}

bool PluginGlobals::save()
{
    if (settingsFile == nullptr)
        return false;

    const auto values = collectValues();
    const auto target = settingsFile->getFile();
    const bool loaded = loadedTextsKept;

    {
        const SettingsFileLock lock (target);
        // A file that can no longer be read as settings is replaced by this process's values.
        auto current = readSettingsFile (target, options);

        if (current == nullptr)
        {
            if (! settingsFile->save())
                return false;
        }
        else
        {
            const auto& keys = values.getAllKeys();
            const auto& texts = values.getAllValues();

            // A value this process changed; or, until its first save, one the file lacked or held in
            // another form (limited, trimmed) when it loaded, as long as no other process has
            // written that key since.
            for (int i = 0; i < keys.size(); ++i)
            {
                const auto& key = keys[i];
                const bool changed = ! savedValues.containsKey (key) || savedValues[key] != texts[i];
                const bool untouched = loaded && loadedTexts.containsKey (key) == current->containsKey (key)
                                       && (! current->containsKey (key) || current->getValue (key) == loadedTexts[key]);

                if (changed || (untouched && (! current->containsKey (key) || current->getValue (key) != texts[i])))
                    current->setValue (key, texts[i]);
            }

            for (const auto& key : savedValues.getAllKeys())
                if (! values.containsKey (key))
                    current->removeValue (key);

            if (! current->save())
                return false;
        }
    }

    savedValues = values;
    loadedTexts.clear();
    loadedTextsKept = false;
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
