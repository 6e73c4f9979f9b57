// Pipes and sockets that sit in the file system under a name are no files:
// opening them as files fails at once instead of waiting for a peer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "../testing/temp_machine.h"
#include "winenv/descriptor.h"
#include "winenv/error.h"
#include "winenv/file.h"
#include "winenv/path.h"

namespace winenv {
namespace {

TEST(NonFileOpenTest, FifosAndSocketsAreRefusedForEveryAccess) {
  testing::TempMachine machine;
  ASSERT_EQ(::mkfifo(machine.host("fifo").c_str(), 0600), 0);
  Descriptor listener(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = machine.host("sock");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const char* name : {"fifo", "sock"}) {
    for (const std::uint32_t access :
         {std::uint32_t{generic_read}, std::uint32_t{generic_write}, std::uint32_t{generic_read | generic_write}}) {
      EXPECT_FALSE(open_file(machine.win(name), access, share_read, disposition::open_existing))
          << name << " " << access;
      EXPECT_EQ(last_error(), error_access_denied) << name << " " << access;
    }
  }
  listener.reset();
  // Character devices stay open to file access.
  EXPECT_TRUE(
      open_file(to_windows_path("/dev/null"), generic_read | generic_write, share_read, disposition::open_existing));
}

}  // namespace
}  // namespace winenv
