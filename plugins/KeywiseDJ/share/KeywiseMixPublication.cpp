/*
 * Publishes, fetches and withdraws a shared Mix over HTTP and turns the JSON answers into a
 * Result. The three public operations build a path and an optional body and pass them to
 * sendRequest, which checks the service address and the credential before anything is sent.
 * performPublicationHttp then does the transfer, and sendRequest checks each field of the answer
 * before reporting a state. Calls block until the transfer ends, and failures come back as text in
 * the Result. The remaining functions find the service address and derive the name under which a
 * credential is kept for it.
 */
#include "KeywiseMixPublication.h"

#include "PluginJson.h"

#include <fstream>

namespace
{
// These 64 characters leave out the dot, which is what lets a credential use it as its separator.
const juce::String idCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-");

// The bytes of a response body the client reads at most; a published Mix of 999 tracks is a
// small fraction of it.
constexpr size_t maximumResponseBytes = 8 * 1024 * 1024;

// The body is read in pieces of what the last read's rate brings in about a twentieth of a second:
// small while a slow server trickles, so that a cancel is seen, and large while it comes fast, for
// the stream shifts all it still holds after every read and a large body taken in small pieces
// costs time in its square.
constexpr int smallestResponsePieceBytes = 512;
constexpr int largestResponsePieceBytes = 1024 * 1024;
constexpr double responsePieceMs = 50.0;

bool isLoopbackHost (const juce::String& host)
{
    if (host.equalsIgnoreCase ("localhost") || host == "[::1]")
        return true;

    const auto octets = juce::StringArray::fromTokens (host, ".", {});

    if (octets.size() != 4 || octets[0] != "127")
        return false;

    // Splitting keeps empty parts, so "127..0.1" also yields four and is caught here. The limit of
    // three digits comes before the conversion, which keeps the number small enough for an int.
    for (const auto& octet : octets)
        if (octet.isEmpty() || octet.length() > 3 || ! octet.containsOnly ("0123456789") || octet.getIntValue() > 255)
            return false;

    return true;
}

// A status of 0 means that no HTTP answer stands behind the error.
KeywiseMixPublication::Result failure (const juce::String& error, int32_t httpStatus = 0)
{
    KeywiseMixPublication::Result result;
    result.error = error;
    result.httpStatus = httpStatus;
    return result;
}
}

bool isValidPublicationId (const juce::String& text)
{
    return text.length() >= 20 && text.length() <= 64 && text.containsOnly (idCharacters);
}

// Checks only length, white space and scheme, not the host. isAcceptedServiceUrl adds the stricter
// rules for an address that requests are sent to.
bool isValidPublicationUrl (const juce::String& text)
{
    return text.length() <= 2048 && ! text.containsAnyOf (" \t\r\n")
           && (text.startsWithIgnoreCase ("https://") || text.startsWithIgnoreCase ("http://"));
}

// Empty counts as valid and means that there is no credential. Otherwise exactly one dot must join
// two valid IDs, so the length runs from 41 to 129 characters. The permitted characters exclude
// line breaks, which would split the Authorization header.
bool isValidPublicationCredential (const juce::String& text)
{
    if (text.isEmpty())
        return true;

    const auto dot = text.indexOfChar ('.');
    return dot > 0 && dot == text.lastIndexOfChar ('.') && isValidPublicationId (text.substring (0, dot))
           && isValidPublicationId (text.substring (dot + 1));
}

bool isAcceptedServiceUrl (const juce::String& serviceUrl)
{
    if (! isValidPublicationUrl (serviceUrl))
        return false;

    if (serviceUrl.startsWithIgnoreCase ("https://"))
        return true;

    // Plain http would carry the bearer credential in the clear: only a service on this machine.
    auto authority = serviceUrl.substring (7);
    for (auto separator : { "/", "?", "#" })
        authority = authority.upToFirstOccurrenceOf (separator, false, false);

    // With user information present the host would follow the "@", a form the split below does not
    // handle, so it is refused.
    if (authority.containsChar ('@'))
        return false;

    // An IPv6 host contains colons itself, so it is read up to and including its bracket:
    // "[::1]:8080" gives "[::1]" and leaves ":8080" as the rest.
    const auto host = authority.startsWithChar ('[') ? authority.upToFirstOccurrenceOf ("]", true, false)
                                                     : authority.upToFirstOccurrenceOf (":", false, false);
    const auto rest = authority.substring (host.length());

    if (rest.isNotEmpty() && ! (rest.startsWithChar (':') && rest.substring (1).containsOnly ("0123456789")))
        return false;

    return isLoopbackHost (host);
}

// Percent-encodes each UTF-8 byte outside the unreserved set, so that an ID stays a single path
// segment: "a/b" becomes "a%2Fb". The callers here do not validate the ID beforehand.
juce::String escapePublicationId (const juce::String& id)
{
    juce::String escaped;
    const auto bytes = id.toUTF8();

    for (auto* p = bytes.getAddress(); *p != 0; ++p)
    {
        // Without the unsigned cast a byte above 127 could turn negative and print as more than
        // two hex digits.
        const auto c = (unsigned char) *p;

        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 128)
            escaped << (char) c;
        else if (juce::String ("_-.~()").containsChar ((juce::juce_wchar) c))
            escaped << (char) c;
        else
            escaped << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }

    return escaped;
}

// Returns true only for a 2xx answer whose body is a JSON object. For other statuses the response
// is still filled if the body is an object. After a cancel the result is false with an empty
// error, and the flag is only ever set to true, so the caller must clear it beforehand.
bool performPublicationHttp (const juce::URL& url, const juce::String& method, const juce::String& extraHeaders,
                             juce::var& response, int32_t& httpStatus, juce::String& error,
                             const juce::String& invalidResponseText, const std::function<bool()>& cancelCheck,
                             bool* cancelled)
{
    response = juce::var();
    error.clear();
    int statusCode = 0;

    // Redirects are not followed, so the credential header goes to no address other than the one
    // checked, and a 3xx status reaches the test below.
    auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                       .withExtraHeaders ("Accept: application/json\r\n" + extraHeaders)
                       .withHttpRequestCmd (method)
                       .withConnectionTimeoutMs (15000)
                       .withNumRedirectsToFollow (0)
                       .withStatusCode (&statusCode);

    auto stream = url.createInputStream (options);
    // The stream creation writes the status through the pointer given in the options, so it can be
    // copied only afterwards.
    httpStatus = statusCode;

    if (stream == nullptr || statusCode < 1 || (statusCode >= 300 && statusCode < 400))
    {
        error = statusCode < 1 ? juce::String ("Could not connect to the Mix publication service")
                               : "The Mix publication service returned HTTP " + juce::String (statusCode);
        httpStatus = juce::jmax (0, statusCode);
        return false;
    }

    // Cancelling needs both the callback and the flag. sendRequest passes neither, so its
    // transfers run to the end.
    const auto shouldStop = [&] {
        if (cancelled == nullptr || cancelCheck == nullptr || ! cancelCheck())
            return false;

        *cancelled = true;
        return true;
    };

    juce::MemoryOutputStream body;
    // Allocated once at the largest size, so the piece can grow between reads without a new
    // allocation.
    juce::HeapBlock<char> chunk (largestResponsePieceBytes);
    int pieceBytes = smallestResponsePieceBytes;

    for (;;)
    {
        if (shouldStop())
            return false;

        const auto began = juce::Time::getMillisecondCounterHiRes();
        const auto read = stream->read (chunk.get(), pieceBytes);

        // Zero and negative results both end the body. Whatever has arrived must still parse as an
        // object below.
        if (read <= 0)
            break;

        // The floor avoids a division by zero when the clock has not moved. For example, 512 bytes
        // in 2 ms is 256 bytes per ms, so the next piece is 12800 bytes.
        const auto bytesPerMs = read / juce::jmax (0.001, juce::Time::getMillisecondCounterHiRes() - began);
        pieceBytes = (int) juce::jlimit ((double) smallestResponsePieceBytes, (double) largestResponsePieceBytes,
                                         bytesPerMs * responsePieceMs);

        // Tested before the write, so the body never exceeds 8 MiB and its size fits the int cast
        // below.
        if (body.getDataSize() + (size_t) read > maximumResponseBytes)
        {
            error = invalidResponseText;
            return false;
        }

        body.write (chunk.get(), (size_t) read);
    }

    // Catches a cancel that came during the last read, which would otherwise be reported as a
    // finished request.
    if (shouldStop())
        return false;

    juce::var parsed;
    const auto text = juce::String::fromUTF8 ((const char*) body.getData(), (int) body.getDataSize());
    const bool isObject = PluginJson::parse (text, parsed).wasOk() && parsed.getDynamicObject() != nullptr;

    if (isObject)
        response = parsed;

    if (statusCode >= 200 && statusCode <= 299)
    {
        if (! isObject)
            error = invalidResponseText;

        return isObject;
    }

    // Only a text is a reason to show; any other value would show as the toolkit's own dump.
    error = isObject && parsed["error"].isString() ? parsed["error"].toString() : juce::String();
    if (error.isEmpty())
        error = "The Mix publication service returned HTTP " + juce::String (statusCode);

    return false;
}

namespace KeywiseMixPublication
{
// Runs one request from checks to validated Result. A non-zero status in the Result means that the
// state was recognised and the details passed their checks.
Result sendRequest (const juce::String& method, const juce::String& path, const juce::String& credential,
                    const juce::var& body, const juce::String& serviceUrl)
{
    if (! isAcceptedServiceUrl (serviceUrl))
        return failure ("The Mix publication service URL is invalid");

    // Refused locally, but with 401, so a caller sees the same status as when a service rejects
    // the credential.
    if (! isValidPublicationCredential (credential))
        return failure ("The saved Mix publishing credential is invalid", 401);

    juce::URL url (serviceUrl + path);
    juce::String headers;

    // GET and DELETE pass a void body and so send neither data nor a content type. withPOSTData
    // returns a changed copy, hence the assignment.
    if (! body.isVoid())
    {
        const auto text = PluginJson::toUtf8 (body);
        url = url.withPOSTData (juce::MemoryBlock (text.data(), text.size()));
        headers << "Content-Type: application/json\r\n";
    }

    if (credential.isNotEmpty())
        headers << "Authorization: Bearer " << credential << "\r\n";

    Result result;
    juce::var response;

    if (! performPublicationHttp (url, method, headers, response, result.httpStatus, result.error,
                                  "The Mix publication service returned an invalid response"))
        return result;

    const auto status = response["status"].toString();
    // A missing status reads as empty text and ends up as 0, like any unknown word.
    result.status = status == "pending" ? 1 : status == "published" ? 2
                                          : status == "unpublished" ? 3
                                                                    : 0;

    if (result.status == 0)
    {
        result.error = "The Mix publication service returned an unsupported state";
        return result;
    }

    result.publicationId = response["publicationId"].toString();
    result.canonicalUrl = response["canonicalUrl"].toString();
    result.contentHash = response["contentHash"].toString();
    result.credential = response["credential"].toString();

    // The hash must be 64 hex digits, which is 32 bytes. An empty credential is allowed, so an
    // answer need not carry one.
    if (! isValidPublicationId (result.publicationId) || ! isValidPublicationUrl (result.canonicalUrl)
        || result.contentHash.length() != 64 || ! result.contentHash.containsOnly ("0123456789abcdefABCDEF")
        || ! isValidPublicationCredential (result.credential))
    {
        // Other fields keep what was received, so the status going back to 0 is what marks them as
        // unusable.
        result.status = 0;
        result.error = "The Mix publication service returned invalid publication details";
    }

    return result;
}

Result publish (const KeywiseMixShare::Snapshot& snapshot, const juce::String& requestId, const juce::String& publicationId,
                const juce::String& email, const juce::String& credential, const juce::String& serviceUrl)
{
    // The raw pointer is reference-counted and gets its owner when it is wrapped in a var for
    // sendRequest. Optional fields are left out rather than sent empty.
    auto* body = new juce::DynamicObject();
    body->setProperty ("requestId", requestId);
    body->setProperty ("snapshot", writeShareSnapshot (snapshot));

    if (publicationId.isNotEmpty())
        body->setProperty ("publicationId", publicationId);

    if (email.isNotEmpty())
        body->setProperty ("email", email);

    return sendRequest ("POST", "/mix-api/v1/publications", credential, juce::var (body), serviceUrl);
}

Result fetchPublication (const juce::String& publicationId, const juce::String& credential, const juce::String& serviceUrl)
{
    return sendRequest ("GET", "/mix-api/v1/publications/" + escapePublicationId (publicationId), credential, {}, serviceUrl);
}

// The answer to a DELETE goes through the same checks, so it too needs a body with a state and
// full details. An empty 2xx answer counts as invalid.
Result unpublish (const juce::String& publicationId, const juce::String& credential, const juce::String& serviceUrl)
{
    return sendRequest ("DELETE", "/mix-api/v1/publications/" + escapePublicationId (publicationId), credential, {}, serviceUrl);
}

// Accepts "option=value" and "option value", and the first match wins. The value starts after the
// first "=", so later ones stay in the address. The bare option as last argument has no value and
// is ignored.
juce::String serviceUrlFromArguments (const juce::StringArray& arguments)
{
    const juce::String option ("--keywise-share-service-url");

    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i].startsWith (option + "="))
            return normaliseServiceUrl (arguments[i].fromFirstOccurrenceOf ("=", false, false));

        if (arguments[i] == option && i + 1 < arguments.size())
            return normaliseServiceUrl (arguments[i + 1]);
    }

    return {};
}

juce::String serviceUrl()
{
    // A plug-in has no command line of its own: the host's is read, as the application's is.
    std::ifstream cmdline ("/proc/self/cmdline", std::ios::binary);
    juce::StringArray arguments;
    std::string argument;

    // Linux separates the arguments with NUL bytes. If the file cannot be opened the list stays
    // empty and the production address is used.
    while (std::getline (cmdline, argument, '\0'))
        arguments.add (juce::String::fromUTF8 (argument.data(), (int) argument.size()));

    const auto fromOption = serviceUrlFromArguments (arguments);
    return fromOption.isNotEmpty() ? fromOption : productionApiUrl();
}

bool isSameService (const juce::String& a, const juce::String& b)
{
    const auto identity = canonicalServiceUrl (a);
    // Two addresses without a canonical form would both give empty text, and they must not count
    // as the same service.
    return identity.isNotEmpty() && identity == canonicalServiceUrl (b);
}

juce::String credentialKey (const juce::String& serviceUrl)
{
    uint64_t hash = 0;
    const auto identity = canonicalServiceUrl (serviceUrl); // the pointer below reads its text

    // A polynomial hash in which "ab" gives 97 * 101 + 98 = 9895, or "credential-26a7". Overflow
    // wraps, which is defined for unsigned values. Changing the formula changes the key, and a
    // credential stored under the old one would no longer be found.
    for (auto p = identity.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (uint64_t) p.getAndAdvance();

    return "credential-" + juce::String::toHexString ((juce::int64) hash);
}
}
