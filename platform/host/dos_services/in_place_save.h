// The save that rewrites a file in place (for a file with other hard-link
// names, an owner a new file could not be given, or a folder that may not
// be written), made all-or-nothing:
//   - it runs with the file locked, so that doors saving the same file at
//     once take turns (every save way takes the same lock);
//   - before the first byte of the file changes, the file's old and new
//     text go to a journal in the node directory (the current directory),
//     synced; without a journal there is no rewrite;
//   - the file first grows by the new text's tail, so that a full disk
//     fails before any old byte is touched, and is cut back on failure;
//   - any later failure writes the old text back; the save is done only
//     once the journal is gone.
// A door killed meanwhile leaves the journal behind, and the next start
// (or the next in-place save of that file) puts the old text back into a
// file that holds the new text or a mixture of the two: that save was
// never reported done. A journal names its file by path, device and inode
// and is used only on that same regular file, and only when this user
// wrote it and nobody else may change it; a file that holds neither text
// nor a mixture of them was saved since by someone else, and is left as
// it is.
#pragma once

#include <string>

namespace host {

// Puts `text` into the regular file open read-write on `fd`, named `entry`
// in `directory`. True once the file holds it; false, with errno, when the
// file holds its old text (or will, once the journal is settled).
bool save_in_place(int fd, int directory, const std::string& entry, const std::string& text);

// Settles the journals that killed saves left in the node directory. The
// file services call it once, at their first use in a run.
void settle_unfinished_saves();

}  // namespace host
