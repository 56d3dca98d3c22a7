#pragma once

// The framework's check base: the suites that every product built on the framework runs in its
// self-test mode, queued before the product's own checks.

class PluginTests;

class PluginTest
{
public:
    static void queueCommonTests (PluginTests* tests);

    static void queueSQLiteTests (PluginTests* tests);
    static void queueParameterTests (PluginTests* tests);
    static void queueAudioProcessorStateTests (PluginTests* tests);
    static void queueDSPTests (PluginTests* tests);
    static void queueUpdateTests (PluginTests* tests);

protected:
    void runParameterResetCoverageTest();
};
