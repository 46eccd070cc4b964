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

/* All five functions block the calling thread until their exchange ends, and
 * none is safe to call from two threads at once. The library opens device 0 of
 * the instrument when it loads, so the instrument is held from load to unload;
 * another process that already holds it makes OpenUsb return 0. */

/* Closes the open device, if any. With none open it only clears state. */
BRIMLINK_API void CloseUsb(void);

/* Searches for the instrument and opens it (closing any device open before).
 * count (out, may be NULL): number of matching devices found, 0..255.
 * handle (out, may be NULL): a nonzero token naming the open; written only
 *   when the result is 1.
 * Returns 1 when a device is open, 0 when none is. */
BRIMLINK_API int OpenUsb(unsigned char* count, int* handle);

/* Announces a block of `length` bytes (vendor request 0xB0, wIndex =
 * length / 1024) and reads it from the bulk-IN endpoint into `buffer` (owned by
 * the caller, at least `length` bytes, not kept), waiting at most `timeout`
 * milliseconds (-1 waits without limit). Only the bytes that arrive are
 * written; after a time-out the read is cancelled before the call returns.
 * With no device open, or none with a bulk-IN endpoint, nothing is sent.
 * Returns 1 when the call ran, whatever arrived; 0 when the arguments were
 * rejected (negative length, or NULL buffer with a positive length). */
BRIMLINK_API int ReadData(unsigned char* buffer, int length, int timeout);

/* Sends vendor request 0xB2 (wIndex = low byte of `index`) for 8 bytes and
 * returns the first reply byte; 0xCC when the request fails or no device is
 * open. */
BRIMLINK_API unsigned char ReadOneByte(int index);

/* Sends the command byte (low byte of `value`) with vendor request 0xB1
 * (wIndex = low byte of `index`), bounded by 10 s. Returns 1 when the request
 * completed with both statuses zero, else 0 (also when no device is open). */
BRIMLINK_API unsigned char WriteOneByte(int index, int value);

#ifdef __cplusplus
}
#endif

#endif /* BRIMLINK_H */
