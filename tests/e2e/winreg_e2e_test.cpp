// winreg as administrators and installers use it: every value type round
// trip, names without regard to case, export and import, bad input, a damaged
// database and a user without write access.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "sandbox.h"

namespace {

using harness::run_result;
using harness::Sandbox;

// Drives winreg through its command line and judges it by exit status, exact output text and
// exported files. Tests build their state with the must helper, run the step in question with reg
// and often compare whole exports taken before and after to show that nothing changed. The cases
// go from storing and listing values to import files, refused changes, a damaged database, an
// unprivileged user and two writers at once. Each test has its own sandbox, so none relies on keys
// left by another.
const std::string winreg = "bin/winreg";
// Typed with the short root name, while the expected output spells out HKEY_LOCAL_MACHINE. Adding
// a value creates the missing keys on the way.
const std::string key = "HKLM\\SOFTWARE\\Velmora\\Test";

class WinregTest : public ::testing::Test {
 protected:
  run_result reg(const std::vector<std::string>& arguments, const harness::run_options& options = {}) {
    return sandbox.run(winreg, arguments, options);
  }
  // Succeeds or fails the test with the program's own words.
  void must(const std::vector<std::string>& arguments) {
    // On failure this returns from the helper and not from the test, which goes on with its later
    // steps and is reported as failed.
    const run_result result = reg(arguments);
    ASSERT_EQ(result.status, 0) << result.err;
  }
  std::string export_text(const std::string& name) {
    const std::string file = sandbox.work() + "/" + name;
    // The /y lets a name be exported more than once, as happens to after.reg when it is written
    // again on each pass of a loop.
    const run_result result = reg({"export", "HKLM", file, "/y"});
    // EXPECT and not ASSERT, because ASSERT does not compile in a function that returns a value.
    EXPECT_EQ(result.status, 0) << result.err;
    return harness::read_file(file);
  }
  Sandbox sandbox;
};

TEST_F(WinregTest, EveryTypeRoundTripsThroughQuery) {
  struct row {
    const char* name;
    const char* type;
    // In the Multi row "\\0" is a backslash followed by the digit 0, not a NUL, so the C string is
    // not cut short and winreg gets the separator as typed text.
    const char* data;
    // Differs from data where query has one fixed form: 4294967295, the largest DWORD, is shown as
    // 0xffffffff, 0x1F as 0x1f, and binary digits in capitals.
    const char* shown;
  };
  const row rows[] = {
      {"Text", "REG_SZ", "C:\\Program Files\\x", "C:\\Program Files\\x"},
      {"Expand", "REG_EXPAND_SZ", "%SystemRoot%\\a", "%SystemRoot%\\a"},
      {"Multi", "REG_MULTI_SZ", "one\\0two\\0three", "one\\0two\\0three"},
      {"Decimal", "REG_DWORD", "4294967295", "0xffffffff"},
      {"Hex", "REG_DWORD", "0x1F", "0x1f"},
      {"Wide", "REG_QWORD", "0x100000000", "0x100000000"},
      {"Blob", "REG_BINARY", "00ff10ab", "00FF10AB"},
      {"Empty", "REG_SZ", "", ""},
  };
  // All rows are stored before the first is read back, so an add that disturbed an earlier value
  // would show up.
  for (const auto& r : rows) must({"add", key, "/v", r.name, "/t", r.type, "/d", r.data, "/f"});
  for (const auto& r : rows) {
    const run_result result = reg({"query", key, "/v", r.name});
    ASSERT_EQ(result.status, 0) << r.name << ": " << result.err;
    // Compares the complete output, so an extra line or a second value would fail too. The Empty
    // row ends in the four separating spaces with nothing after them.
    EXPECT_EQ(result.out, std::string("\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\n    ") + r.name + "    " +
                              r.type + "    " + r.shown + "\n")
        << r.name;
  }
}

TEST_F(WinregTest, QueryListsValuesDefaultFirstAndSubkeysWithS) {
  must({"add", key, "/v", "B", "/d", "2"});
  // Added after B on purpose: the listing must still put the default value first.
  must({"add", key, "/ve", "/d", "default"});
  must({"add", key + "\\Sub", "/v", "C", "/t", "REG_DWORD", "/d", "3"});
  // Without /s a subkey shows up as a bare heading, so C must not be listed here. With /s the same
  // heading is followed by its values.
  const run_result flat = reg({"query", key});
  EXPECT_EQ(flat.out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\n"
            "    (Default)    REG_SZ    default\n"
            "    B    REG_SZ    2\n"
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\\Sub\n");
  const run_result deep = reg({"query", key, "/s"});
  EXPECT_EQ(deep.out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\n"
            "    (Default)    REG_SZ    default\n"
            "    B    REG_SZ    2\n"
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\\Sub\n"
            "    C    REG_DWORD    0x3\n");
}

TEST_F(WinregTest, NamesMatchWithoutCaseAndKeepTheirCase) {
  must({"add", "HKLM\\SOFTWARE\\MixedCase", "/v", "ValueName", "/d", "first"});
  // The root, key and value are all spelled differently from the first add, yet must reach the
  // same value, which is why /f is needed. The query below then shows the new data under the names
  // from the first add.
  must({"add", "hkey_local_machine\\software\\MIXEDCASE", "/v", "VALUENAME", "/d", "second", "/f"});
  const run_result result = reg({"query", "HKLM\\Software\\mixedcase", "/v", "valuename"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\MixedCase\n    ValueName    REG_SZ    second\n");
}

TEST_F(WinregTest, DeleteValueAllValuesAndKey) {
  must({"add", key, "/v", "A", "/d", "1"});
  must({"add", key, "/v", "B", "/d", "2"});
  must({"add", key + "\\Sub", "/v", "C", "/d", "3"});
  // The lower-case name must remove the value that was stored as A.
  must({"delete", key, "/v", "a", "/f"});
  EXPECT_EQ(reg({"query", key, "/v", "A"}).status, 1);
  // /va empties this key alone: B goes, but the subkey keeps C.
  must({"delete", key, "/va", "/f"});
  EXPECT_EQ(reg({"query", key, "/v", "B"}).status, 1);
  EXPECT_EQ(reg({"query", key + "\\Sub", "/v", "C"}).status, 0);
  // With neither /v nor /va the key itself is removed, so the next query fails instead of showing
  // an empty key.
  must({"delete", key, "/f"});
  const run_result gone = reg({"query", key});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err,
            "ERROR: The system was unable to find the specified registry key or value: "
            "'HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test'\n");
}

TEST_F(WinregTest, ChangesWithoutForceNeedATerminal) {
  must({"add", key, "/v", "A", "/d", "1"});
  // The value exists and /f is absent, so winreg would have to ask first; with no terminal to
  // answer, it must refuse.
  const run_result overwrite = reg({"add", key, "/v", "A", "/d", "2"});
  EXPECT_EQ(overwrite.status, 1);
  const run_result remove = reg({"delete", key});
  EXPECT_EQ(remove.status, 1);
  // One look covers both refusals: an overwrite would show 2, and a delete would leave nothing to
  // print.
  EXPECT_EQ(reg({"query", key, "/v", "A"}).out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\n    A    REG_SZ    1\n");
}

TEST_F(WinregTest, ExportThenImportIntoAnEmptyRootGivesTheSameTree) {
  // The quote and the backslash are the characters a .reg string has to escape, so both must
  // survive being written and parsed again.
  must({"add", key, "/v", "Text", "/d", "quote \" and backslash \\ here"});
  must({"add", key, "/ve", "/d", "default"});
  must({"add", key, "/v", "Multi", "/t", "REG_MULTI_SZ", "/d", "a\\0b"});
  must({"add", key, "/v", "Num", "/t", "REG_DWORD", "/d", "42"});
  must({"add", key, "/v", "Blob", "/t", "REG_BINARY", "/d", "0001"});
  must({"add", key, "/v", "Expand", "/t", "REG_EXPAND_SZ", "/d", "%PATH%"});
  must({"add", key, "/v", "Q", "/t", "REG_QWORD", "/d", "7"});
  // Deeper comes into being on the way to Still and holds no value of its own.
  must({"add", key + "\\Deeper\\Still", "/v", "X", "/d", "y"});
  const std::string before = export_text("before.reg");
  // Guards the final comparison, which would also succeed if both exports lacked the tree.
  ASSERT_NE(before.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\\Deeper\\Still]"), std::string::npos);

  // A second sandbox has its own registry, so what it exports below must have come in through the
  // import.
  Sandbox other;
  const std::string file = other.write_file(other.work() + "/in.reg", before);
  const run_result imported = other.run(winreg, {"import", file});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const run_result exported = other.run(winreg, {"export", "HKLM", other.work() + "/after.reg"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // Equal text also means that the order of keys and values does not depend on how they were
  // entered.
  EXPECT_EQ(harness::read_file(other.work() + "/after.reg"), before);
}

TEST_F(WinregTest, ImportDeletesKeysAndValuesMarkedWithMinus) {
  must({"add", key, "/v", "Keep", "/d", "1"});
  must({"add", key, "/v", "Drop", "/d", "2"});
  must({"add", key + "\\Gone", "/v", "X", "/d", "3"});
  // A minus before the key name deletes the key, and a minus as the data deletes the value. The
  // hex data runs over a line ending in a backslash, so 01,02 and 03 must join to 010203.
  const std::string file = sandbox.write_file(sandbox.work() + "/del.reg",
                                              "Windows Registry Editor Version 5.00\r\n\r\n"
                                              "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\\Gone]\r\n\r\n"
                                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test]\r\n"
                                              "\"Drop\"=-\r\n"
                                              "\"Long\"=hex:01,02,\\\r\n  03\r\n");
  must({"import", file});
  // A remaining Gone subkey would add a heading to this output, so the exact match proves both
  // deletions.
  EXPECT_EQ(
      reg({"query", key}).out,
      "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\n    Keep    REG_SZ    1\n    Long    REG_BINARY    010203\n");
}

TEST_F(WinregTest, BadInputPrintsOneErrorLineAndChangesNothing) {
  must({"add", key, "/v", "A", "/d", "1"});
  const std::string before = export_text("before.reg");
  const std::string bad_import = sandbox.write_file(sandbox.work() + "/bad.reg",
                                                    "Windows Registry Editor Version 5.00\r\n\r\n"
                                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\New]\r\n"
                                                    "\"A\"=dword:zz\r\n");
  const std::string no_header = sandbox.write_file(sandbox.work() + "/plain.txt", "[HKLM\\SOFTWARE\\X]\n");
  // Data the format cannot hold: a good value first, so a partial import shows.
  std::vector<std::vector<std::string>> cases;
  // Signs and spaces are here because strtoul-style parsing accepts them. The long numbers do not
  // fit 32 bits: cut down, type 100000001 would turn into 1 and dword 100000000 into 0, both of
  // which look valid.
  for (const char* data : {"hex(100000001):01", "hex(-1):01", "hex( 1):01", "dword:-1", "dword: +1", "dword:+1",
                           "dword:100000000", "hex:+1", "hex:1,-1"}) {
    const std::string file =
        sandbox.write_file(sandbox.work() + "/unfit.reg", std::string("Windows Registry Editor Version 5.00\r\n\r\n"
                                                                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\New]\r\n"
                                                                      "\"Good\"=dword:1\r\n\"A\"=") +
                                                              data + "\r\n");
    const run_result result = reg({"import", file});
    EXPECT_EQ(result.status, 1) << data;
    EXPECT_NE(result.err.find("line 5: "), std::string::npos) << data << ": " << result.err;
  }
  // Among these, the doubled backslash makes an empty key name, 99999999999 is above the DWORD
  // limit of 4294967295, and abc has an odd digit that fills half a byte.
  cases = {
      {"add", "HKXX\\SOFTWARE\\X", "/v", "A", "/d", "1"},
      {"add", "HKLM\\SOFTWARE\\\\X", "/v", "A", "/d", "1"},
      {"add", key, "/v", "T", "/t", "REG_FOO", "/d", "1"},
      {"add", key, "/v", "D", "/t", "REG_DWORD", "/d", "5x"},
      {"add", key, "/v", "D", "/t", "REG_DWORD", "/d", "-1"},
      {"add", key, "/v", "D", "/t", "REG_DWORD", "/d", "99999999999"},
      {"add", key, "/v", "B", "/t", "REG_BINARY", "/d", "abc"},
      {"import", sandbox.work() + "/missing.reg"},
      {"import", bad_import},
      {"import", no_header},
      {"query", key, "/bogus"},
      {"frobnicate", key},
  };
  for (const auto& arguments : cases) {
    const run_result result = reg(arguments);
    // Reads arguments[1], so a row added to the table needs at least two arguments.
    const std::string shown = arguments[0] + " " + arguments[1];
    EXPECT_EQ(result.status, 1) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_EQ(result.err.rfind("ERROR: ", 0), 0u) << shown << ": " << result.err;
    // Exactly one newline means one line of error text, with no usage text after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown << ": " << result.err;
  }
  // Covers both loops at once: neither the Good value nor the New key of a rejected file may have
  // been kept.
  EXPECT_EQ(export_text("after.reg"), before);
}

TEST_F(WinregTest, AnImportThatFailsPartWayChangesNothing) {
  must({"add", key, "/v", "Old", "/d", "1"});
  must({"add", key + "\\Doomed", "/v", "X", "/d", "2"});
  const std::string before = export_text("before.reg");
  // Well-formed files whose last key fails only when it is written, after
  // values, a value deletion and a key deletion went in.
  const std::string fails_late[] = {"[-HKEY_LOCAL_MACHINE]",
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + std::string(256, 'k') + "]"};
  // One ending deletes the root itself, the other names a key of 256 characters, one more than the
  // 255 that Windows allows.
  for (const auto& last : fails_late) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    text += "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\\Doomed]\r\n\r\n";
    text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test]\r\n\"Old\"=-\r\n";
    // A hundred values go in ahead of the failing line, so there is plenty to undo.
    for (int i = 0; i < 100; ++i) text += "\"V" + std::to_string(i) + "\"=dword:00000001\r\n";
    text += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Other]\r\n@=\"x\"\r\n\r\n" + last + "\r\n";
    const run_result result = reg({"import", sandbox.write_file(sandbox.work() + "/late.reg", text)});
    EXPECT_EQ(result.status, 1) << last.substr(0, 30);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Equal exports mean that Doomed and Old are back and that V0 to V99 and Other are gone.
    EXPECT_EQ(export_text("after.reg"), before) << last.substr(0, 30);
  }
}

TEST_F(WinregTest, ADamagedDatabaseIsNamedAndNeverOverwritten) {
  const std::string db = sandbox.root() + "/registry.db";
  const std::string garbage(4096, 'x');
  // Written before winreg first runs, so the program meets the garbage instead of a database of
  // its own.
  sandbox.write_file(db, garbage);
  // One command that reads and one that writes; both must report the file by its path.
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"query", key}, {"add", key, "/v", "A", "/d", "1"}}) {
    const run_result result = reg(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("'" + db + "'"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("damaged"), std::string::npos) << result.err;
  }
  // The bytes must be unchanged, so neither command may replace the file with a fresh database.
  EXPECT_EQ(harness::read_file(db), garbage);
}

TEST_F(WinregTest, AUserWithoutWriteAccessReadsButCannotWrite) {
  // Runs as the normal user, so the database and the value exist before the restricted user reads
  // them.
  must({"add", key, "/v", "A", "/d", "1"});
  harness::run_options nobody;
  nobody.as_unprivileged_user = true;
  const run_result read = reg({"query", key, "/v", "A"}, nobody);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\n    A    REG_SZ    1\n");
  // A new value, a new key and a deletion. Each has /f, so a refusal cannot come from the missing
  // confirmation.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"add", key, "/v", "B", "/d", "2", "/f"}, {"add", "HKLM\\SOFTWARE\\New", "/f"}, {"delete", key, "/f"}}) {
    const run_result write = reg(arguments, nobody);
    EXPECT_EQ(write.status, 1) << arguments[0];
    EXPECT_EQ(write.err.rfind("ERROR: Access is denied. (error 5)", 0), 0u) << write.err;
  }
  EXPECT_EQ(reg({"query", key}).out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Test\n    A    REG_SZ    1\n");
}

TEST_F(WinregTest, TwoProcessesAddingAtOnceLoseNothing) {
  // Creates the bare key with no values, so the count at the end starts from zero.
  must({"add", key, "/f"});
  // Each add is a winreg process of its own. The first argument goes in front of the counter,
  // giving a0 to a499 and b0 to b499, so the two scripts never write the same name. A failed add
  // ends the script with status 1.
  const std::string script = sandbox.write_file(sandbox.work() + "/many.sh",
                                                "#!/bin/sh\n"
                                                "i=0\n"
                                                "while [ $i -lt 500 ]; do\n"
                                                "  \"$WINREG\" add \"$KEY\" /v \"$1$i\" /d $i /f >/dev/null || exit 1\n"
                                                "  i=$((i+1))\n"
                                                "done\n");
  ::chmod(script.c_str(), 0755);
  harness::run_options options;
  options.environment = {"WINREG=" + sandbox.prefix() + "/" + winreg, "KEY=" + key};
  run_result first;
  run_result second;
  // Each thread writes its own result, and both are read after the joins, so no lock is needed.
  std::thread a([&] { first = sandbox.run(script, {"a"}, options); });
  std::thread b([&] { second = sandbox.run(script, {"b"}, options); });
  a.join();
  b.join();
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  const run_result listed = reg({"query", key});
  // The 2 are the leading blank line and the key heading; 500 values from each script make up the
  // 1000.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 2 + 1000);
}

}  // namespace
