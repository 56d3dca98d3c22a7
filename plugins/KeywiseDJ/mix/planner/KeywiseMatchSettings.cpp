/*
 * Starts the settings with the General Purpose transition profile, the one default not set in the
 * class.
 */
#include "KeywiseMatchSettings.h"

#include "KeywiseBuiltInRelationRules.h"

KeywiseMatchSettings::KeywiseMatchSettings()
    : transitionProfile (generalPurposeTransitionProfile())
{
}
