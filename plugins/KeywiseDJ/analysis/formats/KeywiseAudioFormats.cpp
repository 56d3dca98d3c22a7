/*
 * Defines the FFmpeg-backed formats, registers them beside JUCE's own, and answers which file
 * extensions are supported. The extension list is derived from the registration itself, so a
 * format added there is also recognised by isSupportedAudioFile.
 */
#include "KeywiseAudioFormats.h"

#include "KeywiseMP3AudioFormat.h"
#include "PluginRegularFile.h"

namespace KeywiseAudioFormats
{
WindowsMediaM4AAudioFormat::WindowsMediaM4AAudioFormat()
    : KeywiseFFmpegAudioFormat ("M4A", { ".m4a" }, "mov")
{
}

WindowsMediaAudioFormat::WindowsMediaAudioFormat()
    : KeywiseFFmpegAudioFormat ("Windows Media", { ".mp3", ".wmv", ".asf", ".wm", ".wma" }, "asf,mp3")
{
}

OpusAudioFormat::OpusAudioFormat()
    : KeywiseFFmpegAudioFormat ("Opus", { ".opus" }, "ogg")
{
}
} // namespace KeywiseAudioFormats

void registerKeywiseAudioFormats (juce::AudioFormatManager& manager)
{
    // The manager takes ownership of each format. It tries them in this order, so an ".mp3" file
    // reaches KeywiseMP3AudioFormat before the FFmpeg one.
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    manager.registerFormat (new KeywiseAudioFormats::OpusAudioFormat(), false);
    manager.registerFormat (new KeywiseMP3AudioFormat(), false);
    manager.registerFormat (new KeywiseAudioFormats::WindowsMediaAudioFormat(), false);
    manager.registerFormat (new KeywiseAudioFormats::WindowsMediaM4AAudioFormat(), false);
}

const KeywiseAudioFormats::SupportedAudioExtensions& getSupportedAudioExtensions()
{
    // A static local is initialised once even with several threads calling. The temporary manager
    // dies with the lambda, so the record keeps its own strings.
    static const KeywiseAudioFormats::SupportedAudioExtensions record = [] {
        juce::AudioFormatManager manager;
        registerKeywiseAudioFormats (manager);

        KeywiseAudioFormats::SupportedAudioExtensions result;

        for (auto* format : manager)
            for (auto& extension : format->getFileExtensions())
                result.extensions.addIfNotAlreadyThere (extension, true);

        result.wildcardPattern = manager.getWildcardForAllFormats();
        return result;
    }();

    return record;
}

bool isSupportedAudioFile (const juce::String& path)
{
    const auto extension = splitPathAtLast (splitPathAtLast (path, '/').after, '.');
    // The list stores extensions with their dots, so the dot is put back before the comparison.
    return extension.found && getSupportedAudioExtensions().extensions.contains ("." + extension.after, true);
}
