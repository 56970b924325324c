// core/: what the updater's layers share: the sections
// and their folder set, the string-table ids and message helpers, the resource
// ids, the names and limits, the file-name rules, paths, file operations that
// wait out a brief lock, and a file's fingerprint.
//
// How core reports: a check returns bool (true: the name or value is
// acceptable); an operation returns bool (true: done) or what the platform
// call it stands for returns, with the reason in OsLastError(); the message
// helpers return the button the user pressed. Core shows a message only when a
// caller asks it to.
#pragma once
