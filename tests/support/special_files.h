// What a file system can hold under a name besides a regular file, for the tests of names
// that are no file: a folder, a FIFO, a device, a socket.
#pragma once

#include <string>
#include <vector>

// The kinds make_special_file knows.
const std::vector<std::string>& special_file_kinds();

// Makes one of the kinds at path.  The device is a node like /dev/null where this user may
// make one, else a symbolic link to /dev/null itself (*is_link tells).
bool make_special_file(const std::string& kind, const std::string& path, bool* is_link);
