#pragma once
// Control of the test search library: what it reports and what it was asked.
#include <stddef.h>

extern "C" {
typedef void (*FakeResetFn)(void);
typedef void (*FakeFailOpenFn)(int fail);
// Adds a device whose text is `length` bytes of `text`; beyond the record's
// 540 text bytes it is cut, and at exactly 540 it has no terminating zero.
typedef void (*FakeAddDeviceFn)(const char* text, size_t length, int port);
// Makes SearchUsbDev report `count` whatever the devices added.
typedef void (*FakeSetCountFn)(int count);
// How often a function ("OpenDll", ...) was called since the last reset.
typedef int (*FakeCallsFn)(const char* function);
// Calls that came with a context OpenDll did not hand out or that was closed.
typedef int (*FakeForeignContextsFn)(void);
}
