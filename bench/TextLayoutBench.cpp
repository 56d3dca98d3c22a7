// What a name costs to lay out and draw in the interface's regular face: for names in ASCII, in
// Japanese, Arabic, Hebrew and a line mixing Latin, Arabic and digits, 2000 distinct names each
// (a number appended), the time per name to measure it the first time (its layout made), to
// measure it again, and to draw it in a 300-pixel table cell with drawTextLine, cut where it is
// too long. Software renderer, no display needed:
//
//   TextLayoutBench [names]    (2000)

#include "PluginEmbeddedFonts.h"
#include "PluginTextLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace
{
double microsecondsPerName (int count, const std::function<void (int)>& work)
{
    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < count; ++i)
        work (i);

    return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count() / count;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const int count = argc > 1 ? juce::jmax (10, std::atoi (argv[1])) : 2000;
    const auto font = getRegularTypeface (14.5f);
    juce::Image image (juce::Image::ARGB, 300, 20, true);
    juce::Graphics g (image);
    g.setFont (font);

    struct Script
    {
        const char* name;
        juce::String text;
    };

    const Script scripts[] { { "ASCII", "Warehouse Nights - Sunrise Edit" },
                             { "Japanese", juce::String::fromUTF8 (u8"東京の夜 (旅の楽師)") },
                             { "Arabic", juce::String::fromUTF8 (u8"ليلة في القاهرة") },
                             { "Hebrew", juce::String::fromUTF8 (u8"לילה בתל אביב") },
                             { "mixed", juce::String::fromUTF8 (u8"DJ Set — ليلة في القاهرة — 2024") } };

    // Every face a script needs is found once before the timing.
    for (const auto& script : scripts)
        font.getStringWidthFloat (script.text);

    std::printf ("Text layout benchmark: %d names per script, regular face at height %.1f, %u cores\n", count, font.getHeight(),
                 std::thread::hardware_concurrency());
    std::printf ("%-10s %14s %14s %14s %14s\n", "script", "measure (us)", "again (us)", "draw (us)", "again (us)");

    for (const auto& script : scripts)
    {
        juce::StringArray names;

        for (int i = 0; i < count; ++i)
            names.add (script.text + " " + juce::String (i));

        const auto measured = microsecondsPerName (count, [&] (int i) { font.getStringWidthFloat (names[i]); });
        const auto measuredAgain = microsecondsPerName (count, [&] (int i) { font.getStringWidthFloat (names[i]); });
        const auto drawn = microsecondsPerName (count, [&] (int i) { drawTextLine (g, names[i], 0, 0, 300, 20, juce::Justification::centredLeft); });
        const auto drawnAgain = microsecondsPerName (count, [&] (int i) { drawTextLine (g, names[i], 0, 0, 300, 20, juce::Justification::centredLeft); });
        std::printf ("%-10s %14.2f %14.2f %14.2f %14.2f\n", script.name, measured, measuredAgain, drawn, drawnAgain);
    }

    return 0;
}
