#pragma once

// The product's one audio processor, made by the application's standalone holder and by every
// plug-in host: audition of a track and the key and chord preview tones on its output, the host's
// tempo for the Mix page, the user's global settings and, in a plug-in, the Mix kept in the host's
// project. It never touches the Library: the audio thread only plays what the editor loaded.
//
// Its role is decided at run time: it is the application's when the program entry registered an
// application object, a plug-in's otherwise. Only the bus layout follows the wrapper type instead.

#include "KeywiseChordPreview.h"
#include "KeywiseGlobals.h"
#include "KeywiseLibraryAgentClient.h"
#include "KeywiseMixSession.h"
#include "KeywiseParams.h"
#include "KeywiseProjectMixState.h"
#include "KeywiseTrackPlayer.h"
#include "PluginAudioProcessor.h"
#include "PluginLookAndFeelManager.h"

#include <atomic>
#include <memory>
#include <mutex>

class KeywiseAudioProcessor : public PluginAudioProcessor,
                              public KeywiseGlobals
{
public:
    static constexpr int defaultEditorWidth = 1152;
    static constexpr int defaultEditorHeight = 648;
    static constexpr double readAheadSeconds = 2.0;
    static constexpr const char* mixRestoreFailedText = "Keywise DJ project Mix restore failed: ";

    // Makes the product's editor; the interface room installs it before the first processor is
    // made. Without one, createEditor gives JUCE's generic editor.
    using EditorFactory = juce::AudioProcessorEditor* (*) (KeywiseAudioProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;

    KeywiseAudioProcessor();
    ~KeywiseAudioProcessor() override;

    const juce::String getName() const override;
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    const PluginParams& getParams() const override { return params; }
    PluginParams& getParams() override { return params; }

    void floatParamChanged (int id, float oldValue, float newValue, bool quiet) override;
    void boolParamChanged (int id, bool oldValue, bool newValue, bool quiet) override;

    // True in the application, false in a plug-in.
    bool isApplicationRole() const noexcept { return applicationRole; }

    // The host's tempo in BPM as the last block saw it; 0 when the host gave none. Readers treat
    // it as present only when it is finite and above 0.
    double getHostTempo() const noexcept { return hostTempo.load (std::memory_order_relaxed); }

    KeywiseTrackPlayer& getTrackPlayer() noexcept { return trackPlayer; }
    KeywiseChordPreview& getChordPreview() noexcept { return chordPreview; }

    // The live Mix: in a plug-in kept in the host's project, in the application in its own files.
    KeywiseMixSession& getMixSession() noexcept { return mixSession; }

    // A Mix in the host's project that could not be read, kept and saved back unchanged.
    const KeywiseProjectMixState& getProjectMixState() const noexcept { return projectMixState; }

    // The application's manager when an application object published one (standalone), else the
    // processor's own.
    PluginLookAndFeelManager& getLookAndFeelManager() const noexcept { return lookAndFeelManagerInUse; }

    // Dark from the stored appearance when the user chose one, else from "preferDark".
    bool shouldUseDarkAppearance() const;

    // The palette of the colour parameters for the appearance: "preferDark" until the global
    // settings hold a stored appearance. From another thread it is applied on the message thread.
    void applyAppearance();

    // A plug-in's link to the application's Library. Editors come and go, so the first plug-in
    // editor makes it and hands it over; it lives as long as the processor. Message thread only.
    KeywiseLibraryAgentClient* getAgentClient() const noexcept { return agentClient.get(); }
    // Destroys a client it replaces.
    void setAgentClient (std::unique_ptr<KeywiseLibraryAgentClient> client);

private:
    // Appearance changes made off the message thread, applied there. A host may destroy the
    // processor on any thread: the destructor clears the owner under the lock, so it waits for an
    // application under way and a later one finds nothing.
    struct AppearanceRelay
    {
        std::mutex lock;
        KeywiseAudioProcessor* owner = nullptr;
        std::atomic<bool> posted { false };
    };

    void publishHostTempo() noexcept;
    // Audition and preview tones into the buffer; in a plug-in whose player is idle the input stays.
    void renderAudio (juce::AudioBuffer<float>& buffer) noexcept;

    // The plug-in's Mix in the host's project: the two places where the Mix session reads and
    // writes the "keywiseMix" child. Called with the state mutex held, in a plug-in only.
    void saveProjectMix (juce::ValueTree& stateTree);
    juce::String restoreProjectMix (const juce::ValueTree& stateTree);

    const bool applicationRole;
    KeywiseParams params;
    PluginLookAndFeelManager ownLookAndFeelManager;
    PluginLookAndFeelManager& lookAndFeelManagerInUse;
    KeywiseTrackPlayer trackPlayer { readAheadSeconds };
    KeywiseChordPreview chordPreview;
    std::atomic<double> hostTempo { 0.0 };
    std::mutex stateMutex; // orders getStateInformation and setStateInformation
    KeywiseMixSession mixSession { ! applicationRole };
    KeywiseProjectMixState projectMixState;
    // The session's local change count when the kept Mix was kept: a later edit replaces it.
    std::atomic<uint64_t> keptMixChangeCount { 0 };
    std::unique_ptr<KeywiseLibraryAgentClient> agentClient;
    const std::shared_ptr<AppearanceRelay> appearanceRelay = std::make_shared<AppearanceRelay>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseAudioProcessor)
};
