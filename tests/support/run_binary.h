// Runs a real binary of the build in a folder and collects what it wrote.
#pragma once

#include <string>
#include <vector>

struct BinaryRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // standard output bytes
    std::string err;  // standard error bytes
};

// A fresh temporary folder, removed by the destructor.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
};

// Path of an executable of the build (bin/ beside the tests).
std::string binary_path(const std::string& name);

// The environment a child starts with: the inherited one with each entry of changes applied
// in order.  "NAME=value" sets NAME (replacing an inherited NAME), a bare "NAME" unsets it.
std::vector<std::string> child_environment(const std::vector<std::string>& inherited,
                                           const std::vector<std::string>& changes);

// Runs binary in folder with this process's environment changed by env (as in
// child_environment), standard input from /dev/null; gives up after timeout_s seconds (then
// status is -1).
BinaryRun run_binary(const std::string& binary, const std::string& folder,
                     const std::vector<std::string>& args = {},
                     const std::vector<std::string>& env = {}, int timeout_s = 30);

std::string bytes_of(const std::vector<int>& values);

// A word for sh: s in single quotes, any single quote in it closed, escaped and reopened.
std::string shell_quoted(const std::string& s);
// Runs command through sh and gives back what it wrote on standard output.
std::string run_command(const std::string& command);

// Whether text is pattern, where '*' in pattern stands for any run of characters and '#' for
// one digit: "0:0#.# (*)" is "0:03.5 (a reason)".
bool text_matches(const std::string& text, const std::string& pattern);
