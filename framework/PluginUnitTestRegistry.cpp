#include "PluginUnitTestRegistry.h"

#include "PluginTests.h"

#include <algorithm>

void PluginUnitTestRegistry::addRegistrar (Registrar registrar)
{
    if (registrar != nullptr && std::find (registrars.begin(), registrars.end(), registrar) == registrars.end())
        registrars.push_back (registrar);
}

void PluginUnitTestRegistry::startAllTests (PluginTests* tests) const
{
    for (auto registrar : registrars)
        registrar (tests);

    // A run without suites still reports one passing case, so an empty build is visibly empty.
    if (registrars.empty())
        tests->queueTest (
            "Keywise DJ", "No unit test suites registered", [] {}, true);

    tests->setTestsQueued();
}
