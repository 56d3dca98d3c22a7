// The share page on a recording Mix page, without a display: the fields and track corrections,
// the preview, and the publication workflow against the scripted local server (publish with an
// e-mail address, poll until live, update, unpublish, refused credentials, lost requests, results
// for a Mix no longer shown and for a page that was closed), and View Mix through a stand-in opener.

#include "KeywiseMixSharePage.h"

#include "KeywiseHttpTestServer.h"
#include "KeywiseScopedWorkingDirectory.h"
#include "KeywiseShareTestHost.h"
#include "KeywiseStubOpener.h"
#include "KeywiseTestFolder.h"
#include "LookAndFeelReferenceCases.h"
#include "PluginJson.h"

#include "KeywiseFreshChildProcess.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const juce::String credential ("AAAAAAAAAAAAAAAAAAAA.BBBBBBBBBBBBBBBBBBBB");
const juce::String publicationId ("published_friday_0123456789");
// Built from publicationId, which must stay declared above it: objects in one source file are
// initialised in the order they are declared.
const juce::String canonicalUrl ("https://mixes.example.com/mix?id=" + publicationId);

// Makes a service reply for one state. Its content hash is 64 times the letter a, which matches no
// snapshot here, so a test can tell whether the page keeps the hash it computed or takes over the
// one in the reply.
std::string answer (const juce::String& status, bool withCredential = false)
{
    return ("{\"status\": \"" + status + "\", \"publicationId\": \"" + publicationId + "\", \"canonicalUrl\": \"" + canonicalUrl
            + "\", \"contentHash\": \"" + juce::String::repeatedString ("a", 64) + "\""
            + (withCredential ? ", \"credential\": \"" + credential + "\"" : juce::String()) + "}")
        .toStdString();
}

// The length is passed along with the data, so the body does not need a terminating zero.
juce::var bodyOf (const KeywiseHttpTestServer::Request& request)
{
    juce::var parsed;
    PluginJson::parse (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()), parsed);
    return parsed;
}

// Without a Secret Service the credential store keeps this run's credentials in memory.
struct NoSecretService
{
    // The old value is read before it is overwritten. The tests must not reach the desktop's real
    // credential store, so the address names a socket that does not exist.
    NoSecretService() : previous (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}))
    {
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/keywise-no-bus", 1);
    }

    ~NoSecretService()
    {
        // An empty old value is treated like an unset one, and the variable is removed again.
        if (previous.isNotEmpty())
            ::setenv ("DBUS_SESSION_BUS_ADDRESS", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    }

    const juce::String previous;
};

// The fixture is itself the host the page talks to. The page reads its document from here, and
// what it commits, reports and publishes lands in members such as undoNames, statuses and
// publications, where the tests look.
struct SharePageFixture : testing::Test, KeywiseShareTestHost
{
    // The base class is constructed before the members, so it gets a reference to a manager that
    // does not exist yet and may do no more than keep it. The server is running by the time the
    // body asks for its address.
    SharePageFixture() : KeywiseShareTestHost (ownManager) { serviceUrl = server.getBaseUrl(); }

    ~SharePageFixture() override
    {
        // The page goes first: it uses this host, and closing it in the middle of a call still
        // stores the result, which can include a credential. Clearing the credential before that
        // could leave one behind for the next test.
        page.reset();
        KeywiseMixPublication::saveCredential (serviceUrl, {});
    }

    // Tests that count requests after a "pending" answer give a long poll period, so that a
    // poll cannot slip in before they count on a loaded machine.
    static constexpr int noPollWithinTestMs = 600000;

    KeywiseMixSharePage& makePage (int pollPeriodMs = 40)
    {
        page = std::make_unique<KeywiseMixSharePage> (*this);
        // The address is fetched through a function each time it is needed, so a test can change
        // serviceUrl after the page was made and the next publish uses the new one.
        page->setPublicationSettings ({ [this] { return serviceUrl; }, pollPeriodMs });
        // Questions are collected and not shown, and the page goes on without an answer until a
        // test calls answerQuestion.
        page->setQuestionPresenter ([this] (const KeywiseMixSharePage::Question& question, std::function<void (int, const juce::String&)> reply) {
            questions.push_back (question);
            replies.push_back (std::move (reply));
        });
        page->setSize (1100, 720);
        page->setVisible (true);
        // Comes last, so the first state the page shows already takes the service address set
        // above into account.
        page->refreshFromMix();
        return *page;
    }

    // Answers the latest question. Button 1 is the first button of the dialog and 0 the cancelling
    // one.
    void answerQuestion (int button, const juce::String& text = {})
    {
        ASSERT_FALSE (replies.empty());
        auto reply = std::move (replies.back());
        // Cleared before the reply runs, because the reply may ask a new question at once;
        // clearing afterwards would throw that question's reply away.
        replies.clear();
        reply (button, text);
    }

    static void type (juce::TextEditor& field, const juce::String& text)
    {
        // The editor reports its change through a posted message, so the page learns of the text
        // only once the messages are dispatched.
        field.setText (text, true);
        dispatchPendingMessages();
    }

    bool waitUntilIdle()
    {
        // The result of a call arrives as a message, so waiting has to keep dispatching. The limit
        // turns a call that never ends into a failed assertion.
        return dispatchMessagesUntil ([this] { return ! page->isBusy(); }, keywiseWaitLimitMs);
    }

    // A Mix live on the server with the given hash, as a confirmed publication leaves it.
    void publishedState (const juce::String& contentHash)
    {
        // Writes straight into the document without telling the page, so a page that is already
        // open needs refreshFromMix afterwards. The service address is stored in its canonical
        // form.
        auto& state = document.sharing.publication;
        state.id = publicationId;
        state.url = canonicalUrl;
        state.serviceUrl = KeywiseMixPublication::canonicalServiceUrl (serviceUrl);
        state.contentHash = contentHash;
    }

    // The hash of the snapshot the page builds now, so that a state can be made current.
    juce::String currentHash() { return shareSnapshotContentHash (buildShareSnapshot (document.sharing).snapshot); }

    // Requests are numbered from 0 in the order the server received them; the caller has to know
    // that the request has arrived.
    juce::String authorizationOf (size_t request) const { return server.getRequests()[request].headers["authorization"]; }

    // Has to stay the first member: the components and messages below need JUCE to be running when
    // they are made and until they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
    NoSecretService noSecretService;
    PluginLookAndFeelManager ownManager;
    KeywiseHttpTestServer server;
    juce::String serviceUrl;
    std::unique_ptr<KeywiseMixSharePage> page;
    std::vector<KeywiseMixSharePage::Question> questions;
    std::vector<std::function<void (int, const juce::String&)>> replies;
};
} // namespace

namespace sharepagesuite
{
using KeywiseMixSharePage = SharePageFixture;

TEST_F (KeywiseMixSharePage, FieldEditsFollowTheTagsAndCommitAsOneStep)
{
    addThreeTracks();
    auto& p = makePage();
    EXPECT_EQ (p.getTitleField().getText(), "Friday Warm-Up");
    EXPECT_EQ (p.getArtistField().getText(), "Aurora Lane");
    EXPECT_EQ (p.getSelectedRow(), 0);

    // A title equal to the Mix name is stored empty, so the public title follows the name.
    type (p.getTitleField(), " Friday Warm-Up ");
    EXPECT_EQ (p.getSharing().title, "");
    type (p.getTitleField(), "Friday Warm-Up Live");
    EXPECT_TRUE (p.getPreview().getText().startsWith ("Friday Warm-Up Live"));
    EXPECT_TRUE (undoNames.isEmpty()) << "typing alone changes no Mix";

    // The tags' artist is no override; a title correction alone keeps the automatic artist.
    type (p.getArtistField(), "Aurora Lane");
    type (p.getTrackTitleField(), "Night Signal (Edit)");
    // Corrections are stored under the track's path, not its row. The path is copied, since the
    // document is replaced or changed by later commits.
    const auto firstPath = document.slots[0].path;
    ASSERT_NE (p.getSharing().findTrackDisplayOverride (firstPath), nullptr);
    // An empty artist means that the automatic one stays in use; just the field that differs from
    // the tags is stored.
    EXPECT_EQ (p.getSharing().findTrackDisplayOverride (firstPath)->artist, "");
    EXPECT_EQ (p.getSharing().findTrackDisplayOverride (firstPath)->title, "Night Signal (Edit)");

    // Another row keeps the edit in the page; the next commit stores everything as one step.
    p.getTrackList().selectRow (1);
    EXPECT_EQ (p.getArtistField().getText(), "Mira Voss");
    // This row has no correction to drop. The button is enabled again further down, when the
    // corrected first row is selected.
    EXPECT_FALSE (p.getUseAutomaticButton().isEnabled());
    EXPECT_TRUE (undoNames.isEmpty());
    // The callback is called directly, since without a display no field really gains or loses the
    // focus.
    p.getArtistField().onFocusLost();
    // The title edit and the track correction, made on different fields and rows, become a single
    // undo step.
    EXPECT_EQ (undoNames, juce::StringArray ({ "Edit Mix Sharing Details" }));
    EXPECT_EQ (document.sharing.title, "Friday Warm-Up Live");
    ASSERT_NE (document.sharing.findTrackDisplayOverride (firstPath), nullptr);
    p.getTitleField().onReturnKey();
    EXPECT_EQ (undoNames.size(), 1) << "an unchanged commit makes no step";

    // The Mix page's refresh keeps the selected row; Use Automatic drops the correction.
    p.refreshFromMix();
    EXPECT_EQ (p.getSelectedRow(), 1);
    p.getTrackList().selectRow (0);
    EXPECT_EQ (p.getTrackTitleField().getText(), "Night Signal (Edit)");
    ASSERT_TRUE (p.getUseAutomaticButton().isEnabled());
    p.getUseAutomaticButton().triggerClick();
    dispatchPendingMessages();
    // Dropping the correction is committed at once, without waiting for a field to lose focus, and
    // makes the second undo step.
    EXPECT_EQ (document.sharing.findTrackDisplayOverride (firstPath), nullptr);
    EXPECT_EQ (p.getTrackTitleField().getText(), "Night Signal");
    EXPECT_EQ (statuses.joinIntoString ("|"), "Restored automatic track metadata from tags and filename parsing");
    EXPECT_EQ (undoNames.size(), 2);

    p.getBackButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (closeRequests, 1);
}

TEST_F (KeywiseMixSharePage, ABuildWithoutAProductPageSharesNoAddressOfItsOwn)
{
    // The default build names no product page, and none is made up; a build that names one ends
    // with it.
    const auto product = productPageUrl();
    ASSERT_FALSE (product.contains ("example.com")) << product;

    addThreeTracks();
    auto& p = makePage();
    const auto text = p.getPreview().getText();

    // Both kinds of build are accepted. With a product page the text must end with its address,
    // and the checks after this block do not apply.
    if (product.isNotEmpty())
    {
        EXPECT_TRUE (text.endsWith ("\n03. The Quiet Hours - Lantern\n\nKeywise DJ:\n" + product + "\n")) << text;
        EXPECT_EQ (p.getPreviewHint().getText(), "Includes the Mix title, creator, tracklist, and link.");
        return;
    }

    // The words above the preview say what it holds.
    EXPECT_EQ (p.getPreviewHint().getText(), "Includes the Mix title, creator, and tracklist.");

    // What the DJ reads, copies and exports ends with the last track.
    EXPECT_TRUE (text.endsWith ("\n03. The Quiet Hours - Lantern\n")) << text;
    EXPECT_FALSE (text.contains ("Keywise DJ:") || text.contains ("http")) << text;

    KeywiseTestFolder folder ("keywise-share-no-product-page");
    const auto file = folder.folder.getChildFile ("friday.kwxshare");
    // The export writes the same tracklist text to a sibling file with the ending .txt, so
    // friday.kwxshare brings friday.txt with it.
    ASSERT_EQ (KeywiseMixShare::exportFiles (p.getSnapshot(), file), "");
    EXPECT_EQ (file.getSiblingFile ("friday.txt").loadFileAsString(), text);
    EXPECT_FALSE (file.loadFileAsString().contains ("http")) << file.loadFileAsString();
}

TEST_F (KeywiseMixSharePage, AnEmptyMixDisablesTheTrackControlsAndRowsSayWhatIsMissing)
{
    auto& p = makePage();
    // With no tracks there is no row to select, and the controls that act on a row have to cope
    // with -1.
    EXPECT_EQ (p.getSelectedRow(), -1);
    for (auto* field : { &p.getArtistField(), &p.getTrackTitleField() })
    {
        EXPECT_FALSE (field->isEnabled());
        EXPECT_EQ (field->getText(), "");
    }
    EXPECT_FALSE (p.getUseAutomaticButton().isEnabled());
    EXPECT_FALSE (p.getCopyButton().isEnabled());
    EXPECT_FALSE (p.getPublishButton().isEnabled());
    // The preview area shows the reason why there is no snapshot, instead of staying blank.
    EXPECT_EQ (p.getPreview().getText(), p.getSnapshotError());
    EXPECT_NE (p.getSnapshotError(), "");
    // Called past the disabled button: without a selected row it has to do nothing, not even
    // report a status.
    p.useAutomatic();
    EXPECT_TRUE (statuses.isEmpty());

    KeywiseMixShare::SnapshotTrack track;
    track.key = "A minor";
    // Inside this namespace the plain name means the fixture, so the page class needs the leading
    // colons. A track without a tempo gets words in its place, and 123.45 is shown with one
    // decimal as 123.5.
    EXPECT_EQ (::KeywiseMixSharePage::getRowDetailText (track), juce::String::fromUTF8 ("A minor \xc2\xb7 BPM unavailable"));
    track.bpm = 123.45;
    EXPECT_EQ (::KeywiseMixSharePage::getRowDetailText (track), juce::String::fromUTF8 ("A minor \xc2\xb7 123.5 BPM"));
}

TEST_F (KeywiseMixSharePage, PublishingAsksForAnAddressWaitsForConfirmationAndGoesLive)
{
    addThreeTracks();
    // The replies are used in this order: the first answers the publish, the other two answer the
    // polls of the reopened page. The first is held back, so the busy state can be checked while
    // the call runs.
    server.addReply ({ 200, answer ("pending", true), 300 });
    server.addReply ({ 200, answer ("pending") });
    server.addReply ({ 200, answer ("published") });
    // This page must not poll, or it would use up the replies meant for the reopened page and
    // upset the request count.
    auto& p = makePage (noPollWithinTestMs);
    EXPECT_EQ (p.getStatusLabel().getText(), "Not published");

    p.getPublishButton().triggerClick();
    dispatchPendingMessages();
    ASSERT_EQ (questions.size(), 1u);
    // Refers into the questions list, so it is valid until the next question is added; it is not
    // used after the second startPublish.
    const auto& asked = questions[0];
    EXPECT_EQ (asked.alert.title, "Publish Mix");
    EXPECT_EQ (asked.alert.icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (asked.alert.firstButton + "|" + asked.alert.secondButton, "Email Share Link|Cancel");
    EXPECT_EQ (asked.fieldName + "|" + asked.fieldLabel + "|" + juce::String (asked.fieldLimit), "email|Email|254");

    // Spaces alone count as no address: the user is told so and nothing is sent. The address given
    // next is sent without its outer spaces.
    answerQuestion (1, "   ");
    EXPECT_EQ (statuses.joinIntoString ("|"), "Enter an email address before publishing");
    EXPECT_TRUE (server.getRequests().empty());

    p.startPublish();
    answerQuestion (1, " dj@example.com ");
    EXPECT_TRUE (p.isBusy());
    EXPECT_EQ (p.getStatusLabel().getText(), "Publishing the Mix...");
    EXPECT_FALSE (p.getPublishButton().isEnabled());
    // The count of one request below shows that this second call was ignored and not queued.
    p.publishMix ("second@example.com"); // dropped while the first runs
    ASSERT_TRUE (waitUntilIdle());

    ASSERT_EQ (server.getRequests().size(), 1u);
    EXPECT_EQ (bodyOf (server.getRequests()[0])["email"].toString(), "dj@example.com");
    EXPECT_EQ (statuses[statuses.size() - 1], "Sent the Mix review and publication link by email");
    // The first reply brought the credential, and the page stored it for this service. The polls
    // further down identify themselves with it.
    EXPECT_EQ (KeywiseMixPublication::loadCredential (serviceUrl), credential);
    EXPECT_TRUE (document.sharing.publication.pending);
    EXPECT_EQ (document.sharing.publication.contentHash, currentHash()) << "the hash the program computed";
    EXPECT_EQ (p.getPublishButton().getButtonText(), "Waiting for Email");
    EXPECT_FALSE (p.getPublishButton().isEnabled());
    EXPECT_EQ (p.getNotice(), "Check your email, review the Mix, then choose Publish and view Mix.");

    // The page opened again on the pending Mix shows the waiting state and polls by itself.
    page.reset();
    questions.clear();
    auto& reopened = makePage();
    EXPECT_EQ (reopened.getStatusLabel().getText(), "Waiting for email confirmation");
    // Three requests are the publish and two polls, the first still pending and the second
    // published. Waiting for idle as well makes sure that the last reply has been applied.
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return server.getRequests().size() >= 3 && ! page->isBusy(); }, keywiseWaitLimitMs));
    EXPECT_EQ (server.getRequests()[1].method, "GET");
    EXPECT_EQ (authorizationOf (1), "Bearer " + credential);
    EXPECT_EQ (statuses[statuses.size() - 1], "Email confirmed and Mix published");
    EXPECT_EQ (reopened.getStatusLabel().getText(), "Published");
    EXPECT_TRUE (reopened.getViewButton().isVisible());
    EXPECT_TRUE (reopened.getViewButton().isEnabled());
    EXPECT_TRUE (reopened.getPreview().getText().endsWith ("View this Mix:\n" + canonicalUrl + "\n"));
    EXPECT_EQ (reopened.getPreviewHint().getText(), "Includes the Mix title, creator, tracklist, and link.");
    // Polling ends with the confirmation; a timer left running would go on asking about a Mix that
    // is already live.
    EXPECT_FALSE (reopened.isTimerRunning());
}

TEST_F (KeywiseMixSharePage, WithoutAUsableServiceItSaysSoBeforeAskingForAnAddress)
{
    // The first address has nothing left once spaces and slashes are taken off, which counts as
    // not set up. The second is refused for plain http to a remote host, although the tests reach
    // their local server that way.
    const std::tuple<juce::String, juce::String, juce::String> cases[] {
        { " / ", "Publishing not set up",
          "Publishing is not set up in this build: it names no Mix publication service. Start Keywise DJ with "
          "--keywise-share-service-url=<address> to use one." },
        { "http://mixes.example.com", "Publishing unavailable", "The Mix publication service URL is invalid" },
    };

    addThreeTracks();

    for (const auto& [url, title, detail] : cases)
    {
        SCOPED_TRACE (url);
        // Set before the page is made, so the status, the tooltip and the disabled button can be
        // checked without any action.
        serviceUrl = url;
        statuses.clear();
        auto& p = makePage();
        EXPECT_EQ (p.getStatusLabel().getText(), title);
        EXPECT_EQ (p.getStatusLabel().getTooltip(), detail);
        EXPECT_FALSE (p.getPublishButton().isEnabled());
        EXPECT_EQ (p.getPublishButton().getTooltip(), detail);

        // Called past the disabled button to show that the service is checked first, before a
        // question is asked or a request sent.
        p.startPublish();
        EXPECT_TRUE (questions.empty()) << "the address was asked for";
        EXPECT_EQ (statuses.joinIntoString ("|"), detail);
        EXPECT_TRUE (server.getRequests().empty());
    }
}

TEST_F (KeywiseMixSharePage, AnEditIsAnUpdateUnderTheSameIdAndARetryKeepsItsRequestId)
{
    addThreeTracks();
    // The stored hash equals that of the current snapshot, so the page opens as up to date and
    // offers nothing to publish until the title changes.
    publishedState (currentHash());
    KeywiseMixPublication::saveCredential (serviceUrl, credential);
    // The first attempt fails on the server and the second succeeds, with no edit between them, so
    // both describe the same snapshot.
    server.addReply ({ 503, "{\"error\":\"Try again later\"}" });
    server.addReply ({ 200, answer ("published") });
    auto& p = makePage();
    EXPECT_EQ (p.getStatusLabel().getText(), "Published");
    EXPECT_FALSE (p.getPublishButton().isEnabled());

    type (p.getTitleField(), "Friday Warm-Up, Revised");
    // The page compares the snapshot with the edit still uncommitted in the field against the
    // published hash, so the state changes while typing.
    EXPECT_EQ (p.getStatusLabel().getText(), "Changes not published");
    EXPECT_EQ (p.getPublishButton().getButtonText(), "Update Mix");
    EXPECT_TRUE (p.getPublishButton().isEnabled());
    EXPECT_TRUE (p.getUnpublishButton().isVisible());

    p.startPublish();
    EXPECT_TRUE (questions.empty()) << "a stored credential needs no address";
    ASSERT_TRUE (waitUntilIdle());
    // The text comes from the error member of the reply and is shown both as the page's notice and
    // as a status.
    EXPECT_EQ (p.getNotice(), "Try again later");
    EXPECT_EQ (statuses[statuses.size() - 1], "Try again later");

    p.startPublish();
    ASSERT_TRUE (waitUntilIdle());
    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    // An update names the publication that is already live, so the shared link stays the same.
    EXPECT_EQ (bodyOf (requests[0])["publicationId"].toString(), publicationId);
    // The id is made for the snapshot and not for the attempt, so a repeat without an edit is
    // recognisable as the same request.
    EXPECT_EQ (bodyOf (requests[1])["requestId"].toString(), bodyOf (requests[0])["requestId"].toString());
    EXPECT_EQ (requests[1].headers["authorization"], "Bearer " + credential);
    EXPECT_EQ (statuses[statuses.size() - 1], "Updated the published Mix");
    EXPECT_EQ (document.sharing.publication.contentHash, currentHash());

    // An edit that changes the snapshot makes the next publish a new request.
    type (p.getTitleField(), "Friday Warm-Up, Third");
    EXPECT_EQ (p.getPendingRequestId(), "");
}

TEST_F (KeywiseMixSharePage, ARefusedConnectionKeepsTheRequestIdForTheRepeat)
{
    addThreeTracks();
    auto& p = makePage (noPollWithinTestMs);
    // Changed after the page was made. Nothing is expected to listen on that port, so the
    // connection is refused before any request reaches a server.
    serviceUrl = "http://127.0.0.1:1";
    p.startPublish();
    answerQuestion (1, "dj@example.com");
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (p.getNotice(), "Could not connect to the Mix publication service");
    // Kept after the failure: without a reply the page cannot know that the request was handled,
    // so the repeat has to carry the same id.
    const auto firstId = p.getPendingRequestId();
    EXPECT_EQ (firstId.length(), 32);

    serviceUrl = server.getBaseUrl();
    server.addReply ({ 200, answer ("pending", true) });
    p.startPublish();
    answerQuestion (1, "dj@example.com");
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (server.getRequests().size(), 1u);
    EXPECT_EQ (bodyOf (server.getRequests()[0])["requestId"].toString(), firstId);
}

TEST_F (KeywiseMixSharePage, RefusedCredentialsAndLostRequestsGoBackToWhatIsLive)
{
    addThreeTracks();
    // A poll period long enough that a loaded machine does not poll before the pending state is read.
    auto& p = makePage (1000);

    // A refused credential on publish is removed and the address is asked for at once.
    KeywiseMixPublication::saveCredential (serviceUrl, credential);
    server.addReply ({ 401, "{\"error\":\"Sign in again\"}" });
    // No address is asked for at this point, because a credential is stored; the service then
    // refuses it.
    p.startPublish();
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (authorizationOf (0), "Bearer " + credential);
    EXPECT_EQ (KeywiseMixPublication::loadCredential (serviceUrl), "");
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].alert.title, "Publish Mix");
    // Cancels the question, which ends this attempt without a request and leaves the page free for
    // the second part.
    answerQuestion (0);

    // An update awaiting confirmation whose poll finds nothing: the live version stays published.
    const auto liveHash = currentHash();
    // Puts a live version into the document behind the open page's back, so refreshFromMix has to
    // follow before the edit builds on it.
    publishedState (liveHash);
    KeywiseMixPublication::saveCredential (serviceUrl, credential);
    p.refreshFromMix();
    type (p.getTitleField(), "Friday Warm-Up, Revised");
    // The update is accepted as pending, and the poll that follows finds nothing.
    server.addReply ({ 200, answer ("pending") });
    server.addReply ({ 404, "{\"error\":\"The pending Mix publication was not found\"}" });
    p.startPublish();
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_TRUE (document.sharing.publication.pending);
    // While an update waits, contentHash goes on naming the live version and pendingContentHash
    // holds the new one. That separation is what lets a lost update fall back.
    EXPECT_EQ (document.sharing.publication.contentHash, liveHash);
    EXPECT_EQ (document.sharing.publication.pendingContentHash, p.getSharing().publication.pendingContentHash);
    EXPECT_NE (document.sharing.publication.pendingContentHash, "");
    EXPECT_TRUE (p.isTimerRunning());
    // The refused publish, the update and the poll make three requests. Being idle as well means
    // that the 404 has been dealt with.
    ASSERT_TRUE (dispatchMessagesUntil ([this] { return server.getRequests().size() >= 3 && ! page->isBusy(); }, keywiseWaitLimitMs));
    // The pending part is dropped and the live hash and address stay. The credential goes too, so
    // the next publish asks for an address again.
    EXPECT_FALSE (document.sharing.publication.pending);
    EXPECT_EQ (document.sharing.publication.pendingContentHash, "");
    EXPECT_EQ (document.sharing.publication.contentHash, liveHash);
    EXPECT_EQ (document.sharing.publication.url, canonicalUrl);
    EXPECT_EQ (KeywiseMixPublication::loadCredential (serviceUrl), "");
    EXPECT_EQ (statuses[statuses.size() - 1], "The pending Mix publication was not found");
    EXPECT_FALSE (p.isTimerRunning());
}

TEST_F (KeywiseMixSharePage, UnpublishAsksNeedsACredentialAndAcceptsOnlyAWithdrawal)
{
    addThreeTracks();
    // Published, but with no credential stored, which is the state of a Mix opened where its
    // author has not confirmed an address.
    publishedState (currentHash());
    auto& p = makePage();
    ASSERT_TRUE (p.getUnpublishButton().isVisible());

    p.getUnpublishButton().triggerClick();
    dispatchPendingMessages();
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].alert.title, "Unpublish Mix");
    EXPECT_EQ (questions[0].alert.message, "Remove this public Mix page? The shared URL will stop working.");
    EXPECT_EQ (questions[0].alert.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (questions[0].alert.firstButton + "|" + questions[0].alert.secondButton, "Unpublish|Cancel");
    // Confirmed by the user, yet it ends without a request, since nothing is stored that could
    // prove the right to withdraw the page.
    answerQuestion (1);
    EXPECT_EQ (p.getStatusLabel().getText(), "Email verification is required again before this Mix can be unpublished.");
    EXPECT_TRUE (server.getRequests().empty());

    // A withdrawal answered as still live or pending is no withdrawal: the state stays.
    KeywiseMixPublication::saveCredential (serviceUrl, credential);
    // A copy taken before the attempts, so the whole publication state can be compared and not
    // just its id.
    const auto live = document.sharing.publication;
    // Both replies have the status 200 of a successful call. The page has to look at the state
    // they name, and it reports these as unsupported.
    for (const char* status : { "published", "pending" })
    {
        server.addReply ({ 200, answer (status) });
        p.unpublishMix();
        answerQuestion (1);
        ASSERT_TRUE (waitUntilIdle());
        EXPECT_EQ (document.sharing.publication, live) << status;
        EXPECT_EQ (statuses[statuses.size() - 1], "The Mix publication service returned an unsupported state") << status;
    }

    server.addReply ({ 200, answer ("unpublished") });
    p.unpublishMix();
    answerQuestion (1);
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (server.getRequests().back().method, "DELETE");
    EXPECT_TRUE (document.sharing.publication.isEmpty());
    EXPECT_EQ (statuses[statuses.size() - 1], "Unpublished the Mix page");
    EXPECT_FALSE (p.getUnpublishButton().isVisible());
    page.reset();
    // A new page reads its state from the document, so this shows that the withdrawal was stored
    // there and not just displayed.
    EXPECT_EQ (makePage().getStatusLabel().getText(), "Not published");
}

TEST_F (KeywiseMixSharePage, APublishAnsweredUnpublishedIsNotCountedAsPublished)
{
    addThreeTracks();
    KeywiseMixPublication::saveCredential (serviceUrl, credential);
    // A successful call whose state does not fit a publish: nothing is stored in the document, and
    // the host is not told of a publication.
    server.addReply ({ 200, answer ("unpublished") });
    auto& p = makePage();
    p.startPublish();
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_TRUE (document.sharing.publication.isEmpty());
    EXPECT_TRUE (publications.empty());
    EXPECT_EQ (p.getNotice(), "The Mix publication service returned an unsupported state");
    EXPECT_EQ (p.getPublishButton().getButtonText(), "Publish Mix");
}

TEST_F (KeywiseMixSharePage, AResultReachesItsOwnMixAlsoAfterASwitchOrAClose)
{
    addThreeTracks();
    auto& p = makePage();
    // Held back long enough for the other Mix to be opened while the call is still running.
    server.addReply ({ 200, answer ("pending", true), 400 });
    p.startPublish();
    answerQuestion (1, "dj@example.com");
    ASSERT_TRUE (p.isBusy());

    // Another Mix opens while the call runs.
    const auto first = document;
    // The id changes together with the document, as when the user opens another Mix; the refresh
    // then tells the page. The running call still belongs to the first Mix.
    activeMixId = "mix-saturday";
    document = KeywiseMixDocument();
    document.name = "Saturday";
    addTrack ("Other", "Song", "C ionian", 120.0);
    p.refreshFromMix();
    // The request id belonged to the first Mix's snapshot and must not be reused for this one.
    EXPECT_EQ (p.getPendingRequestId(), "");
    ASSERT_TRUE (waitUntilIdle());

    ASSERT_EQ (publications.size(), 1u);
    // The result is delivered under the id the publish was started for, while the document now
    // shown, its notice and its timer stay as they were.
    EXPECT_EQ (publications[0].first, "mix-friday");
    EXPECT_TRUE (publications[0].second.pending);
    EXPECT_TRUE (document.sharing.publication.isEmpty());
    EXPECT_TRUE (p.getSharing().publication.isEmpty());
    EXPECT_EQ (p.getNotice(), "");
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (p.getStatusLabel().getText(), "Not published");

    // The page is destroyed while the server is still answering: the result is stored all the same.
    KeywiseMixPublication::saveCredential (serviceUrl, {});
    server.addReply ({ 200, answer ("published", true), 400 });
    p.startPublish();
    answerQuestion (1, "dj@example.com");
    ASSERT_TRUE (p.isBusy());
    page.reset();
    // Checked without dispatching any messages: by the time the page is gone, its result has to be
    // stored already.
    ASSERT_EQ (publications.size(), 2u);
    EXPECT_EQ (publications[1].first, "mix-saturday");
    EXPECT_EQ (document.sharing.publication.id, publicationId);
    EXPECT_FALSE (document.sharing.publication.pending);
    EXPECT_EQ (KeywiseMixPublication::loadCredential (serviceUrl), credential);
}

TEST_F (KeywiseMixSharePage, ViewMixHandsTheOpenerExactlyTheLink)
{
    const KeywiseStubOpener opener ("keywise-share-view");
    // Declared after the opener, so the working directory is left again before the opener's folder
    // goes. A command run from the link would leave its file in this folder, where the last check
    // looks for it.
    const KeywiseScopedWorkingDirectory inFolder (opener.folder.folder);
    const auto& record = opener.record;

    addThreeTracks();
    // The second link holds shell syntax that would create a file named x if a shell expanded it.
    // It has to reach the opener as plain text, character for character.
    for (const juce::String url : { canonicalUrl, canonicalUrl + "$(touch${IFS}x)" })
    {
        // Removed on each pass, so the wait below cannot be satisfied by the record of the link
        // before.
        record.deleteFile();
        publishedState (currentHash());
        // Replaces the address set by publishedState, and does so before the page is made, which
        // reads it from the document.
        document.sharing.publication.url = url;
        auto& p = makePage();
        ASSERT_TRUE (p.getViewButton().isVisible());
        p.getViewButton().triggerClick();
        dispatchPendingMessages();
        ASSERT_TRUE (dispatchMessagesUntil ([&] { return record.existsAsFile(); }, keywiseWaitLimitMs)) << url;
        EXPECT_EQ (record.loadFileAsString(), "1\n" + url + "\n");
    }

    EXPECT_FALSE (opener.folder.folder.getChildFile ("x").exists());
}

//==============================================================================
namespace
{
// Runs in a child process with a display: the clipboard holds exactly the preview's text.
void copyTracklistOnDisplay()
{
    const DisplayChildProcess child (30);

    struct OnDisplay : SharePageFixture
    {
        // The test base class has a pure virtual body, so an empty one is needed to create the
        // fixture outside a TEST_F.
        void TestBody() override {}
    } fixture;

    fixture.addThreeTracks();
    auto& p = fixture.makePage();
    // Puts a known other text on the clipboard, so content left from before cannot pass for a
    // successful copy.
    juce::SystemClipboard::copyTextToClipboard ("something else");
    p.getCopyButton().triggerClick();
    dispatchPendingMessages();

    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    const auto withProductPage = productPageUrl().isNotEmpty();
    // The product line has to be present exactly when this build names a product page, in addition
    // to the text matching the preview.
    const bool same = copied.toStdString() == p.getPreview().getText().toStdString() && copied.contains ("Keywise DJ:") == withProductPage;
    const bool status = fixture.statuses.joinIntoString ("|")
                        == (withProductPage ? "Copied tracklist with the Keywise DJ link" : "Copied tracklist");
    // The exit code tells the parent what went wrong: 1 for the text, 2 for the status, 3 for
    // both. The process ends here without running destructors.
    std::_Exit ((same ? 0 : 1) + (status ? 0 : 2));
}
} // namespace

// Runs in a child process with a display: the themed e-mail dialog, answered by typing an address
// and pressing Return as the user does, sends the publish. Exits 0 when it did; 90 with no dialog.
void answerEmailDialogOnDisplay()
{
    const DisplayChildProcess child (30);

    struct OnDisplay : SharePageFixture
    {
        void TestBody() override {}
    } fixture;

    fixture.addThreeTracks();
    fixture.server.addReply ({ 200, answer ("pending", true) });
    // Made by hand and not with makePage, which would install the recording presenter; here the
    // page has to open its real dialog.
    fixture.page = std::make_unique<::KeywiseMixSharePage> (fixture);
    auto& p = *fixture.page;
    // The long poll period keeps a poll from adding a second request, since the wait below looks
    // for exactly one.
    p.setPublicationSettings ({ [&fixture] { return fixture.serviceUrl; }, 60000 });
    p.setSize (1000, 640);
    p.refreshFromMix();
    p.startPublish();

    // The call above has returned with the dialog still open, so the dialog is found as the
    // current modal component instead of being waited for in a loop of its own.
    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    if (alert == nullptr || alert->getName() != "Publish Mix" || alert->getTextEditor ("email") == nullptr)
        std::_Exit (90);

    alert->getTextEditor ("email")->setText (" dj@example.com ");
    // Posted as a message, so the key arrives while messages are dispatched, as a real one does.
    // The call goes through Component, where keyPressed is public.
    juce::MessageManager::callAsync ([alert] { static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); });

    // No timers here: a child forked from a runner whose timer thread is gone would never see them.
    dispatchMessagesUntil ([&fixture] { return fixture.server.getRequests().size() == 1 && ! fixture.page->isBusy(); }, keywiseWaitLimitMs);

    const auto requests = fixture.server.getRequests();
    // The count is checked first, so a publish that was never sent gives an exit code and not an
    // access past the end.
    const bool sent = requests.size() == 1 && bodyOf (requests[0])["email"].toString() == "dj@example.com";
    const bool status = fixture.statuses.contains ("Sent the Mix review and publication link by email");
    // Uses the same sums as the clipboard check: 1 for the request, 2 for the status, 3 for both.
    // The 90 above stays distinct from them.
    std::_Exit ((sent ? 0 : 1) + (status ? 0 : 2));
}

TEST (KeywiseMixSharePageDialog, TheEmailDialogIsThemedAndAnsweredWithoutAModalLoopOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    // A fresh process: one forked from this runner would inherit the credential store's bus
    // connection without the thread that serves it.
    const KeywiseFreshChildProcess freshChild;
    // Passes when the child ends with code 0; the empty pattern accepts whatever it prints. The
    // object above has to live until this statement is done.
    EXPECT_EXIT (answerEmailDialogOnDisplay(), testing::ExitedWithCode (0), "");
}

TEST (KeywiseMixSharePageClipboard, CopyTracklistPutsThePreviewOnTheClipboardOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    // Needed for the same reason as in the dialog test: the page in the child uses the credential
    // store as well.
    const KeywiseFreshChildProcess freshChild;
    EXPECT_EXIT (copyTracklistOnDisplay(), testing::ExitedWithCode (0), "");
}
} // namespace sharepagesuite
