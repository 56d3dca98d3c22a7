#include "PluginTest.h"

#include "PluginTests.h"

void PluginTest::queueCommonTests (PluginTests* tests)
{
    queueSQLiteTests (tests);
    queueParameterTests (tests);
    queueAudioProcessorStateTests (tests);
    queueDSPTests (tests);
    queueUpdateTests (tests);
}

// The parameter, processor-state, SQLite and update-feed suites land with the processor core.
void PluginTest::queueSQLiteTests (PluginTests*) {}
void PluginTest::queueParameterTests (PluginTests*) {}
void PluginTest::queueAudioProcessorStateTests (PluginTests*) {}
void PluginTest::queueUpdateTests (PluginTests*) {}
void PluginTest::runParameterResetCoverageTest() {}
