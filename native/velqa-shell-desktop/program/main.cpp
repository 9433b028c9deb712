// The program's entry: everything it does lives in the velqa-shell-desktop library.
#include <cstdio>

int main() {
  std::puts("[shell] Tarsu: the window is not built yet");
  return 0;
}
