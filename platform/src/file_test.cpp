/*
 * Exercises the Windows-style file calls on a real file system: opening, seeking, locking,
 * attributes, copying, moving, folders, links and times. Tests prepare and inspect files through
 * host paths and hand the calls under test Windows paths to the same places, so the result is
 * checked from outside as well. After a refusal the last error is checked before another file call
 * can replace it. Locking and folder rights also need a second process, because they concern what
 * others hold or may do.
 */
#include "winenv/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../testing/child_role.h"
#include "../testing/lock_holder.h"
#include "../testing/temp_machine.h"
#include "winenv/error.h"
#include "winenv/file_system.h"
#include "winenv/lock.h"
#include "winenv/path.h"

namespace winenv {
namespace {

using testing::read_host_file;
using testing::TempMachine;
using testing::write_host_file;

// The test framework builds a new fixture for each test, so each one works on a TempMachine of its
// own.
class FileTest : public ::testing::Test {
 protected:
  TempMachine machine;
};

TEST_F(FileTest, DispositionsCreateOpenAndTruncate) {
  const std::string path = machine.win("f.txt");
  {
    // The inner block closes this handle before the file is opened again, so its access and
    // sharing cannot affect the later opens.
    File created = open_file(path, generic_write, share_read, disposition::create_new);
    ASSERT_TRUE(created);
    std::size_t written = 0;
    ASSERT_TRUE(write_file(created, "hello", 5, written));
    EXPECT_EQ(written, 5u);
  }
  EXPECT_FALSE(open_file(path, generic_write, 0, disposition::create_new));
  EXPECT_EQ(last_error(), error_file_exists);
  {
    File again = open_file(path, generic_read, share_read, disposition::open_always);
    ASSERT_TRUE(again);
    // A successful open can set the last error too: here it tells the caller that the file was
    // already there and not created.
    EXPECT_EQ(last_error(), error_already_exists);
    char buffer[16] = {};
    std::size_t got = 0;
    ASSERT_TRUE(read_file(again, buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "hello");
    // At the end of the file a read succeeds with a count of 0; it is not reported as a failure.
    ASSERT_TRUE(read_file(again, buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);
  }
  {
    File cut = open_file(path, generic_write, 0, disposition::truncate_existing);
    ASSERT_TRUE(cut);
    // Starts at 1, so the 0 expected below must have been stored by the call.
    std::uint64_t size = 1;
    ASSERT_TRUE(get_file_size(cut, size));
    EXPECT_EQ(size, 0u);
  }
  EXPECT_FALSE(open_file(machine.win("missing.txt"), generic_read, 0, disposition::open_existing));
  EXPECT_EQ(last_error(), error_file_not_found);
  // A missing folder on the way gives a different code from a missing file in an existing folder.
  EXPECT_FALSE(open_file(machine.win("no\\such\\folder.txt"), generic_read, 0, disposition::open_existing));
  EXPECT_EQ(last_error(), error_path_not_found);
  EXPECT_FALSE(open_file(to_windows_path(machine.work()), generic_read, 0, disposition::open_existing));
  EXPECT_EQ(last_error(), error_access_denied);
}

TEST_F(FileTest, SeekSizeAndEndOfFile) {
  File file = open_file(machine.win("s.bin"), generic_read | generic_write, 0, disposition::create_always);
  ASSERT_TRUE(file);
  std::size_t written = 0;
  ASSERT_TRUE(write_file(file, "0123456789", 10, written));
  std::int64_t at = 0;
  // Four back from the end of ten bytes is position 6. The file is then cut at that position,
  // which leaves "012345".
  ASSERT_TRUE(set_file_pointer(file, -4, seek_origin::end, &at));
  EXPECT_EQ(at, 6);
  ASSERT_TRUE(set_end_of_file(file));
  std::uint64_t size = 0;
  ASSERT_TRUE(get_file_size(file, size));
  EXPECT_EQ(size, 6u);
  // From position 6 this would lead to -94, before the start of the file.
  EXPECT_FALSE(set_file_pointer(file, -100, seek_origin::current));
  EXPECT_EQ(last_error(), error_negative_seek);
  EXPECT_TRUE(flush_file_buffers(file));
  EXPECT_EQ(read_host_file(machine.host("s.bin")), "012345");
}

TEST_F(FileTest, WriteBackStartsOnAFileAndIsRefusedOnAPipe) {
  File file = open_file(machine.win("w.bin"), generic_read | generic_write, 0, disposition::create_always);
  ASSERT_TRUE(file);
  const std::string block(1 << 20, 'w');
  std::size_t written = 0;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(write_file(file, block.data(), block.size(), written));
  // The two calls cover the first and the second half of the 4 MiB just written.
  EXPECT_TRUE(start_write_back(file, 0, 2u << 20));
  EXPECT_TRUE(start_write_back(file, 2u << 20, 2u << 20));
  // The file is written on as before, and reads back whole.
  ASSERT_TRUE(write_file(file, "end", 3, written));
  std::uint64_t size = 0;
  ASSERT_TRUE(get_file_size(file, size));
  EXPECT_EQ(size, (4u << 20) + 3);
  EXPECT_EQ(read_host_file(machine.host("w.bin")), block + block + block + block + "end");

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  File pipe_end(ends[1], true);
  // Cleared first, so a code other than 0 must come from the refused call. Which code it is stays
  // open.
  set_last_error(0);
  EXPECT_FALSE(start_write_back(pipe_end, 0, 4096));
  EXPECT_NE(last_error(), 0u);
}

// A name that is no file (the null device, a FIFO) says so, through a link
// too; the link itself is still told as one.
TEST_F(FileTest, DevicesAndPipesAreToldFromFiles) {
  write_host_file(machine.host("plain.txt"), "x");
  ASSERT_EQ(::mkfifo(machine.host("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", machine.host("to_null").c_str()), 0);
  EXPECT_EQ(get_file_attributes(machine.win("plain.txt")), attribute_archive);
  EXPECT_NE(get_file_attributes(to_windows_path("/dev/null")) & attribute_device, 0u);
  EXPECT_NE(get_file_attributes(machine.win("fifo")) & attribute_device, 0u);
  EXPECT_EQ(get_file_attributes(machine.win("to_null")) & (attribute_device | attribute_reparse_point),
            attribute_device | attribute_reparse_point);
  std::filesystem::create_directories(machine.host("d"));
  // Compared as a whole, so a folder must not carry the archive attribute that a plain file has.
  EXPECT_EQ(get_file_attributes(machine.win("d")), attribute_directory);
}

TEST_F(FileTest, AFileLockedByAnotherProcessIsInUse) {
  const std::string host = machine.host("locked.lock");
  write_host_file(host, "1234\r\n");
  write_host_file(machine.host("other.txt"), "x");
  testing::LockHolder holder(host);
  // Without a lock really held, the refusals expected below would prove nothing.
  ASSERT_TRUE(holder.holding());
  const std::string path = machine.win("locked.lock");

  // Reading is allowed, and so is looking at the lock.
  File reader = open_file(path, generic_read, share_read | share_write, disposition::open_existing);
  ASSERT_TRUE(reader);
  // lock_fail_immediately makes a clash return at once; a waiting request would hang here, as the
  // holder is ended only further down.
  EXPECT_FALSE(lock_file(reader, 0, 1, lock_exclusive | lock_fail_immediately));
  EXPECT_EQ(last_error(), error_lock_violation);
  char buffer[32] = {};
  std::size_t got = 0;
  ASSERT_TRUE(read_file(reader, buffer, 31, got));
  EXPECT_EQ(std::string(buffer, got), "1234\r\n");

  // The same lock shows up under two codes: a clashing lock request gives error_lock_violation,
  // while opening for writing, deleting, moving or copying over the file gives
  // error_sharing_violation.
  EXPECT_FALSE(open_file(path, generic_write, share_read, disposition::open_existing));
  EXPECT_EQ(last_error(), error_sharing_violation);
  EXPECT_FALSE(delete_file(path));
  EXPECT_EQ(last_error(), error_sharing_violation);
  EXPECT_FALSE(move_file(path, machine.win("moved.lock"), 0));
  EXPECT_EQ(last_error(), error_sharing_violation);
  EXPECT_FALSE(copy_file(machine.win("other.txt"), path, false));
  EXPECT_EQ(last_error(), error_sharing_violation);

  holder.end();
  // The handle that was refused before now gets the lock, so the holder was the only obstacle.
  EXPECT_TRUE(lock_file(reader, 0, 1, lock_exclusive | lock_fail_immediately));
  // The reader now holds the exclusive lock itself, so it is closed before the file is deleted.
  reader.close();
  EXPECT_TRUE(delete_file(path));
}

TEST_F(FileTest, SameFileIsTheFileNotTheName) {
  write_host_file(machine.host("a.txt"), "a");
  write_host_file(machine.host("b.txt"), "a");
  std::filesystem::create_hard_link(machine.host("a.txt"), machine.host("link.txt"));
  std::filesystem::create_symlink(machine.host("a.txt"), machine.host("symlink.txt"));
  const auto open = [&](const char* name) {
    return open_file(machine.win(name), generic_read, share_read, disposition::open_existing);
  };
  File a = open("a.txt");
  // A hard link is a second name for the same file and a symbolic link leads to it, so both count
  // as the same. The file b.txt has equal content but is a file of its own.
  const struct {
    const char* other;
    bool same;
  } rows[] = {{"a.txt", true}, {"link.txt", true}, {"symlink.txt", true}, {"b.txt", false}};
  for (const auto& row : rows) {
    File other = open(row.other);
    ASSERT_TRUE(other) << row.other;
    EXPECT_EQ(same_file(a, other), row.same) << row.other;
  }
  EXPECT_FALSE(same_file(a, File()));
}

TEST_F(FileTest, AttributesRoundTripExactly) {
  const std::string path = machine.win("a.txt");
  write_host_file(machine.host("a.txt"), "x");
  EXPECT_EQ(get_file_attributes(path), attribute_archive);
  // Runs through all 16 combinations of the four attributes. With bits at 5, for example,
  // read-only and system are set while hidden and archive are clear.
  for (std::uint32_t bits = 0; bits < 16; ++bits) {
    std::uint32_t wanted = 0;
    if (bits & 1) wanted |= attribute_readonly;
    if (bits & 2) wanted |= attribute_hidden;
    if (bits & 4) wanted |= attribute_system;
    if (bits & 8) wanted |= attribute_archive;
    // A file with none of the four is written and read back as attribute_normal, not as 0.
    ASSERT_TRUE(set_file_attributes(path, wanted == 0 ? static_cast<std::uint32_t>(attribute_normal) : wanted));
    EXPECT_EQ(get_file_attributes(path), wanted == 0 ? static_cast<std::uint32_t>(attribute_normal) : wanted)
        << "bits " << bits;
  }
  struct stat st {};
  // The last round had all four bits set, so the file is read-only at this point.
  ASSERT_EQ(::stat(machine.host("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only: no write permission left

  std::filesystem::create_directories(machine.host("d"));
  EXPECT_EQ(get_file_attributes(machine.win("d")), attribute_directory);
  // Only hidden is passed, yet the folder must still be reported as a folder.
  ASSERT_TRUE(set_file_attributes(machine.win("d"), attribute_hidden));
  EXPECT_EQ(get_file_attributes(machine.win("d")), attribute_directory | attribute_hidden);
  EXPECT_EQ(get_file_attributes(machine.win("gone")), invalid_file_attributes);
  EXPECT_EQ(last_error(), error_file_not_found);

  // Read-only does not stop the handle that creates the file from being opened for writing. The
  // archive attribute appears below although it was not asked for.
  File created =
      open_file(machine.win("h.txt"), generic_write, 0, disposition::create_new, attribute_hidden | attribute_readonly);
  ASSERT_TRUE(created);
  EXPECT_EQ(get_file_attributes(machine.win("h.txt")), attribute_readonly | attribute_hidden | attribute_archive);
}

TEST_F(FileTest, ReadOnlyFilesRefuseWritesAndDeletion) {
  const std::string path = machine.win("r.txt");
  write_host_file(machine.host("r.txt"), "keep");
  ASSERT_TRUE(set_file_attributes(path, attribute_readonly));
  EXPECT_FALSE(open_file(path, generic_write, 0, disposition::open_existing));
  EXPECT_EQ(last_error(), error_access_denied);
  EXPECT_FALSE(delete_file(path));
  EXPECT_EQ(last_error(), error_access_denied);
  write_host_file(machine.host("w.txt"), "new");
  EXPECT_FALSE(copy_file(machine.win("w.txt"), path, false));
  EXPECT_EQ(last_error(), error_access_denied);
  // The refused copy must not have touched the old content.
  EXPECT_EQ(read_host_file(machine.host("r.txt")), "keep");
  // Taking the attribute away is enough to make the same file deletable.
  ASSERT_TRUE(set_file_attributes(path, attribute_normal));
  EXPECT_TRUE(delete_file(path));
}

TEST_F(FileTest, CopyKeepsContentAttributesAndWriteTime) {
  write_host_file(machine.host("src.txt"), std::string(100000, 'q'));
  const std::string source = machine.win("src.txt");
  ASSERT_TRUE(set_file_attributes(source, attribute_hidden | attribute_readonly));
  const file_time when = file_time_from_unix(1000000000, 0);
  // Only the write time is given. The file is already read-only here, and setting its time must
  // work all the same.
  ASSERT_TRUE(set_file_times(source, nullptr, &when));
  const std::string target = machine.win("dst.txt");
  ASSERT_TRUE(copy_file(source, target, true));
  EXPECT_EQ(read_host_file(machine.host("dst.txt")), std::string(100000, 'q'));
  EXPECT_EQ(get_file_attributes(target), attribute_hidden | attribute_readonly);
  file_times times;
  ASSERT_TRUE(get_file_times(target, times));
  EXPECT_EQ(times.last_write, when);
  EXPECT_EQ(unix_seconds_from_file_time(times.last_write), 1000000000);
  // The last argument forbids replacing an existing target, so the call that worked before now
  // fails.
  EXPECT_FALSE(copy_file(source, target, true));
  EXPECT_EQ(last_error(), error_file_exists);
  EXPECT_FALSE(copy_file(machine.win("none.txt"), machine.win("x.txt"), false));
  EXPECT_EQ(last_error(), error_file_not_found);
}

TEST_F(FileTest, ACopyRemovesWhatKilledCopiesLeftBesideItsTargetButNotALiveOnes) {
  write_host_file(machine.host("src.txt"), "new");
  // A process id no process has (beyond the kernel's limit), and this one's.
  write_host_file(machine.host("dst.txt.~copy4194305.0"), "half");
  // The name is made of the target, a marker, the process id and a number. The id is what tells a
  // copy still running from one left behind.
  const std::string live = "dst.txt.~copy" + std::to_string(::getpid()) + ".99";
  write_host_file(machine.host(live), "busy");
  // Its process is gone as well, but it belongs to another target, so copying to dst.txt must
  // leave it alone.
  write_host_file(machine.host("other.txt.~copy4194305.0"), "not ours");
  ASSERT_TRUE(copy_file(machine.win("src.txt"), machine.win("dst.txt"), false));
  EXPECT_EQ(read_host_file(machine.host("dst.txt")), "new");
  EXPECT_FALSE(std::filesystem::exists(machine.host("dst.txt.~copy4194305.0")));
  EXPECT_TRUE(std::filesystem::exists(machine.host(live)));
  EXPECT_TRUE(std::filesystem::exists(machine.host("other.txt.~copy4194305.0")));
}

TEST_F(FileTest, MoveRenamesReplacesOnlyWhenAskedAndCrossesDevicesByCopy) {
  write_host_file(machine.host("a.txt"), "a");
  write_host_file(machine.host("b.txt"), "b");
  // Without the replace flag an existing target stops the move, and the source must survive for
  // the next call.
  EXPECT_FALSE(move_file(machine.win("a.txt"), machine.win("b.txt"), 0));
  EXPECT_EQ(last_error(), error_already_exists);
  ASSERT_TRUE(move_file(machine.win("a.txt"), machine.win("b.txt"), move_replace_existing));
  EXPECT_EQ(read_host_file(machine.host("b.txt")), "a");
  EXPECT_FALSE(std::filesystem::exists(machine.host("a.txt")));
  // A delayed move only records itself (pending_moves_test.cpp): nothing moves now.
  EXPECT_TRUE(move_file(machine.win("b.txt"), machine.win("c.txt"), move_delay_until_reboot));
  EXPECT_EQ(read_host_file(machine.host("b.txt")), "a");
  EXPECT_FALSE(std::filesystem::exists(machine.host("c.txt")));

  // /dev/shm is another file system here when it exists.
  struct stat work {};
  struct stat shm {};
  // The device numbers show whether the two folders are on different file systems; on the same one
  // a plain rename would succeed and the checks below would not apply.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(machine.work().c_str(), &work) != 0 || shm.st_dev == work.st_dev) {
    GTEST_SKIP() << "no second file system to move across";
  }
  // The folder /dev/shm is shared by the whole system, so the name is taken from this test's own
  // folder.
  const std::string away = "/dev/shm/" + std::filesystem::path(machine.top()).filename().string() + ".txt";
  // A rename cannot cross file systems. Without leave to copy, the move fails and the source stays
  // in place for the next call.
  EXPECT_FALSE(move_file(machine.win("b.txt"), to_windows_path(away), 0));
  EXPECT_EQ(last_error(), error_not_same_device);
  ASSERT_TRUE(move_file(machine.win("b.txt"), to_windows_path(away), move_copy_allowed));
  EXPECT_EQ(read_host_file(away), "a");
  EXPECT_FALSE(std::filesystem::exists(machine.host("b.txt")));
  ::unlink(away.c_str());
}

TEST_F(FileTest, FoldersAreCreatedAndRemovedWithTheSystemsCodes) {
  const std::string folder = machine.win("dir");
  ASSERT_TRUE(create_directory(folder));
  EXPECT_FALSE(create_directory(folder));
  EXPECT_EQ(last_error(), error_already_exists);
  EXPECT_FALSE(create_directory(machine.win("no\\dir")));
  EXPECT_EQ(last_error(), error_path_not_found);
  write_host_file(machine.host("dir/f"), "x");
  EXPECT_FALSE(remove_directory(folder));
  EXPECT_EQ(last_error(), error_dir_not_empty);
  // Each call refuses the other's kind with its own code: removing a file as a folder gives
  // error_directory, deleting a folder as a file gives error_access_denied.
  EXPECT_FALSE(remove_directory(machine.win("dir\\f")));
  EXPECT_EQ(last_error(), error_directory);
  EXPECT_FALSE(delete_file(folder));
  EXPECT_EQ(last_error(), error_access_denied);
  ASSERT_TRUE(delete_file(machine.win("dir\\f")));
  EXPECT_TRUE(remove_directory(folder));
  // Once the folder is gone, its own name gives error_file_not_found, while a name inside it gives
  // error_path_not_found.
  EXPECT_FALSE(remove_directory(folder));
  EXPECT_EQ(last_error(), error_file_not_found);
  EXPECT_FALSE(delete_file(machine.win("dir\\f")));
  EXPECT_EQ(last_error(), error_path_not_found);
}

// The folder's access as another account sees it.
WINENV_CHILD_ROLE(check_directory_access) {
  // The code travels back as the exit status, which keeps only its low eight bits, so this works
  // for codes below 256.
  return check_directory_access(argument) ? 0 : static_cast<int>(last_error());
}

TEST_F(FileTest, AFolderOpensForWritingOnlyWithTheRights) {
  const std::string folder = machine.win("dir");
  ASSERT_TRUE(create_directory(folder));
  ::chmod(machine.host("dir").c_str(), 0755);
  EXPECT_TRUE(check_directory_access(folder));
  // Mode 0755 lets other accounts enter and list the folder but not write to it, so the child is
  // refused where this process was not. With 0777 it succeeds.
  EXPECT_EQ(testing::run_role("check_directory_access", folder, true), static_cast<int>(error_access_denied));
  ::chmod(machine.host("dir").c_str(), 0777);
  EXPECT_EQ(testing::run_role("check_directory_access", folder, true), 0);
  write_host_file(machine.host("dir/f"), "x");
  EXPECT_FALSE(check_directory_access(machine.win("dir\\f")));
  EXPECT_EQ(last_error(), error_directory);
  EXPECT_FALSE(check_directory_access(machine.win("gone")));
  EXPECT_EQ(last_error(), error_file_not_found);
}

TEST_F(FileTest, SymbolicLinksAreToldApartFromWhatTheyPointTo) {
  ASSERT_TRUE(create_directory(machine.win("dir")));
  write_host_file(machine.host("file"), "x");
  std::filesystem::create_directory_symlink(machine.host("dir"), machine.host("dir_link"));
  std::filesystem::create_symlink(machine.host("absent"), machine.host("dangling"));
  // A code unrelated to links is stored first, so the last check can show that neither answer, yes
  // or no, changes the last error.
  set_last_error(error_lock_violation);
  EXPECT_TRUE(is_symbolic_link(machine.win("dir_link")));
  // The question is about the name itself, so a link whose target does not exist still counts.
  EXPECT_TRUE(is_symbolic_link(machine.win("dangling")));
  EXPECT_FALSE(is_symbolic_link(machine.win("dir")));
  EXPECT_FALSE(is_symbolic_link(machine.win("file")));
  EXPECT_FALSE(is_symbolic_link(machine.win("absent")));
  EXPECT_EQ(last_error(), error_lock_violation);
}

TEST_F(FileTest, AFolderIsNeverOpenedAsAFile) {
  std::filesystem::create_directory(machine.host("dir"));
  std::filesystem::create_directory_symlink(machine.host("dir"), machine.host("link"));
  // Covers reading, writing and both together, with the dispositions that would otherwise create,
  // empty or open a file.
  const struct {
    std::uint32_t access;
    disposition how;
  } rows[] = {{generic_read, disposition::open_existing},
              {generic_read, disposition::open_always},
              {generic_write, disposition::open_existing},
              {generic_write, disposition::create_always},
              {generic_write, disposition::open_always},
              {generic_write, disposition::truncate_existing},
              {generic_read | generic_write, disposition::open_existing}};
  // A link to the folder and a trailing backslash must not change the outcome.
  for (const char* name : {"dir", "link", "dir\\"}) {
    for (const auto& row : rows) {
      // Reset for each row, so a code left by the row before cannot pass for this one's.
      set_last_error(error_success);
      EXPECT_FALSE(open_file(machine.win(name), row.access, share_read, row.how))
          << name << " access " << row.access << " disposition " << static_cast<int>(row.how);
      EXPECT_EQ(last_error(), error_access_denied) << name;
    }
  }
  // The rows include create_always and truncate_existing, and neither may have replaced the
  // folder.
  EXPECT_TRUE(std::filesystem::is_directory(machine.host("dir")));
}

TEST_F(FileTest, AReplacementGetsTheAccessOfTheFileItReplacesAndLinksLeadToTheirTarget) {
  std::filesystem::create_directory(machine.host("real"));
  write_host_file(machine.host("real/conf"), "old");
  std::filesystem::create_symlink(machine.host("real/conf"), machine.host("conf"));
  std::string final_path;
  // The link is followed to its target, and the result comes back in Windows form.
  ASSERT_TRUE(get_final_path_name(machine.win("conf"), final_path));
  EXPECT_EQ(final_path, to_windows_path(machine.host("real/conf")));
  EXPECT_FALSE(get_final_path_name(machine.win("absent"), final_path));
  EXPECT_EQ(last_error(), error_file_not_found);

  // Giving a file to another owner takes privileges such as root's, so the test has to run with
  // them.
  ASSERT_EQ(::chown(machine.host("real/conf").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(set_file_attributes(machine.win("real\\conf"), attribute_hidden | attribute_readonly));
  write_host_file(machine.host("new"), "new");
  // The source is named through the link, yet owner, mode and attributes must be those of the file
  // behind it.
  ASSERT_TRUE(copy_file_security(machine.win("conf"), machine.win("new")));
  struct stat st {};
  ASSERT_EQ(::stat(machine.host("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  // The read-only attribute takes away all three write permissions, which leaves 0444.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(get_file_attributes(machine.win("new")), attribute_hidden | attribute_readonly);
}

TEST_F(FileTest, TimesAreSetAndReadInFileTimeUnits) {
  write_host_file(machine.host("t.txt"), "x");
  // File times count in steps of 100 nanoseconds. The 123456700 nanoseconds make exactly 1234567
  // steps, so nothing is rounded and the values can be compared for equality.
  const file_time access = file_time_from_unix(1500000000, 123456700);
  const file_time write = file_time_from_unix(1600000000, 0);
  ASSERT_TRUE(set_file_times(machine.win("t.txt"), &access, &write));
  file_times times;
  ASSERT_TRUE(get_file_times(machine.win("t.txt"), times));
  EXPECT_EQ(times.last_access, access);
  EXPECT_EQ(times.last_write, write);
  // The creation time was not set by the test, so it is only required to be there.
  EXPECT_NE(times.creation, 0u);
  // 1970-01-01 is 11644473600 seconds after 1601-01-01.
  EXPECT_EQ(file_time_from_unix(0, 0), 116444736000000000ULL);
}

}  // namespace
}  // namespace winenv
