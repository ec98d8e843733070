#pragma once

// What the front ends say when SIGTERM or SIGHUP stops them.
namespace flow {

// Nothing was being written: the program ends at once.
inline constexpr const char* kTerminatedText = "Terminated.";
// The signal came while an area was being written, which went on to its end.
inline constexpr const char* kTerminatedAtAreaEndText = "Terminated at the end of the area.";
// Said when the signal comes, while the area is still being written.
inline constexpr const char* kStopsAtAreaEndText =
    "Terminated: the update stops at the end of this area.";

}  // namespace flow
