// Which mod features and packages the launcher shows: the four rules every
// place that lists or counts mods asks (the Mods page, the view frame, the
// lobby room), so they all agree. Also the sealing of the records a Mods
// provider fills: each text is forced to end inside its field before the
// launcher reads it, whatever the provider wrote.
#pragma once
#include <cstdint>

#include "launcher/halcyn_launcher_providers.h"

// 1 when the feature is hidden and the provider conceals hidden features.
int32_t launcher_mod_feature_concealed(const HalcynLauncherCModProvider* provider,
                                       const HalcynLauncherCModFeature* feature);
// 1 when the feature shows in lists: not hidden, or hidden but switched on
// while the provider does not conceal hidden features.
int32_t launcher_mod_feature_listed(const HalcynLauncherCModProvider* provider,
                                    const HalcynLauncherCModFeature* feature);
// 0 only when hidden features are concealed and every feature of the
// package (at least one) is hidden.
int32_t launcher_mod_package_listed(const HalcynLauncherCModProvider* provider,
                                    const HalcynLauncherCModPackage* package);
int32_t launcher_mod_listed_feature_count(const HalcynLauncherCModProvider* provider);

// Ends every text of a filled record at its field's last byte.
void launcher_mod_seal(HalcynLauncherCModPackage* r);
void launcher_mod_seal(HalcynLauncherCModFeature* r);
void launcher_mod_seal(HalcynLauncherCModOption* r);
void launcher_mod_seal(HalcynLauncherCModChoice* r);
void launcher_mod_seal(HalcynLauncherCModResource* r);
void launcher_mod_seal(HalcynLauncherCModVersion* r);
void launcher_mod_seal(HalcynLauncherCModPreset* r);
void launcher_mod_seal(HalcynLauncherCModDiagnostic* r);

// feature_get into a cleared record, sealed when filled; the slot's answer.
int launcher_mod_feature_fetch(const HalcynLauncherCModProvider* provider, int index,
                               HalcynLauncherCModFeature* out);
