/* libBrisolt: the product category settings window of the back office.
 *
 * Link with -lBrisolt (pkg-config brisolt, or find_package(Brisolt) and Brisolt::Brisolt in
 * CMake), or load libBrisolt.so.1 with dlopen and look up "ShowForm". */
#ifndef BRISOLT_H
#define BRISOLT_H

#include <stdint.h>

#if defined(__GNUC__)
#define BRISOLT_EXPORT __attribute__((visibility("default")))
#else
#define BRISOLT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the modal window "商品分類設置" and returns when it closes: -1 when the window ended
 * with modal result 1, else 0. Call it on the GUI thread, one call at a time. Without a
 * QApplication of the host's the library makes one and keeps it for the life of the process;
 * without a display it says so on stderr and returns 0. No C++ exception crosses the call. */
BRISOLT_EXPORT int32_t ShowForm(void);

#ifdef __cplusplus
}
#endif

#endif
