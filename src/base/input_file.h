// Input files named by the user (parameter and data files, name tables, popmaps, the files of
// the converter): only a regular file is read. A folder would read as empty, a device such as
// /dev/zero would never end, and a pipe without a writer would wait for ever; each is refused
// before a byte is read, with its reason. Files read whole are read within a stated limit.
#pragma once
#include <cstdint>
#include <string>

// The largest name table, popmap or sample file read whole (256 MiB): far above any real one.
constexpr int64_t kTableFileLimit = int64_t{256} << 20;

// Opens path for reading if it is a regular file (links followed): the descriptor, else -1 with
// the reason in why ("it is a folder", "it is a pipe, not a regular file", ..., or the
// system's reason). A pipe is opened without waiting for a writer, and the
// test is made on what was opened, so that nothing can be swapped in between.
int OpenRegularInput(const std::string& path, std::string& why);

// Whether path names a regular file that can be opened for reading (why as above).
bool CheckRegularInput(const std::string& path, std::string& why);

// Reads the whole of a regular file of at most limit bytes into text; false with the reason in
// why, which for a larger file states the limit.
bool ReadRegularInput(const std::string& path, int64_t limit, std::string& text,
                      std::string& why);

// A limit in bytes as the messages state it: "256 MiB", "4096 bytes".
std::string SizeText(int64_t bytes);
