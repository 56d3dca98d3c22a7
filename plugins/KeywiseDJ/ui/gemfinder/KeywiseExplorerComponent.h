#pragma once

#include "KeywiseModeRelation.h"
#include "KeywiseTarget.h"
#include "KeywiseTextButton.h"
#include "KeywiseTooltipLabel.h"
#include "KeywiseTrackRecord.h"
#include "PluginLookAndFeelManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

/** The Gem Finder sub-page of the Mix page: from one Mix track (the reference) the DJ builds a key
    target on a circle of parent keys, six mode buttons and a one-octave piano, hears it as a
    sustained chord and gets the unused Library tracks that fit it. The page owns no Library, Mix or
    search: every request goes to its Host, which answers a candidate request with setCandidates
    before it returns. Message thread only.
*/
class KeywiseExplorerComponent : public juce::Component,
                                 public juce::DragAndDropContainer,
                                 public juce::ListBoxModel
{
public:
    /** What the owner provides; the slot order is fixed. */
    struct Host
    {
        virtual ~Host() = default;

        virtual PluginLookAndFeelManager& getLookAndFeelManager() = 0;
        virtual juce::String getKeyDisplayName (const KeywiseModeRelation::State& key) = 0;
        /** BACK TO MIX: the owner hides the page and stops the chord. */
        virtual void close() = 0;
        /** After every target change; the owner answers with setCandidates. */
        virtual void refreshCandidates (const KeywiseTarget& target) = 0;
        virtual void audition (const juce::String& reference) = 0;
        virtual bool canProvideAudio (const juce::String& reference) = 0;
        virtual juce::var getDragDescription (const juce::StringArray& references) = 0;
        /** Files for a drag that leaves the application. */
        virtual bool prepareExternalDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files,
                                          bool& canMoveFiles) = 0;
        virtual int getMixTrackCount() = 0;
        /** Inserts the candidate after the reference track, or in place of the track that follows it. */
        virtual void placeCandidate (const juce::String& reference, bool replaceFollowing) = 0;
        /** With sustain the chord of the flagged pitch classes, rooted at root, sounds at the level
            until the next call; without it the chord stops. */
        virtual void setChordPreview (const KeywiseTarget::Notes& notes, int root, bool sustain, float levelDb) = 0;
    };

    /** One candidate row, filled by the host. */
    struct Candidate
    {
        KeywiseModeRelation::State key;
        juce::String reference;
        juce::String fileName;
        juce::String keyText;
        juce::String bpmText;
        juce::String durationText;
        int rating = 0;
        double chromaFit = 0.0; // share of the track's chroma energy on the target's notes, 0..1
        bool playable = false;
        bool exactKey = false;
    };

    /** The circle of fifths of parent-major roots; reads the page's state when it paints or is clicked. */
    class CircleComponent : public juce::Component
    {
    public:
        explicit CircleComponent (KeywiseExplorerComponent& page);

        static constexpr float hitDistance = 28.0f;

        juce::Point<float> getNodeCentre (int pitchClass) const;
        float getNodeRadius() const;
        /** "CURRENT " and "INCOMING " with the two parents' names, on two lines. */
        juce::String getCaption() const;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& event) override;

    private:
        float getHalfSize() const;
        juce::Point<float> getCentre() const;

        KeywiseExplorerComponent& page;
    };

    /** The one-octave keyboard from the target root; clicks add or remove target notes. */
    class PianoComponent : public juce::Component
    {
    public:
        explicit PianoComponent (KeywiseExplorerComponent& page);

        /** The first of the twelve MIDI notes shown; -1 without a valid target root. */
        int getStartNote() const;
        juce::Rectangle<float> getKeyBounds (int note) const;
        /** Pitch class (counted from A) of the key under the point: black keys first; -1 for none. */
        int getPitchClassAt (float x, float y) const;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& event) override;

    private:
        KeywiseExplorerComponent& page;
    };

    KeywiseExplorerComponent (Host& host, juce::AudioParameterFloat& chordLevel);
    ~KeywiseExplorerComponent() override;

    void setReferenceTrack (int position, const KeywiseTrackRecord& track, const KeywiseModeRelation::State& outgoingKey);
    void setCandidates (std::vector<Candidate>&& rows, bool more);
    void setChordSustained (bool shouldSustain);
    void auditionTarget();

    /** The second line of a row, e.g. "C Ionian | 124.0 BPM | 5:12 | 4 stars | selected key | ...". */
    static juce::String describeCandidate (const Candidate& candidate);

    /** The placement menu of the reference position: Insert After / Add to End, and Replace. */
    juce::PopupMenu createPlacementMenu();
    /** The menu's answer: places the candidate it opened for, while that candidate is still listed. */
    void placementMenuFinished (const juce::String& reference, int result);

    const KeywiseTarget& getTarget() const noexcept { return target; }
    const std::vector<Candidate>& getCandidates() const noexcept { return candidates; }
    /** The owner found more candidates than it listed. */
    bool hasMoreCandidates() const noexcept { return moreCandidates; }
    /** The Mix position the candidates follow; -1 for none. */
    int getReferencePosition() const noexcept { return referencePosition; }
    void clearReferencePosition() noexcept { referencePosition = -1; }
    int getReferenceParentRoot() const noexcept { return referenceParentRoot; }
    int getSelectedParentRoot() const noexcept { return selectedParentRoot; }
    int getSelectedMode() const noexcept { return selectedMode; }
    CircleComponent& getCircle() noexcept { return circle; }
    PianoComponent& getPiano() noexcept { return piano; }
    juce::ListBox& getCandidateList() noexcept { return candidateList; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& event) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe) override;
    juce::String getTooltipForRow (int row) override;

protected:
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

private:
    // Each channel c becomes 255 - (255 - c) / (1 + amount), or c / divisor; alpha kept.
    static juce::Colour brightenedBy (juce::Colour colour, float amount);
    static juce::Colour darkenedBy (juce::Colour colour, float divisor);

    void refreshTarget();
    void updateTargetControls();
    void updateModeButtons();
    void selectMode (int mode);
    void setExactTargetOnParent();
    void adoptCandidateKey (int row);
    void updatePlacementControls();
    void showPlacementMenu (int row);
    const Candidate* getCandidate (int row) const;
    int getValidSelectedRow() const;
    void playSelectedCandidate();
    void addSelectedCandidate();

    Host& host;
    CircleComponent circle { *this };
    PianoComponent piano { *this };
    KeywiseTarget target;
    std::vector<Candidate> candidates;
    int referencePosition = -1;
    int referenceParentRoot = -1;
    int selectedParentRoot = -1;
    int selectedMode = -1;
    bool chordSustained = false;
    bool moreCandidates = false;
    juce::Font titleFont, bodyFont, smallFont;
    juce::Rectangle<int> targetPanel, candidatePanel;

    juce::Label titleLabel;
    KeywiseTooltipLabel referenceLabel;
    KeywiseTextButton backButton { "BACK TO MIX", KeywiseTextButton::subpageBack };
    KeywiseTooltipLabel summaryLabel;
    std::array<std::unique_ptr<KeywiseTextButton>, 6> modeButtons;
    KeywiseTooltipLabel descriptionLabel;
    KeywiseTextButton fewerButton { "Fewer Notes" };
    KeywiseTextButton moreButton { "More Notes" };
    KeywiseTextButton chordButton { "Play Chord" };
    juce::Slider chordLevelSlider;
    std::unique_ptr<juce::SliderParameterAttachment> chordLevelAttachment;
    juce::Label listHeaderLabel;
    KeywiseTooltipLabel countLabel;
    juce::ListBox candidateList { "Gem candidates" };
    KeywiseTextButton playMixTrackButton { "Play Mix Track" };
    KeywiseTextButton playCandidateButton { "Play Candidate" };
    KeywiseTextButton addToMixButton { "Add to Mix" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseExplorerComponent)
};
