#include "KeywiseMixSettings.h"

#include "KeywiseFactoryTransitionPresets.h"

KeywiseMixSettings::KeywiseMixSettings()
    : transitionPresetId (factoryTransitionPresetId (0)),
      transitionPresetName (factoryTransitionPresetName (0))
{
}
