#pragma once
#include <string>
#include <vector>

// The command line's arguments as a session log may hold them, each led by a
// space: a log goes out with a report, so an argument that names a path (a
// device, a folder of the user's) is written as "(path)", keeping the
// option it belongs to ("--port=(path)").
std::string ShareableArguments(const std::vector<std::string>& arguments);
