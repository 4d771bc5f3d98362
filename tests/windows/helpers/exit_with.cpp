// Stands in for a backend that ends at once: exits with the code given as its
// argument (decimal, or hex after 0x, as Windows status codes are written).
//
//   exit_with <code>
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  ExitProcess(static_cast<UINT>(std::strtoul(argv[1], nullptr, 0)));
}
