#pragma once
// The search library's test build: the shipped search code with a sysfs root
// that the tests set, instead of /sys.
#if defined(USBFIND_BUILDING)
#define USBFIND_TEST_EXPORT __attribute__((visibility("default")))
#else
#define USBFIND_TEST_EXPORT
#endif

USBFIND_TEST_EXPORT void SetSysfsRootForTests(const char* root);
