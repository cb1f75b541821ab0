#include <windows.h>

// Loading and unloading do nothing: all work begins with _velmora_init. The
// DLL is linked without the C runtime's start-up objects (nothing here needs
// constructors, TLS callbacks or pseudo-relocations run), so this is the
// entry point itself.
extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE, DWORD, LPVOID) { return TRUE; }
