/*
 * Shows the queued checks as rows of a table while the PluginTests base class runs them.
 * testQueued adds a row and returns its id; testStarted and testFinished let the base class do its
 * logging first and then change that row's status. Those two can arrive on worker threads, so they
 * change rows under rowsLock and never touch the table: requestRefresh posts a command, and
 * handleCommandMessage updates the table on the message thread. Sorting moves the rows, so a
 * status finds its row by id and not by position.
 */
#include "PluginTestGuiStandard.h"

#include "PluginEmbeddedFonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int refreshCommand = 0;
constexpr int minimumAutoSizeWidth = 50;
// paintCell takes 4 pixels off a cell's width for its text. Padding smaller than that would cut
// off the widest text in an auto-sized column.
constexpr int autoSizePadding = 8;
} // namespace

PluginTestGuiStandard::PluginTestGuiStandard (const juce::ArgumentList& arguments)
    : PluginTests (arguments),
      font (getRegularTypeface (13.0f))
{
    setSize (800, 420);

    table.setVisible (true);
    addAndMakeVisible (table);
    table.setBounds (0, 0, 800, 420);
    table.toBack();
    table.setModel (this);

    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff000000));
    table.setColour (juce::ListBox::textColourId, juce::Colour (0xff000000));
    table.setOutlineThickness (1);

    // Workers post refreshes through a weak reference to this component; create its shared master
    // here on the message thread so that they never race to create it.
    const juce::WeakReference<juce::Component> selfReference (this);

    auto& header = table.getHeader();
    // The ids 1, 2 and 3 are the ones columnText, getCellText and paintCell test for. Id 0 must
    // stay free, because sortOrderChanged takes it to mean that no column is sorted. The -1 sets
    // no maximum width.
    header.addColumn ("Test", 1, 240, 50, -1, juce::TableHeaderComponent::defaultFlags);
    header.addColumn ("Subtest", 2, 400, 50, -1, juce::TableHeaderComponent::defaultFlags);
    header.addColumn ("Status", 3, 100, 50, -1, juce::TableHeaderComponent::defaultFlags);
}

// The wait cannot be left to the base destructor: by then the rows, their mutex and these
// overrides are gone, while a worker could still be calling testFinished.
PluginTestGuiStandard::~PluginTestGuiStandard()
{
    // The checks call back into this object until they end.
    waitForQueuedTests();
    // The table is a member and is destroyed after this body, so it must let go of the model
    // first.
    table.setModel (nullptr);
}

//==============================================================================
int PluginTestGuiStandard::addRow (const juce::String& category, const juce::String& name)
{
    int id = 0;

    {
        const std::lock_guard<std::mutex> guard (rowsLock);
        // Rows are never removed, so the size before the append is a fresh id. The third row gets
        // id 2 and keeps it even when sorting moves it to the top.
        id = (int) rows.size();
        rows.push_back ({ category, name, "Queued", id });
    }

    requestRefresh();
    return id;
}

void PluginTestGuiStandard::setRowStatus (int rowId, const juce::String& status)
{
    {
        const std::lock_guard<std::mutex> guard (rowsLock);
        // An id that matches no row changes nothing. The search is by id because the row's index
        // may have changed since addRow returned.
        const auto row = std::find_if (rows.begin(), rows.end(), [rowId] (const Row& r) { return r.id == rowId; });

        if (row != rows.end())
            row->status = status;
    }

    requestRefresh();
}

// Returns a reference into the row, so the caller must hold rowsLock for as long as it uses the
// text. An id other than 1 or 2 gives the status.
const juce::String& PluginTestGuiStandard::columnText (const Row& row, int columnId)
{
    switch (columnId)
    {
        case 1: return row.test;
        case 2: return row.subtest;
        default: return row.status;
    }
}

juce::String PluginTestGuiStandard::getCellText (int rowNumber, int columnId)
{
    // The returned string is copied while the lock is held. A row or column out of range gives an
    // empty string.
    const std::lock_guard<std::mutex> guard (rowsLock);

    if (! juce::isPositiveAndBelow (rowNumber, (int) rows.size()) || columnId < 1 || columnId > 3)
        return {};

    return columnText (rows[(size_t) rowNumber], columnId);
}

//==============================================================================
int PluginTestGuiStandard::testQueued (juce::String category, juce::String name)
{
    return addRow (category, name);
}

void PluginTestGuiStandard::testStarted (const juce::String& category, const juce::String& name, int id)
{
    // The base class goes first, so the start is logged and the crash context is filled before the
    // row says that the check is running.
    PluginTests::testStarted (category, name, id);
    setRowStatus (id, "Running...");
}

void PluginTestGuiStandard::testFinished (const juce::String& category, const juce::String& name, int id,
                                          bool passed, int64_t elapsedMilliseconds, const juce::String& message)
{
    PluginTests::testFinished (category, name, id, passed, elapsedMilliseconds, message);
    setRowStatus (id, passed ? "Success" : "Failure");
}

//==============================================================================
void PluginTestGuiStandard::requestRefresh()
{
    // exchange returns the old value, so only the caller that turns the flag from false to true
    // posts. Ten status changes before the command is handled cost one refresh.
    if (! updatePending.exchange (true))
        postCommandMessage (refreshCommand);
}

void PluginTestGuiStandard::handleCommandMessage (int commandId)
{
    if (commandId != refreshCommand)
        return;

    // The flag is cleared before the table is read. A change that arrives during the update then
    // posts a new command instead of being lost.
    if (updatePending.exchange (false))
    {
        // updateContent picks up a new row count; the repaint also covers rows whose status
        // changed while the count stayed the same.
        table.updateContent();
        repaint (table.getBounds());
    }
}

//==============================================================================
int PluginTestGuiStandard::getNumRows()
{
    // Rows are appended only on the message thread, which is also the only reader here.
    return (int) rows.size();
}

void PluginTestGuiStandard::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    const auto background = getLookAndFeel().findColour (juce::ListBox::backgroundColourId);
    const auto text = getLookAndFeel().findColour (juce::ListBox::textColourId);

    // Selection takes precedence over striping. Odd rows are shifted 3 percent from the background
    // towards the text colour, and even rows are left unfilled.
    if (rowIsSelected)
        g.fillAll (juce::Colour (0xffadd8e6));
    else if (rowNumber % 2 != 0)
        g.fillAll (background.interpolatedWith (text, 0.03f));
}

void PluginTestGuiStandard::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    const auto background = getLookAndFeel().findColour (juce::ListBox::backgroundColourId);
    const auto text = getLookAndFeel().findColour (juce::ListBox::textColourId);

    // Held until the drawing is done, because row and the text taken from it are references into
    // the vector.
    const std::lock_guard<std::mutex> guard (rowsLock);

    if (! juce::isPositiveAndBelow (rowNumber, (int) rows.size()))
        return;

    const auto& row = rows[(size_t) rowNumber];
    g.setFont (font);

    if (columnId >= 1 && columnId <= 3)
    {
        auto colour = text;

        // The colours depend on the words that testFinished stores, so the two must change
        // together. Any other status keeps the normal text colour.
        if (columnId == 3 && row.status.contains ("Success"))
            colour = juce::Colour (0xff00ff00);
        else if (columnId == 3 && row.status.contains ("Failure"))
            colour = juce::Colour (0xffff0000);

        g.setColour (colour);
        g.drawText (columnText (row, columnId), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
    }

    g.setColour (background);
    g.fillRect (width - 1, 0, 1, height);
}

void PluginTestGuiStandard::sortOrderChanged (int newSortColumnId, bool)
{
    if (newSortColumnId == 0)
        return;

    {
        const std::lock_guard<std::mutex> guard (rowsLock);
        // Compares UTF-8 bytes, so capitals come before small letters and "test 10" before "test
        // 2". std::sort is not stable: rows with equal text may change places.
        std::sort (rows.begin(), rows.end(), [newSortColumnId] (const Row& a, const Row& b) {
            return std::strcmp (columnText (a, newSortColumnId).toRawUTF8(),
                                columnText (b, newSortColumnId).toRawUTF8())
                   < 0;
        });
    }

    // The rows moved; redraw them in their new places.
    requestRefresh();
}

int PluginTestGuiStandard::getColumnAutoSizeWidth (int columnId)
{
    const std::lock_guard<std::mutex> guard (rowsLock);
    int widest = 0;

    if (columnId >= 1 && columnId <= 3)
        for (const auto& row : rows)
            widest = std::max (widest, (int) std::ceil (font.getStringWidthFloat (columnText (row, columnId))));

    // The minimum applies before the padding. Text 120 pixels wide gives 128, and an empty table
    // or an unknown column gives 50 + 8 = 58.
    return std::max (widest, minimumAutoSizeWidth) + autoSizePadding;
}

//==============================================================================
void PluginTestGuiStandard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));
}

void PluginTestGuiStandard::resized()
{
    table.setBounds (getLocalBounds());
}
