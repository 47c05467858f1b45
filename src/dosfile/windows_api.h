#ifndef KORVANTE_DOSFILE_WINDOWS_API_H_
#define KORVANTE_DOSFILE_WINDOWS_API_H_

// <windows.h> as every Windows twin takes it: without the min and max macros
// that break std::min and std::max, and without the rarely used parts.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#endif  // KORVANTE_DOSFILE_WINDOWS_API_H_
