#pragma once
// The campaign's rows: each a fault, the retries that must repair every
// radio of it, and the check of what the program claimed on the way.
#include "bench/trust/Row.h"

namespace trust {

// Faults of the record of unfinished areas and of who and where it is.
void PortRunOnAnotherRadioRow(Campaign& campaign);
void UnreadableRecordRow(Campaign& campaign, bool newerFormat);
void NoStateHomeRow(Campaign& campaign);
void ElevatedRetryRow(Campaign& campaign);
void FifoAsLockRow(Campaign& campaign);

// Signals, stalled output and a killed program.
void StalledOutputRow(Campaign& campaign, OutputReader reader);
void AllRadiosTerminatedRow(Campaign& campaign);
void KilledMidAreaRow(Campaign& campaign);

}  // namespace trust
