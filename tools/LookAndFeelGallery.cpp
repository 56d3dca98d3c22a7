// LookAndFeelGallery [--write-references] [--scale=N] [--only=PREFIX] <sheet.png>
//
// Draws every reference case of the look-and-feel, light and dark with the default palette, into
// one labelled PNG sheet: the light theme in the left half, the dark theme in the right. Prints each
// case name on a line. With --write-references it also rewrites the committed reference PNGs;
// --scale enlarges the sheet, --only keeps the cases whose name starts with the prefix.
// Cases that need a display (alerts) are drawn only when one is available (xvfb-run -a).

#include "LookAndFeelReferenceCases.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
constexpr int labelWidth = 230, margin = 12, rowGap = 14;

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temporary (file);
    {
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr || ! juce::PNGImageFormat().writeImageToStream (image, *stream))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

struct Row
{
    juce::String name;
    juce::Image light, dark;
};
} // namespace

int main (int argc, char** argv)
{
    installDisplayErrorHandling();
    juce::ScopedJuceInitialiser_GUI gui;
    juce::ArgumentList arguments (argc, argv);

    const bool writeReferences = arguments.removeOptionIfFound ("--write-references");
    const auto scaleText = arguments.removeValueForOption ("--scale");
    const int scale = juce::jlimit (1, 4, scaleText.getIntValue() > 0 ? scaleText.getIntValue() : 1);
    const auto only = arguments.removeValueForOption ("--only");
    juce::String sheetPath;

    for (auto& argument : arguments.arguments)
        if (! argument.isOption())
            sheetPath = argument.text;

    if (sheetPath.isEmpty())
    {
        std::cerr << "usage: LookAndFeelGallery [--write-references] [--scale=N] [--only=PREFIX] <sheet.png>\n";
        return 2;
    }

    const bool display = isDisplayAvailable();
    std::vector<Row> rows;
    int widest = 0, totalHeight = margin;

    for (auto& referenceCase : getLookAndFeelReferenceCases())
    {
        if (! referenceCase.name.startsWith (only))
            continue;

        std::cout << referenceCase.name << (referenceCase.needsDisplay && ! display ? " (needs a display, not drawn)" : "") << "\n";

        if (referenceCase.needsDisplay && ! display)
            continue;

        Row row { referenceCase.name, renderReferenceCase (referenceCase, false), renderReferenceCase (referenceCase, true) };

        if (writeReferences)
            for (const bool dark : { false, true })
                if (! writePng (dark ? row.dark : row.light, getReferenceFolder().getChildFile (getReferenceFileName (referenceCase, dark))))
                {
                    std::cerr << "Failed to write the reference " << getReferenceFileName (referenceCase, dark) << "\n";
                    return 1;
                }

        widest = juce::jmax (widest, row.light.getWidth(), row.dark.getWidth());
        totalHeight += juce::jmax (row.light.getHeight(), row.dark.getHeight(), 16) + rowGap;
        rows.push_back (std::move (row));
    }

    const int halfWidth = labelWidth + widest + 2 * margin;
    juce::Image sheet (juce::Image::ARGB, 2 * halfWidth * scale, totalHeight * scale, true);
    {
        juce::Graphics g (sheet);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality); // whole pixels when scaled

        for (const bool dark : { false, true })
        {
            auto manager = makeDefaultPaletteManager (dark);
            auto& palette = manager->getLookAndFeel (1)->getPalette();
            const int left = dark ? halfWidth : 0;

            g.setColour (palette.background);
            g.fillRect (left, 0, halfWidth, totalHeight);
            g.setFont (manager->getRegularFont (13.0f));

            int y = margin;

            for (auto& row : rows)
            {
                auto& image = dark ? row.dark : row.light;
                const int height = juce::jmax (row.light.getHeight(), row.dark.getHeight(), 16);

                g.setColour (palette.secondaryText);
                g.drawText (row.name, left + margin, y, labelWidth - 8, 16, juce::Justification::centredLeft, true);
                g.setColour (palette.divider);
                g.drawRect (left + margin + labelWidth - 1, y - 1, image.getWidth() + 2, image.getHeight() + 2);
                g.setOpacity (1.0f); // images are drawn at the current colour's opacity
                g.drawImageAt (image, left + margin + labelWidth, y);
                y += height + rowGap;
            }
        }
    }

    if (! writePng (sheet, juce::File::getCurrentWorkingDirectory().getChildFile (sheetPath)))
    {
        std::cerr << "Failed to write the gallery sheet " << sheetPath << "\n";
        return 1;
    }

    return 0;
}
