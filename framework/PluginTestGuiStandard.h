#pragma once

// The self-test table: one row per queued check with its category, name and status. It is the runner
// itself, so the checks' notifications arrive here directly; statuses change on worker threads and the
// table is refreshed on the message thread.

#include "PluginTests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <mutex>
#include <vector>

class PluginTestGuiStandard : public juce::Component,
                              public juce::TableListBoxModel,
                              public PluginTests
{
public:
    struct Row
    {
        juce::String test;
        juce::String subtest;
        juce::String status;
        int id = 0; // the check's id, so a status finds its row after sorting
    };

    explicit PluginTestGuiStandard (const juce::ArgumentList& arguments = getProcessArguments());
    ~PluginTestGuiStandard() override;

    int addRow (const juce::String& category, const juce::String& name);
    void setRowStatus (int rowId, const juce::String& status);

    // The text the table shows in a cell (column 1 test, 2 subtest, 3 status).
    juce::String getCellText (int rowNumber, int columnId);

    int testQueued (juce::String category, juce::String name) override;
    void testStarted (const juce::String& category, const juce::String& name, int id) override;
    void testFinished (const juce::String& category, const juce::String& name, int id,
                       bool passed, int64_t elapsedMilliseconds, const juce::String& message) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

private:
    static const juce::String& columnText (const Row& row, int columnId);
    void requestRefresh();

    juce::TableListBox table;
    std::vector<Row> rows;
    std::mutex rowsLock;
    juce::Font font;
    std::atomic<bool> updatePending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginTestGuiStandard)
};
