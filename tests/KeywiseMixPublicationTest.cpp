/*
 * Runs the publication client against a local HTTP server and checks both ends of the exchange:
 * what the server received and what result the caller gets. A test queues its replies first, makes
 * the calls, then reads the recorded requests, so the replies must be queued in the order of the
 * calls. The free URL functions are tested directly, without a server. The credential store is
 * tested in a private home folder with the session bus variable redirected. Both variables belong
 * to the whole process, so the helper that changes them puts the earlier values back.
 */
#include "KeywiseMixPublication.h"

#include "KeywiseHttpTestServer.h"
#include "KeywiseScopedDataHome.h"
#include "PluginJson.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{
// Two runs of 20 characters around one dot, a form the client accepts. The failure cases bend it
// with a second dot or a leading dot, and either one is refused before a request goes out.
const juce::String credential ("AAAAAAAAAAAAAAAAAAAA.BBBBBBBBBBBBBBBBBBBB");
const juce::String publicationId ("publication_id_0123456789");
// 64 characters is the length the client takes; a case below sends 63 and gets "invalid
// publication details".
const std::string hash64 (64, 'a');

// Builds a complete answer in which one field at a time can be spoiled. The extra text goes in
// just before the closing brace, so it must bring its own leading comma. Nothing is escaped here,
// so the arguments must not contain quotes or backslashes.
std::string answer (const juce::String& status, const std::string& contentHash = hash64, const juce::String& extra = {})
{
    return ("{\"status\": \"" + status + "\", \"publicationId\": \"" + publicationId
            + "\", \"canonicalUrl\": \"https://mixes.example.com/mix?id=" + publicationId + "\", \"contentHash\": \""
            + juce::String (contentHash) + "\"" + extra + "}")
        .toStdString();
}

// Gives the top-level member names in the order they are stored, so one joined string checks which
// members were sent and also that no others were. The parse result is not looked at: a body that
// is no JSON object simply gives an empty list.
juce::StringArray memberNames (const std::string& body)
{
    juce::var parsed;
    PluginJson::parse (juce::String::fromUTF8 (body.data(), (int) body.size()), parsed);
    juce::StringArray names;
    if (auto* object = parsed.getDynamicObject())
        for (const auto& property : object->getProperties())
            names.add (property.name.toString());
    return names;
}

KeywiseMixShare::Snapshot smallSnapshot()
{
    KeywiseMixShare::Snapshot snapshot;
    snapshot.title = "Mix";
    return snapshot;
}
}

TEST (KeywiseMixPublication, ABarePublishSendsOnlyTheRequestIdAndTheSnapshot)
{
    KeywiseHttpTestServer server;
    server.addReply ({ 200, answer ("pending") });
    // A UUID without its dashes is 32 hex digits, the same form as the fixed request id in the
    // next test.
    const auto requestId = juce::Uuid().toDashedString().removeCharacters ("-");

    // The three empty arguments are the publication id, the email and the credential, in the order
    // the next test fills them. An empty one is left out of the request, not sent as an empty
    // value.
    const auto result = KeywiseMixPublication::publish (smallSnapshot(), requestId, {}, {}, {}, server.getBaseUrl() + "/base");
    EXPECT_EQ (result.error, "");
    // The state words become numbers: pending is 1, and the next test shows published as 2 and
    // unpublished as 3. 0 is what a failed call reports.
    EXPECT_EQ (result.status, 1);
    EXPECT_EQ (result.publicationId, publicationId);

    const auto requests = server.getRequests();
    // An ASSERT, because the lines below index into the list and must not run when it is empty.
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    // A path in the service URL is kept in front of the API path.
    EXPECT_EQ (requests[0].path, "/base/mix-api/v1/publications");
    EXPECT_EQ (requests[0].headers["accept"], "application/json");
    EXPECT_EQ (requests[0].headers["content-type"], "application/json");
    EXPECT_FALSE (requests[0].headers.containsKey ("authorization"));
    EXPECT_EQ (memberNames (requests[0].body).joinIntoString (","), "requestId,snapshot");

    juce::var body;
    PluginJson::parse (juce::String (requests[0].body), body);
    EXPECT_EQ (body["requestId"].toString(), requestId);
    EXPECT_EQ (body["snapshot"]["format"].toString(), "velqo-keywise-dj-share");
}

TEST (KeywiseMixPublication, ACredentialIsSentAsBearerAndStateCallsCarryNoBody)
{
    KeywiseHttpTestServer server;
    server.addReply ({ 200, answer ("published") });
    server.addReply ({ 200, answer ("published") });
    server.addReply ({ 200, answer ("unpublished") });
    const auto base = server.getBaseUrl();

    EXPECT_EQ (KeywiseMixPublication::publish (smallSnapshot(), "0123456789abcdef4123456789abcdef", publicationId,
                                               "dj@example.com", credential, base)
                   .status,
               2);
    EXPECT_EQ (KeywiseMixPublication::fetchPublication (publicationId, credential, base).status, 2);
    // An empty credential must give a request without the header, even after two calls that sent
    // one.
    EXPECT_EQ (KeywiseMixPublication::unpublish (publicationId, {}, base).status, 3);

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].headers["authorization"], "Bearer " + credential);
    EXPECT_EQ (memberNames (requests[0].body).joinIntoString (","), "requestId,snapshot,publicationId,email");
    EXPECT_EQ (requests[1].method + " " + requests[1].path, "GET /mix-api/v1/publications/" + publicationId);
    EXPECT_EQ (requests[1].headers["authorization"], "Bearer " + credential);
    EXPECT_EQ (requests[2].method + " " + requests[2].path, "DELETE /mix-api/v1/publications/" + publicationId);
    EXPECT_FALSE (requests[2].headers.containsKey ("authorization"));

    // Starts at 1 to skip the publish call, the only one of the three with a body.
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_TRUE (requests[i].body.empty());
        EXPECT_FALSE (requests[i].headers.containsKey ("content-type"));
    }
}

TEST (KeywiseMixPublication, FailuresAreSentencesAndNothingIsSentWhereNothingMay)
{
    // The two counts together tell how far a case came. 0 requests with status 0 means no server
    // answered, 0 with 401 means the client itself refused the credential, and 1 with a code means
    // the server's answer was turned down.
    struct Case
    {
        const char* name;
        juce::String serviceUrl; // empty: the test server
        juce::String credential;
        KeywiseHttpTestServer::Reply reply;
        int requests;
        int httpStatus;
        const char* error;
    };

    // 9437184 spaces. They hold no JSON value, so the expected text is the one that the "not JSON"
    // case gets.
    const std::string nineMiB (9 * 1024 * 1024, ' ');
    // A refusal just inside the limit is read to its end, however fast it comes.
    const std::string sevenMiBRefusal = "{\"error\":\"Gone\",\"detail\":\"" + std::string (7 * 1024 * 1024, 'x') + "\"}";
    // A 200 alone is not enough: the state, the hash length and a returned credential are checked
    // too. For other codes the service's own "error" text is shown if it is a string, as with
    // "Gone"; an empty body or an object in that place falls back to the HTTP number.
    const Case cases[] {
        { "space", "https://mixes.example.com/a b", {}, {}, 0, 0, "The Mix publication service URL is invalid" },
        { "short credential", {}, "short.credential", {}, 0, 401, "The saved Mix publishing credential is invalid" },
        { "two dots", {}, credential + ".x", {}, 0, 401, "The saved Mix publishing credential is invalid" },
        { "leading dot", {}, "." + credential, {}, 0, 401, "The saved Mix publishing credential is invalid" },
        { "not JSON", {}, {}, { 200, "not json" }, 1, 200, "The Mix publication service returned an invalid response" },
        { "unknown state", {}, {}, { 200, answer ("queued") }, 1, 200, "The Mix publication service returned an unsupported state" },
        { "short hash", {}, {}, { 200, answer ("published", std::string (63, 'a')) }, 1, 200, "The Mix publication service returned invalid publication details" },
        { "bad credential back", {}, {}, { 200, answer ("published", hash64, ", \"credential\": \"x\"") }, 1, 200, "The Mix publication service returned invalid publication details" },
        { "404", {}, {}, { 404, "{\"error\":\"Gone\"}" }, 1, 404, "Gone" },
        { "500", {}, {}, { 500, "" }, 1, 500, "The Mix publication service returned HTTP 500" },
        { "302", {}, {}, { 302, "" }, 1, 302, "The Mix publication service returned HTTP 302" },
        { "closed port", "http://127.0.0.1:1", {}, {}, 0, 0, "Could not connect to the Mix publication service" },
        { "9 MiB", {}, {}, { 200, nineMiB }, 1, 200, "The Mix publication service returned an invalid response" },
        { "7 MiB refusal", {}, {}, { 404, sevenMiBRefusal }, 1, 404, "Gone" },
        { "refusal without a text", {}, {}, { 404, "{\"error\":{\"code\":7}}" }, 1, 404, "The Mix publication service returned HTTP 404" },
    };

    for (const auto& c : cases)
    {
        KeywiseHttpTestServer server;
        // Queued for the cases that never connect as well. The reply then stays unused, and the
        // request count of 0 proves that nothing arrived.
        server.addReply (c.reply);
        const auto url = c.serviceUrl.isNotEmpty() ? c.serviceUrl : server.getBaseUrl();

        const auto result = KeywiseMixPublication::fetchPublication (publicationId, c.credential, url);
        EXPECT_EQ (result.error, c.error) << c.name;
        // A failure must not leave a state behind that a caller could take for a real one, even
        // where the HTTP status is 200.
        EXPECT_EQ (result.status, 0) << c.name;
        EXPECT_EQ (result.httpStatus, c.httpStatus) << c.name;
        EXPECT_EQ ((int) server.getRequests().size(), c.requests) << c.name;
    }
}

TEST (KeywiseMixPublication, ACancelEndsASlowBodyBeforeItsEnd)
{
    KeywiseHttpTestServer server;
    // 65536 bytes in pieces of 64 are 1024 pieces, and at 20 ms each they take about 20.5 seconds.
    server.addReply ({ 200, std::string (64 * 1024, ' '), 0, 64, 20 }); // twenty seconds of trickle
    std::atomic<int> checks { 0 };
    juce::var response;
    int32_t status = 0;
    juce::String error;
    bool cancelled = false;

    // The check answers false twice and true from its third call on, so the cancel arrives after
    // the transfer has been polled and not before it starts.
    const bool ok = performPublicationHttp (
        juce::URL (server.getBaseUrl() + "/slow"), "GET", {}, response, status, error,
        "invalid", [&checks] { return ++checks > 2; }, &cancelled);

    EXPECT_FALSE (ok);
    EXPECT_TRUE (cancelled);
    // A cancel is told apart from a failure by the flag alone: the call returns false, but there
    // is no error text to show.
    EXPECT_EQ (error, "");
    EXPECT_EQ (server.getLastReplyEndMs(), 0u); // the server was still sending
}

TEST (KeywiseMixPublication, PlainHttpIsAcceptedOnlyForALoopbackService)
{
    struct Case
    {
        const char* url;
        bool accepted;
    };
    const Case cases[] {
        { "https://mixes.example.com", true },
        { "HTTPS://mixes.example.com/base", true },
        { "http://127.0.0.1:8080", true },
        { "http://127.1.2.3/base", true },
        { "http://localhost", true },
        { "http://LOCALHOST:9000/x", true },
        { "http://[::1]:8080", true },
        { "http://mixes.example.com", false },
        { "http://127.0.0.1@host.example/", false },
        { "http://127.0.0.1.host.example/", false },
        { "http://128.0.0.1/", false },
        { "http://127.0.0.256/", false },
        { "http://localhost.example.com/", false },
        { "http://[::2]/", false },
        { "http://127.0.0.1:80x/", false },
        { "ftp://127.0.0.1/", false },
        { "https://mixes.example.com/a b", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isAcceptedServiceUrl (c.url), c.accepted) << c.url;

    // Refused without a connection: the port of nothing would say "Could not connect".
    EXPECT_EQ (KeywiseMixPublication::fetchPublication (publicationId, {}, "http://127.0.0.1@host.example/").error,
               "The Mix publication service URL is invalid");
}

TEST (KeywiseMixPublication, ServiceUrlsTheirIdentityAndCredentialKeys)
{
    // Outer spaces and all trailing slashes go, so a text of nothing but those ends up empty.
    EXPECT_EQ (normaliseServiceUrl ("  https://mixes.example.com/base///  "), "https://mixes.example.com/base");
    EXPECT_EQ (normaliseServiceUrl (" // "), "");
    // The address may follow an equals sign or come as the next argument, and both forms are
    // normalised.
    EXPECT_EQ (KeywiseMixPublication::serviceUrlFromArguments ({ "app", "--keywise-share-service-url= https://a.example/// " }),
               "https://a.example");
    EXPECT_EQ (KeywiseMixPublication::serviceUrlFromArguments ({ "app", "--keywise-share-service-url", "https://b.example/" }),
               "https://b.example");
    EXPECT_EQ (KeywiseMixPublication::serviceUrlFromArguments ({ "app" }), "");

    EXPECT_TRUE (KeywiseMixPublication::isSameService ("https://a.example/", "https://a.example"));
    // Only the normalised texts are compared, so a host that differs in case counts as another
    // service. Two empty addresses do not match either, since neither names a service.
    EXPECT_FALSE (KeywiseMixPublication::isSameService ("https://a.example", "https://A.example"));
    EXPECT_FALSE (KeywiseMixPublication::isSameService ("", ""));

    EXPECT_EQ (KeywiseMixPublication::credentialKey (""), "credential-0");
    EXPECT_EQ (KeywiseMixPublication::credentialKey ("a"), "credential-61");
    // Each character multiplies the hash by 101 and adds its code: "a" is 97, or 61 in hex, and
    // "ab" is 97 * 101 + 98 = 9895, or 26a7.
    EXPECT_EQ (KeywiseMixPublication::credentialKey ("ab"), "credential-" + juce::String::toHexString ((juce::int64) (97 * 101 + 98)));
    // Long texts wrap in 64 bits and are written unsigned.
    uint64_t wrapped = 0;
    for (int i = 0; i < 40; ++i)
        wrapped = wrapped * 101u + 'z';
    // The prefix takes 11 characters, 64 bits in hex at most 16 and the terminator one, 28 in all.
    char expected[32];
    std::snprintf (expected, sizeof (expected), "credential-%llx", (unsigned long long) wrapped);
    EXPECT_EQ (KeywiseMixPublication::credentialKey (juce::String::repeatedString ("z", 40)), expected);
}

namespace
{
// Saves, loads and removes credentials under the session bus address given, in a private home.
void checkCredentialStore (const juce::String& busAddress)
{
    KeywiseTestFolder home ("keywise-publication-home");
    KeywiseScopedDataHome dataHome;
    // Read before either variable is changed, so that the end of the function can put them back
    // for later tests.
    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    const auto previousBus = juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});
    ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    ::setenv ("DBUS_SESSION_BUS_ADDRESS",
              (busAddress.isNotEmpty() ? busAddress : "unix:path=" + home.folder.getChildFile ("no-bus").getFullPathName()).toRawUTF8(), 1);

    const juce::String service ("https://store.example.com/");
    KeywiseMixPublication::saveCredential (service, credential);
    EXPECT_EQ (KeywiseMixPublication::loadCredential (service), credential);
    // Saved with a trailing slash and found without it, because both spellings normalise to one
    // service.
    EXPECT_EQ (KeywiseMixPublication::loadCredential ("https://store.example.com"), credential);

    // Same key, other identity: x -> y adds 101 to the hash, U+012C -> U+00C7 takes 101 away.
    const auto crafted = juce::String::fromUTF8 ("https://store.example.com/x\xc4\xac");
    const auto colliding = juce::String::fromUTF8 ("https://store.example.com/y\xc3\x87");
    ASSERT_EQ (KeywiseMixPublication::credentialKey (crafted), KeywiseMixPublication::credentialKey (colliding));
    KeywiseMixPublication::saveCredential (crafted, credential);
    // The key alone must not be enough to hand out a credential. The entry also has to belong to
    // the service that asks, or a colliding address would get the credential of another one.
    EXPECT_EQ (KeywiseMixPublication::loadCredential (colliding), "");

    // With no usable secret store the credential may live in memory only, so no file under either
    // folder may contain its text.
    for (const auto& folder : { home.folder, dataHome.scratch.folder })
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
            EXPECT_FALSE (file.loadFileAsString().contains (credential)) << file.getFullPathName();

    // Saving an empty credential removes the entry.
    KeywiseMixPublication::saveCredential (service, {});
    KeywiseMixPublication::saveCredential (crafted, {});
    EXPECT_EQ (KeywiseMixPublication::loadCredential (service), "");
    EXPECT_EQ (KeywiseMixPublication::loadCredential (crafted), "");

    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", previousBus.toRawUTF8(), 1);
}
}

TEST (KeywiseMixPublication, TheStoreWithoutASessionBusKeepsCredentialsInMemoryOnly)
{
    // An empty address makes the helper point at a socket path inside its new home folder, where
    // no bus listens.
    checkCredentialStore ({});
}

TEST (KeywiseMixPublication, TheStoreOnAPrivateBusWithoutASecretServiceKeepsCredentialsInMemoryOnly)
{
    // A bus of the test's own, which no keyring serves: the Secret Service calls fail fast.
    juce::ChildProcess daemon;
    if (! daemon.start ("dbus-daemon --session --fork --print-address=1 --print-pid=1"))
        GTEST_SKIP() << "dbus-daemon is not installed";

    // The daemon prints its address and then its process id, one per line, in answer to the two
    // print options.
    const auto lines = juce::StringArray::fromLines (daemon.readAllProcessOutput().trim());
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("|");
    // The daemon forks into the background and outlives the child process started here, so its own
    // id is needed to end it. The check for a positive id matters because kill treats 0 and
    // negative numbers as process groups.
    const auto pid = lines[1].getIntValue();
    ASSERT_GT (pid, 0);

    checkCredentialStore (lines[0]);
    ::kill (pid, SIGTERM);
}
