/*
 * Tests of the registry calls, run against the temporary machine that the fixture holds. Most
 * tests create keys through the fixture, change them through one handle and look at the result
 * through another handle, another path spelling or another process. The child roles at the top are
 * the bodies of those other processes: a test prepares the keys a role needs, starts it by name
 * and judges it by its exit code, or kills it. Keys opened from hklm stand outside any
 * transaction, while keys opened from a transaction's own root belong to it, and the transaction
 * tests compare the two views.
 */
#include "winenv/registry.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "../testing/child_role.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"

namespace winenv {
namespace {

using testing::TempMachine;

const RegistryKey hklm = RegistryKey::root(hive::local_machine);

// Reads "SOFTWARE\Probe" value "V" and exits 0 when it says "written".
WINENV_CHILD_ROLE(read_probe) {
  // Path and value name are spelled in another case than the parent used, so exit code 0 also
  // needs lookups that ignore case across processes. Each failing step has its own code, which
  // tells the parent where it stopped.
  RegistryKey key;
  if (reg_open_key(hklm, "software\\PROBE", key_read, key) != error_success) return 2;
  registry_value value;
  if (reg_get_value(key, "v", value) != error_success) return 3;
  return registry_data_string(value.data) == argument ? 0 : 4;
}

// Tries to write as a user without write access; exits with the code.
WINENV_CHILD_ROLE(write_as_user) {
  RegistryKey key;
  // Reading has to work first: otherwise a missing key or value could be mistaken for refused
  // access. Codes 100 and 101 mark a failed read.
  const std::uint32_t read = reg_open_key(hklm, "SOFTWARE\\Probe", key_read, key);
  if (read != error_success) return 100;
  registry_value value;
  if (reg_get_value(key, "V", value) != error_success) return 101;
  RegistryKey writer;
  const std::uint32_t opened = reg_open_key(hklm, "SOFTWARE\\Probe", key_write, writer);
  const std::uint32_t created = reg_create_key(hklm, "SOFTWARE\\Other", key_all_access, writer);
  // Both ways of gaining write access must be refused, opening an existing key and creating a new
  // one. If either gives another result, the code is 102.
  return opened == error_access_denied && created == error_access_denied ? 0 : 102;
}

// Writes many values in a transaction that it never commits, says "ready"
// and waits to be killed.
WINENV_CHILD_ROLE(killed_in_transaction) {
  RegistryTransaction transaction;
  if (reg_begin_transaction(transaction) != error_success) return 2;
  RegistryKey key;
  // The key hangs from the transaction's root, not from hklm, so it and the values below belong to
  // the uncommitted transaction.
  if (reg_create_key(transaction.root(hive::local_machine), "SOFTWARE\\Half", key_all_access, key) != error_success) {
    return 3;
  }
  const auto data = registry_dword_data(1);
  for (int i = 0; i < 500; ++i) {
    if (reg_set_value(key, "v" + std::to_string(i), reg_dword, data.data(), data.size()) != error_success) return 4;
  }
  std::printf("ready\n");
  // Output to a pipe is buffered, so without the flush the line could stay in this process while
  // it sleeps and the parent would wait for it in vain.
  std::fflush(stdout);
  ::pause();
  return 0;
}

class RegistryTest : public ::testing::Test {
 protected:
  RegistryKey create(const std::string& path) {
    RegistryKey key;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns a key. After a failure the caller still gets the handle and its
    // own checks go on.
    EXPECT_EQ(reg_create_key(hklm, path, key_all_access, key), error_success);
    return key;
  }
  // The test framework builds a new fixture for each test, so keys made in one test do not carry
  // over through this member.
  TempMachine machine;
};

// Nothing is created first. Opening a key reports it as not found and enumeration ends at index 0,
// so an absent database needs no error of its own.
TEST_F(RegistryTest, AMissingDatabaseReadsAsEmpty) {
  RegistryKey key;
  EXPECT_EQ(reg_open_key(hklm, "SOFTWARE", key_read, key), error_file_not_found);
  std::string name;
  EXPECT_EQ(reg_enum_key(hklm, 0, name), error_no_more_items);
}

TEST_F(RegistryTest, ValuesOfEveryTypeRoundTrip) {
  RegistryKey key = create("SOFTWARE\\Velmora\\Types");
  // The binary value holds a zero and a 255 byte, which would expose data cut at a terminator or
  // changed as text. The last value has no data at all and must still be found, with its type.
  const std::vector<registry_value> values = {
      {"sz", reg_sz, registry_string_data("C:\\x")},
      {"expand", reg_expand_sz, registry_string_data("%TEMP%\\y")},
      {"multi", reg_multi_sz, registry_multi_string_data({"a", "bb", "ccc"})},
      {"dword", reg_dword, registry_dword_data(0xDEADBEEF)},
      {"binary", reg_binary, {0, 1, 2, 255}},
      {"qword", reg_qword, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"empty", reg_binary, {}},
  };
  // All values are stored before the first is read back, so a value that overwrote another would
  // show.
  for (const auto& v : values)
    ASSERT_EQ(reg_set_value(key, v.name, v.type, v.data.data(), v.data.size()), error_success);
  for (const auto& v : values) {
    registry_value read;
    ASSERT_EQ(reg_get_value(key, v.name, read), error_success) << v.name;
    EXPECT_EQ(read.type, v.type) << v.name;
    EXPECT_EQ(read.data, v.data) << v.name;
  }
  registry_value multi;
  reg_get_value(key, "multi", multi);
  EXPECT_EQ(registry_data_multi_string(multi.data), (std::vector<std::string>{"a", "bb", "ccc"}));
  registry_value dword;
  reg_get_value(key, "dword", dword);
  EXPECT_EQ(registry_data_dword(dword.data), 0xDEADBEEFu);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstCase) {
  RegistryKey key = create("SOFTWARE\\Velmora\\Case");
  const auto data = registry_string_data("one");
  ASSERT_EQ(reg_set_value(key, "ValueName", reg_sz, data.data(), data.size()), error_success);
  const auto other = registry_string_data("two");
  // The same value in another case: the data is replaced but the name stays as first written.
  // Index 1 below must be past the end, which proves that no second value was added.
  ASSERT_EQ(reg_set_value(key, "VALUENAME", reg_sz, other.data(), other.size()), error_success);
  RegistryKey again;
  ASSERT_EQ(reg_open_key(hklm, "software\\VELMORA\\case", key_read, again), error_success);
  // The path is made of the names as they were created, not of the spelling used to open the key.
  EXPECT_EQ(again.path(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Case");
  registry_value value;
  ASSERT_EQ(reg_enum_value(again, 0, value), error_success);
  EXPECT_EQ(value.name, "ValueName");
  EXPECT_EQ(registry_data_string(value.data), "two");
  EXPECT_EQ(reg_enum_value(again, 1, value), error_no_more_items);
}

TEST_F(RegistryTest, QueryFollowsTheBufferProtocol) {
  RegistryKey key = create("SOFTWARE\\Velmora\\Buffer");
  const std::string long_text(300, 'p');
  const auto data = registry_string_data(long_text);
  ASSERT_EQ(reg_set_value(key, "InstallPath", reg_sz, data.data(), data.size()), error_success);
  char small[256];
  // The size goes in as the room in the buffer and comes out as the size of the data. Here 256
  // goes in and 301 comes out: 300 characters and the terminator.
  std::uint32_t size = sizeof small;
  std::uint32_t type = 0;
  EXPECT_EQ(reg_query_value(key, "InstallPath", &type, small, &size), error_more_data);
  EXPECT_EQ(size, 301u);
  std::vector<char> big(size);
  EXPECT_EQ(reg_query_value(key, "InstallPath", &type, big.data(), &size), error_success);
  EXPECT_EQ(type, static_cast<std::uint32_t>(reg_sz));
  // The string is built up to the first zero byte, so this also relies on the terminator being
  // stored with the text.
  EXPECT_EQ(std::string(big.data()), long_text);
  // Without a buffer the call only asks for the size, so it succeeds even though the size passed
  // in is 0.
  std::uint32_t probe = 0;
  EXPECT_EQ(reg_query_value(key, "InstallPath", nullptr, nullptr, &probe), error_success);
  EXPECT_EQ(probe, 301u);
  EXPECT_EQ(reg_query_value(key, "Missing", nullptr, nullptr, &probe), error_file_not_found);
  EXPECT_EQ(last_error(), error_file_not_found);
}

TEST_F(RegistryTest, EnumerationOrderDeletionAndDeletedHandles) {
  RegistryKey top = create("SOFTWARE\\Velmora\\Tree");
  // Created before Alpha but listed after it, so the order checked below is not the order of
  // creation. The call also makes the missing parent beta.
  create("SOFTWARE\\Velmora\\Tree\\beta\\deep");
  create("SOFTWARE\\Velmora\\Tree\\Alpha");
  std::string name;
  ASSERT_EQ(reg_enum_key(top, 0, name), error_success);
  EXPECT_EQ(name, "Alpha");
  ASSERT_EQ(reg_enum_key(top, 1, name), error_success);
  EXPECT_EQ(name, "beta");
  EXPECT_EQ(reg_enum_key(top, 2, name), error_no_more_items);

  // beta still has the subkey deep, so the plain delete refuses it. Alpha has no subkeys and goes.
  EXPECT_EQ(reg_delete_key(top, "beta"), error_access_denied);
  EXPECT_EQ(reg_delete_key(top, "Alpha"), error_success);
  RegistryKey deep;
  ASSERT_EQ(reg_open_key(top, "beta\\deep", key_all_access, deep), error_success);
  EXPECT_EQ(reg_delete_tree(hklm, "software\\velmora\\tree"), error_success);
  const auto data = registry_dword_data(1);
  // The handle was opened before the tree was deleted. Writing through it must fail and must not
  // bring the key back.
  EXPECT_EQ(reg_set_value(deep, "x", reg_dword, data.data(), data.size()), error_key_deleted);
  RegistryKey gone;
  EXPECT_EQ(reg_open_key(hklm, "SOFTWARE\\Velmora\\Tree", key_read, gone), error_file_not_found);
  // The value never existed either, but the deleted key is reported ahead of the missing value.
  EXPECT_EQ(reg_delete_value(top, "nothing"), error_key_deleted);
}

TEST_F(RegistryTest, MalformedPathsAndReadOnlyHandlesAreRefused) {
  RegistryKey key;
  // The path holds two separators in a row, so the name between them is empty. The next path is a
  // single name of 256 characters, one more than the 255 a key name may have.
  EXPECT_EQ(reg_create_key(hklm, "SOFTWARE\\\\Bad", key_all_access, key), error_invalid_parameter);
  EXPECT_EQ(reg_create_key(hklm, std::string(256, 'k'), key_all_access, key), error_invalid_parameter);
  create("SOFTWARE\\Velmora\\ReadOnly");
  ASSERT_EQ(reg_open_key(hklm, "SOFTWARE\\Velmora\\ReadOnly", key_read, key), error_success);
  const auto data = registry_dword_data(1);
  // This process has just created the key with full access, so the refusal comes from the rights
  // the handle was opened with, not from the user.
  EXPECT_EQ(reg_set_value(key, "x", reg_dword, data.data(), data.size()), error_access_denied);
}

TEST_F(RegistryTest, AnotherProcessReadsAValueAsSoonAsItIsWritten) {
  RegistryKey key = create("SOFTWARE\\Probe");
  const auto data = registry_string_data("written");
  ASSERT_EQ(reg_set_value(key, "V", reg_sz, data.data(), data.size()), error_success);
  // The writing handle is still open here, so the child must see the value without the parent
  // closing or flushing anything.
  EXPECT_EQ(testing::run_role("read_probe", "written"), 0);
}

TEST_F(RegistryTest, AUserWithoutWriteAccessReadsButCannotWrite) {
  // The key and its value must exist before the role starts, since it proves that it can read them
  // before it tries to write.
  RegistryKey key = create("SOFTWARE\\Probe");
  const auto data = registry_string_data("x");
  ASSERT_EQ(reg_set_value(key, "V", reg_sz, data.data(), data.size()), error_success);
  EXPECT_EQ(testing::run_role("write_as_user", "", true), 0);
}

TEST_F(RegistryTest, ATransactionIsSeenWholeAtCommitAndNeverOtherwise) {
  RegistryKey kept = create("SOFTWARE\\Velmora\\Kept");
  const auto one = registry_dword_data(1);
  ASSERT_EQ(reg_set_value(kept, "Old", reg_dword, one.data(), one.size()), error_success);
  enum class ending { commit, rollback, destroy };
  for (const ending end : {ending::commit, ending::rollback, ending::destroy}) {
    SCOPED_TRACE(static_cast<int>(end));
    // Declared outside the block so that the handle outlives its transaction and can be tried
    // after the end.
    RegistryKey inside;
    {
      RegistryTransaction transaction;
      ASSERT_EQ(reg_begin_transaction(transaction), error_success);
      const RegistryKey root = transaction.root(hive::local_machine);
      ASSERT_EQ(reg_create_key(root, "SOFTWARE\\Velmora\\New", key_all_access, inside), error_success);
      ASSERT_EQ(reg_set_value(inside, "V", reg_dword, one.data(), one.size()), error_success);
      RegistryKey old;
      ASSERT_EQ(reg_open_key(root, "SOFTWARE\\Velmora\\Kept", key_all_access, old), error_success);
      ASSERT_EQ(reg_delete_value(old, "Old"), error_success);
      // A call that fails undoes only itself.
      EXPECT_EQ(reg_delete_value(old, "Missing"), error_file_not_found);
      registry_value value;
      EXPECT_EQ(reg_get_value(inside, "V", value), error_success);  // the transaction sees its changes
      RegistryKey outside;
      // While the transaction is open, a reader outside it is not held up: it still misses the new
      // key and still finds the deleted value.
      EXPECT_EQ(reg_open_key(hklm, "SOFTWARE\\Velmora\\New", key_read, outside), error_file_not_found);
      EXPECT_EQ(reg_get_value(kept, "Old", value), error_success);
      if (end == ending::commit) {
        ASSERT_EQ(reg_commit_transaction(transaction), error_success);
      }
      if (end == ending::rollback) reg_rollback_transaction(transaction);
      // A transaction that was committed or rolled back cannot be committed again. In the third
      // case this is skipped, because a commit would succeed and the destructor would have nothing
      // left to undo.
      if (end != ending::destroy) {
        EXPECT_EQ(reg_commit_transaction(transaction), error_transaction_not_active);
      }
    }
    registry_value after;
    EXPECT_EQ(reg_get_value(inside, "V", after), error_transaction_not_active);
    RegistryKey seen;
    const std::uint32_t opened = reg_open_key(hklm, "SOFTWARE\\Velmora\\New", key_read, seen);
    registry_value old;
    const std::uint32_t old_value = reg_get_value(kept, "Old", old);
    if (end == ending::commit) {
      EXPECT_EQ(opened, error_success);
      EXPECT_EQ(old_value, error_file_not_found);
      // All three rounds share one machine. Only the commit changed it, so the old value is put
      // back and the new key removed before the next round.
      ASSERT_EQ(reg_set_value(kept, "Old", reg_dword, one.data(), one.size()), error_success);
      ASSERT_EQ(reg_delete_tree(hklm, "SOFTWARE\\Velmora\\New"), error_success);
    } else {
      EXPECT_EQ(opened, error_file_not_found);
      EXPECT_EQ(old_value, error_success);
    }
  }
}

TEST_F(RegistryTest, AProcessEndedInATransactionLeavesNothingAndNoLock) {
  // With the parent key present, the missing Half key below can only mean that the child's changes
  // were dropped.
  create("SOFTWARE");
  testing::child writer = testing::start_role("killed_in_transaction", "");
  // Once the child is ready, all 500 values are written and not committed. SIGKILL cannot be
  // caught, so no destructor in the child gets to roll back.
  ASSERT_TRUE(testing::wait_until_ready(writer));
  ::kill(writer.pid, SIGKILL);
  testing::wait_for_exit(writer);
  RegistryKey key;
  EXPECT_EQ(reg_open_key(hklm, "SOFTWARE\\Half", key_read, key), error_file_not_found);
  // Creating a key needs to write, so this would fail if the dead process still held the database.
  EXPECT_EQ(reg_create_key(hklm, "SOFTWARE\\After", key_all_access, key), error_success);
}

}  // namespace
}  // namespace winenv
