// winpath: shows how a path reads on the other side of the drive map.
//   winpath -w HOST_PATH     the Windows form ("/opt/p" -> "Z:\opt\p")
//   winpath -u WINDOWS_PATH  the host form ("C:\x" -> "$WINENV_ROOT/drive_c/x")
// Paths are bytes of the active code page, mapped unchanged (in 932 a
// character whose second byte is '\' stays in its name).
#include <cstring>
#include <iostream>
#include <string>

#include "winenv/error.h"
#include "winenv/path.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "-w") != 0 && std::strcmp(argv[1], "-u") != 0)) {
    std::cerr << "usage: winpath -w HOST_PATH | -u WINDOWS_PATH\n";
    return 1;
  }
  if (std::strcmp(argv[1], "-w") == 0) {
    std::cout << winenv::to_windows_path(argv[2]) << '\n';
    return 0;
  }
  std::string host;
  if (!winenv::to_host_path(argv[2], host)) {
    std::cerr << "winpath: cannot map '" << argv[2] << "' (error " << winenv::last_error() << ")\n";
    return 1;
  }
  std::cout << host << '\n';
  return 0;
}
