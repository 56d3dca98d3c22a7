#pragma once

// The list of suite registrars that the self-test window runs against its runner: each registrar
// queues its suite's checks, and the runner is then told that queueing is complete.

#include <vector>

class PluginTests;

class PluginUnitTestRegistry
{
public:
    using Registrar = void (*) (PluginTests*);

    // A registrar already in the list is not added again.
    void addRegistrar (Registrar registrar);

    void startAllTests (PluginTests* tests) const;

private:
    std::vector<Registrar> registrars;
};
