#include "KeywiseExternalFileDrag.h"

namespace
{
bool isUnreservedUriByte (unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '-' || c == '.' || c == '_' || c == '~';
}
} // namespace

juce::String makeExternalDragFileUri (const juce::File& file)
{
    static const char* const hexDigits = "0123456789ABCDEF";
    const auto utf8 = file.getFullPathName().toStdString();

    std::string uri ("file://");
    uri.reserve (uri.size() + utf8.size() * 3);

    for (const auto ch : utf8)
    {
        const auto c = (unsigned char) ch;

        if (c == '/' || isUnreservedUriByte (c))
        {
            uri.push_back ((char) c);
        }
        else
        {
            uri.push_back ('%');
            uri.push_back (hexDigits[c >> 4]);
            uri.push_back (hexDigits[c & 0x0f]);
        }
    }

    return juce::String (uri);
}

juce::StringArray makeExternalDragFileUris (const juce::Array<juce::File>& files)
{
    juce::StringArray uris;

    for (const auto& file : files)
        uris.add (makeExternalDragFileUri (file));

    return uris;
}
