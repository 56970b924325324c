// install/: where each section of the file list goes: the destination folder
// set, the command folder of a registered shell command, the registry reader.
//
// How the install layer reports: every operation is a question with a yes/no
// answer and returns bool; false means the folder, value or set could not be
// formed (a value too large, a missing key, a folder that does not fit its
// buffer) and leaves the outputs unusable. It shows no message itself except
// the file-open dialog the folder set may ask through the platform; its
// callers in control/ say what a false ends.
#pragma once
