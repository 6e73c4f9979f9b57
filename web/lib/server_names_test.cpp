// The server-name and path checks of the web server tools.
#include "server_names.h"

#include <gtest/gtest.h>

namespace web {
namespace {

TEST(ServerNameTest, NamesAndPaths) {
  for (const char* path : {"con.txt", "a/LPT1/b", "Aux", "x\\com9.log", ""}) EXPECT_EQ(conf_path_ok(path), 0) << path;
  for (const char* path : {"console", "COM10", "lpt", "a/b.txt"}) EXPECT_EQ(conf_path_ok(path), 1) << path;
  EXPECT_EQ(conf_name_ok("My Server"), 1);
  for (const char* name : {"srv$1", "..", "caf\xc3\xa9", "a/b", "nul"}) EXPECT_EQ(conf_name_ok(name), 0) << name;
  EXPECT_EQ(conf_trim("  name. . "), "name");
  EXPECT_EQ(conf_strip_space(" Velmora \tWebServer "), "VelmoraWebServer");
}

}  // namespace
}  // namespace web
