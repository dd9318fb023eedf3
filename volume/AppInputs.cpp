/*
 * Fetches the record afresh from the study host on each call, keeping no copy here.
 */
#include "volume/AppInputs.h"

#include "volume/study/StudyHost.h"

AppInputs ReadAppInputs() { return GetStudyHost().ReadAppInputs(); }
