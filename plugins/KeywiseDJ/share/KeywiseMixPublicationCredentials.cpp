// The publishing credential of each service, kept by the Secret Service under the service's
// credential key and canonical identity. Where no Secret Service answers, the credential lives in
// memory for the run of the program; it is never written to a file.

#include "KeywiseMixPublication.h"

#include <libsecret/secret.h>

#include <map>
#include <mutex>

namespace
{
const SecretSchema* credentialSchema()
{
    static const SecretSchema schema {
        "com.velqo.KeywiseDJ.MixPublishing", SECRET_SCHEMA_NONE, { { "key", SECRET_SCHEMA_ATTRIBUTE_STRING }, { "identity", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } }, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
    };
    return &schema;
}

// Credentials of this run when the Secret Service is out of reach, by identity and key.
std::mutex memoryLock;
std::map<std::pair<juce::String, juce::String>, juce::String> memoryCredentials;

bool secretServiceFailed (GError* error)
{
    if (error == nullptr)
        return false;

    g_error_free (error);
    return true;
}
}

namespace KeywiseMixPublication
{
juce::String loadCredential (const juce::String& serviceUrl)
{
    // The key alone collides for crafted URLs; the identity attribute must match as well, so
    // one service never receives another's credential.
    const auto key = credentialKey (serviceUrl);
    const auto identity = canonicalServiceUrl (serviceUrl);
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync (credentialSchema(), nullptr, &error, "key", key.toRawUTF8(),
                                                 "identity", identity.toRawUTF8(), nullptr);

    if (! secretServiceFailed (error))
    {
        juce::String credential (juce::CharPointer_UTF8 (stored != nullptr ? stored : ""));
        if (stored != nullptr)
            secret_password_free (stored);

        if (credential.isNotEmpty())
            return credential;
    }

    const std::lock_guard<std::mutex> lock (memoryLock);
    const auto found = memoryCredentials.find ({ identity, key });
    return found != memoryCredentials.end() ? found->second : juce::String();
}

void saveCredential (const juce::String& serviceUrl, const juce::String& credential)
{
    const auto key = credentialKey (serviceUrl);
    const auto identity = canonicalServiceUrl (serviceUrl);
    GError* error = nullptr;

    {
        const std::lock_guard<std::mutex> lock (memoryLock);
        memoryCredentials.erase ({ identity, key });
    }

    if (credential.isEmpty())
    {
        secret_password_clear_sync (credentialSchema(), nullptr, &error, "key", key.toRawUTF8(),
                                    "identity", identity.toRawUTF8(), nullptr);
        secretServiceFailed (error);
        return;
    }

    const auto label = "Velqo Keywise DJ Mix publishing (" + identity + ")";
    secret_password_store_sync (credentialSchema(), SECRET_COLLECTION_DEFAULT, label.toRawUTF8(), credential.toRawUTF8(),
                                nullptr, &error, "key", key.toRawUTF8(), "identity", identity.toRawUTF8(), nullptr);

    if (secretServiceFailed (error))
    {
        const std::lock_guard<std::mutex> lock (memoryLock);
        memoryCredentials[{ identity, key }] = credential;
    }
}
}
