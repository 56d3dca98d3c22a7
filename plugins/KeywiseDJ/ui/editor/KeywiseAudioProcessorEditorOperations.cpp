// Long Library operations as the editor starts and finishes them: one at a time on the Library
// coordinator's operation thread, refused in a plug-in, with the completion's status texts,
// reloads and in-place updates. The questions go through the editor's asker.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywisePathKeys.h"
#include "KeywiseScreenAsker.h"
#include "KeywiseStarRating.h"

namespace
{
using Kind = KeywiseLibraryCoordinator::OperationKind;

// The leading space is part of the word, so callers join it straight to the number: 1 gives "1
// track", 0 and 2 give "0 tracks" and "2 tracks".
juce::String trackWord (int count)
{
    return count == 1 ? " track" : " tracks";
}

juce::String quoted (const juce::String& text)
{
    // The quotes are added as they are; a quote inside the text is not escaped, so the result is
    // for display only.
    return "\"" + text + "\"";
}

// Requests that would change nothing.
bool changesNothing (const KeywiseLibraryCoordinator::OperationRequest& request)
{
    // Kinds without a case here go on to the coordinator however little they carry. A new kind
    // that works on a list needs its own case, or an empty request of it would be started like a
    // full one.
    switch (request.kind)
    {
        case Kind::removeTracks:
        case Kind::assignGroup: return request.trackPaths.isEmpty();
        case Kind::setRatings: return request.trackReferences.isEmpty();
        case Kind::setBpmOverrides: return request.bpmCorrections.empty();
        case Kind::removeSharedCollection: return request.collectionId.isEmpty();
        case Kind::importMixLink: return request.mixLink.trim().isEmpty();
        default: return false;
    }
}
} // namespace

// Builds the screen asker on first use, so an asker handed to setAsker before any question means
// the default is never made. The reference is to an object the editor owns and setAsker replaces,
// so fetch it for each question rather than keeping it.
KeywiseEditorAsker& KeywiseAudioProcessorEditor::getAsker()
{
    if (asker == nullptr)
        asker = std::make_unique<KeywiseScreenAsker> (lookAndFeelManager, *this);

    return *asker;
}

// Takes ownership and destroys the asker held before. Passing null is allowed: the next getAsker
// then builds the screen asker again.
void KeywiseAudioProcessorEditor::setAsker (std::unique_ptr<KeywiseEditorAsker> askerToUse)
{
    asker = std::move (askerToUse);
}

juce::String KeywiseAudioProcessorEditor::operationTitle (int32_t kind)
{
    return Kind::getTitle (kind);
}

// The request builders below all end here. The checks run in order: no local Library or no
// coordinator is refused with a status text, a request with nothing to do is dropped silently, and
// the coordinator may still turn the rest down. The buttons change only after it has accepted, so
// a refused request leaves them as they were.
void KeywiseAudioProcessorEditor::startLibraryOperation (KeywiseLibraryCoordinator::OperationRequest request)
{
    if (! isLibraryManagedLocally() || operationCoordinator == nullptr)
    {
        showStatus ("Open the Velqo Keywise DJ application to manage the Library");
        return;
    }

    if (changesNothing (request))
        return;

    // Copied out first because the request is moved into the coordinator, and the title is needed
    // after that.
    const auto kind = request.kind;

    if (! operationCoordinator->requestOperation (std::move (request)))
    {
        showStatus ("Another library operation is already running");
        return;
    }

    // "Remove" stays off while the operation is queued or running.
    libraryButton.setEnabled (false);
    refreshLibraryActions();
    setCancelVisible (true);
    cancelButton.setEnabled (true);
    showStatus (operationTitle (kind) + "...");
}

// Fills only the fields shared by the track list kinds. A kind that has no use for the file or the
// group gets them empty, as removeTracks does.
void KeywiseAudioProcessorEditor::startTrackListOperation (int32_t kind, const juce::String& file, const juce::StringArray& paths,
                                                           const juce::String& groupId)
{
    KeywiseLibraryCoordinator::OperationRequest request;
    request.kind = kind;
    request.metadataFile = file;
    request.trackPaths = paths;
    request.groupId = groupId;
    startLibraryOperation (std::move (request));
}

void KeywiseAudioProcessorEditor::startCollectionOperation (int32_t kind, const juce::String& collectionFile, const juce::String& collectionName,
                                                            const juce::String& collectionId, const juce::StringArray& groupFilterIds)
{
    KeywiseLibraryCoordinator::OperationRequest request;
    request.kind = kind;
    request.collectionFile = collectionFile;
    request.collectionName = collectionName;
    request.collectionId = collectionId;
    request.collectionGroupFilters = groupFilterIds;
    // Read when the request is made, so the operation runs with the key profile active at the
    // moment the user asked for it.
    request.keyProfile = getActiveMixSettings().keyProfile;
    startLibraryOperation (std::move (request));
}

// A rating of 0 clears the personal rating. Nothing on screen changes here; the rows are updated
// by applyRatingsInPlace once the operation has succeeded.
void KeywiseAudioProcessorEditor::updatePersonalRatings (const juce::StringArray& references, int rating)
{
    KeywiseLibraryCoordinator::OperationRequest request;
    request.kind = Kind::setRatings;
    request.trackReferences = references;
    request.rating = rating;
    startLibraryOperation (std::move (request));
}

// The label does not choose any tracks; it is the wording for the status text that reports the
// result.
void KeywiseAudioProcessorEditor::updateCorrectedBpms (std::vector<KeywiseLibrary::BpmOverride> entries, const juce::String& label)
{
    KeywiseLibraryCoordinator::OperationRequest request;
    request.kind = Kind::setBpmOverrides;
    request.bpmCorrections = std::move (entries);
    request.label = label;
    startLibraryOperation (std::move (request));
}

// Starts at once without asking. A caller that needs the user's consent has to get it first, as
// askToRemoveUnavailable does.
void KeywiseAudioProcessorEditor::removeTracks (const juce::StringArray& paths)
{
    startTrackListOperation (Kind::removeTracks, {}, paths, {});
}

// Saving and ranking start immediately, while removing a gem waits for the user's confirmation.
// Both ways run the same lambda, so the request is built in one place.
void KeywiseAudioProcessorEditor::requestGemOperation (int32_t kind, KeywiseLibrary::SavedGem gem, int rank)
{
    // Holds a SafePointer rather than this, because the answer to the question can come after the
    // editor has been closed; the operation is then not started.
    auto start = [safe = juce::Component::SafePointer<KeywiseAudioProcessorEditor> (this), kind, rank] (KeywiseLibrary::SavedGem gemToUse) {
        if (safe == nullptr)
            return;

        KeywiseLibraryCoordinator::OperationRequest request;
        request.kind = kind;
        request.savedGem = std::move (gemToUse);
        request.gemRank = rank;
        safe->startLibraryOperation (std::move (request));
    };

    if (kind != Kind::removeGem)
    {
        start (std::move (gem));
        return;
    }

    // The gem is captured by copy, since the parameter is gone when the answer comes later. The
    // escaped bytes go through CharPointer_UTF8 because juce::String expects plain ASCII from an
    // ordinary char pointer.
    getAsker().confirm (juce::MessageBoxIconType::QuestionIcon, "Remove saved gem?",
                        gem.sourceFileName + "\n" + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 ")) + gem.destinationFileName,
                        "Remove", [start, gem] { start (gem); });
}

//==============================================================================
void KeywiseAudioProcessorEditor::takeFinishedLibraryOperation()
{
    // Takes at most one result for each call and does nothing when none is waiting, so it can be
    // called repeatedly.
    if (operationCoordinator == nullptr)
        return;

    if (auto result = operationCoordinator->takeCompletedOperation())
    {
        finishLibraryOperation (std::move (*result));

        // Asked again after the result is handled, because handling it can start the next
        // operation: an availability check whose question is answered at once begins a removal.
        // Hiding the button unconditionally would leave that new run without a way to cancel it.
        if (! operationCoordinator->getOperationStatus().inProgress)
            setCancelVisible (false);
    }
}

// The order matters. The actions are enabled first, so that an operation started further down can
// disable them again. Removed tracks are dealt with next, then a cancelled or failed run reports
// and returns, and only a successful one reaches the switch.
void KeywiseAudioProcessorEditor::finishLibraryOperation (KeywiseLibraryCoordinator::OperationResult result)
{
    // Many operations reload nothing (exports, ratings, ranks, cancelled or failed runs), so the
    // actions are brought back here rather than by the next view.
    libraryButton.setEnabled (true);
    refreshLibraryActions();

    // Stands before the cancelled and error returns because a removal stopped halfway has still
    // removed the tracks in its paths. Stopped after 3 of 10, it drops those 3 from the player,
    // reloads, and then reports "Removal stopped after 3 tracks".
    if (result.kind == Kind::removeTracks && ! result.paths.isEmpty())
    {
        // The player must never go on with a file that left the Library. Paths meet by path key.
        auto& player = keywiseProcessor.getTrackPlayer();
        const auto removed = makePathKeySet (result.paths);

        if (player.hasReaderSource() && containsPathKey (removed, player.getLoadedPath()))
        {
            player.unload();
            refreshStatusLine();
        }

        // A load still on its way for a removed file would bring it back.
        if (auditionLoader->isLoading() && containsPathKey (removed, auditionLoader->getLoadingPath()))
        {
            cancelAuditionLoad();
            refreshPlaybackControls();
        }

        reloadAfterLibraryOperation();
    }

    const auto title = operationTitle (result.kind);
    const auto n = result.count;

    // Tested before the error, so a run that has both is reported as canceled.
    if (result.cancelled)
    {
        showStatus (result.kind == Kind::removeTracks && n > 0 ? "Removal stopped after " + juce::String (n) + trackWord (n)
                                                               : title + " canceled");
        return;
    }

    if (result.error.isNotEmpty())
    {
        showStatus (title + " failed: " + result.error);
        return;
    }

    const auto& collection = result.collection;

    switch (result.kind)
    {
        case Kind::importMixLink:
            // Set before the filters are refreshed, so the refresh and the reload already work
            // with the imported collection as the chosen group.
            groupFilter = "kwx-shared-collection:" + collection.id;

            if (refreshGroupFilters())
            {
                reloadAfterLibraryOperation();
                showStatus ("Imported collection " + quoted (collection.name) + " from Mix link with "
                            + juce::String (collection.trackCount) + trackWord (collection.trackCount));
            }
            break;

        case Kind::importCollection:
            // Unlike the Mix link import, this one goes back to no group filter.
            groupFilter.clear();
            refreshGroupFilters();
            reloadAfterLibraryOperation();
            showStatus ("Imported shared collection " + quoted (collection.name) + " with " + juce::String (collection.trackCount)
                        + trackWord (collection.trackCount));
            break;

        case Kind::exportCollection:
            showStatus ("Exported collection " + quoted (collection.name) + " with " + juce::String (collection.trackCount)
                        + trackWord (collection.trackCount));
            break;

        case Kind::removeSharedCollection:
            refreshGroupFilters();
            reloadAfterLibraryOperation();
            showStatus ("Removed shared collection " + quoted (collection.name));
            break;

        case Kind::importMetadata:
            refreshGroupFilters();
            reloadAfterLibraryOperation();
            showStatus ("Imported " + juce::String (n) + (n == 1 ? " metadata record" : " metadata records"));
            break;

        case Kind::exportMetadata:
            showStatus ("Exported " + juce::String (n) + (n == 1 ? " metadata record" : " metadata records"));
            break;

        // The check itself removes nothing. Unavailable files lead to a question, and a yes starts
        // a separate removeTracks operation whose result comes back through this method.
        case Kind::checkAvailability:
            if (result.paths.isEmpty())
                showStatus ("No unavailable files in the library");
            else
                askToRemoveUnavailable (result.paths);
            break;

        // Only the text is left to do; the player and the reload were handled above, before the
        // switch.
        case Kind::removeTracks:
            showStatus ("Removed " + juce::String (n) + trackWord (n) + " from the library");
            break;

        case Kind::assignGroup:
            refreshGroupFilters();
            reloadAfterLibraryOperation();
            showStatus ("Moved " + juce::String (n) + trackWord (n) + " to the selected group");
            break;

        // Ratings are written into the loaded rows instead of reloading the Library.
        case Kind::setRatings:
            applyRatingsInPlace (result.trackReferences, result.rating);
            showStatus (result.rating == 0 ? "Cleared the personal rating from " + juce::String (n) + trackWord (n)
                                           : "Rated " + juce::String (n) + (n == 1 ? " track " : " tracks ") + formatStarRating (result.rating));
            break;

        case Kind::setBpmOverrides:
            reloadAfterLibraryOperation();

            // One track with a common value gives its new BPM, or "Restored" when that value is 0,
            // which means the correction was taken off. Several tracks, or values that differ, get
            // the general text.
            if (result.uniformBpm.has_value() && n == 1 && *result.uniformBpm != 0.0)
                showStatus ("Corrected " + result.label + " to " + formatBpm (*result.uniformBpm) + " BPM");
            else if (result.uniformBpm.has_value() && n == 1)
                showStatus ("Restored the detected BPM for " + result.label);
            else
                showStatus ("Updated BPMs for " + result.label);
            break;

        case Kind::saveGem:
            reloadAfterLibraryOperation();
            showStatus ("Saved gem: " + result.savedGem.sourceFileName + " " + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 "))
                        + result.savedGem.destinationFileName);
            break;

        case Kind::setGemRank:
            // The saved pair's rank is written in place by the pages that show it.
            gemsPage.applyGemRank (result.savedGem.sourcePath, result.savedGem.destinationPath, result.savedGem.rank);
            mixPage->applyGemRank (result.savedGem, result.savedGem.rank);
            // Zero and negative ranks both read as unranked.
            showStatus (result.savedGem.rank <= 0 ? juce::String ("Marked gem as unranked")
                                                  : "Set gem rank to " + juce::String (result.savedGem.rank));
            break;

        case Kind::removeGem:
            reloadAfterLibraryOperation();
            showStatus ("Removed saved gem");
            break;

        case Kind::clearGems:
            reloadAfterLibraryOperation();
            showStatus ("Cleared " + juce::String (n) + (n == 1 ? " saved Gem" : " saved Gems"));
            break;

        default:
            break;
    }
}

void KeywiseAudioProcessorEditor::reloadAfterLibraryOperation()
{
    // The operation raised the scan queue's revision before its result came, so this reload reads
    // that change and every one before it. Taking the revision as seen here (told to plug-ins
    // first, as the timer would) keeps the timer from reloading for it a second time; a change
    // made after this point raises the revision again and the timer reloads for that.
    if (scanStatusSource != nullptr)
    {
        // If the last revision seen was 7 and the source now says 9, 9 is stored and plug-ins are
        // told once. If it still says 7, nothing is told.
        if (const auto revision = scanStatusSource().revision; revision != lastScanRevision)
        {
            lastScanRevision = revision;
            broadcastLibraryChanged();
        }
    }

    // Runs whether or not the revision moved, and also when there is no scan status source.
    reloadLibrary (true, true);
}

// The list the check found is carried into the answer and removed as it stands; availability is
// not tested again after the question. The SafePointer covers an editor closed while the question
// is open.
void KeywiseAudioProcessorEditor::askToRemoveUnavailable (const juce::StringArray& paths)
{
    const auto count = paths.size();
    getAsker().confirm (juce::MessageBoxIconType::WarningIcon, "Remove unavailable files?",
                        "Remove " + juce::String (count) + (count == 1 ? " unavailable track" : " unavailable tracks")
                            + " from Keywise DJ?\n\nThis can include files on disconnected, locked, or sleeping storage. "
                              "Confirm that storage is available before removing them. Audio files will not be deleted.",
                        "Remove", [safe = juce::Component::SafePointer<KeywiseAudioProcessorEditor> (this), paths] {
                            if (safe != nullptr)
                                safe->removeTracks (paths);
                        });
}

void KeywiseAudioProcessorEditor::applyRatingsInPlace (const juce::StringArray& references, int rating)
{
    // The Mix page rates its own copy, which it leaves alone while a generation reads it.
    const auto keys = makePathKeySet (references);
    // Done before and apart from the editor's own rows, so the Mix page gets the rating even when
    // none of the tracks is in the current view.
    mixPage->applyTrackRating (keys, rating);

    // The staging is handed the list only after the ratings are in it, and both it and the table
    // are left alone when the call reports false.
    if (setRatingForPathKeys (viewTracks, keys, rating))
    {
        trackStaging->setLibraryTrackList (viewTracks);
        libraryTable.repaint();
    }
}
