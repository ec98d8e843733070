#pragma once
#include <optional>
#include <string>

class clsGTex;

// What start-up checks before any window exists.
namespace startup {

inline constexpr const char* kMarkerFatalText =
    "Fatal error !\nCannot open OVL file.\nInstall this application again !";

// The overlay's marker line is exactly "OVL" (case included).
bool MarkerIntact(clsGTex& texts);

struct FormSize {
    int width;
    int height;
};

// The main window's outer size from the overlay; none when a line is not a
// whole decimal number (optional sign and surrounding blanks allowed).
std::optional<FormSize> ReadFormSize(clsGTex& texts);

// The text shown when a form size line is not a number.
std::string NotAnIntegerText(const std::string& value);

// The running program's file name, without folder ("" when unknown).
std::string ProgramFileName();

}  // namespace startup
