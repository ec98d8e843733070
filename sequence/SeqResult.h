#pragma once

// What Step() returns. Codes 3 to 16 are failures, 17 to 25 events; 1, 2 and
// 10 are never set. The window maps each to its screen.
enum SeqResult : int {
    kResultNone = 0,
    kFailPortOpen = 3,          // the second open of the port failed
    kFailSelect = 4,            // area select or identity text not accepted
    kFailIdentBlock = 5,        // no complete identification block, or too long
    kFailHandshake = 6,         // synchronisation or challenge failed
    kFailLoader = 7,            // loader transfer failed, or an area still differs after writing
    kFailWriteStart = 8,        // echo failure as the block writing starts
    kFailBlockWrite = 9,        // the block writing failed
    kFailRecord = 11,           // the area's unfinished entry cannot be saved: it was not opened
    kFailCommunication = 12,    // a wrong or missing echo, or a failed write of the link
    kFailKindAnswer = 13,       // no answer to the firmware-kind code
    kFailVersionRejected = 14,  // a version text or region letter the radio should not report
    kFailVersionAnswer = 15,    // no answer to the version text
    kFailRefused = 16,          // the radio cannot be updated with the built-in firmware
    kEventArea1Begins = 17,
    kEventArea2Begins = 18,
    kEventArea3Begins = 19,
    kEventArea4Begins = 20,
    kEventArea5Begins = 21,
    kEventUpdatePlan = 22,
    kEventDowngradePlan = 23,
    kEventRestart = 24,  // area 1 or 4 written; find the radio's port again, then Start()
    kEventFinished = 25,
};

constexpr int kFirstEventCode = kEventArea1Begins;

// The states of the update sequence, in their numeric order.
enum SeqState : int {
    kStOpening = 1,
    kStReset = 2,
    kStStandby = 3,
    kStIdle = 4,
    kStAwaitStart = 5,
    kStBegin = 6,
    kStComOpen = 7,
    kStComOpenRetry = 8,
    kStLinesOn = 9,
    kStIdentRead = 10,
    kStPlan = 11,
    kStNextArea = 12,
    kStImagePrepare = 13,
    kStSelectSetup = 14,
    kStSelectArea = 15,
    kStIdSend = 16,
    kStSyncSend = 17,
    kStSyncWait = 18,
    kStChallengeSend = 19,
    kStChallengeWait = 20,
    kStKindSend = 21,
    kStKindWait = 22,
    kStVersionSend = 23,
    kStVersionWait = 24,
    kStLoaderLength = 25,
    kStLoaderLengthHigh = 26,
    kStLoaderLengthLow = 27,
    kStLoaderData = 28,
    kStLoaderDone = 29,
    kStWriteSetup = 30,
    kStWritePause = 31,
    kStWriteRoute = 32,
    kStSystemBegin = 33,
    kStSystemCompare = 34,
    kStSystemWrite = 35,
    kStApplicationWrite = 36,
    kStSumWrite = 37,
    kStEndFrame = 38,
    kStResetWait = 39,
    kStRestartWait = 40,
    kStExitSend = 41,
    kStFinish = 42,
};

constexpr int kStateCount = 42;
