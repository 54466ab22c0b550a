// A process for identity tests to find: it waits until the test ends it.
#include <windows.h>

int main() {
    Sleep(INFINITE);
    return 0;
}
