// The directory enumeration pmxserveredit walks trees with: an opendir /
// readdir / closedir trio over the platform's find-first / find-next calls.
// The program file exports the three functions. They carry the prefix pmx_
// because an executable that exported the bare C library names would replace
// the C library's own for every library in the process, APR included.
#pragma once

extern "C" {

struct pmx_dirent {
  long d_ino;               // running number of the entry, from 1
  unsigned short d_namlen;  // length of d_name
  char d_name[256];         // at most 255 characters and a NUL
};

struct pmx_dir;

// Opens a listing of a directory (a Windows path; a trailing '/' or '\' is
// dropped and "/*" appended). Null with errno set when it cannot be listed:
// ENOENT when the directory is missing, ENOMEM when memory runs out. An empty
// directory gives a listing without entries.
pmx_dir* pmx_opendir(const char* directory);
// The next entry (owned by the listing, valid until the next call), or null
// at the end. "." and ".." are listed like other names. A name longer than
// 255 characters is skipped.
pmx_dirent* pmx_readdir(pmx_dir* listing);
// 0, or -1 with errno EBADF for a null listing.
int pmx_closedir(pmx_dir* listing);
}
