// apply/: what is done to each file: the entry application over all sections,
// the binary patch, the backup store and its logs, emptying a folder.
//
// How the apply layer reports: file and patch operations return 0 for success
// and -1 for failure (FileRecord*, ApplyPatch), the convention their callers
// have always checked. A failure is shown to the user where it happens (a
// message box, a "RegLog.txt" line) and then returned; the caller goes on with
// the next entry. The backup store and the folder emptying return nothing: a
// copy that fails is changed all the same, and the one choice that ends the
// run (no backup folder, and the user answers No) is told by the done flag.
#pragma once
