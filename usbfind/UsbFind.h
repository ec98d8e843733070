#pragma once
// The search library's interface: four C functions and the record that
// GetUsbDev fills. The program loads the library at run time and finds the
// functions by these names; the library also builds against this header.
#include <stddef.h>
#include <stdint.h>

#define USBFIND_RECORD_SIZE 556
#define USBFIND_TEXT_SIZE 540

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DeviceRecord {
    uint8_t reserved[12];         /* zero; the search reads nothing here */
    int32_t port;                 /* COM port number */
    char text[USBFIND_TEXT_SIZE]; /* device text, zero-terminated when it fits */
} DeviceRecord;

typedef void* (*OpenDllFn)(void);
typedef int (*SearchUsbDevFn)(void* context);
typedef int (*GetUsbDevFn)(void* context, int index, DeviceRecord* record);
typedef int (*CloseDllFn)(void* context);

#if defined(USBFIND_BUILDING)
#define USBFIND_EXPORT __attribute__((visibility("default")))
#else
#define USBFIND_EXPORT
#endif

/* A search context holding a snapshot of the devices present; null on failure. */
USBFIND_EXPORT void* OpenDll(void);
/* The number of devices in the snapshot; they are numbered from 0. */
USBFIND_EXPORT int SearchUsbDev(void* context);
/* Fills the record of device `index`; 0 on success, -1 for a bad argument. */
USBFIND_EXPORT int GetUsbDev(void* context, int index, DeviceRecord* record);
/* Ends the context. */
USBFIND_EXPORT int CloseDll(void* context);

#ifdef __cplusplus
}

static_assert(sizeof(DeviceRecord) == USBFIND_RECORD_SIZE, "record layout is fixed");
static_assert(offsetof(DeviceRecord, port) == 12, "record layout is fixed");
static_assert(offsetof(DeviceRecord, text) == 16, "record layout is fixed");
#endif
