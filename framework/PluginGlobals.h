#pragma once

// The settings that belong to the user rather than to a project or a window, kept in one file that
// the application and every plug-in instance share: the framework keeps the interface scale, which
// is one per process, and a product adds its own values. The file lies in the application-data
// folder under a path set here (JUCE 7 would put it under the home folder on Linux).

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class PluginGlobals
{
public:
    static constexpr const char* scaleFactorKey = "scaleFactor";
    static constexpr const char* defaultScaleText = "100%";

    PluginGlobals();
    virtual ~PluginGlobals();

    // Opens the settings file (nothing is written until a save) and reads it into this object;
    // when no file can be used the defaults stay.
    void load();
    // Writes what this process changed since it loaded or last saved: the file is read again under
    // a lock that every process takes for it ("<file>.lock" beside it), the keys whose values this
    // process changed are set or removed, and every other key keeps what the file held, so another
    // process's changes survive in any order. False without a file or when the write failed.
    bool save();
    // Back to the product's defaults in memory. (Not "reset": juce::AudioProcessor has a reset of its
    // own, which hosts call, and a processor derives from both.)
    virtual void resetToDefaults() = 0;

    // True when this instance changed a value since it loaded or last saved. Several instances share
    // the file, so one that changed nothing must not write its old copy over another's changes.
    bool hasUnsavedChanges() const noexcept { return changedSinceSave; }

    // The process-wide interface scale: a whole percentage from 70 to 150 followed by "%"; any other
    // value is stored as "100%".
    void setScaleFactor (const juce::String& text);
    static float getScaleFactor();
    static juce::String getScaleFactorText();
    // The text up to its first "%", trimmed, as a number: 70..150 gives it divided by 100, anything
    // else (unreadable text reads as 0) gives 1.0.
    static float parseScaleFactor (const juce::String& text);

    // The file in use, or nullptr before a load or when none could be opened.
    juce::PropertiesFile* getSettingsFile() const noexcept { return settingsFile.get(); }
    // The primary file's place: "<application name>.global.settings" in the application-data folder.
    static juce::File getDefaultSettingsFile();

protected:
    // The product's share of load and save, given the open file.
    virtual void load (juce::PropertiesFile& file) = 0;
    virtual void save (juce::PropertiesFile& file) = 0;

    // Every setter of a product's value calls this when the value changes.
    void markChanged() noexcept { changedSinceSave = true; }

    // For the product's destructor, while its save still runs: saves when this instance has changes.
    void saveChangesOnClose();

private:
    // The scale and the product's values as a save writes them, set in the open file's copy.
    juce::StringPairArray collectValues();

    juce::PropertiesFile::Options options;
    std::unique_ptr<juce::PropertiesFile> settingsFile;
    // This process's values as it last loaded or saved them: a save writes the keys that differ.
    juce::StringPairArray savedValues { false };
    // The file's texts as loaded, until the first save fills in those it lacked or held in
    // another form.
    juce::StringPairArray loadedTexts { false };
    bool loadedTextsKept = false;
    bool changedSinceSave = false;

    JUCE_DECLARE_NON_COPYABLE (PluginGlobals)
};
