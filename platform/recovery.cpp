// Non-local recovery points over siglongjmp.
#include "platform/recovery.h"

void platform_recovery_jump(PlatformRecoveryPoint* point, int code) {
  siglongjmp(point->env, code ? code : 1);
}
