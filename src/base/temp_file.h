// Temporary files of the outputs (written under a temporary name, then renamed over the
// output once complete): each is created exclusively, so that nothing that stands at its name
// (a link planted there, pointing at a file elsewhere) is ever followed or written through.
#pragma once
#include <cstdio>
#include <string>

// Creates path for writing with O_CREAT | O_EXCL | O_NOFOLLOW and gives its stream (mode "w"
// or "wb"). A name already there (a planted link, or the leftover of an earlier process that
// had this process number) is removed, the name alone (unlinking never follows a link), and
// the creation tried once more; null, with errno set, when it fails again.
FILE* CreateTemporaryFile(const std::string& path, const char* mode = "w");

// Removes the temporary files of name (NAME.tmp.PID) that processes left behind which no
// longer exist, say a run killed between writing its file and renaming it. Files of live
// processes, of this one, and any other names are left alone.
void RemoveStaleTemporaries(const char* name);
