// Stands in for TESSALY.exe while the shell does not build it: an executable that carries the
// program's resources and does nothing, so the resource tests have a binary to inspect.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
