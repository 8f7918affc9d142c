// The least of the launcher content providers (see launcher_providers.h).
#include "content/launcher_providers.h"

const HalcynLauncherCModProvider* SorvexModsProvider(SorvexVideoSettings*, const char*, bool) { return nullptr; }
const HalcynLauncherCCustomContentProvider* SorvexContentProvider(const char*, const char*) { return nullptr; }
bool SorvexContentShutdown() { return false; }
void SorvexModsNoteHdScale(unsigned, unsigned, unsigned) {}
