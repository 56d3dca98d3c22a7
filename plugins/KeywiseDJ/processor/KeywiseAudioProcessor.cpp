/*
 * Feeds each audio block through the track player and then the chord preview, and ties that output
 * to the host's tempo, the saved project state and the look-and-feel colours. Both processBlock
 * forms publish the tempo and end in renderAudio; the double one goes through a float work buffer.
 * State calls take one mutex, and in a plug-in they also carry the Mix, either the session's own
 * or a kept one that failed to load. Colour changes reach applyAppearance, which hops to the
 * message thread through a relay that can outlive the processor.
 */
#include "KeywiseAudioProcessor.h"

#include "PluginCommandLine.h"

#include <cmath>

namespace
{
// Usable in the constructor's base initialiser because it reads no member; applicationRole does
// not exist yet at that point.
bool isStandaloneWrapper()
{
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone;
}

void convert (const double* source, float* destination, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        destination[i] = (float) source[i];
}

void convert (const float* source, double* destination, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        destination[i] = (double) source[i];
}

// Set once by the deliverable's entry, before any processor exists; hosts may make processors on
// any thread.
std::atomic<KeywiseAudioProcessor::EditorFactory> editorFactory { nullptr };
} // namespace

void KeywiseAudioProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory.store (factory);
}

// Members initialise in header order, not in the order written here: applicationRole must stay
// declared before mixSession, which reads it, and ownLookAndFeelManager before the reference that
// may bind to it.
KeywiseAudioProcessor::KeywiseAudioProcessor()
    : PluginAudioProcessor (makeBusesProperties (isStandaloneWrapper()), tableDimensions),
      applicationRole (juce::JUCEApplicationBase::isStandaloneApp()),
      lookAndFeelManagerInUse (PluginLookAndFeelManager::getApplicationManager() != nullptr
                                   ? *PluginLookAndFeelManager::getApplicationManager()
                                   : ownLookAndFeelManager)
{
    // The owner is set before the listener is added, so an appearance change posted from another
    // thread finds a processor to apply to.
    appearanceRelay->owner = this;

    // The checks and the capture keep the defaults and never write the user's file.
    if (! isCaptureMode() && ! isUnitTestMode())
        loadGlobalSettings();

    params.resetToDefaults (true, true, true);
    createParameters (params);
    params.addListener (this);
    params.resetToDefaults (true, true, true);
    setEditorSize (defaultEditorWidth, defaultEditorHeight);
    // Gives the look-and-feel manager its first palette without relying on a parameter callback.
    applyAppearance();
}

KeywiseAudioProcessor::~KeywiseAudioProcessor()
{
    {
        // Taking the lock waits for a relayed applyAppearance that is already running. The queued
        // callback holds its own reference to the relay, so the lock and the null owner are still
        // there when it runs later.
        const std::lock_guard<std::mutex> held (appearanceRelay->lock);
        appearanceRelay->owner = nullptr;
    }

    params.removeListener (this);
    // The track goes before the client because a plug-in's track can be a stream that reads
    // through that client. Left to member destruction, the order would be the reverse, since
    // agentClient is declared after trackPlayer.
    trackPlayer.unload();
    agentClient.reset();
}

const juce::String KeywiseAudioProcessor::getName() const { return KEYWISE_PRODUCT_NAME; }

juce::AudioProcessorEditor* KeywiseAudioProcessor::createEditor()
{
    // The pointer is loaded once, so the test and the call use the same factory. The caller owns
    // the returned editor.
    if (auto factory = editorFactory.load())
        return factory (*this);

    return new juce::GenericAudioProcessorEditor (*this);
}

void KeywiseAudioProcessor::setAgentClient (std::unique_ptr<KeywiseLibraryAgentClient> client)
{
    // Pointers handed out earlier by getAgentClient dangle after a replacement, and so would a
    // loaded track's stream that reads through the old client.
    agentClient = std::move (client);
}

//==============================================================================
void KeywiseAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const auto channels = getTotalNumOutputChannels();
    // Sized here so that the double-precision processBlock normally finds its memory ready on the
    // audio thread.
    workBuffer.setSize (channels, maximumBlockSize, false, false, true);
    trackPlayer.prepareToPlay (maximumBlockSize, sampleRate, channels);
    chordPreview.setSampleRate (sampleRate);
    chordPreview.reset();
}

void KeywiseAudioProcessor::releaseResources()
{
    trackPlayer.releaseResources();
    chordPreview.reset();
    workBuffer.setSize (0, 0);
    // Clears the tempo so that readers do not keep showing the last block's value while no blocks
    // arrive.
    hostTempo.store (0.0, std::memory_order_relaxed);
}

void KeywiseAudioProcessor::publishHostTempo() noexcept
{
    // Starts at "none" and is replaced only if every step succeeds, so a missing play head,
    // position or BPM, a NaN or a negative value all publish 0. Called from processBlock because
    // JUCE's play head is valid only there.
    double tempo = 0.0;

    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm) && *bpm > 0.0)
                    tempo = *bpm;

    hostTempo.store (tempo, std::memory_order_relaxed);
}

void KeywiseAudioProcessor::renderAudio (juce::AudioBuffer<float>& buffer) noexcept
{
    // A plug-in skips an idle player so that the host's input stays in the buffer; the application
    // calls it whatever the transport does.
    if (applicationRole || trackPlayer.getTransport().isPlaying())
        trackPlayer.renderNextBlock (buffer);

    // The preview adds to what the buffer holds, so it runs second and mixes over the player's
    // output.
    chordPreview.render (buffer);
}

void KeywiseAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    publishHostTempo();
    renderAudio (buffer);
}

void KeywiseAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    publishHostTempo();

    // The work buffer must match this block exactly, since renderAudio takes its length from the
    // buffer it is given. After preparing for 512 samples, a block of 128 shrinks the buffer but
    // reuses its memory.
    const auto channels = buffer.getNumChannels();
    const auto samples = buffer.getNumSamples();

    // Allocates only when the host's block is larger than any before.
    if (workBuffer.getNumChannels() != channels || workBuffer.getNumSamples() != samples)
        workBuffer.setSize (channels, samples, false, false, true);

    // The input is copied in first, so that a plug-in with nothing playing hands it back, at float
    // precision.
    for (int channel = 0; channel < channels; ++channel)
        convert (buffer.getReadPointer (channel), workBuffer.getWritePointer (channel), samples);

    renderAudio (workBuffer);

    for (int channel = 0; channel < channels; ++channel)
        convert (workBuffer.getReadPointer (channel), buffer.getWritePointer (channel), samples);
}

//==============================================================================
void KeywiseAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // This mutex is not recursive: nothing called below may enter getStateInformation or
    // setStateInformation again.
    const std::lock_guard<std::mutex> lock (stateMutex);

    // The application keeps its Mix in its own files.
    if (! applicationRole)
        saveProjectMix (getStateTree());

    // Runs after the Mix was put into the state tree, so that the saved block includes it.
    PluginAudioProcessor::getStateInformation (destination);
}

void KeywiseAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    // The base class restores first, because the Mix is then read from the tree it filled.
    PluginAudioProcessor::setStateInformation (data, sizeInBytes);

    if (applicationRole)
        return;

    // The host sees a successful restore whatever happens to the Mix.
    const auto error = restoreProjectMix (getStateTree());

    if (error.isNotEmpty())
        juce::Logger::writeToLog (mixRestoreFailedText + error);
}

// Picks which Mix is saved. If an unreadable one was kept at change count 7, saves at count 7
// write it back; after one edit the count is 8, the kept one is forgotten and the session's Mix is
// written.
void KeywiseAudioProcessor::saveProjectMix (juce::ValueTree& stateTree)
{
    // Once the user changed the Mix, the session's Mix replaces the one that could not be read.
    if (mixSession.getLocalChangeCount() != keptMixChangeCount.load())
        projectMixState.forgetKeptMix();

    // True means the kept Mix is in the tree, and returning here stops the session's Mix from
    // replacing it.
    if (projectMixState.writeKeptMix (stateTree))
        return;

    mixSession.saveProjectState (stateTree);
}

juce::String KeywiseAudioProcessor::restoreProjectMix (const juce::ValueTree& stateTree)
{
    const auto error = mixSession.restoreProjectState (stateTree);

    if (error.isEmpty())
    {
        // A readable Mix also drops one kept from an earlier failed restore, which would otherwise
        // be saved in its place.
        projectMixState.forgetKeptMix();
        return {};
    }

    // The session kept its Mix; the project's Mix is saved back as it came until the user edits.
    keptMixChangeCount = mixSession.getLocalChangeCount();
    projectMixState.keepUnreadableMix (stateTree, error);
    return error;
}

//==============================================================================
void KeywiseAudioProcessor::floatParamChanged (int id, float oldValue, float newValue, bool quiet)
{
    PluginAudioProcessor::floatParamChanged (id, oldValue, newValue, quiet);

    // Both ends of the id range count as palette colours.
    if (id >= PluginParams::firstPaletteColourId && id <= PluginParams::lastPaletteColourId)
        applyAppearance();
}

void KeywiseAudioProcessor::boolParamChanged (int id, bool oldValue, bool newValue, bool quiet)
{
    PluginAudioProcessor::boolParamChanged (id, oldValue, newValue, quiet);

    if (id == PluginParams::preferDarkId)
        applyAppearance();
}

bool KeywiseAudioProcessor::shouldUseDarkAppearance() const
{
    const auto& appearance = getAppearance();
    // A stored mode wins over the "preferDark" parameter, so changing that parameter then leaves
    // the result as it is.
    return appearance.modeStored ? KeywiseAppearance::isDark (appearance) : params.getPreferDark();
}

void KeywiseAudioProcessor::applyAppearance()
{
    // A host may restore the state on any thread, while the look-and-feels are read by painting on
    // the message thread: changes from other threads are applied there.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! juce::MessageManager::existsAndIsCurrentThread())
    {
        // Merges bursts: if a callback is already queued, this change needs none of its own,
        // because the callback reads the parameters when it runs and so sees the newest values.
        if (appearanceRelay->posted.exchange (true))
            return;

        const auto posted = juce::MessageManager::callAsync ([relay = appearanceRelay] {
            const std::lock_guard<std::mutex> held (relay->lock);
            relay->posted = false; // a change from now on posts again

            // Now on the message thread, the call skips this branch and sets the palette directly.
            // It runs under the relay's lock, so applyAppearance must not take that lock itself.
            if (relay->owner != nullptr)
                relay->owner->applyAppearance();
        });

        // Nothing was queued, so no callback will clear the flag; left set, it would block every
        // later change from another thread.
        if (! posted)
            appearanceRelay->posted = false;

        return;
    }

    lookAndFeelManagerInUse.setPalette (getParams(), shouldUseDarkAppearance());
}
