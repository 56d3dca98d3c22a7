#pragma once

// The one way in which the editor and its pages ask the user something: alerts, a one-field text
// dialog, popup menus and the Library group window. Modal loops are off, so every question is
// shown without blocking and its answer arrives later through a callback on the message thread.
// The editor keeps its asker as a replaceable member: the screen asker shows themed windows, and
// the tests put in a scripted asker (KeywiseScriptedAsker) that records the questions and answers
// them from a script.

#include "KeywiseAsyncAlert.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class KeywiseLibraryGroupDialog;

/** A dialog with one text field and two buttons: the first answers 1 (Return), the second 0
    (Escape); a closed dialog answers 0. */
struct KeywiseTextRequest
{
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    juce::String title, message;
    juce::String fieldName, fieldLabel, initialText;
    int maximumLength = 0;          // 0: no limit
    juce::String allowedCharacters; // empty: any
    juce::String firstButton = "OK";
    juce::String secondButton = "Cancel";
};

class KeywiseEditorAsker
{
public:
    using Answer = std::function<void (int result)>;
    using TextAnswer = std::function<void (int result, const juce::String& text)>;

    virtual ~KeywiseEditorAsker() = default;

    /** An alert; the answer is the chosen button's result (KeywiseAlertRequest). */
    virtual void askAlert (const KeywiseAlertRequest& request, Answer answer) = 0;

    /** The text dialog; the text is the field's contents when the dialog closed, untrimmed. */
    virtual void askText (const KeywiseTextRequest& request, TextAnswer answer) = 0;

    /** A popup menu at the mouse position; the answer is the chosen item's id, 0 for none. */
    virtual void askMenu (const juce::PopupMenu& menu, Answer answer) = 0;

    /** The Library group window with the dialog as its content; the answer is the window's result
        (1 for OK or a double-clicked row, 0 for Cancel or the close button). The dialog is kept
        alive until the answer has been given. */
    virtual void askGroups (const juce::String& title, std::shared_ptr<KeywiseLibraryGroupDialog> dialog, Answer answer) = 0;

    /** A confirmation: the action button (Return) and "Cancel" (Escape); only the action runs
        onConfirmed. */
    void confirm (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                  const juce::String& actionButton, std::function<void()> onConfirmed);
};
