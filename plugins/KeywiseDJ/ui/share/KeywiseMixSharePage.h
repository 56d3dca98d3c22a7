#pragma once

// The Mix tab's "MIX  /  SHARE" page: the public title, byline and recording link of the current
// Mix, a per-Mix correction of each track's artist and title, the copy-ready tracklist, and the
// publication of the Mix on the publication service (publish with e-mail confirmation, poll until
// it is live, update under the same link, unpublish). The Mix page owns the page and reaches it
// through refreshFromMix; everything the page changes goes back through its Host. One service call
// at a time runs on a thread of its own and hands its result back by an asynchronous update.

#include "KeywiseAsyncAlert.h"
#include "KeywiseMixPublication.h"
#include "KeywiseMixShare.h"
#include "KeywiseMixSharing.h"
#include "KeywiseTextButton.h"
#include "KeywiseTooltipLabel.h"
#include "PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class PluginLookAndFeelManager;
struct KeywiseMixDocument;
struct KeywiseTrackRecord;

class KeywiseMixSharePage : public juce::Component,
                            public juce::ListBoxModel,
                            public juce::AsyncUpdater,
                            public juce::Timer
{
public:
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual PluginLookAndFeelManager& getLookAndFeelManager() = 0;
        /** The id of the Mix the Mix page has open; empty when it has none. */
        virtual juce::String getActiveMixId() = 0;
        virtual const KeywiseMixDocument& getMixDocument() = 0;
        /** The Library track of the slot at that row; null outside the slots or for an unknown path. */
        virtual const KeywiseTrackRecord* getSlotTrack (int row) = 0;
        /** The snapshot of a copy of the current Mix carrying the given sharing data, or its error. */
        virtual KeywiseMixShare::SnapshotResult buildShareSnapshot (const KeywiseMixSharing& sharing) = 0;
        /** Stores changed sharing data as one undo step "Edit Mix Sharing Details"; equal data changes nothing. */
        virtual void setMixSharing (const KeywiseMixSharing& sharing) = 0;
        /** Stores the publication state of the Mix with that id, also when it is no longer the open one. */
        virtual void setMixPublication (const juce::String& mixId, const KeywiseMixPublicationState& state) = 0;
        virtual void closeSharePage() = 0;
        virtual void showStatus (const juce::String& text) = 0;
    };

    enum class PublicationJobKind
    {
        publish = 1,
        poll = 2,
        unpublish = 3
    };

    /** One call of the publication service, with what the page knew when it made it. */
    struct PublicationJob
    {
        PublicationJobKind kind = PublicationJobKind::publish;
        juce::String mixId;
        juce::String contentHash;
        juce::String serviceUrl;
        KeywiseMixPublicationState state;
    };

    /** Where the page publishes and how often it asks about a pending publication. */
    struct PublicationSettings
    {
        std::function<juce::String()> serviceUrl = [] { return KeywiseMixPublication::serviceUrl(); };
        int pollPeriodMs = 10000;
    };

    /** A themed question, optionally with one text field; answered with the button (1 the first,
        0 the second or a closed window) and the field's text. */
    struct Question
    {
        KeywiseAlertRequest alert;
        juce::String fieldName, fieldLabel, fieldText;
        int fieldLimit = 0;
    };

    using QuestionPresenter = std::function<void (const Question&, std::function<void (int, const juce::String&)>)>;

    explicit KeywiseMixSharePage (Host& host);
    ~KeywiseMixSharePage() override;

    /** Re-reads the open Mix: sharing data, fields, the selected row (clamped), preview and status. */
    void refreshFromMix();

    void setPublicationSettings (PublicationSettings settings);
    void setQuestionPresenter (QuestionPresenter presenter) { questionPresenter = std::move (presenter); }

    /** The themed alert window of a question, not yet shown. */
    static std::unique_ptr<juce::AlertWindow> createQuestionWindow (PluginLookAndFeelManager& manager, const Question& question,
                                                                    juce::Component* associatedComponent);

    /** A track row's second line: its key text, a middle dot and its BPM (or "BPM unavailable"). */
    static juce::String getRowDetailText (const KeywiseMixShare::SnapshotTrack& track);

    void commitSharingEdits();
    void copyTracklist();
    void useAutomatic();
    void startPublish();
    void publishMix (const juce::String& email);
    void pollPublication();
    void unpublishMix();
    void viewMix();

    bool isBusy() const noexcept { return jobInFlight.has_value(); }
    bool isPublishedSnapshotCurrent() const;

    const KeywiseMixSharing& getSharing() const noexcept { return sharing; }
    const KeywiseMixShare::Snapshot& getSnapshot() const noexcept { return snapshot; }
    const juce::String& getSnapshotError() const noexcept { return snapshotError; }
    const juce::String& getNotice() const noexcept { return notice; }
    const juce::String& getPendingRequestId() const noexcept { return pendingRequestId; }
    int getSelectedRow() const noexcept { return selectedRow; }

    juce::TextEditor& getTitleField() noexcept { return titleField; }
    juce::TextEditor& getCreatorField() noexcept { return creatorField; }
    juce::TextEditor& getRecordingField() noexcept { return recordingField; }
    juce::TextEditor& getArtistField() noexcept { return artistField; }
    juce::TextEditor& getTrackTitleField() noexcept { return trackTitleField; }
    juce::TextEditor& getPreview() noexcept { return preview; }
    juce::Label& getPreviewHint() noexcept { return previewHint; }
    juce::ListBox& getTrackList() noexcept { return trackList; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::Button& getBackButton() noexcept { return backButton; }
    juce::Button& getUseAutomaticButton() noexcept { return useAutomaticButton; }
    juce::Button& getCopyButton() noexcept { return copyButton; }
    juce::Button& getPublishButton() noexcept { return publishButton; }
    juce::Button& getViewButton() noexcept { return viewButton; }
    juce::Button& getUnpublishButton() noexcept { return unpublishButton; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

private:
    struct CompletedJob
    {
        PublicationJob job;
        KeywiseMixPublication::Result result;
    };

    using Call = std::function<KeywiseMixPublication::Result()>;

    void loadTrackEditors();
    void storeEditorsInSharing();
    void rebuildPreview();
    bool hasValidSelectedSlot() const;
    void updateUseAutomaticButton();
    void configureField (PluginPlainTextEditor& field, int maximumLength);

    juce::String currentServiceUrl() const;
    /** Why no publish can reach a service (none named, or one the client refuses); empty when one can. */
    juce::String serviceProblem() const;
    bool isPendingForCurrentService() const;
    void updatePollTimer();
    void startPollTimer();
    bool isCurrentMix (const juce::String& mixId) const;
    PublicationJob makeJob (PublicationJobKind kind, const juce::String& contentHash) const;
    void askQuestion (const Question& question, std::function<void (int, const juce::String&)> onAnswer);

    void startWorker (const PublicationJob& job, Call call);
    static void runPublicationJob (KeywiseMixSharePage* page, PublicationJob job, Call call);
    void joinPublicationThread();
    void applyCompletedJob (CompletedJob completed);
    void applyPublicationResult (const PublicationJob& job, const KeywiseMixPublication::Result& result, bool pending);
    void revertLostPending (const PublicationJob& job);
    void clearPublication (const juce::String& mixId);
    void setPublication (const juce::String& mixId, const KeywiseMixPublicationState& state);
    void refreshPublicationStatus();

    Host& host;
    PluginLookAndFeelManager& manager;
    KeywiseMixSharing sharing;
    KeywiseMixShare::Snapshot snapshot;
    juce::String snapshotError;
    juce::String snapshotHash;
    juce::String shownMixId;
    juce::Font sectionFont, smallFont;
    int selectedRow = -1;
    bool updating = false;
    bool closing = false; // set by the destructor: results are stored, the page is left alone

    PublicationSettings settings;
    QuestionPresenter questionPresenter;
    std::optional<PublicationJob> jobInFlight;
    std::mutex lock; // guards completedJob
    std::optional<CompletedJob> completedJob;
    std::thread publicationThread;
    juce::String pendingRequestId, pendingRequestHash;
    juce::String lastEmailAddress;
    juce::String notice;

    KeywiseTextButton backButton { "BACK TO MIX", KeywiseTextButton::subpageBack };
    juce::Label titleLabel;
    KeywiseTooltipLabel subtitleLabel;
    juce::Label mixTitleLabel, creatorLabel, recordingLabel;
    PluginPlainTextEditor titleField, creatorField, recordingField;
    juce::Label tracksHeading;
    KeywiseTooltipLabel tracksHint;
    juce::ListBox trackList { "Share track metadata", this };
    juce::Label artistLabel, trackTitleLabel;
    PluginPlainTextEditor artistField, trackTitleField;
    KeywiseTextButton useAutomaticButton { "Use Automatic" };
    juce::Label previewHeading;
    KeywiseTooltipLabel previewHint;
    PluginPlainTextEditor preview;
    KeywiseTextButton copyButton { "Copy Tracklist" };
    KeywiseTooltipLabel statusLabel;
    KeywiseTextButton publishButton { "Publish Mix" };
    KeywiseTextButton viewButton { "View Mix" };
    KeywiseTextButton unpublishButton { "Unpublish" };
    juce::Rectangle<int> leftCard, rightCard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseMixSharePage)
};
