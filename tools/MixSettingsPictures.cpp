// Screenshots of the Mix settings page in its named states, drawn without a window:
//
//   MixSettingsPictures OUT [--appearance=dark] [NAME...]
//
// writes OUT/mix.NAME.png for every named settings state (all of them without names) at the Mix
// page's size, on a new Mix. Exits with 1 when a state fails its requirements or a picture cannot
// be written; the other states are still drawn.

#include "KeywiseMixKeyFilterPage.h"
#include "KeywiseMixSessionSettingsHost.h"
#include "KeywiseMixSettingsScenarios.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"
#include "PluginParams.h"

#include <cstdio>

namespace
{
bool writePng (const juce::Image& image, const juce::File& target)
{
    juce::TemporaryFile temporary (target);
    {
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr || ! juce::PNGImageFormat().writeImageToStream (image, *stream))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;

    if (argc < 2)
    {
        std::fprintf (stderr, "usage: MixSettingsPictures OUT [--appearance=dark] [NAME...]\n");
        return 2;
    }

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    out.createDirectory();
    bool dark = false;
    juce::StringArray names;

    for (int i = 2; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--appearance=dark")
            dark = true;
        else
            names.add (argument.startsWith ("mix.") ? argument.substring (4) : argument);
    }

    if (names.isEmpty())
    {
        names = getMixSettingsScenarioNames();
        names.add ("settings.allowed-keys");
    }

    int failures = 0;

    for (auto& name : names)
    {
        // The default palette, as a first start shows it.
        PluginParams params;
        params.resetToDefaults (true, true, true);
        PluginLookAndFeelManager manager;
        manager.setPalette (params, dark);
        KeywiseMixSessionSettingsHost host;
        KeywiseMixSettingsPage page (host, manager);
        manager.applyToComponent (1, &page);
        page.setBounds (0, 0, 1152, 614);
        KeywiseMixKeyFilterPage allowedKeys (host, manager);
        manager.applyToComponent (1, &allowedKeys);
        allowedKeys.setBounds (page.getBounds());
        const auto showsAllowedKeys = name == "settings.allowed-keys";
        const auto passed = showsAllowedKeys || applyMixSettingsScenario (page, host.session.getDocument(), name);
        const auto target = out.getChildFile ("mix." + name + ".png");
        allowedKeys.refresh();
        auto& shown = showsAllowedKeys ? (juce::Component&) allowedKeys : (juce::Component&) page;
        shown.setVisible (true);

        if (! writePng (shown.createComponentSnapshot (shown.getLocalBounds(), true, 1.0f), target))
        {
            std::fprintf (stderr, "MixSettingsPictures: could not write %s\n", target.getFullPathName().toRawUTF8());
            ++failures;
            continue;
        }

        std::printf ("%s %s\n", passed ? "ok    " : "FAILED", target.getFullPathName().toRawUTF8());
        failures += passed ? 0 : 1;
    }

    return failures == 0 ? 0 : 1;
}
