// The DLL's entry routine. All work happens inside ContourDetectKRV; the
// library has no per-process or per-thread state, so thread notifications are
// turned off and every notification reports success.
#if defined(_WIN32)

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}

#endif
