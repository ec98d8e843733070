#pragma once
#include <span>

class clsGTex;

// Keys of the built-in overlay that the program reads; the rest is carried unchanged.
inline constexpr const char* kOverlayMarkerKey = "Sys_Ovl";
inline constexpr const char* kOverlayMarkerValue = "OVL";
inline constexpr const char* kOverlayAppTitleKey = "Sys_AppTitle";
inline constexpr const char* kOverlayFormSizeKey = "Sys_Form_Size";  // line 0 width, line 1 height

// The built-in overlay, one entry per text line, ending with the end-marker key line.
std::span<const char* const> BuiltInOverlayLines();

// Attaches the built-in overlay to a store; 1 when taken, 0 when the store already had a source.
int AttachBuiltInOverlay(clsGTex& store);
