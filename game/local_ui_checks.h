// UI self-test checks that run after each presentation.
#pragma once

struct SorvexPresenter;

void local_ui_presented(SorvexPresenter* presenter);
