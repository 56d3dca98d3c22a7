// The program entry of the standalone application.

#include "KeywiseStandaloneFilterApp.h"

#include <csignal>

namespace
{
juce::JUCEApplicationBase* createKeywiseApplication()
{
    return new KeywiseStandaloneFilterApp();
}
} // namespace

int main (int argc, char* argv[])
{
    // A reader that goes away (a closed pipe, a dropped plug-in link) must not kill the process.
    std::signal (SIGPIPE, SIG_IGN);

    juce::JUCEApplicationBase::createInstance = &createKeywiseApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
