#include <windows.h>

// Loading and unloading do nothing: all work begins with _velmora_init.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
