// How a Windows path reads a name found in a folder: pure rules over its bytes.
#pragma once

// True when the name, joined to its folder's path with a backslash, names that
// same entry again: it holds none of the characters Windows refuses in a name
// (control characters and \ / : * ? " < > |; one of them would be read as a
// separator, a drive, a stream or a wildcard), and it does not end in a dot or
// a blank, which a path drops ("a.txt." opens "a.txt"). "." and ".." are the
// folder and its parent, as listed. A name made elsewhere (a Unix name under
// Wine, a Windows name made through a "\\?\" path) may break either rule.
bool IsExactPathName(const char* name);

// Turns every "/" of path into "\": Windows takes either for a separator, and
// every check that walks a path's folders (the link check, the proof of a
// protected folder) splits at "\" alone. Each path that enters the updater
// (the command line's, the registry's, the file dialog's, the folder set
// handed to the copy) is passed through it where it enters, before any check.
void UseBackslashes(char* path);
