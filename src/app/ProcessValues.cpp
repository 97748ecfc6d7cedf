#include "app/ProcessValues.h"

String SelectedBiosFile;
bool LargeBiosFile = false;
int FlashProgress = 0;
int FinishProgress = 0;
bool FinishProgressCaptured = false;
