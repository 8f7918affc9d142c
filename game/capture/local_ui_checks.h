// UI self-test checks that run after each presentation: the solo presenter
// dump (SORVEX_TEST_SOLO_PRESENTER_DUMP: the 90th presentation of a
// single-player race written there as PPM, once) and, while the local
// versus validation runs, the checks of what it presents, which fill its
// coverage counters and save images into SORVEX_TEST_LOCAL_UI_DUMP.
#pragma once

struct SorvexPresenter;

void local_ui_presented(SorvexPresenter* presenter);
