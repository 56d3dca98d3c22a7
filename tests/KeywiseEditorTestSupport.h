#pragma once

// What the tests of the product window share: the editor made in either role on a private data
// folder, the message loop run in steps, and the editor's widgets found by what the user sees.

#include "KeywiseAudioProcessorEditor.h"
#include "KeywiseLibraryLoadingOverlay.h"
#include "KeywiseMessageLoop.h"
#include "KeywiseScopedDataHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace keywiseeditortest
{
inline juce::JUCEApplicationBase* makeNoApplication() { return nullptr; }

// The role a program entry would give: the application (an application object is registered and,
// unless told otherwise, it publishes its local Library) or a plug-in.
struct ScopedEditorRole
{
    ScopedEditorRole (bool application, bool withLocalLibrary = true)
    {
        juce::JUCEApplicationBase::createInstance = application ? &makeNoApplication : nullptr;
        library.databaseFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("unused.sqlite");

        if (application && withLocalLibrary)
            KeywiseLocalLibrary::publish (&library);
    }

    ~ScopedEditorRole()
    {
        KeywiseLocalLibrary::publish (nullptr);
        juce::JUCEApplicationBase::createInstance = nullptr;
    }

    KeywiseLocalLibrary library;
};

// Delivers every message already posted (a click, an asynchronous change notification).
inline void flushMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// A click as the user makes it: JUCE delivers it as a posted message.
inline void click (juce::Button& button)
{
    button.triggerClick();
    flushMessages();
}

// The first descendant of the given type whose text (button text or label text) is the text.
template <typename ComponentType>
ComponentType* findByText (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<ComponentType*> (child))
        {
            juce::String shown;

            if (auto* button = dynamic_cast<juce::Button*> (child))
                shown = button->getButtonText();
            else if (auto* label = dynamic_cast<juce::Label*> (child))
                shown = label->getText();

            if (shown == text)
                return typed;
        }

        if (auto* found = findByText<ComponentType> (*child, text))
            return found;
    }

    return nullptr;
}

inline juce::Button& button (juce::Component& parent, const juce::String& text)
{
    auto* found = findByText<juce::Button> (parent, text);

    if (found == nullptr)
        throw std::runtime_error (("no button " + text).toStdString());

    return *found;
}

inline juce::Label& label (juce::Component& parent, const juce::String& text)
{
    auto* found = findByText<juce::Label> (parent, text);

    if (found == nullptr)
        throw std::runtime_error (("no label " + text).toStdString());

    return *found;
}

// Shown: visible itself and in every parent below the given top component.
inline bool isShownIn (const juce::Component& component, const juce::Component& top)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (c == &top)
            return true;

        if (! c->isVisible())
            return false;
    }

    return false;
}

inline juce::Rectangle<int> boundsIn (const juce::Component& component, const juce::Component& top)
{
    return top.getLocalArea (component.getParentComponent(), component.getBounds());
}

// A processor as the deliverables make it, on a private data folder; its editor is made on demand.
struct EditorFixture : ::testing::Test
{
    // Before the first editor: the role of the processors and editors that follow.
    void setRole (bool application, bool withLocalLibrary = true)
    {
        role.reset();
        role.emplace (application, withLocalLibrary);
    }

    KeywiseAudioProcessorEditor& makeEditor()
    {
        if (processor == nullptr)
            processor = std::make_unique<KeywiseAudioProcessor>();

        editor = std::make_unique<KeywiseAudioProcessorEditor> (*processor);
        return *editor;
    }

    void closeEditor()
    {
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());

        editor.reset();
    }

    // The editor of a new processor, as at the next start of the program.
    KeywiseAudioProcessorEditor& restart()
    {
        closeEditor();
        processor.reset();
        return makeEditor();
    }

    ~EditorFixture() override
    {
        closeEditor();
        processor.reset();

        // The interface scale is process-wide; the next test starts at 100 %.
        KeywiseGlobals scale;
        scale.setScaleFactor (KeywiseGlobals::defaultScaleText);
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }

    KeywiseScopedDataHome dataHome { "keywise-editor" };
    const juce::ScopedJuceInitialiser_GUI gui;
    std::optional<ScopedEditorRole> role;
    std::unique_ptr<KeywiseAudioProcessor> processor;
    std::unique_ptr<KeywiseAudioProcessorEditor> editor;
};
} // namespace keywiseeditortest
