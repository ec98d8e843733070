#pragma once

// The message catalogue's screens by name, for every front end. The numbers
// are the catalogue's order; the result table and the confirm table use them.
namespace flow {

inline constexpr int kScreenCaution = 0;  // caution and agreement
inline constexpr int kScreenConnect = 1;  // how to connect
inline constexpr int kScreenConnecting = 2;
inline constexpr int kScreenDowngrade = 3;     // write an older version?
inline constexpr int kScreenPlan = 4;          // the writing time: start?
inline constexpr int kScreenResuming = 5;      // connecting again after a restart, with progress
inline constexpr int kFirstWritingScreen = 6;  // writing area 1; areas 2 to 5 follow in order
inline constexpr int kLastWritingScreen = 10;
inline constexpr int kScreenCompleted = 11;
inline constexpr int kScreenNotNeeded = 12;
inline constexpr int kScreenNoRadio = 13;
inline constexpr int kScreenSeveralRadios = 14;
inline constexpr int kScreenPortAccess = 15;
inline constexpr int kScreenNoAnswer = 16;
inline constexpr int kScreenCannotUpdate = 17;
inline constexpr int kFirstTransferFailedScreen = 18;  // area 1; areas 2 to 5 follow
inline constexpr int kFirstUpdateFailedScreen = 23;    // area 1; areas 2 to 5 follow
inline constexpr int kLastScreen = 27;

// Every screen from the completion on ends the run: it only closes or starts again.
inline constexpr int kFirstEndScreen = kScreenCompleted;

}  // namespace flow
