#pragma once

// Hears of changes to a PluginParams table. Every notification arrives on the thread that made the
// change (the audio thread for host automation) and carries the change's quiet flag: a quiet change
// reaches the host parameter but is not recorded in the processor's state tree.

class PluginParamsListener
{
public:
    virtual ~PluginParamsListener() = default;

    virtual void floatParamChanged (int /*id*/, float /*oldValue*/, float /*newValue*/, bool /*quiet*/) {}
    virtual void choiceParamChanged (int /*id*/, int /*oldValue*/, int /*newValue*/, bool /*quiet*/) {}
    virtual void boolParamChanged (int /*id*/, bool /*oldValue*/, bool /*newValue*/, bool /*quiet*/) {}
    virtual void allParamsChanged() {}
};
