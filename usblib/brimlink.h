/* SPDX-License-Identifier: MIT */
/* Brimlink: the instrument's USB port in five calls. Used by Kelvra and by
 * any program that talks to the instrument over USB. */
#ifndef BRIMLINK_H
#define BRIMLINK_H

#if defined(BRIMLINK_BUILDING)
#define BRIMLINK_API __attribute__((visibility("default")))
#else
#define BRIMLINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Closes the open device, if any. */
BRIMLINK_API void CloseUsb(void);

/* Searches for the instrument and opens the first one found.
 * count (out, may be NULL): number of matching devices found.
 * handle (out, may be NULL): an opaque handle of the open device.
 * Returns 1 when a device is open, 0 when none is. */
BRIMLINK_API int OpenUsb(unsigned char* count, int* handle);

/* Reads a block of `length` bytes from the bulk-IN endpoint into `buffer`
 * (owned by the caller), waiting at most `timeout` milliseconds.
 * Returns nonzero when the read completed or timed out cleanly; the result
 * says nothing about how much data arrived. */
BRIMLINK_API int ReadData(unsigned char* buffer, int length, int timeout);

/* Sends a read-one-byte vendor request (low byte of `index`) and returns the
 * first reply byte. */
BRIMLINK_API unsigned char ReadOneByte(int index);

/* Sends a command byte (low byte of `value`) with a vendor request (low byte of
 * `index`). Returns 1 when the request completed with both statuses zero. */
BRIMLINK_API unsigned char WriteOneByte(int index, int value);

#ifdef __cplusplus
}
#endif

#endif /* BRIMLINK_H */
