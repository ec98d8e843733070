#pragma once
#include <string>

// The stop box: error icon, one OK button, the program's file name as caption.
void ShowFatalBox(const std::string& text);

// Makes platform::FatalStop show the stop box before the process ends.
void InstallFatalBox();
