#include "KeywiseStandaloneFilterApp.h"

#include "KeywiseDetectCommand.h"
#include "KeywiseTest.h"

KeywiseStandaloneFilterApp::KeywiseStandaloneFilterApp()
    : PluginStandaloneFilterApp (&KeywiseTest::queueAllTests)
{
    // Fixed order: detection, then scanning, then the Library listing.
    setCommandTools ({ { "--keywise-detect", &runDetectCommand } });
}
