// UI self-test checks that run after each presentation: with
// SORVEX_TEST_SOLO_PRESENTER_DUMP naming a file, the window of the 90th
// presentation of a single-player race is written there as PPM, once.
#pragma once

struct SorvexPresenter;

void local_ui_presented(SorvexPresenter* presenter);
